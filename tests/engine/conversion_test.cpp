// Whole runs: both passes, the files they leave, and every way a run can fail.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>

#include "engine/job_converter.h"
#include "support/engine_fixture.h"
#include "support/test_random.h"

namespace kervia {
namespace {

using test::ConvertText;
using test::Exists;
using test::ListDir;
using test::ReadFile;
using test::RecordingObserver;
using test::ScratchDir;
using test::WriteFile;
using Status = JobOutcome::Status;

// With the default settings 400 HPGL units make 10 mm and 10 mm make 3200 pulses, so PD400,0
// writes C1X3200. The pen-up and SP0 at the end add a lift of 1600 pulses (5 mm) and a rapid of
// -3200 pulses back to X 0.
TEST(Conversion, HpglDrawingEndToEnd) {
    ScratchDir dir;
    const auto r = ConvertText(dir, "IN;SP1;PU0,0;PD400,0;PU;SP0;", InputKind::Hpgl);
    ASSERT_EQ(r.outcome.status, Status::Completed) << r.outcome.message;
    // The intermediate file holds the commands with CRLF line ends, then "E;", then the extents
    // record as min*max in mm for X, Y and Z.
    EXPECT_EQ(r.temp, "C1X3200;\r\nC3Z1600;\r\nG0C1X-3200;\r\nE;\r\nS0.00*10.00,0.00*0.00,0.00*0.00;");
    // 10 + 10 + 13 + 4 + 32 bytes make 69, so nothing follows the extents record, not even a line
    // end.
    EXPECT_EQ(r.temp.size(), 69u);
    // In the job the extents record moves to the front and line ends are dropped. Each command
    // here gains M0, while the rows below show the first command of a run of collinear moves
    // carrying the run's total instead.
    EXPECT_EQ(r.job, "S0.00*10.00,0.00*0.00,0.00*0.00;C1X3200M0;C3Z1600M0;G0C1X-3200M0;E;");
    EXPECT_EQ(r.outcome.jobPath, dir / "data/job.kvj");
}

// Each row converts with the default settings and compares the whole job file, extents record
// included. For example, PD400,0 then PD800,0 are two collinear moves of 3200 pulses, so the first
// carries M6400 and the second carries no M. Rows that stop early show that nothing after SP0, a
// G-code M2 or a second % reaches the job.
TEST(Conversion, EndOfDataAndOddStatements) {
    const struct {
        const char* name;
        std::string input;
        InputKind kind;
        const char* job;
    } cases[] = {
        {"empty file", "", InputKind::Hpgl, "S0.00*0.00,0.00*0.00,0.00*0.00;E;"},
        {"only the end mark", "SP0;", InputKind::Hpgl, "S0.00*0.00,0.00*0.00,0.00*0.00;E;"},
        {"no end mark: the last statement still counts", "PD400,0;PD800,0", InputKind::Hpgl,
         "S0.00*20.00,0.00*0.00,0.00*0.00;C1X3200M6400;C1X3200;E;"},
        {"nothing after SP0 is read", "PD400,0;SP0;PD800,0;", InputKind::Hpgl,
         "S0.00*10.00,0.00*0.00,0.00*0.00;C1X3200M0;E;"},
        {"blank-leading statement", "PD400,0; PD800,0;   ;SP0", InputKind::Hpgl,
         "S0.00*20.00,0.00*0.00,0.00*0.00;C1X3200M6400;C1X3200;E;"},
        {"negative extents", "PU-400,-80,-40;SP0", InputKind::Hpgl,
         "S-10.00*0.00,-2.00*0.00,-1.00*0.00;C3Z-320M0;G0C1X-3200Y-640M0;E;"},
        {"long statements are read whole", "PD" + std::string(5000, '0') + "400,0;SP0", InputKind::Hpgl,
         "S0.00*10.00,0.00*0.00,0.00*0.00;C1X3200M0;E;"},
        {"G-code end word writes its move", "G1 X10 M2\nG1 X20\n", InputKind::Gcode,
         "S0.00*10.00,0.00*0.00,0.00*0.00;C1X3200M0;E;"},
        {"second percent ends", "%\nG1 X1\n%\nG1 X2\n", InputKind::Gcode, "S0.00*1.00,0.00*0.00,0.00*0.00;C1X320M0;E;"},
        {"tiny extents print as -0.00", "G1 X-0.001\n", InputKind::Gcode, "S-0.00*0.00,0.00*0.00,0.00*0.00;E;"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto r = ConvertText(dir, c.input, c.kind);
        // ASSERT stops the whole test at the first row that fails to complete and names that row.
        ASSERT_EQ(r.outcome.status, Status::Completed) << c.name << ": " << r.outcome.message;
        EXPECT_EQ(r.job, c.job) << c.name;
    }
}

// Each row must fail before a job is written. The limit is a signed 32-bit count of pulses,
// 2147483647. For example, 999999999 units make about 25 million mm, or about 8e9 pulses. G-code
// X8000000 makes 2.56e9 pulses. Targets of -1.92e9 and 1.92e9 each fit, but the 3.84e9 move
// between them does not, and R9000000 makes 2.88e9.
TEST(Conversion, BadInputFailsClearlyAndLeavesNothing) {
    const struct {
        const char* name;
        std::string input;
        InputKind kind;
        std::string settings;
        const char* mentions;
    } cases[] = {
        {"zero pulses", "PD1,1;", InputKind::Hpgl, "[SYSTEM]\nXPulse=0\n", "XPulse=0"},
        {"negative pulses", "PD1,1;", InputKind::Hpgl, "[SYSTEM]\nZPulse=-320\n", "ZPulse=-320"},
        {"resolution 25", "PD1,1;", InputKind::Hpgl, "[SYSTEM]\nPlotResolution=25\n", "PlotResolution=25"},
        {"coordinate beyond 32-bit pulses", "IN;\nPD999999999,0;", InputKind::Hpgl, "", "第 2 行"},
        {"inf in a field", "PDinf,0;", InputKind::Hpgl, "", "第 1 行"},
        {"nan in a field", "PD0,nan;", InputKind::Hpgl, "", "第 1 行"},
        {"G-code number beyond doubles", "G1 X1\nG1 X" + std::string(400, '9') + "\n", InputKind::Gcode, "", "第 2 行"},
        {"G-code coordinate beyond pulses", "G1 X8000000\n", InputKind::Gcode, "", "第 1 行"},
        {"displacement beyond pulses", "G1 X-6000000\nG1 X6000000\n", InputKind::Gcode, "", "第 2 行"},
        {"arc radius beyond pulses", "G2 X1 Y1 R9000000\n", InputKind::Gcode, "", "第 1 行"},
    };
    // A fresh scratch folder per row makes the empty data folder below a check on this row's run
    // alone.
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto r = ConvertText(dir, c.input, c.kind, c.settings);
        EXPECT_EQ(r.outcome.status, Status::Failed) << c.name;
        EXPECT_NE(r.outcome.message.find(c.mentions), std::string::npos) << c.name << ": " << r.outcome.message;
        // Exactly one error reaches the observer, and it is the outcome's message word for word.
        ASSERT_EQ(r.errors.size(), 1u) << c.name;
        EXPECT_EQ(r.errors[0], r.outcome.message);
        // A failed run leaves neither the intermediate file nor a partial job in the data folder.
        EXPECT_TRUE(ListDir(dir / "data").empty()) << c.name;
    }
}

// Shorthand for the fixture's request for an input in the scratch folder. Tests change its kind,
// arcThreads or maxArcSteps before running.
JobRequest Request(const ScratchDir& dir, const std::string& input) { return test::RequestIn(dir, input); }

TEST(Conversion, MissingOrUnreadableInput) {
    ScratchDir dir;
    RecordingObserver observer;
    // The message must name the missing path after the open-failure phrase.
    auto r = RunConversion(Request(dir, dir / "missing.plt"), observer);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_NE(r.message.find("失败打开: " + dir / "missing.plt"), std::string::npos) << r.message;
    // The system's own (English) reason comes after a Chinese phrase that says what it is.
    EXPECT_NE(r.message.find("(系统原因: "), std::string::npos) << r.message;
    // started stays 0, so a missing input fails before the observer is told a run began.
    EXPECT_EQ(observer.started, 0);
    // The scratch folder itself given as the input must also fail.
    r = RunConversion(Request(dir, dir.path()), observer);  // a folder
    EXPECT_EQ(r.status, Status::Failed);
}

TEST(Conversion, UnusableDataFolder) {
    const struct {
        const char* name;
        void (*spoil)(const ScratchDir&);
        bool rootWritesAnyway;  // such a row is for an ordinary user; the fault tests cover root
    } cases[] = {
        {"a folder without write permission", [](const ScratchDir& d) { ::mkdir((d / "data").c_str(), 0555); }, true},
        {"a file where the folder should be", [](const ScratchDir& d) { WriteFile(d / "data", "not a folder"); },
         false},
    };
    for (const auto& c : cases) {
        // A process running as root ignores the 0555 mode and could write into the folder, so that
        // row is skipped for root.
        if (c.rootWritesAnyway && ::geteuid() == 0) continue;
        ScratchDir dir;
        WriteFile(dir / "a.plt", "PD1,1;");
        c.spoil(dir);
        RecordingObserver observer;
        const auto r = RunConversion(Request(dir, dir / "a.plt"), observer);
        EXPECT_EQ(r.status, Status::Failed) << c.name;
        EXPECT_NE(r.message.find("失败创建"), std::string::npos) << c.name << ": " << r.message;
        // Only the input and the spoiled "data" entry remain: the failed create leaves nothing
        // beside them.
        EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a.plt", "data"})) << c.name;
    }
}

TEST(Conversion, CancelKeepsTheEarlierJob) {
    ScratchDir dir;
    std::string big;
    // About 200000 statements of up to 11 bytes make some 2 MB of input, hundreds of 4096-byte
    // progress blocks, so every cancel point below falls while the run is still going.
    for (int i = 0; i < 200000; ++i) big += "PD" + std::to_string(i % 4000) + "," + std::to_string(i % 977) + ";";
    WriteFile(dir / "a.plt", big);
    // A completed run first.
    RecordingObserver first;
    // The first run must complete so that a job exists to compare against after each cancelled
    // run.
    ASSERT_EQ(RunConversion(Request(dir, dir / "a.plt"), first).status, Status::Completed);
    const std::string earlier = ReadFile(dir / "data/job.kvj");
    ASSERT_FALSE(earlier.empty());
    // Cancels at a few points of pass 1 and pass 2.
    for (int cancelAt : {1, 5, 40, 60}) {
        RecordingObserver observer;
        // The observer counts its steps. On the chosen step it sets cancel, which the run reads to
        // stop.
        observer.onStep = [&](RecordingObserver& o) {
            if (o.steps == cancelAt) o.cancel = true;
        };
        const auto r = RunConversion(Request(dir, dir / "a.plt"), observer);
        EXPECT_EQ(r.status, Status::Cancelled) << cancelAt;
        // After a cancel only the earlier job.kvj remains, byte for byte: the cancelled run
        // neither replaces it nor leaves a temp file.
        EXPECT_EQ(ListDir(dir / "data"), std::vector<std::string>{"job.kvj"}) << cancelAt;
        EXPECT_EQ(ReadFile(dir / "data/job.kvj"), earlier) << cancelAt;
    }
}

TEST(Conversion, ProgressCoversBothPasses) {
    ScratchDir dir;
    std::string input;
    // The statements are 6 to 9 bytes long: 60 + 630 + 7200 + 18000 = 25890 bytes.
    for (int i = 0; i < 3000; ++i) input += "PD" + std::to_string(i) + ",0;";
    WriteFile(dir / "a.plt", input);
    RecordingObserver observer;
    ASSERT_EQ(RunConversion(Request(dir, dir / "a.plt"), observer).status, Status::Completed);
    ASSERT_EQ(observer.ranges.size(), 2u);
    // Pass 1's range is the input size in 4096-byte blocks, rounded up: (25890 + 4095) / 4096 = 7.
    EXPECT_EQ(observer.ranges[0], static_cast<std::int64_t>((input.size() + 4095) / 4096));
    EXPECT_EQ(observer.started, 1);
    // Pass 1 reports at least all but one of its blocks, and the total never exceeds both ranges
    // added together.
    EXPECT_GE(observer.steps, observer.ranges[0] - 1);
    EXPECT_LE(observer.steps, observer.ranges[0] + observer.ranges[1]);
}

TEST(Conversion, SettingsChangeTakesEffectNextRun) {
    ScratchDir dir;
    WriteFile(dir / "a.plt", "PD400,0;SP0;");
    RecordingObserver observer;
    auto q = Request(dir, dir / "a.plt");
    ASSERT_EQ(RunConversion(q, observer).status, Status::Completed);
    EXPECT_NE(ReadFile(dir / "data/job.kvj").find("C1X3200M0;"), std::string::npos);
    // The settings file is read again on each run, so the second run with the same request uses
    // the new values.
    WriteFile(dir / "Kestro.ini", "[SYSTEM]\nXPulse=100\nPlotResolution=2032\n");
    ASSERT_EQ(RunConversion(q, observer).status, Status::Completed);
    // A PlotResolution of 2032 per inch is 80 units per mm, so 400 units make 5 mm, and at
    // XPulse=100 that is 500 pulses.
    EXPECT_EQ(ReadFile(dir / "data/job.kvj"), "S0.00*5.00,0.00*0.00,0.00*0.00;C1X500M0;E;");
}

TEST(Conversion, FullDiskIsReported) {
    ScratchDir dir;
    std::string big;
    for (int i = 0; i < 100000; ++i) big += "PD" + std::to_string(i % 4000) + "," + std::to_string(i % 977) + ";";
    WriteFile(dir / "a.plt", big);
    // A file size limit stands in for a full disk: writes past it fail.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit lim = old;
    // Only the soft limit drops to 64 KiB, well under the job this input makes. The hard limit
    // stays, so the old value can be restored.
    lim.rlim_cur = 64 * 1024;
    ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    RecordingObserver observer;
    const auto r = RunConversion(Request(dir, dir / "a.plt"), observer);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_NE(r.message.find("失败写入"), std::string::npos) << r.message;
    // The failed write leaves nothing in the data folder.
    EXPECT_TRUE(ListDir(dir / "data").empty());
}

}  // namespace
}  // namespace kervia

