// The conversion job object: one input file, HPGL or G-code, into one job
// file for the machine, in two passes.
//
//   pass 1, ConvertToTemp: input -> statements -> interpreter -> moves in mm
//           -> device commands in pulses (-> <data>/<title>.tmp when kept)
//   pass 2, as pass 1 forms each command: feed moves grouped under length
//           headers -> a body file; AssembleJobFile: extents record first,
//           then the body -> the job file
//
// The object knows nothing of windows: it reports through IJobObserver.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "arc_ahead.h"
#include "command_writer.h"
#include "job_observer.h"
#include "job_run.h"
#include "move_relay.h"
#include "moves.h"
#include "reading.h"
#include "report.h"
#include "settings.h"
#include "statement_reader.h"

namespace kervia {

// A side file, unnamed, for the middle of a group too long to keep in memory.
class GroupSpill {
public:
    ~GroupSpill();
    bool Append(const std::string& text);  // false when the write failed
    bool CopyTo(CommandWriter& out);       // writes all of it, then empties it
    bool Empty() const { return size_ == 0; }
    void Clear();

private:
    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
};

// What one conversion needs to know of its surroundings.
struct JobContext {
    std::string inputTitle;  // names the job files
    InputKind kind = InputKind::Hpgl;
    std::string dataDir;       // absolute folder of the files
    std::string settingsPath;  // the machine parameters
    std::int64_t maxArcSteps = INT32_MAX;
    Dialect dialect = Dialect::Machine;
    double depthMm = 0;  // standard reading: pen-down cut depth, mm
    int arcThreads = 0;  // processors counting arcs: 0 as many as there are, 1 none apart
    // The settings of the run, read once by its caller; when absent they are
    // read from settingsPath once, as the converter is made.
    std::optional<MachineSettings> settings = std::nullopt;
};

// Pass 1 reads the input with the machine's own interpreters (InterpretHpgl,
// InterpretGcode) or with a standard reading (reading.h), which hands its
// moves to OnMove; either way WriteMove writes the device commands.
class CJobConverter : public IMoveSink {
public:
    static constexpr const char* kNull = "NULL";  // a stage's result after a cancel

    CJobConverter(JobContext context, IJobObserver& observer);
    virtual ~CJobConverter() = default;

    // Start state of both passes; reloads the machine settings.
    void Reset();
    // Takes up the run's settings (the same for both passes).
    void LoadMachineSettings();

    std::int32_t MmToPulsesX(double mm) const { return Round(m_nXPulse * mm); }
    std::int32_t MmToPulsesY(double mm) const { return Round(m_nYPulse * mm); }
    std::int32_t MmToPulsesZ(double mm) const { return Round(m_nZPulse * mm); }
    std::int32_t MmToPulsesMax(double mm) const { return Round(MaxPulse() * mm); }

    // Pass 1: returns the intermediate file's full path ("" when it is not
    // written, see GroupAlongside), or "NULL" after a cancel or a failure
    // (Failed() tells which).
    std::string ConvertToTemp(const std::string& inputPath);
    // Pass 2 along with pass 1: every command ConvertToTemp forms is grouped
    // at once, from the values it was formed from, into a body file of its
    // own (BodyPath()). The intermediate file is then written only when it is
    // to be kept. A failure of the grouping waits until pass 1 is over
    // (GroupingError()), so that a run fails as it did with a pass 2 after
    // pass 1.
    void GroupAlongside(bool keepIntermediate) {
        m_bGroupAlongside = true;
        m_bWriteIntermediate = keepIntermediate;
    }
    const std::string& BodyPath() const { return m_strBodyPath; }
    const std::string& GroupingError() const { return m_strGroupError; }
    // Then the job file, under a temporary name (JobTempPath()): the extents
    // record of pass 1 and the body. Returns the job file's name, or "NULL"
    // after a cancel or a failure.
    std::string AssembleJobFile(const std::string& bodyPath);

    // A standard reading's move: target, motion and centre become the
    // current statement's, then it is written as the machine's reading
    // writes its moves. An arc whose target is exactly its start point (the
    // previous target) is a whole circle.
    void OnMove(const Move& m) override;

    // What the input held that the conversion did not use (pass 1).
    const ConversionReport& Report() const { return m_report; }

