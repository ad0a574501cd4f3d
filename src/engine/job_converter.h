// The conversion job object: one input file, HPGL or G-code, into one job
// file for the machine, in two passes.
//
//   pass 1, ConvertToTemp: input -> statements -> interpreter -> moves in mm
//           -> device commands in pulses -> <data>/<title>.tmp
//   pass 2, BuildJobFile:  <title>.tmp -> extents record first, feed moves
//           grouped under length headers -> the job file
//
// The object knows nothing of windows: it reports through IJobObserver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "command_writer.h"
#include "job_observer.h"
#include "job_run.h"
#include "settings.h"
#include "statement_reader.h"

namespace kervia {

// A side file, unnamed, for the middle of a group too long to keep in memory.
class GroupSpill {
public:
    ~GroupSpill();
    bool Append(const std::string& text);           // false when the write failed
    bool CopyTo(CommandWriter& out);                  // writes all of it, then empties it
    bool Empty() const { return size_ == 0; }
    void Clear();

private:
    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
};

// What one conversion needs to know of its surroundings.
struct JobContext {
    std::string inputTitle;   // names the job files
    InputKind kind = InputKind::Hpgl;
    std::string dataDir;      // absolute folder of the files
    std::string settingsPath; // the machine parameters
    std::int64_t maxArcSteps = INT32_MAX;
};

class CJobConverter {
public:
    static constexpr const char* kNull = "NULL";  // a stage's result after a cancel

    CJobConverter(JobContext context, IJobObserver& observer);
    virtual ~CJobConverter() = default;

    // Start state of both passes; reloads the machine settings.
    void Reset();
    void LoadMachineSettings();

    std::int32_t MmToPulsesX(double mm) const { return Round(m_nXPulse * mm); }
    std::int32_t MmToPulsesY(double mm) const { return Round(m_nYPulse * mm); }
    std::int32_t MmToPulsesZ(double mm) const { return Round(m_nZPulse * mm); }
    std::int32_t MmToPulsesMax(double mm) const { return Round(MaxPulse() * mm); }

    // Pass 1: returns the intermediate file's full path, or "NULL" after a
    // cancel or a failure (Failed() tells which).
    std::string ConvertToTemp(const std::string& inputPath);
    // Pass 2: writes the job under a temporary name (JobTempPath()) and
    // returns the job file's name, or "NULL" after a cancel or a failure.
    std::string BuildJobFile(const std::string& tempPath);

    bool Failed() const { return !m_strError.empty(); }
    const std::string& Error() const { return m_strError; }
    const std::string& JobTempPath() const { return m_strJobTempPath; }
    std::string TempPath() const;  // <data>/<title>.tmp
    std::string JobPath() const;   // <data>/<title>.kvj

    // The parts of the passes, public so that they can be driven directly.
    void InterpretHpgl(std::string_view stmt);
    void InterpretGcode(std::string_view stmt);
    void WriteMove();
    void ProcessTempStatement(std::string_view stmt);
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
    int WordMask() const { return m_nWordMask; }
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
    static std::int32_t Round(double v) {
        // Half away from zero; the caller checks the range (CheckRange).
        return static_cast<std::int32_t>(v > 0 ? v + 0.5 : v - 0.5);
    }
    std::int32_t MaxPulse() const;
    // Pulses of v mm at `scale` per mm, failing the run when they do not fit
    // a signed 32-bit integer.
    std::int32_t Pulses(double mm, std::int32_t scale) {
        const double v = scale * mm;
        const double rounded = v > 0 ? v + 0.5 : v - 0.5;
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
    void WidenExtents();
    void WriteStraight(std::int32_t px, std::int32_t py, std::int32_t pz, int dominant);
    void WriteArc(std::int32_t px, std::int32_t py, std::int32_t pz, int dominant, std::int32_t& sx, std::int32_t& sy);
    void WriteExtentsRecord();
    bool CopyExtentsRecord(const std::string& tempPath);
    bool CancelRequested() const { return m_cancel.load(std::memory_order_relaxed); }
    void AppendToGroup(std::string_view stmt);

    JobContext m_ctx;
    IJobObserver& m_observer;
    const std::atomic<bool>& m_cancel;

    // arc of the current G-code statement
    bool m_bCentreFromIJ = false;
    // pass 2: previous and current intermediate statement
    std::int32_t m_nPrevX = 0, m_nPrevY = 0, m_nPrevZ = 0, m_nPrevDominant = 0;
    std::int32_t m_nStmtX = 0, m_nStmtY = 0, m_nStmtZ = 0, m_nStmtDominant = 0;
    // extents of the targets, mm
    double m_dMaxX = 0, m_dMaxY = 0, m_dMaxZ = 0;
    double m_dMinX = 0, m_dMinY = 0, m_dMinZ = 0;
    bool m_bGroupV = false;
    int m_nAxisX = 0, m_nAxisY = 0, m_nAxisZ = 0;
    std::int64_t m_nGroupTotal = 0;
    int m_nPercentCount = 0;
    StatementReader m_fileIn;
    CommandWriter m_fileOut;
    double m_dCurX = 0, m_dCurY = 0, m_dCurZ = 0;
    bool m_bMove = false;
    int m_nMotion = 0;
    double m_dR = 0;
    double m_dTgtX = 0, m_dTgtY = 0, m_dTgtZ = 0;
    double m_dI = 0, m_dJ = 0, m_dK = 0;
    int m_nWordMask = 0;
    bool m_bEnd = false;
    // pass 2: the open group. The first statement is kept apart (the header
    // follows it); the rest is kept as ready-to-write text "s2;s3;...".
    std::string m_strGroupFirst;
    std::string m_strGroupRest;
    std::int64_t m_nGroupCount = 0;
    GroupSpill m_groupSpill;  // the part of a very long group that left memory
    std::int32_t m_nXPulse = 320, m_nYPulse = 320, m_nZPulse = 320;
    std::int32_t m_nPlotResolution = 1016;
    std::int32_t m_nPlotUnitsPerMm = 40;
    std::int32_t m_nHalfMmPulses = 160;

    std::string m_strError;
    std::string m_strJobTempPath;
};

}  // namespace kervia