namespace kervia {
namespace {

TEST(Conversion, HugeGroupOfCollinearMoves) {
    // More than a million moves straight on along X form one group, longer
    // than the part of a group kept in memory.
    test::ScratchDir dir;
    std::string input;
    // Each statement adds 4 units, 0.1 mm or 32 pulses, along X. In all that is 110000 mm and
    // 1100000 × 32 = 35200000 pulses.
    const int moves = 1100000;
    // The longest statement, "PD4400000,0;", is 12 bytes.
    input.reserve(moves * 12);
    for (int i = 1; i <= moves; ++i) input += "PD" + std::to_string(i * 4) + ",0;";
    const auto r = test::ConvertText(dir, input, InputKind::Hpgl);
    ASSERT_EQ(r.outcome.status, JobOutcome::Status::Completed) << r.outcome.message;
    // Only the first command carries the group's total in M, and the extents reach 110000 mm.
    const std::string head = "S0.00*110000.00,0.00*0.00,0.00*0.00;C1X32M35200000;";
    ASSERT_EQ(r.job.compare(0, head.size(), head), 0) << r.job.substr(0, 80);
    std::string rest;
    // All the other moves follow as plain C1X32 commands, with no M.
    for (int i = 1; i < moves; ++i) rest += "C1X32;";
    EXPECT_EQ(r.job.substr(head.size()), rest + "E;");
}

}  // namespace
}  // namespace kervia

