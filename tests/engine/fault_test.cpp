// Faults during a run: the input changing under the reader, cancels at any
// moment. Whatever happens, the data folder ends in a state a user expects.
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "support/engine_fixture.h"
#include "support/test_random.h"

namespace kervia {
namespace {

using test::ListDir;
using test::ReadFile;
using test::RecordingObserver;
using test::ScratchDir;
using test::WriteFile;
using Status = JobOutcome::Status;

std::string BigDrawing(int statements, int seed) {
    test::TestRandom rnd(seed);
    std::string s = "IN;SP1;";
    for (int i = 0; i < statements; ++i)
        s += (i % 97 ? "PD" : "PU") + std::to_string(rnd.Below(40000)) + "," + std::to_string(rnd.Below(40000)) + ";";
    return s + "SP0;";
}

JobRequest Request(const ScratchDir& dir) { return test::RequestIn(dir, dir / "in.plt", "in"); }

TEST(Faults, InputTruncatedWhileRead) {
    ScratchDir dir;
    WriteFile(dir / "in.plt", BigDrawing(400000, 1));  // several read blocks
    RecordingObserver observer;
    observer.onStep = [&](RecordingObserver& o) {
        if (o.steps == 3) ::truncate((dir / "in.plt").c_str(), 5000);
    };
    const JobOutcome r = RunConversion(Request(dir), observer);
    EXPECT_EQ(r.status, Status::Failed);
    EXPECT_NE(r.message.find("截短"), std::string::npos) << r.message;
    EXPECT_TRUE(ListDir(dir / "data").empty());
}

TEST(Faults, InputRemovedWhileReadStillConverts) {
    // The open file stays readable: the run completes on what it opened.
    ScratchDir dir;
    const std::string drawing = BigDrawing(100000, 2);
    WriteFile(dir / "in.plt", drawing);
    RecordingObserver reference;
    ASSERT_EQ(RunConversion(Request(dir), reference).status, Status::Completed);
    const std::string expected = ReadFile(dir / "data/in.kvj");
    RecordingObserver observer;
    observer.onStep = [&](RecordingObserver& o) {
        if (o.steps == 2) ::unlink((dir / "in.plt").c_str());
    };
    ASSERT_EQ(RunConversion(Request(dir), observer).status, Status::Completed);
    EXPECT_EQ(ReadFile(dir / "data/in.kvj"), expected);
}

TEST(Faults, CancelAtRandomMomentsLeavesTheEarlierState) {
    ScratchDir dir;
    WriteFile(dir / "in.plt", BigDrawing(30000, 3));
    RecordingObserver first;
    ASSERT_EQ(RunConversion(Request(dir), first).status, Status::Completed);
    const std::string earlier = ReadFile(dir / "data/in.kvj");
    const int totalSteps = first.steps;
    ASSERT_GT(totalSteps, 10);
    WriteFile(dir / "in.plt", BigDrawing(30000, 4));  // a different drawing of the same title
    test::TestRandom rnd(5);
    for (int run = 0; run < 100; ++run) {
        RecordingObserver observer;
        const int at = 1 + static_cast<int>(rnd.Below(totalSteps));
        observer.onStep = [at](RecordingObserver& o) {
            if (o.steps == at) o.cancel = true;
        };
        const JobOutcome r = RunConversion(Request(dir), observer);
        ASSERT_EQ(r.status, Status::Cancelled) << "cancel at step " << at;
        ASSERT_EQ(ListDir(dir / "data"), std::vector<std::string>{"in.kvj"}) << at;
        ASSERT_EQ(ReadFile(dir / "data/in.kvj"), earlier) << at;
    }
}

}  // namespace
}  // namespace kervia

