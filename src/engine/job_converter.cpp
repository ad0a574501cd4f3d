// The conversion job (see job_converter.h): the statement loop, pass 1 from
// statements to device commands, pass 2 from those commands to the job file, and the
// one exit that closes the files.

#include "job_converter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "arc.h"
#include "arc_ahead.h"
#include "data_dir.h"
#include "language.h"
#include "numbers.h"

namespace kervia {

CJobConverter::CJobConverter(JobContext context, IJobObserver& observer)
    : m_ctx(std::move(context)), m_observer(observer), m_cancel(observer.CancelFlag()) {
    m_fileIn.SetCancelFlag(&m_cancel);
    m_settings = m_ctx.settings ? *m_ctx.settings : kervia::LoadMachineSettings(m_ctx.settingsPath);
}

std::string CJobConverter::KeptTempPath() const { return m_ctx.dataDir + "/" + m_ctx.inputTitle + ".tmp"; }

std::string CJobConverter::JobPath() const { return m_ctx.dataDir + "/" + m_ctx.inputTitle + ".kvj"; }

void CJobConverter::Reset() {
    m_nMoveKey = 0;
    m_nMotion = 0;
    m_nGroupTotal = 0;
    m_nPercentCount = 0;
    m_dCurX = m_dCurY = m_dCurZ = 0.0;
    m_dTgtX = m_dTgtY = m_dTgtZ = 0.0;
    m_dI = m_dJ = m_dK = 0.0;
    m_nWordMask = 0;
    m_bEnd = false;
    m_nAxisX = m_nAxisY = m_nAxisZ = 0;
    m_bGroupV = false;
    m_nPrevX = m_nPrevY = m_nPrevZ = 0;
    m_strGroupRest.clear();
    m_groupSpill.Clear();
    m_nGroupCount = 0;
    m_bMove = false;
    m_dR = 0.0;
    m_bCentreFromIJ = false;
    LoadMachineSettings();
}

void CJobConverter::LoadMachineSettings() {
    const MachineSettings& s = m_settings;
    m_nXPulse = s.xPulse;
    m_nYPulse = s.yPulse;
    m_nZPulse = s.zPulse;
    m_nPlotResolution = s.plotResolution;
    // Derived values, in double and truncated toward zero.
    m_nHalfMmPulses = static_cast<std::int32_t>(MaxPulse() * 0.5);
    m_nPlotUnitsPerMm = static_cast<std::int32_t>(m_nPlotResolution * 0.03937007874015748);
}

std::int32_t CJobConverter::MaxPulse() const { return std::max(m_nXPulse, std::max(m_nYPulse, m_nZPulse)); }

void CJobConverter::Fail(const std::string& message) {
    if (!m_strError.empty()) return;  // the first failure is the one to report
    m_strError = message;
    m_observer.OnError(message);
}

void CJobConverter::FailAtLine(const char* what) {
    // The writer's side of a relayed pass has read nothing: it reads up to
    // the statement of the move it writes, with the reader's own rules, to
    // name its line.
    if (m_bRelayed) {
        std::string_view stmt;
        while (m_fileIn.Statements() < m_nRelayedStatement && m_fileIn.Next(stmt)) {}
    }
    Fail("第 " + std::to_string(m_fileIn.Line()) + " 行: " + what);
}

bool CJobConverter::CheckRange(std::int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX) return true;
    FailOutOfRange();
    return false;
}

bool CJobConverter::CheckFinite(double v) {
    if (std::isfinite(v)) return true;
    FailAtLine("数值无效 (不是有限数)");
    return false;
}

void CJobConverter::FailOutOfRange() { FailAtLine("数值超出范围 (超过 32 位脉冲数)"); }

void CJobConverter::WidenExtents() {
    // Every stored target must be reachable in 32-bit pulses on its axis: the
    // test of Pulses, without the rounding.
    auto fits = [](double mm, std::int32_t scale) {
        const double v = scale * mm;
        return v > -2147483648.5 && v < 2147483647.5;
    };
    if (!fits(m_dTgtX, m_nXPulse) || !fits(m_dTgtY, m_nYPulse) || !fits(m_dTgtZ, m_nZPulse)) {
        FailOutOfRange();
        return;
    }
    if (m_dTgtX > m_dMaxX) m_dMaxX = m_dTgtX;
    if (m_dTgtY > m_dMaxY) m_dMaxY = m_dTgtY;
    if (m_dTgtZ > m_dMaxZ) m_dMaxZ = m_dTgtZ;
    if (m_dTgtX < m_dMinX) m_dMinX = m_dTgtX;
    if (m_dTgtY < m_dMinY) m_dMinY = m_dTgtY;
    if (m_dTgtZ < m_dMinZ) m_dMinZ = m_dTgtZ;
}