    bool Failed() const { return !m_strError.empty(); }
    const std::string& Error() const { return m_strError; }
    const std::string& JobTempPath() const { return m_strJobTempPath; }
    // The intermediate file of pass 1, under a private name in the data
    // folder (empty before pass 1 has made it).
    const std::string& TempPath() const { return m_strTempPath; }
    std::string KeptTempPath() const;  // <data>/<title>.tmp, for --keep-temp
    std::string JobPath() const;       // <data>/<title>.kvj

    // The parts of the passes, public so that they can be driven directly.
    void InterpretHpgl(std::string_view stmt);
    void InterpretGcode(std::string_view stmt);
    void WriteMove();
    void ProcessTempStatement(std::string_view stmt);
    // One command of pass 2 with the values its text holds: the X, Y and Z
    // numbers (0 where absent), the axis after C and the number after G (1
    // where absent).
    void GroupCommand(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t z, int axisCode, int g);
    void FlushGroup();
    static int CornerAngle(std::int32_t ax, std::int32_t ay, std::int32_t az, std::int32_t bx, std::int32_t by,
                           std::int32_t bz);

    // State the tests look at.
    double CurX() const { return m_dCurX; }
    double CurY() const { return m_dCurY; }
    double CurZ() const { return m_dCurZ; }
    double TgtX() const { return m_dTgtX; }
    double TgtY() const { return m_dTgtY; }
    double TgtZ() const { return m_dTgtZ; }
    int Motion() const { return m_nMotion; }
    bool MoveRequested() const { return m_bMove; }
    bool EndMark() const { return m_bEnd; }
    std::int64_t WordMask() const { return m_nWordMask; }
    double Radius() const { return m_dR; }
    bool CentreFromIJ() const { return m_bCentreFromIJ; }
    std::int32_t PlotUnitsPerMm() const { return m_nPlotUnitsPerMm; }
    std::int32_t HalfMmPulses() const { return m_nHalfMmPulses; }
    // Where pass-1 commands and pass-2 groups go; a test may point it at a
    // file of its own (Create) before calling WriteMove or ProcessTempStatement.
    CommandWriter& Output() { return m_fileOut; }
    // The settings used by the pass (after Reset).
    MachineSettings Settings() const { return {m_nXPulse, m_nYPulse, m_nZPulse, m_nPlotResolution}; }

private:
    // v + 0.5 for v > 0, else v - 0.5, to the last bit: moves go either way
    // at random, so the sign is better not guessed by a branch.
    static double AwayFromZero(double v) { return v + std::copysign(0.5, v); }
    static std::int32_t Round(double v) {
        // Half away from zero; the caller checks the range (CheckRange).
        return static_cast<std::int32_t>(AwayFromZero(v));
    }
    std::int32_t MaxPulse() const;
    // Pulses of v mm at `scale` per mm, failing the run when they do not fit
    // a signed 32-bit integer.
    std::int32_t Pulses(double mm, std::int32_t scale) {
        const double rounded = AwayFromZero(scale * mm);
        if (!(rounded > -2147483649.0 && rounded < 2147483648.0)) {
            FailOutOfRange();
            return 0;
        }
        return static_cast<std::int32_t>(rounded);
    }
    void FailOutOfRange();
    bool CheckRange(std::int64_t v);
    bool CheckFinite(double v);
    void Fail(const std::string& message);
    void FailAtLine(const char* what);
    bool CancelRequested() const { return m_cancel.load(std::memory_order_relaxed); }

    // The frame of both passes. A pass opens its files and runs its statements
    // through RunStatements; every way out of it goes through EndPass.
    enum class LoopEnd { EndMark, EndOfData, Cancelled, Failed };
    // Handles one statement; true when progress is to be looked at before the next.
    using StatementHandler = bool (CJobConverter::*)(std::string_view);
    LoopEnd RunStatements(StatementHandler handle);
    // The loop for one handler and one cut, with the calls made directly.
    template <StatementHandler Handle, ReaderMode M>
    LoopEnd RunStatementsAs();
    template <StatementHandler Handle>
    LoopEnd RunStatementsWith();
    bool EndPass(bool complete, bool sync, const std::string& outputName);
    // Pass 1's start state (Reset, extents, report); its statement handler
    // for the reading of the run; the processors the run may count on.
    void StartPassOne();
    StatementHandler PassOneHandler() const;
    int Processors() const;
    bool ConvertInput(const std::string& inputPath);