namespace kervia {
namespace {

// Inputs the fuzzers once found troublesome: each converts (or fails with a
// message) quickly, and leaves only what a run may leave.
TEST(Faults, FuzzFindingsStayFixed) {
    const std::string root = std::string(KERVIA_SOURCE_DIR) + "/tests/fuzz/regressions";
    const struct {
        const char* folder;
        InputKind kind;
        Dialect dialect;
    } readings[] = {
        {"hpgl", InputKind::Hpgl, Dialect::Machine},
        {"gcode", InputKind::Gcode, Dialect::Machine},
        {"hpgl_standard", InputKind::Hpgl, Dialect::Standard},
        {"gcode_standard", InputKind::Gcode, Dialect::Standard},
    };
    for (const auto& [folder, kind, dialect] : readings) {
        for (const std::string& name : test::ListDir(root + "/" + folder)) {
            ScratchDir dir;
            JobRequest q = test::RequestIn(dir, root + "/" + folder + "/" + name, "job", kind);
            q.dialect = dialect;
            RecordingObserver observer;
            const JobOutcome r = RunConversion(q, observer);
            if (r.status == Status::Failed) {
                EXPECT_FALSE(r.message.empty()) << name;
                EXPECT_TRUE(ListDir(dir / "data").empty()) << name;
            } else {
                EXPECT_EQ(r.status, Status::Completed) << name;
                EXPECT_EQ(ListDir(dir / "data"), std::vector<std::string>{"job.kvj"}) << name;
            }
        }
    }
}

// A cancel is seen while the reader passes over terminators: input of NULs
// holds no statement, and the cancel was once looked at only between
// statements (an endless input could not be cancelled at all). The input is
// a pipe that would carry 1 GiB; the run must end long before it is through.
TEST(Faults, CancelWhileSkippingAGibibyteOfNuls) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    ScratchDir dir;
    JobRequest q = test::RequestIn(dir, "/proc/self/fd/" + std::to_string(fds[0]), "nuls");
    RecordingObserver observer;
    constexpr std::int64_t kTotal = std::int64_t{1} << 30, kCancelAt = 16 << 20;
    std::int64_t written = 0;
    std::thread writer([&] {
        const std::string block(1 << 20, '\0');
        while (written < kTotal) {
            const ssize_t n = ::write(fds[1], block.data(), block.size());
            if (n <= 0) break;  // the reading ended (EPIPE)
            written += n;
            if (written >= kCancelAt) observer.cancel = true;
        }
        ::close(fds[1]);
    });
    const JobOutcome r = RunConversion(q, observer);
    ::close(fds[0]);  // the writer stops here at the latest
    writer.join();
    std::signal(SIGPIPE, oldPipeHandler);
    EXPECT_EQ(r.status, Status::Cancelled);
    EXPECT_LT(written, kTotal);
    EXPECT_TRUE(ListDir(dir / "data").empty());
}

// The settings are read once per run: a Kestro.ini replaced while the run
// goes on (as the dialog saves it) cannot give a job with mixed scales. The
// drawing is a polygon of short sides at gentle corners, whose grouping in
// pass 2 depends on the scale.
TEST(Faults, SettingsReplacedDuringTheRunDoNotMix) {
    ScratchDir dir;
    std::string drawing = "IN;SP1;PU69,0;";
    for (int i = 1; i <= 3000; ++i) {
        const double a = i * 6.283185307179586 / 36;
        drawing += "PD" + std::to_string(static_cast<int>(std::lround(69 * std::cos(a)))) + "," +
                   std::to_string(static_cast<int>(std::lround(69 * std::sin(a)))) + ";";
    }
    WriteFile(dir / "in.plt", drawing + "PU;SP0;");
    const std::string first = "[SYSTEM]\nXPulse=320\nYPulse=320\nZPulse=320\n";
    const std::string second = "[SYSTEM]\nXPulse=100\nYPulse=100\nZPulse=100\n";
    std::string jobs[2];
    for (int i = 0; i < 2; ++i) {
        WriteFile(dir / "Kestro.ini", i == 0 ? first : second);
        RecordingObserver alone;
        ASSERT_EQ(RunConversion(Request(dir), alone).status, Status::Completed);
        jobs[i] = ReadFile(dir / "data/in.kvj");
    }
    ASSERT_NE(jobs[0], jobs[1]);
    WriteFile(dir / "Kestro.ini", first);
    RecordingObserver observer;
    observer.onStep = [&](RecordingObserver& o) {
        if (o.steps == 1) WriteFile(dir / "Kestro.ini", second);
    };
    ASSERT_EQ(RunConversion(Request(dir), observer).status, Status::Completed);
    EXPECT_EQ(ReadFile(dir / "data/in.kvj"), jobs[0]);
}

// Memory stays bounded whatever a statement's length: a run of one byte is
// condensed to what the readings can tell apart (the job is that of the
// short statement), and a statement that still holds more than 8 MiB is
// refused with a message instead of being kept whole.
std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Faults, HugeStatementsKeepMemoryBounded) {
    const std::size_t huge = 40 << 20;
    const struct {
        const char* name;
        InputKind kind;
        std::string input, sameAs;  // sameAs empty: refused
    } cases[] = {
        {"HPGL blanks", InputKind::Hpgl, "IN;PD400" + std::string(huge, ' ') + "40;SP0;",
         "IN;PD400" + std::string(64, ' ') + "40;SP0;"},
        {"G-code words R", InputKind::Gcode, "G2 X10 I5 " + std::string(huge, 'R') + "\n",
         "G2 X10 I5 " + std::string(64, 'R') + "\n"},
        {"digits brought back by an exponent", InputKind::Hpgl,
         "IN;PD1" + std::string(huge, '0') + "e-" + std::to_string(huge) + ",40;SP0;", "IN;PD1,40;SP0;"},
        {"G-code fraction of 40 MiB", InputKind::Gcode, "G1 X0." + std::string(huge, '5') + " Y2\n",
         "G1 X0.5555555555555556 Y2\n"},
        {"text that says no less", InputKind::Hpgl, "IN;PD1,xy" + Repeat("xy", huge / 2) + ";SP0;", ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const test::Converted got = test::ConvertText(dir, c.input, c.kind);
        if (c.sameAs.empty()) {
            EXPECT_EQ(got.outcome.status, Status::Failed) << c.name;
            EXPECT_NE(got.outcome.message.find("第 1 行的语句超过 8 MiB"), std::string::npos) << got.outcome.message;
            continue;
        }
        ScratchDir refDir;
        const test::Converted want = test::ConvertText(refDir, c.sameAs, c.kind);
        EXPECT_EQ(got.outcome.status, Status::Completed) << c.name << got.outcome.message;
        EXPECT_EQ(got.job, want.job) << c.name;
    }
}

}  // namespace
}  // namespace kervia