// ---------------------------------------------------------------------------
// Device commands of one move.

namespace {

// Dominant axis of a straight move: the largest displacement, the higher axis
// on a tie.
inline int DominantAxis(std::int64_t px, std::int64_t py, std::int64_t pz) {
    // Without branches: which displacement is larger is anybody's guess.
    const std::int64_t ax = px < 0 ? -px : px, ay = py < 0 ? -py : py, az = pz < 0 ? -pz : pz;
    const std::int64_t larger = ax > ay ? ax : ay;
    const int axis = ax > ay ? 1 : 2;
    return larger <= az ? 3 : axis;
}

inline std::int64_t Abs(std::int64_t v) { return v < 0 ? -v : v; }

// Appends "<letter><value>" to a command under construction.
inline char* Field(char* p, char letter, std::int64_t v) {
    *p++ = letter;
    return FormatInt(p, v);
}

inline char* Text(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

inline char* EndCommand(char* p) { return Text(p, ";\r\n"); }

}  // namespace

void CJobConverter::WriteMove() {
    if (m_relayTo) {
        // The reader's side: the move goes to the writer's side, and the
        // scout guesses where it ends; the reading ends once the writer takes
        // no more.
        if (!m_relayTo->Push({m_dTgtX, m_dTgtY, m_dTgtZ, m_dI, m_dJ, m_dR, m_fileIn.Statements(), m_nWordMask,
                              m_nMotion, m_bCentreFromIJ}))
            m_bEnd = true;
        else if (m_scoutFor)
            PredictMove();
        return;
    }
    WriteMoveItself();
}

void CJobConverter::PredictMove() {
    WriteMoveItself();
    if (!Failed() && !m_bScoutingOver) return;
    m_strError.clear();  // the reading goes on
    m_scoutFor->EndScouting();
    m_scoutFor = nullptr;
}

void CJobConverter::EndScouting() {
    // A scout of its own ends with its scouting; the reader's side of a
    // relayed pass goes on reading.
    if (m_relayTo)
        m_bScoutingOver = true;
    else
        m_bEnd = true;
}

void CJobConverter::WriteMoveItself() {
    if (m_scoutFor) {
        ScoutArcBefore();
        if (m_bScoutingOver) return;
        m_scoutFor->Passed(m_nMoveKey);  // every move before this one is decided
        // A program of straight moves only: the scout would read all of it
        // for nothing, on a processor the other passes can use.
        if (m_nMoveKey >= kScoutGivesUpAfter && !m_bScoutSawArc) {
            EndScouting();
            return;
        }
    }
    // 1.-2. Displacement to the target, in pulses on each axis.
    const std::int32_t px = Pulses(m_dTgtX - m_dCurX, m_nXPulse);
    const std::int32_t py = Pulses(m_dTgtY - m_dCurY, m_nYPulse);
    const std::int32_t pz = Pulses(m_dTgtZ - m_dCurZ, m_nZPulse);
    if (Failed()) return;
    ++m_nMoveKey;
    // 3.-4. Dominant axis; the displacement the position will advance by.
    const int dominant = DominantAxis(px, py, pz);
    std::int32_t sx = px, sy = py;
    // 5. Straight move or arc; a scout writes nothing and queues its arcs,
    // taking the position to follow the targets.
    if (m_nMotion == 2 || m_nMotion == 3)
        WriteArc(px, py, pz, dominant, sx, sy);
    else if (!m_scoutFor)
        WriteStraight(px, py, pz, dominant);
    if (Failed()) return;
    // 6. The position follows the written pulses. (Most drawings move in Z
    // seldom: adding 0 / n changes nothing, the position is never -0.)
    m_dCurX += static_cast<double>(sx) / m_nXPulse;
    m_dCurY += static_cast<double>(sy) / m_nYPulse;
    if (pz != 0) m_dCurZ += static_cast<double>(pz) / m_nZPulse;
}

void CJobConverter::WriteStraight(std::int32_t px, std::int32_t py, std::int32_t pz, int dominant) {
    m_nAxisX = px != 0 ? 1 : 0;
    m_nAxisY = py != 0 ? 2 : 0;
    m_nAxisZ = pz != 0 ? 4 : 0;
    const int axes = m_nAxisX + m_nAxisY + m_nAxisZ;
    if (axes == 0) return;
    ++m_nMoves;
    char* const start = m_fileOut.Reserve(128);
    char* p = start;
    if (m_nMotion != 0) {
        // Feed: one command naming the dominant axis when more than one moves.
        // (A lone axis is the dominant one.)
        switch (axes) {
            case 1: p = Field(Text(p, "C1"), 'X', px); break;
            case 2: p = Field(Text(p, "C2"), 'Y', py); break;
            case 4: p = Field(Text(p, "C3"), 'Z', pz); break;
            default:
                *p++ = 'C';
                *p++ = static_cast<char>('0' + dominant);
                if (px != 0) p = Field(p, 'X', px);
                if (py != 0) p = Field(p, 'Y', py);
                if (pz != 0) p = Field(p, 'Z', pz);
        }
        p = EndCommand(p);
        Grouped(start, p, px, py, pz, dominant, 1);
        m_fileOut.Commit(p);
        return;
    }
    // Rapid: Z first; travel in X/Y only at the safe height.
    if (pz != 0) {
        p = EndCommand(Field(Text(p, "C3"), 'Z', pz));
        Grouped(start, p, 0, 0, pz, 3, 1);
    } else if (m_dCurZ <= 0.0) {
        const double lift = std::trunc(m_nZPulse * (5.0 - m_dCurZ));
        if (!(lift < 2147483648.0)) {
            FailAtLine("数值超出范围 (抬刀高度超过 32 位脉冲数)");
            return;
        }
        p = EndCommand(Field(Text(p, "C3"), 'Z', static_cast<std::int64_t>(lift)));
        Grouped(start, p, 0, 0, static_cast<std::int32_t>(lift), 3, 1);
        m_dCurZ = 5.0;
    }
    if (px != 0 || py != 0) {
        char* const travel = p;
        p = Text(p, "G0C");
        const int axis = px != 0 && py != 0 ? (Abs(px) > Abs(py) ? 1 : 2) : px != 0 ? 1 : 2;
        *p++ = static_cast<char>('0' + axis);
        if (px != 0) p = Field(p, 'X', px);
        if (py != 0) p = Field(p, 'Y', py);
        p = EndCommand(p);
        Grouped(travel, p, px, py, 0, axis, 0);
    }
    m_fileOut.Commit(p);
}

void CJobConverter::WriteArc(std::int32_t px, std::int32_t py, std::int32_t pz, int dominant, std::int32_t& sx,
                             std::int32_t& sy) {
    const int direction = m_nMotion == 2 ? arc::kClockwise : arc::kCounterClockwise;
    // 1. Centre in mm: from I and J, or constructed from the radius.
    double centreX, centreY;
    if (m_bCentreFromIJ) {
        centreX = m_dCurX + m_dI;
        centreY = m_dCurY + m_dJ;
    } else {
        const arc::Centre c =
            arc::ArcCentreFromRadius(m_dCurX, m_dCurY, m_dTgtX, m_dTgtY, m_dR, m_nMotion == 2 ? 0 : 1);
        centreX = c.x;
        centreY = c.y;
    }
    if (!CheckFinite(centreX) || !CheckFinite(centreY)) return;
    // 2. Everything in absolute pulses; the radius on the finest axis scale.
    const std::int32_t x0 = Pulses(m_dCurX, m_nXPulse), y0 = Pulses(m_dCurY, m_nYPulse);
    const std::int32_t cx = Pulses(centreX, m_nXPulse), cy = Pulses(centreY, m_nYPulse);
    const std::int32_t x1 = Pulses(m_dTgtX, m_nXPulse), y1 = Pulses(m_dTgtY, m_nYPulse);
    const std::int32_t r = Pulses(std::fabs(m_dR), MaxPulse());
    if (Failed()) return;
    // An arc the machine cannot walk (under one pulse of radius, or starting
    // at its centre) is cut as a straight feed move to its end.
    if (r < 1 || (x0 == cx && y0 == cy)) {
        if (m_scoutFor) return;
        const int motion = m_nMotion;
        m_nMotion = 1;
        WriteStraight(px, py, pz, dominant);
        m_nMotion = motion;
        return;
    }
    // 3. Unit steps: a whole circle for I alone or J alone.
    // The counting walk of an arc also tells where it stops; a whole circle
    // is counted from a walk of its own and needs its end walked.
    // Counted ahead on another thread when the scout saw this very arc.
    const bool wholeCircle = m_nWordMask == 8 || m_nWordMask == 16;
    const std::int64_t limit = std::min<std::int64_t>(m_ctx.maxArcSteps, INT32_MAX);
    const ArcWalk walk{x0, y0, cx, cy, x1, y1, r, direction, wholeCircle, limit};
    if (m_scoutFor) {
        m_bScoutSawArc = true;
        m_scoutArc = {true, m_nMoveKey, walk, px, py, m_dCurX, m_dCurY};
        return;
    }
    ArcWalkResult counted;
    if (!m_ahead || !m_ahead->Take(m_nMoveKey, walk, counted, &m_cancel)) counted = WalkArc(walk, &m_cancel);
    if (counted.steps == arc::kAbandoned) return;  // cancelled: the loop ends before the next statement
    const std::int64_t steps = counted.steps;
    const arc::Displacement d = counted.stop;
    if (steps < 0 || !CheckRange(steps)) {
        if (!Failed()) FailAtLine(("圆弧步数超出范围 (多于 " + std::to_string(limit) + " 步)").c_str());
        return;
    }
    // 4. The arc command.
    ++m_nMoves;
    char* const start = m_fileOut.Reserve(160);
    char* p = Text(start, direction == arc::kClockwise ? "G2" : "G3");
    p = Field(Field(Field(Field(Field(Field(p, 'L', steps), 'X', x0), 'Y', y0), 'I', cx), 'J', cy), 'R', r);
    p = EndCommand(p);
    // 5.-6. Where the machine stops, and what is left to the programmed end.
    const std::int64_t ex = static_cast<std::int64_t>(px) - d.dx;
    const std::int64_t ey = static_cast<std::int64_t>(py) - d.dy;
    if (!CheckRange(ex) || !CheckRange(ey) || !CheckRange(d.dx) || !CheckRange(d.dy)) return;
    // Grouped only now: a failure above writes nothing of the arc.
    Grouped(start, p, x0, y0, 0, 0, direction == arc::kClockwise ? 2 : 3);
    // 7. A correction for a residual of more than 10 pulses.
    char* const correction = p;
    if (Abs(ex) > 10) {
        const bool both = Abs(ey) > 10;
        const int axis = both && Abs(ex) <= Abs(ey) ? 2 : 1;
        p = Field(Text(p, axis == 1 ? "C1" : "C2"), 'X', ex);
        if (both) p = Field(p, 'Y', ey);
        p = EndCommand(p);
        Grouped(correction, p, static_cast<std::int32_t>(ex), both ? static_cast<std::int32_t>(ey) : 0, 0, axis, 1);
    } else if (Abs(ey) > 10) {
        p = EndCommand(Field(Text(p, "C2"), 'Y', ey));
        Grouped(correction, p, 0, static_cast<std::int32_t>(ey), 0, 2, 1);
    } else {
        sx = static_cast<std::int32_t>(d.dx);
        sy = static_cast<std::int32_t>(d.dy);
    }
    // 8. A helical arc: the arc itself is walked in X and Y only, so its Z
    // change follows as a feed move of its own, the pulses the position takes.
    if (pz != 0) {
        char* const helix = p;
        p = EndCommand(Field(Text(p, "C3"), 'Z', pz));
        Grouped(helix, p, 0, 0, pz, 3, 1);
    }
    m_fileOut.Commit(p);
}

void CJobConverter::WriteExtentsRecord() {
    char* p = m_fileOut.Reserve(6 * 340 + 8);
    *p++ = 'S';
    const double values[6] = {m_dMinX, m_dMaxX, m_dMinY, m_dMaxY, m_dMinZ, m_dMaxZ};
    static constexpr char kSeparators[6] = {'*', ',', '*', ',', '*', ';'};
    for (int i = 0; i < 6; ++i) {
        p = FormatFixed2(p, values[i]);
        *p++ = kSeparators[i];
    }
    m_fileOut.Commit(p);
}

// ---------------------------------------------------------------------------
// The frame of both passes.

template <CJobConverter::StatementHandler Handle, ReaderMode M>
CJobConverter::LoopEnd CJobConverter::RunStatementsAs() {
    // Progress moves when the reader has entered another chunk of the file;
    // a cancel is honoured between statements.
    std::int64_t lastChunk = m_fileIn.ChunkIndex();
    bool look = true;
    std::string_view stmt;
    while (!m_bEnd && !Failed()) {
        if (look && m_fileIn.ChunkIndex() != lastChunk) {
            lastChunk = m_fileIn.ChunkIndex();
            m_observer.OnProgressStep();
        }
        if (!m_fileIn.NextIn<M>(stmt)) return LoopEnd::EndOfData;
        if (CancelRequested()) return LoopEnd::Cancelled;
        look = (this->*Handle)(stmt);
    }
    return Failed() ? LoopEnd::Failed : LoopEnd::EndMark;
}

template <CJobConverter::StatementHandler Handle>
CJobConverter::LoopEnd CJobConverter::RunStatementsWith() {
    switch (m_fileIn.Mode()) {
        case ReaderMode::Lines: return RunStatementsAs<Handle, ReaderMode::Lines>();
        case ReaderMode::Semicolons: return RunStatementsAs<Handle, ReaderMode::Semicolons>();
        case ReaderMode::Machine: break;
    }
    return RunStatementsAs<Handle, ReaderMode::Machine>();
}

CJobConverter::LoopEnd CJobConverter::RunStatements(StatementHandler handle) {
    // Every statement goes through here: the handler is called directly.
    if (handle == &CJobConverter::ConvertGcodeStatement) return RunStatementsWith<&CJobConverter::ConvertGcodeStatement>();
    if (handle == &CJobConverter::ConvertHpglStatement) return RunStatementsWith<&CJobConverter::ConvertHpglStatement>();
    return RunStatementsWith<&CJobConverter::ConvertStandardStatement>();  // the only other handler
}

bool CJobConverter::EndPass(bool complete, bool sync, const std::string& outputName) {
    // Both files are closed on every way out; the output is flushed to disk
    // only for a complete pass, and a write that failed fails the pass.
    m_fileIn.Close();
    const bool written = m_fileOut.Close(complete && sync);
    if (complete && !written) Fail("失败写入 " + outputName + ". (" + SystemReason(m_fileOut.Error()) + ")");
    return complete && !Failed();
}

// ---------------------------------------------------------------------------
// Pass 1.

std::string CJobConverter::ConvertToTemp(const std::string& inputPath) {
    m_strTempPath.clear();
    const bool complete = ConvertInput(inputPath);
    m_ahead.reset();  // the scout and the workers end with the pass
    const bool ended = EndPass(complete, false, m_strTempPath);
    if (m_bodyOut) {
        // The body needs no flush to disk: the job file is made from it now.
        if (!m_bodyOut->Close(false) && m_strGroupError.empty())
            m_strGroupError = "失败写入 " + JobPath() + ". (" + SystemReason(m_bodyOut->Error()) + ")";
        m_bodyOut.reset();
        m_groupOut = &m_fileOut;
        m_bGrouping = false;
    }
    return ended ? m_strTempPath : kNull;
}

namespace {

// The scout's observer: silent, and cancelled when the look-ahead stops.
class ScoutObserver : public SilentObserver {
public:
    explicit ScoutObserver(const std::atomic<bool>& stop) : m_stop(stop) {}
    const std::atomic<bool>& CancelFlag() const override { return m_stop; }

private:
    const std::atomic<bool>& m_stop;
};

}  // namespace

void CJobConverter::StartArcsAhead(const std::string& inputPath) {
    // G-code only (the machine's HPGL has no arcs), and only where there is
    // more than one processor to count on.
    const int threads = Processors();
    if (threads < 2 || (m_ctx.kind != InputKind::Gcode && !m_reading)) return;
    // One worker more than processors: the pass takes the counts in input
    // order, and the scout and the pass share the processors
    // with the workers, so a worker put aside holds the pass up on its arc;
    // with a spare worker the processors go on counting the arcs after it.
    m_ahead = std::make_unique<ArcAhead>(threads + 1);
    ArcAhead& ahead = *m_ahead;
    JobContext context = m_ctx;
    ahead.StartScout([&ahead, context, inputPath] {
        ScoutObserver observer(ahead.StopFlag());
        CJobConverter scout(context, observer);
        scout.Scout(inputPath, ahead);
    });
}

void CJobConverter::ScoutArcBefore() {
    // The scout's last move was an arc, taken to end on its target. A
    // straight move after it ends on the pulse nearest its own target
    // wherever the arc stopped, so the guess holds and the arc is queued for
    // a worker. An arc after it starts where the arc stopped: the scout
    // counts the arc before itself and puts the position where the pass
    // will put it (the residual rule of WriteArc).
    if (!m_scoutArc.active) return;
    ScoutArc& a = m_scoutArc;
    a.active = false;
    if (m_nMotion != 2 && m_nMotion != 3) {
        if (!m_scoutFor->Submit(a.key, a.walk)) EndScouting();
        return;
    }
    const ArcWalkResult counted = WalkArc(a.walk, &m_cancel);
    if (!m_scoutFor->Submit(a.key, a.walk, &counted) || counted.steps < 0) {
        EndScouting();
        return;
    }
    const std::int64_t ex = static_cast<std::int64_t>(a.px) - counted.stop.dx;
    const std::int64_t ey = static_cast<std::int64_t>(a.py) - counted.stop.dy;
    if (!CheckRange(ex) || !CheckRange(ey) || !CheckRange(counted.stop.dx) || !CheckRange(counted.stop.dy)) return;
    const bool corrected = Abs(ex) > 10 || Abs(ey) > 10;
    const std::int64_t sx = corrected ? a.px : counted.stop.dx, sy = corrected ? a.py : counted.stop.dy;
    m_dCurX = a.curX + static_cast<double>(sx) / m_nXPulse;
    m_dCurY = a.curY + static_cast<double>(sy) / m_nYPulse;
}

void CJobConverter::Scout(const std::string& inputPath, ArcAhead& ahead) {
    // Pass 1's start and statement loop, with every move going to WriteMove
    // in scout mode; any failure simply ends the scouting.
    m_scoutFor = &ahead;
    Reset();
    // Nothing the scout finds is reported: the words it passes over go
    // straight to the counters.
    std::fill(std::begin(m_bWordLinesKept), std::end(m_bWordLinesKept), true);
    if (CheckMachineSettings(Settings())) return;
    if (m_ctx.dialect == Dialect::Standard) {
        const ReadingSetup setup{*this, m_report, Settings(), m_ctx.depthMm};
        m_reading = m_ctx.kind == InputKind::Hpgl ? MakeStandardHpglReading(setup) : MakeStandardGcodeReading(setup);
    }
    m_fileIn.SetMode(m_reading ? m_reading->Mode() : ReaderMode::Machine);
    m_fileIn.SetLinesCounted(false);  // nothing the scout finds is reported
    std::string why;
    if (!m_fileIn.Open(inputPath, why)) return;
    RunStatements(PassOneHandler());
    if (m_scoutArc.active && !Failed()) ahead.Submit(m_scoutArc.key, m_scoutArc.walk);
    m_fileIn.Close();
}

namespace {

// The reader's observer when pass 1 is relayed: its progress goes to the
// relay, and it stops when the writer's side takes no more moves.
class RelayObserver : public SilentObserver {
public:
    explicit RelayObserver(MoveRelay& relay) : m_relay(relay) {}
    void OnProgressStep() override { m_relay.Step(); }
    const std::atomic<bool>& CancelFlag() const override { return m_relay.StopFlag(); }

private:
    MoveRelay& m_relay;
};

}  // namespace

bool CJobConverter::ReadOnAnotherThread() const {
    // The machine's readings from a file (not a pipe), with a second processor.
    return Processors() >= 2 && !m_reading && !m_scoutFor && !m_relayTo && m_fileIn.ChunkCount() > 0;
}

void CJobConverter::ReadMovesInto(const std::string& inputPath, MoveRelay& relay, ArcAhead* ahead) {
    // Steps 1., 2. and 7. of ConvertInput, with every move relayed instead of
    // written (and its arc queued, scouting for `ahead`); the last word says
    // how the reading ended.
    m_relayTo = &relay;
    m_scoutFor = ahead;
    StartPassOne();
    m_fileIn.SetMode(ReaderMode::Machine);
    m_fileIn.SetLinesCounted(true);
    std::string why;
    if (!m_fileIn.Open(inputPath, why)) {
        relay.Finish(false, "失败打开: " + inputPath + ". (" + SystemReason(why) + ")");
        return;
    }
    const LoopEnd end = RunStatements(PassOneHandler());
    HandOverWords();
    if (m_scoutFor) {
        if (m_scoutArc.active && !Failed()) m_scoutFor->Submit(m_scoutArc.key, m_scoutArc.walk);
        m_scoutFor->EndScouting();
        m_scoutFor = nullptr;
    }
    if (end == LoopEnd::Cancelled || relay.StopFlag().load()) {
        relay.Finish(true, {});
        return;
    }
    if (!Failed() && !m_fileIn.Error().empty())
        Fail("失败读取: " + inputPath + ". (" + SystemReason(m_fileIn.Error()) + ")");
    if (Failed()) {
        relay.Finish(false, m_strError);
        return;
    }
    m_bReachedEndMark = end == LoopEnd::EndMark;
    FinishReading(m_bReachedEndMark);
    relay.Finish(false, {});
}

CJobConverter::LoopEnd CJobConverter::RunRelayed(const std::string& inputPath) {
    MoveRelay relay;
    RelayObserver readerObserver(relay);
    CJobConverter reader(m_ctx, readerObserver);
    // G-code: the reader is the scout too, its arcs counted by the workers
    // (see StartArcsAhead).
    std::thread thread;
    if (m_ctx.kind == InputKind::Gcode) {
        m_ahead = std::make_unique<ArcAhead>(Processors() + 1);
        m_ahead->StartScout([&reader, &relay, &inputPath, ahead = m_ahead.get()] {
            reader.ReadMovesInto(inputPath, relay, ahead);
        });
    } else {
        thread = std::thread([&] { reader.ReadMovesInto(inputPath, relay, nullptr); });
    }
    // The moves as they come, each written as the statement loop would have
    // written it; a cancel is looked at before every move and while waiting.
    m_bRelayed = true;
    LoopEnd end = LoopEnd::EndOfData;
    for (bool more = true; more;) {
        const std::vector<RelayedMove>* block = relay.Next(std::chrono::milliseconds(20));
        for (std::int64_t steps = relay.TakeSteps(); steps > 0; --steps) m_observer.OnProgressStep();
        if (block == nullptr) {
            if (CancelRequested()) {
                end = LoopEnd::Cancelled;
                break;
            }
            continue;
        }
        if (block->empty()) break;  // the reader has finished
        for (const RelayedMove& m : *block) {
            if (CancelRequested()) {
                end = LoopEnd::Cancelled;
                more = false;
                break;
            }
            m_dTgtX = m.x;
            m_dTgtY = m.y;
            m_dTgtZ = m.z;
            m_dI = m.i;
            m_dJ = m.j;
            m_dR = m.r;
            m_nWordMask = m.wordMask;
            m_bCentreFromIJ = m.centreFromIJ;
            m_nMotion = m.motion;
            m_nRelayedStatement = m.statement;
            m_bMove = true;
            WriteMove();
            if (Failed()) {
                end = LoopEnd::Failed;
                more = false;
                break;
            }
        }
    }
    relay.Stop();
    if (thread.joinable()) thread.join();
    if (m_ahead) m_ahead->Stop();  // the scout, the reader, has ended with it
    m_bRelayed = false;
    // What the reading found, in input order before anything this side adds.
    m_report = std::move(reader.m_report);
    m_dMinX = reader.m_dMinX, m_dMaxX = reader.m_dMaxX;
    m_dMinY = reader.m_dMinY, m_dMaxY = reader.m_dMaxY;
    m_dMinZ = reader.m_dMinZ, m_dMaxZ = reader.m_dMaxZ;
    if (end != LoopEnd::EndOfData) return end;
    if (relay.Cancelled()) return LoopEnd::Cancelled;
    if (!relay.Failure().empty()) {
        Fail(relay.Failure());
        return LoopEnd::Failed;
    }
    return reader.m_bReachedEndMark ? LoopEnd::EndMark : LoopEnd::EndOfData;
}

void CJobConverter::StartPassOne() {
    Reset();
    m_dMaxX = m_dMaxY = m_dMaxZ = m_dMinX = m_dMinY = m_dMinZ = 0.0;
    m_report = ConversionReport();
    HandOverWords();  // nothing to hand over: the counters start again
    m_nMoves = 0;
    m_nPenRests = m_nFirstPenRestLine = 0;
    m_bPenRest = false;
    m_pszEndWord = nullptr;
}

CJobConverter::StatementHandler CJobConverter::PassOneHandler() const {
    if (m_reading) return &CJobConverter::ConvertStandardStatement;
    return m_ctx.kind == InputKind::Hpgl ? &CJobConverter::ConvertHpglStatement : &CJobConverter::ConvertGcodeStatement;
}

int CJobConverter::Processors() const { return m_ctx.arcThreads > 0 ? m_ctx.arcThreads : UsableProcessors(); }

bool CJobConverter::ConvertInput(const std::string& inputPath) {
    // 1. Start state; settings the machine cannot work with stop the run
    // before any file is touched.
    StartPassOne();
    if (auto problem = CheckMachineSettings(Settings())) {
        Fail(*problem);
        return false;
    }
    // 2. The reading and the input, cut the way the reading wants it.
    m_reading.reset();
    if (m_ctx.dialect == Dialect::Standard) {
        const ReadingSetup setup{*this, m_report, Settings(), m_ctx.depthMm};
        m_reading = m_ctx.kind == InputKind::Hpgl ? MakeStandardHpglReading(setup) : MakeStandardGcodeReading(setup);
    }
    m_fileIn.SetMode(m_reading ? m_reading->Mode() : ReaderMode::Machine);
    m_fileIn.SetLinesCounted(true);
    std::string why;
    if (!m_fileIn.Open(inputPath, why)) {
        Fail("失败打开: " + inputPath + ". (" + SystemReason(why) + ")");
        return false;
    }
    // 3.-5. The intermediate file, in a data folder made when missing.
    if (!MakeDirs(m_ctx.dataDir)) {
        Fail("失败创建 " + m_ctx.dataDir + ". (" + SystemReason(std::strerror(errno)) + ")");
        return false;
    }
    // A new file of its own: never an existing name, never through a link.
    // Grouped along the way, the commands need no file unless it is kept.
    if (!m_bWriteIntermediate) {
        m_fileOut.OpenScratch();
    } else if (!m_fileOut.CreateUnique(PrivateFileTemplate(m_ctx.dataDir, m_ctx.inputTitle, "tmp"), why, false)) {
        Fail("失败创建 " + KeptTempPath() + ". (" + SystemReason(why) + ")");
        return false;
    }
    m_strTempPath = m_fileOut.Path();
    if (m_bGroupAlongside && !StartGroupingAlongside()) return false;
    // 6. Progress range, and the run has begun; arcs are counted ahead.
    m_observer.OnProgressRange(m_fileIn.ChunkCount());
    m_observer.OnJobStarted();
    // 7. Statement by statement until the end mark or the end of the data
    // (the machine's readings read on another thread where there is one).
    // The scout reads the input a second time: a pipe can be read only once.
    const bool relayed = ReadOnAnotherThread();
    if (!relayed && m_fileIn.ChunkCount() > 0) StartArcsAhead(inputPath);
    const LoopEnd end = relayed ? RunRelayed(inputPath) : RunStatements(PassOneHandler());
    HandOverWords();
    if (end == LoopEnd::Cancelled) return false;
    if (m_reading && !Failed() && !m_reading->Finish()) Fail(m_reading->Error());
    if (!Failed() && !m_fileIn.Error().empty())
        Fail("失败读取: " + inputPath + ". (" + SystemReason(m_fileIn.Error()) + ")");
    if (Failed()) return false;
    if (relayed)
        FinishResult();  // the reader has told what the reading tells
    else
        FinishReport(end == LoopEnd::EndMark);
    // 8. End of the command stream and the extents record.
    m_fileOut.Put("E;\r\n");
    if (m_bGrouping) EndGroups();
    WriteExtentsRecord();
    return true;
}

void CJobConverter::FinishReading(bool endMark) {
    // 1. A program that ended before the end of its file while cuts follow
    // (M5 stops the spindle, SP0 puts the pen away; the machine's reading
    // ends there): the rest is not converted. A G-code move or an HPGL pen-down
    // after the end counts; parking the pen does not.
    if (endMark && !m_reading && m_pszEndWord != nullptr) {
        const std::int64_t endLine = m_fileIn.Line();
        const bool hpgl = m_ctx.kind == InputKind::Hpgl;
        auto holdsMove = [hpgl](std::string_view stmt) {
            if (!hpgl) return stmt.find_first_of("XYZxyz") != std::string_view::npos;
            const std::size_t at = stmt.find_first_not_of(' ');
            if (at == std::string_view::npos || stmt.size() - at < 2) return false;
            const char a = stmt[at] & ~0x20, b = stmt[at + 1] & ~0x20;
            return a == 'P' && b == 'D';
        };
        std::string_view stmt;
        while (m_fileIn.Next(stmt)) {
            if (!holdsMove(stmt)) continue;
            m_report.Warn(std::string(m_pszEndWord) + " at line " + std::to_string(endLine) +
                          " ends the conversion; the moves from line " + std::to_string(m_fileIn.Line()) +
                          " on are not used");
            break;
        }
    }
    // 2. The machine's reading of standard HP-GL polylines.
    if (m_nPenRests > 0)
        m_report.Warn("PU/PD with more than three numbers: " + std::to_string(m_nPenRests) +
                      (m_nPenRests == 1 ? " time, at line " : " times, first at line ") +
                      std::to_string(m_nFirstPenRestLine) +
                      ": only x, y, z of the first point are used; this looks like a standard HP-GL polyline: "
                      "read it as standard");
    // 3. Not text, or nothing to do.
    if (m_fileIn.BinaryLine() > 0)
        m_report.Warn("binary data (NUL or control bytes) at line " + std::to_string(m_fileIn.BinaryLine()));
}

void CJobConverter::FinishResult() {
    if (m_nMoves == 0) m_report.Warn("no moves at all: the job is empty");
    // 4. Where the job goes.
    m_report.SetResult(m_nMoves, {m_dMinX, m_dMaxX, m_dMinY, m_dMaxY, m_dMinZ, m_dMaxZ});
}

bool CJobConverter::ConvertStandardStatement(std::string_view stmt) {
    // The reading stops the pass at the program's end or on a failure;
    // progress is looked at after every statement.
    if (!m_reading->Read(stmt, m_fileIn.Line())) {
        if (!m_reading->Error().empty())
            Fail(m_reading->Error());
        else
            m_bEnd = true;
    }
    return true;
}

void CJobConverter::OnMove(const Move& m) {
    if (Failed()) return;
    const bool arc = m.motion == kervia::Motion::ArcCw || m.motion == kervia::Motion::ArcCcw;
    const bool wholeCircle = arc && m.x == m_dTgtX && m.y == m_dTgtY;
    m_nMotion = static_cast<int>(m.motion);
    m_dTgtX = m.x;
    m_dTgtY = m.y;
    m_dTgtZ = m.z;
    m_dI = arc ? m.i : 0.0;
    m_dJ = arc ? m.j : 0.0;
    m_bCentreFromIJ = arc;
    m_dR = arc ? std::sqrt(m.i * m.i + m.j * m.j) : 0.0;
    // The word mask of a whole circle is that of I alone.
    m_nWordMask = wholeCircle ? 8 : 7;
    m_bMove = true;
    if (arc && !CheckFinite(m_dR)) return;
    WidenExtents();
    if (!Failed()) WriteMove();
}

}  // namespace kervia