namespace kervia {
namespace {

// The step count of an arc grows with its radius. A 10 mm circle takes 25495 steps in the commands
// tests, so 100 mm (32000 pulses) takes about ten times as many.
TEST(Conversion, ArcStepBound) {
    // A whole circle of 100 mm radius takes about 255,000 steps.
    test::ScratchDir dir;
    test::WriteFile(dir / "c.nc", "G1 X100\nG2 I-100\n");
    JobRequest q = test::RequestIn(dir, dir / "c.nc", "c", InputKind::Gcode);
    test::RecordingObserver observer;
    // The request's own step bound lets the 100 mm circle through.
    EXPECT_EQ(RunConversion(q, observer).status, JobOutcome::Status::Completed);
    // With the bound below the circle's count the run fails, naming the arc's line and the bound.
    q.maxArcSteps = 100000;
    const JobOutcome r = RunConversion(q, observer);
    EXPECT_EQ(r.status, JobOutcome::Status::Failed);
    EXPECT_NE(r.message.find("第 2 行"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("100000"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace kervia

namespace kervia {
namespace {

// A G-code program that keeps the arcs counted ahead honest: arcs straight
// after arcs (so each starts where the one before stopped), by I/J and by R,
// whole circles, helical arcs, arcs that cannot be walked, and straight
// moves of one axis between them.
// Short feed moves zig-zagging along X.
std::string StraightMoves(int statements) {
    std::string s;
    // The integer part runs through i % 100 and the single decimal digit through i % 7. For
    // example, i = 3 gives X3.3 and i = 8 gives X8.1.
    for (int i = 0; i < statements; ++i) s += "G1 X" + std::to_string(i % 100) + "." + std::to_string(i % 7) + "\n";
    return s;
}

std::string ArcChainProgram(int statements) {
    std::string s = "G90 G21\nG0 Z5\nG1 Z-1 F300\n";
    // A fixed seed makes the program the same on every call, so runs with different thread counts
    // read identical input.
    test::TestRandom rnd(7);
    auto next = [&](int n) { return static_cast<int>(rnd.Below(n)); };
    double x = 0, y = 0;
    char line[160];
    for (int i = 0; i < statements; ++i) {
        // The radius is 0.5 to 40.49 mm, and a is an angle in radians from 0 to 6.27.
        const double r = 0.5 + next(4000) / 100.0, a = next(628) / 100.0;
        // The centre is placed so that the current point lies on the circle at angle a.
        const double cx = x - r * std::cos(a), cy = y - r * std::sin(a);
        // The end angle lies 0.2 to 2.69 radians from a, either way round.
        const double b = a + (next(2) ? 1 : -1) * (0.2 + next(250) / 100.0);
        const double ex = cx + r * std::cos(b), ey = cy + r * std::sin(b);
        const char* g = next(2) ? "G2" : "G3";
        switch (next(9)) {
            case 0: std::snprintf(line, sizeof line, "G1 X%.3f\n", x += next(50) / 10.0); break;
            case 1: std::snprintf(line, sizeof line, "%s X%.4f Y%.4f R%.4f\n", g, x = ex, y = ey, r); break;
            case 2: std::snprintf(line, sizeof line, "%s I%.4f\n", g, cx - x); break;  // whole circle
            case 3:
                std::snprintf(line, sizeof line, "%s X%.4f Y%.4f Z-1.2 I%.4f J%.4f\n", g, ex, ey, cx - x, cy - y);
                x = ex, y = ey;
                break;
            // R0 gives an arc with no radius. The commands tests show that such an arc becomes a
            // straight feed, here 1 mm along X.
            case 4: std::snprintf(line, sizeof line, "%s X%.4f Y%.4f R0\n", g, x += 1, y); break;  // no radius
            default:
                // Most statements, four in nine, are arcs by centre, and each starts where the
                // previous move ended.
                std::snprintf(line, sizeof line, "%s X%.4f Y%.4f I%.4f J%.4f\n", g, ex, ey, cx - x, cy - y);
                x = ex, y = ey;
        }
        s += line;
    }
    return s + "M30\n";
}

TEST(Conversion, ArcsCountedAheadGiveTheSameJob) {
    // The same job byte for byte, and the same failure at the same line,
    // whether arcs are counted on other threads or not.
    const struct {
        const char* name;
        std::string input;
        std::int64_t maxArcSteps;
        Status status;
    } cases[] = {
        {"arc chains", ArcChainProgram(3000), INT32_MAX, Status::Completed},
        {"arcs only after 25000 straight moves", StraightMoves(25000) + ArcChainProgram(400), INT32_MAX,
         Status::Completed},
        {"an arc too long fails the run", ArcChainProgram(600), 60000, Status::Failed},
    };
    for (const auto& c : cases) {
        std::string job[2], message[2];
        Status status[2];
        // One thread counts arcs in line with the pass. Four threads count them ahead.
        for (int threads : {1, 4}) {
            ScratchDir dir;
            WriteFile(dir / "a.nc", c.input);
            auto q = Request(dir, dir / "a.nc");
            q.kind = InputKind::Gcode;
            // arcThreads sets how many threads count arcs, and maxArcSteps is the per-arc bound
            // that can fail the run.
            q.arcThreads = threads;
            q.maxArcSteps = c.maxArcSteps;
            RecordingObserver observer;
            const auto r = RunConversion(q, observer);
            const int i = threads == 1 ? 0 : 1;
            status[i] = r.status;
            message[i] = r.message;
            if (r.status == Status::Completed) job[i] = ReadFile(dir / "data/job.kvj");
            // A run reports at most one error, even when several threads meet failing arcs.
            EXPECT_LE(observer.errors.size(), 1u) << c.name;
        }
        EXPECT_EQ(status[0], c.status) << c.name;
        EXPECT_EQ(status[1], c.status) << c.name;
        // The failure message, and with it the named line, must match between thread counts. Jobs
        // are compared only for completed runs, and stay empty otherwise.
        EXPECT_EQ(message[0], message[1]) << c.name;
        EXPECT_EQ(job[0], job[1]) << c.name;
    }
}

std::string HpglPoints(int points, std::uint64_t seed) {
    test::TestRandom rnd(seed);
    std::string s = "IN;SP1;";
    for (int i = 0; i < points; ++i) {
        // About one statement in 30 lifts the pen, and the rest draw.
        s += rnd.Below(30) == 0 ? "PU" : "PD";
        s += std::to_string(rnd.Around(20000)) + "," + std::to_string(rnd.Around(20000)) + ";";
    }
    return s;
}

std::string GcodeCarving(int moves, std::uint64_t seed) {
    // Lines, rapids with Z, arcs by radius and by centre (chained, whole
    // circles, helical), and words the machine passes over.
    test::TestRandom rnd(seed);
    // The header and the S, T, F, N and K words are ones the conversion must pass over without
    // failing.
    std::string s = "%\nG90 G21 (a carving)\nG0 Z5 F300 S12000 T1\n";
    double x = 0, y = 0;
    char line[160];
    for (int i = 0; i < moves; ++i) {
        const double r = 0.5 + rnd.Below(2000) / 100.0;
        switch (rnd.Below(10)) {
            case 0: std::snprintf(line, sizeof line, "N%d G0 X%.3f Y%.3f\n", i, x += 3, y -= 2); break;
            // The end lies r to the right with the same radius, so the chord is shorter than the
            // diameter and the arc can be drawn.
            case 1: std::snprintf(line, sizeof line, "G2 X%.4f Y%.4f R%.4f\n", x += r, y, r); break;
            case 2: std::snprintf(line, sizeof line, "G3 I%.4f F200\n", r); break;
            // A half turn of radius r to x + 2r, with Z changing, makes a helical arc.
            case 3: std::snprintf(line, sizeof line, "G2 X%.4f Y%.4f Z-1 I%.4f J0 K0\n", x += 2 * r, y, r); break;
            case 4: std::snprintf(line, sizeof line, "G1 Z-%.2f\n", rnd.Below(200) / 100.0); break;
            default:
                std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f\n", x += rnd.Around(500) / 100.0,
                              y += rnd.Around(500) / 100.0);
        }
        s += line;
    }
    return s;
}

TEST(Conversion, ReadOnAnotherThreadGivesTheSameRun) {
    // With a second processor the machine's readings read and interpret the
    // input on a thread of their own (for G-code that thread is the arc
    // scout too) while the pass writes the moves: the same job, the same
    // report, the same progress and the same failure at the same line as
    // when one thread does both. Enough moves to go round the relay's
    // blocks many times.
    // Text put in after the statement that ends past a share of the input.
    auto within = [](std::string input, double share, char end, const std::string& text) {
        // Text is inserted just after the first end character found at or past the given share of
        // the input, so it lands between whole statements.
        input.insert(input.find(end, static_cast<std::size_t>(input.size() * share)) + 1, text);
        return input;
    };
    const std::string carving = GcodeCarving(40000, 31);
    // Line ends of every kind, so that a line named on the pass's side is
    // counted as the reader counts it.
    std::string mixedEnds = GcodeCarving(3000, 32);
    // Line ends take turns: the first of each three stays "\n", the next becomes "\r" and the
    // third "\r\n". The extra ++i steps over the inserted "\n", so it is not counted as a further
    // line end.
    for (std::size_t i = 0, n = 0; (i = mixedEnds.find('\n', i)) != std::string::npos; ++i, ++n) {
        if (n % 3 == 1) mixedEnds.replace(i, 1, "\r");
        if (n % 3 == 2) mixedEnds.replace(i, 1, "\r\n"), ++i;
    }
    const struct {
        const char* name;
        InputKind kind;
        std::string input;
        Status status;
    } rows[] = {
        {"HPGL, many points", InputKind::Hpgl, HpglPoints(60000, 11), Status::Completed},
        {"HPGL, instructions passed over, a polyline, binary data", InputKind::Hpgl,
         within(within(HpglPoints(20000, 12), 0.3, ';', "LBlabel\x03;PA;pd1,2;VS10;PD1,2,3,4,5,6;\n\n"), 0.6, ';',
                std::string("\0PD5,5;", 7)),
         Status::Completed},
        {"HPGL, moves after SP0", InputKind::Hpgl, HpglPoints(5000, 13) + "SP0;" + HpglPoints(100, 14),
         Status::Completed},
        {"HPGL, no moves", InputKind::Hpgl, "IN;SP1;SP0;", Status::Completed},
        // Each target fits in 32 bits of pulses, the move from one to the other does not.
        {"HPGL, a move too long for 32 bits, on the pass's side", InputKind::Hpgl,
         within(HpglPoints(30000, 15), 0.5, ';', "PU-268000000,0;PD268000000,0;"), Status::Failed},
        {"HPGL, a number that is not finite, on the reader's side", InputKind::Hpgl,
         HpglPoints(30000, 16) + "PD1e999,0;" + HpglPoints(10, 17), Status::Failed},
        {"G-code carving", InputKind::Gcode, carving, Status::Completed},
        {"G-code, words passed over, a long comment, binary data", InputKind::Gcode,
         within(within(carving, 0.4, '\n', "G20 G91 M8 A3 (" + std::string(3 << 20, 'c') + ")\nG1 X1 Q7\n"), 0.7,
                '\n', std::string("\0G1 X2\n", 8)),
         Status::Completed},
        {"G-code, moves after M30", InputKind::Gcode, GcodeCarving(3000, 33) + "M30\n" + GcodeCarving(50, 34),
         Status::Completed},
        // The last move is too long for 32 bits of pulses: its line is named
        // on the pass's side, which has read nothing until then.
        {"G-code, every kind of line end", InputKind::Gcode, mixedEnds + "G0 X-6700000\rG1 X6700000\r\n",
         Status::Failed},
        {"G-code, a move too long for 32 bits, on the pass's side", InputKind::Gcode,
         within(carving, 0.5, '\n', "G0 X-6700000\nG1 X6700000\n"), Status::Failed},
        {"G-code, a number that is not finite, on the reader's side", InputKind::Gcode,
         GcodeCarving(30000, 35) + "G1 X1" + std::string(400, '0') + "\n" + GcodeCarving(10, 36), Status::Failed},
    };
    for (const auto& row : rows) {
        struct Run {
            Status status;
            std::string message, job, report;
            int steps;
            std::vector<std::string> errors;
        } run[2];
        const std::string name = row.kind == InputKind::Hpgl ? "a.plt" : "a.nc";
        // One thread does all the reading in line with the pass. Two threads move the reading, and
        // for G-code the arc counting, onto a thread of its own.
        for (int threads : {1, 2}) {
            ScratchDir dir;
            WriteFile(dir / name, row.input);
            auto q = Request(dir, dir / name);
            q.kind = row.kind;
            q.arcThreads = threads;
            RecordingObserver observer;
            const JobOutcome r = RunConversion(q, observer);
            Run& out = run[threads - 1];
            out = {r.status, r.message, ReadFile(dir / "data/a.kvj"), r.report.ToJson(), observer.steps,
                   observer.errors};
            if (r.status != Status::Completed) {
                // A failed or cancelled run must leave the data folder empty with either thread
                // count.
                EXPECT_EQ(ListDir(dir / "data"), std::vector<std::string>{}) << row.name;
            }
        }
        EXPECT_EQ(run[0].status, row.status) << row.name << ": " << run[0].message;
        EXPECT_EQ(run[1].status, run[0].status) << row.name;
        EXPECT_EQ(run[1].message, run[0].message) << row.name;
        EXPECT_EQ(run[1].errors, run[0].errors) << row.name;
        // EXPECT_TRUE, not EXPECT_EQ, so a mismatch does not print both jobs in full.
        EXPECT_TRUE(run[1].job == run[0].job) << row.name;
        // A failure on the pass's side may find the reader further on: the
        // report and the progress of a failed run are not compared.
        if (row.status == Status::Completed) {
            // Report and progress must match only for completed runs.
            EXPECT_EQ(run[1].report, run[0].report) << row.name;
            EXPECT_EQ(run[1].steps, run[0].steps) << row.name;
        }
    }
}

TEST(Conversion, CancelWhileReadOnAnotherThread) {
    const struct {
        const char* name;
        InputKind kind;
        std::string input;
    } rows[] = {
        {"a.plt", InputKind::Hpgl, HpglPoints(200000, 21)},
        {"a.nc", InputKind::Gcode, GcodeCarving(60000, 22)},
    };
    for (const auto& row : rows) {
        ScratchDir dir;
        WriteFile(dir / row.name, row.input);
        // The same folder serves every cancel point. With no earlier job, each cancelled run must
        // leave the data folder empty.
        for (int cancelAt : {1, 3, 20}) {
            auto q = Request(dir, dir / row.name);
            q.kind = row.kind;
            // Two threads put reading on its own thread, so the cancel comes while the reader may
            // be ahead of the pass.
            q.arcThreads = 2;
            RecordingObserver observer;
            observer.onStep = [cancelAt](RecordingObserver& o) {
                if (o.steps == cancelAt) o.cancel = true;
            };
            const JobOutcome r = RunConversion(q, observer);
            EXPECT_EQ(r.status, Status::Cancelled) << row.name << " " << cancelAt;
            EXPECT_EQ(ListDir(dir / "data"), std::vector<std::string>{}) << row.name << " " << cancelAt;
        }
    }
}

TEST(Conversion, CancelWhileArcsAreCountedAhead) {
    ScratchDir dir;
    WriteFile(dir / "a.nc", ArcChainProgram(20000));
    auto q = Request(dir, dir / "a.nc");
    q.kind = InputKind::Gcode;
    // Three threads count arcs ahead. The cancel on step 3 comes while that counting is still
    // under way, and the run must still stop cleanly and leave no files.
    q.arcThreads = 3;
    RecordingObserver observer;
    observer.onStep = [](RecordingObserver& o) {
        if (o.steps == 3) o.cancel = true;
    };
    EXPECT_EQ(RunConversion(q, observer).status, Status::Cancelled);
    EXPECT_TRUE(ListDir(dir / "data").empty());
}

}  // namespace
}  // namespace kervia