    // Pass 1: a statement interpreted, then the move it asks for written.
    // (Defined here: the statement loop calls them for every statement.)
    bool ConvertHpglStatement(std::string_view stmt) {
        InterpretHpgl(stmt);
        return WriteRequestedMove();
    }
    bool ConvertGcodeStatement(std::string_view stmt) {
        InterpretGcode(stmt);
        return WriteRequestedMove();
    }
    bool ConvertStandardStatement(std::string_view stmt);
    bool WriteRequestedMove() {
        // Progress is looked at after every statement that asked for a move.
        if (m_bMove && !Failed()) WriteMove();
        return m_bMove;
    }
    // Pass 1 of the machine's HPGL on two processors: a reader converter on
    // a thread of its own reads and interprets the statements and relays
    // the moves (ReadMovesInto); this one writes and groups them as they
    // come, then takes over the reader's report, extents and end.
    bool ReadOnAnotherThread() const;
    LoopEnd RunRelayed(const std::string& inputPath);
    void ReadMovesInto(const std::string& inputPath, MoveRelay& relay, ArcAhead* ahead);
    // The reader's side of a relayed pass 1 of G-code is the scout as well:
    // its guess at where the moves end (WriteMoveItself in scout mode) queues
    // the arcs; a failure of the guess ends the scouting, not the reading.
    void PredictMove();
    void EndScouting();
    void WriteMoveItself();
    void StartArcsAhead(const std::string& inputPath);
    // The look-ahead's scout: pass 1 over the same input, writing nothing,
    // every walkable arc queued on `ahead` as pass 1 will see it.
    void Scout(const std::string& inputPath, ArcAhead& ahead);
    void ScoutArcBefore();
    // A G-code word the machine has no use for (F, S, T, H, K, A), counted
    // in the report on the statement's line; once the report has kept the
    // first lines of its kind, in a plain counter handed over at the end.
    enum IgnoredWord { kWordF, kWordS, kWordT, kWordH, kWordK, kWordA, kIgnoredWords };
    void IgnoreWord(IgnoredWord word) {
        if (m_bWordLinesKept[word])
            ++m_nWordsLater[word];
        else
            IgnoreWordSlowly(word);
    }
    void IgnoreWordSlowly(IgnoredWord word);
    void HandOverWords();
    void ReportHpglStatement(const char* first, const char* end);
    // The report's closing entries: what the reading of the input tells
    // (FinishReading), then what the written job tells (FinishResult).
    void FinishReport(bool endMark) {
        FinishReading(endMark);
        FinishResult();
    }
    void FinishReading(bool endMark);
    void FinishResult();
    void WidenExtents();
    void WriteStraight(std::int32_t px, std::int32_t py, std::int32_t pz, int dominant);
    void WriteArc(std::int32_t px, std::int32_t py, std::int32_t pz, int dominant, std::int32_t& sx, std::int32_t& sy);
    void WriteExtentsRecord();
    // The command just formed in [from, end), its ";\r\n" included, grouped
    // at once when pass 2 goes along (the values as GroupCommand takes them).
    void Grouped(const char* from, const char* end, std::int32_t x, std::int32_t y, std::int32_t z, int axisCode,
                 int g) {
        if (m_bGrouping)
            GroupCommand(std::string_view(from, static_cast<std::size_t>(end - from) - 3), x, y, z, axisCode, g);
    }
    bool StartGroupingAlongside();
    void EndGroups();
    void FailGrouping(const std::string& message);

    // Pass 2: commands collected into groups.
    void AppendToGroup(std::string_view stmt);

    // Whose job it is and whom it reports to.
    JobContext m_ctx;
    IJobObserver& m_observer;
    const std::atomic<bool>& m_cancel;

    // The machine parameters (LoadMachineSettings) and the values derived
    // from them: pulses per mm on each axis, plotter units per inch and per mm,
    // the pulses of half a millimetre on the finest axis.
    std::int32_t m_nXPulse = kDefaultPulsesPerMm, m_nYPulse = kDefaultPulsesPerMm, m_nZPulse = kDefaultPulsesPerMm;
    std::int32_t m_nPlotResolution = kDefaultPlotResolution;
    std::int32_t m_nPlotUnitsPerMm = 40;
    std::int32_t m_nHalfMmPulses = 160;

    // Both passes: the file read statement by statement, the file written,
    // the end mark that stops the loop, the first failure.
    StatementReader m_fileIn;
    CommandWriter m_fileOut;
    bool m_bEnd = false;
    std::string m_strError;

    // Pass 1, interpreter: the words of the current statement. The motion
    // (0 rapid, 1 feed, 2 clockwise, 3 counter-clockwise), the target, R and
    // K stay from one statement to the next; I, J and the mask of the words
    // seen are per statement.
    int m_nMotion = 0;
    bool m_bMove = false;
    double m_dTgtX = 0, m_dTgtY = 0, m_dTgtZ = 0;
    double m_dR = 0;
    double m_dI = 0, m_dJ = 0, m_dK = 0;
    // Sum of the word bits of the statement, one per word: a statement of
    // any length cannot make it wrap.
    std::int64_t m_nWordMask = 0;
    bool m_bCentreFromIJ = false;
    int m_nPercentCount = 0;  // '%' marks seen; the second ends the program

    // Pass 1, a standard reading when one was chosen (else null), the moves
    // handed over and the report of the run.
    std::unique_ptr<IReading> m_reading;
    ConversionReport m_report;
    bool m_bWordLinesKept[kIgnoredWords] = {};
    std::int64_t m_nWordsLater[kIgnoredWords] = {};
    std::int64_t m_nMoves = 0;  // moves that wrote device commands
    // The machine's reading, for the report: pen statements with more than
    // three numbers (the first line), whether the last statement was a pen
    // statement whose rest may follow, and the word that ended the program.
    std::int64_t m_nPenRests = 0, m_nFirstPenRestLine = 0;
    bool m_bPenRest = false;
    const char* m_pszEndWord = nullptr;

    // Pass 1, arcs counted ahead on other threads (when there are), or the
    // queue this converter scouts for; the moves written so far name them.
    std::unique_ptr<ArcAhead> m_ahead;
    ArcAhead* m_scoutFor = nullptr;
    std::uint64_t m_nMoveKey = 0;
    // The scout's last arc, not yet queued: whether the move after it is an
    // arc decides how (ScoutArcBefore). The position before it, and the
    // displacement it was asked for, in pulses.
    struct ScoutArc {
        bool active = false;
        std::uint64_t key = 0;
        ArcWalk walk;
        std::int32_t px = 0, py = 0;
        double curX = 0, curY = 0;
    } m_scoutArc;
    // Pass 1 relayed (RunRelayed): the reader's side hands its moves on
    // here; the writer's side knows which statement asked for the move it
    // writes (to name its line in a failure).
    MoveRelay* m_relayTo = nullptr;
    bool m_bRelayed = false;
    std::int64_t m_nRelayedStatement = 0;
    bool m_bReachedEndMark = false;  // the reader's loop ended on the end mark
    bool m_bScoutingOver = false;    // the reader's scouting ends after this move
    // The scout stops when so many moves brought no arc.
    static constexpr std::uint64_t kScoutGivesUpAfter = 20000;
    bool m_bScoutSawArc = false;

    // Pass 1, device commands: where the pulses written so far put the tool
    // (mm), and the axes the last straight move turned (bits 1, 2, 4).
    double m_dCurX = 0, m_dCurY = 0, m_dCurZ = 0;
    int m_nAxisX = 0, m_nAxisY = 0, m_nAxisZ = 0;

    // Pass 1, extents of the targets (mm): the record that ends the
    // intermediate file and opens the job file.
    double m_dMaxX = 0, m_dMaxY = 0, m_dMaxZ = 0;
    double m_dMinX = 0, m_dMinY = 0, m_dMinZ = 0;

    // Pass 2, the corner test: the previous command's displacement, pulses.
    std::int32_t m_nPrevX = 0, m_nPrevY = 0, m_nPrevZ = 0;

    // Pass 2, the open group. The first command is written at once (the
    // header follows it); the rest is kept as ready-to-write text "s2;s3;...".
    std::string m_strGroupRest;
    std::int64_t m_nGroupCount = 0;
    std::int64_t m_nGroupTotal = 0;  // the dominant displacements added up
    bool m_bGroupV = false;          // a gentle corner inside the group
    GroupSpill m_groupSpill;         // the part of a very long group that left memory

    // Pass 2 along with pass 1 (GroupAlongside): where the groups go (the
    // output itself when pass 2 runs on its own), the body file, whether
    // commands are being grouped now, and the grouping's failure held back.
    CommandWriter* m_groupOut = &m_fileOut;
    std::unique_ptr<CommandWriter> m_bodyOut;
    std::string m_strBodyPath;
    bool m_bGroupAlongside = false;
    bool m_bWriteIntermediate = true;
    bool m_bGrouping = false;
    std::string m_strGroupError;

    // Pass 2: the job file under its temporary name.
    std::string m_strJobTempPath;
    std::string m_strTempPath;
    MachineSettings m_settings;  // read once for the run
};

}  // namespace kervia
