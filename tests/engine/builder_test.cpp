// Pass 2: grouping of the intermediate commands and the corner angle, and the
// grouping done as pass 1 forms each command held against pass 2 over the
// intermediate file's text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

#include "engine/job_converter.h"
#include "engine/statement_reader.h"
#include "support/engine_fixture.h"
#include "support/test_random.h"

namespace kervia {
namespace {

using test::ReadFile;
using test::RecordingObserver;
using test::ScratchDir;
using test::WriteFile;

std::string Group(const std::vector<std::string>& statements) {
    ScratchDir dir;
    RecordingObserver observer;
    CJobConverter conv({"t", InputKind::Hpgl, dir.path(), dir / "Kestro.ini"}, observer);
    conv.Reset();
    std::string error;
    EXPECT_TRUE(conv.Output().Create(dir / "out", error));
    for (const auto& s : statements) {
        conv.ProcessTempStatement(s);
        if (conv.EndMark()) break;
    }
    conv.Output().Close(false);
    return ReadFile(dir / "out");
}

TEST(JobBuilder, GroupsNearlyCollinearFeedMoves) {
    const struct {
        const char* name;
        std::vector<std::string> in;
        const char* out;
    } cases[] = {
        {"straight run", {"C1X100", "C1X100", "C1X100", "E"}, "C1X100M300;C1X100;C1X100;E;"},
        {"rapid then right angle", {"G0C1X3200", "C2Y100", "E"}, "G0C1X3200M0;C2Y100M0;E;"},
        {"rapid then straight on", {"G0C1X100", "C1X100", "E"}, "G0C1X100M200;C1X100;E;"},
        {"short move at a gentle corner", {"C1X1000", "C1X100Y20", "E"}, "C1X1000M1100V;C1X100Y20;E;"},
        {"long move at a gentle corner", {"C1X1000", "C1X200Y40", "E"}, "C1X1000M0;C1X200Y40M0;E;"},
        {"right angle", {"C1X100", "C2Y100", "E"}, "C1X100M0;C2Y100M0;E;"},
        {"turning back", {"C1X100", "C1X-100", "E"}, "C1X100M0;C1X-100M0;E;"},
        {"Z alone starts a group", {"C1X100", "C3Z50", "C3Z50", "E"}, "C1X100M0;C3Z50M0;C3Z50M0;E;"},
        {"arc starts a group and adds 0",
         {"G2L6402X0Y3200I0J0R3200", "C1X3200", "E"},
         "G2L6402X0Y3200I0J0R3200M0;C1X3200M0;E;"},
        {"V is cleared by the flush",
         {"C1X1000", "C1X100Y20", "C2Y500", "C2Y500", "E"},
         "C1X1000M1100V;C1X100Y20;C2Y500M1000;C2Y500;E;"},
        {"negative moves add their size", {"C1X-100", "C1X-100", "E"}, "C1X-100M200;C1X-100;E;"},
        {"nothing after E", {"C1X100", "E", "C1X100"}, "C1X100M0;E;"},
        {"only E", {"E"}, "E;"},
    };
    for (const auto& c : cases) EXPECT_EQ(Group(c.in), c.out) << c.name;
}

TEST(JobBuilder, CornerAngle) {
    const struct {
        std::int32_t a[3], b[3];
        int angle;
    } cases[] = {
        {{100, 0, 0}, {100, 0, 0}, 180},   {{100, 0, 0}, {0, 100, 0}, 90},
        {{100, 0, 0}, {-100, 0, 0}, 0},    {{1000, 0, 0}, {100, 20, 0}, 169},
        {{0, 0, 0}, {100, 0, 0}, 0},       {{100, 0, 0}, {0, 0, 0}, 0},
        {{100, 0, 0}, {100, 100, 0}, 135}, {{0, 0, 5}, {0, 0, 5}, 180},
        {{3, 0, 0}, {3, 1, 0}, 162},       {{INT32_MAX, 0, 0}, {INT32_MAX, 0, 0}, 180},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CJobConverter::CornerAngle(c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]), c.angle)
            << c.a[0] << "," << c.a[1] << " -> " << c.b[0] << "," << c.b[1];
}

}  // namespace
}  // namespace kervia

namespace kervia {
namespace {

TEST(JobBuilder, GroupingFollowsTheCornerAngleNearItsLimits) {
    // Pairs of feed moves whose corner lies close to 160 and 175 degrees:
    // the grouping must follow CornerAngle exactly.
    test::TestRandom random(4242);
    auto rnd = [&] { return random.Unit(); };
    std::vector<std::string> in;
    std::string expected;
    for (int i = 0; i < 4000; ++i) {
        const double len1 = 50 + rnd() * 200000, len2 = 50 + rnd() * 400;
        const double turn = (i % 2 ? 20.0 : 5.0) + (rnd() - 0.5) * 0.2;  // degrees off straight on
        const double t1 = rnd() * 6.283, t2 = t1 + turn / 57.29577951308232 * (rnd() < 0.5 ? 1 : -1);
        const auto x1 = static_cast<std::int32_t>(len1 * std::cos(t1)),
                   y1 = static_cast<std::int32_t>(len1 * std::sin(t1));
        const auto x2 = static_cast<std::int32_t>(len2 * std::cos(t2)),
                   y2 = static_cast<std::int32_t>(len2 * std::sin(t2));
        auto stmt = [](std::int32_t x, std::int32_t y) {
            return std::string(std::abs(x) > std::abs(y) ? "C1" : "C2") + "X" + std::to_string(x) + "Y" +
                   std::to_string(y);
        };
        auto dominant = [](std::int32_t x, std::int32_t y) {
            return std::abs(x) > std::abs(y) ? std::abs(x) : std::abs(y);
        };
        // Each pair starts after a rapid, so that pairs do not join each other.
        in.push_back("G0C3Z1");
        expected += "G0C3Z1M0;";
        in.push_back(stmt(x1, y1));
        in.push_back(stmt(x2, y2));
        const int angle = CJobConverter::CornerAngle(x1, y1, 0, x2, y2, 0);
        const std::string total = std::to_string(dominant(x1, y1) + dominant(x2, y2));
        if (angle >= 175)
            expected += stmt(x1, y1) + "M" + total + ";" + stmt(x2, y2) + ";";
        else if (angle >= 160 && dominant(x2, y2) < 160)
            expected += stmt(x1, y1) + "M" + total + "V;" + stmt(x2, y2) + ";";
        else
            expected += stmt(x1, y1) + "M0;" + stmt(x2, y2) + "M0;";
    }
    in.push_back("E");
    EXPECT_EQ(Group(in), expected + "E;");
}


// Pairs of feed moves at every scale: a long move after a short one and the
// other way round (where the law of cosines on lengths loses the most
// digits), in three axes, and turns near both limits or anywhere. The
// grouping must follow CornerAngle exactly.
TEST(JobBuilder, GroupingFollowsTheCornerAngleAtEveryScale) {
    const struct {
        const char* name;
        double len1[2], len2[2];  // lengths in pulses, from and to
        bool threeAxes;
        bool nearLimits;  // turns of 5 and 20 degrees give or take 0.1, else any turn
        // The long move turned from the short one by a limit itself (5.5 or
        // 20.5 degrees) give or take 1e-12 to 1e-5 of a radian: there the
        // two ways of computing the cosine differ most.
        bool onTheLimits;
    } rows[] = {
        {"similar lengths near the limits", {50, 2e5}, {50, 2e5}, false, true, false},
        {"short after very long", {1e8, 1e9}, {1, 40}, false, true, false},
        {"very long after short", {1, 40}, {1e8, 1e9}, false, true, false},
        {"short after very long, on the limits", {1e8, 1e9}, {1, 40}, false, false, true},
        {"very long after short, on the limits", {1, 40}, {1e8, 1e9}, false, false, true},
        {"similar lengths on the limits", {1e4, 1e9}, {1e4, 1e9}, false, false, true},
        {"unit moves", {1, 3}, {1, 3}, false, false, false},
        {"three axes near the limits", {50, 1e6}, {50, 1e6}, true, true, false},
        {"three axes, any turn, any scale", {1, 1e9}, {1, 1e9}, true, false, false},
    };
    test::TestRandom random(4243);
    for (const auto& row : rows) {
        auto between = [&](const double (&range)[2]) {
            return range[0] * std::pow(range[1] / range[0], random.Unit());
        };
        std::vector<std::string> in;
        std::string expected;
        for (int i = 0; i < 3000; ++i) {
            const double len1 = between(row.len1), len2 = between(row.len2);
            const double turn = row.nearLimits ? (i % 2 ? 20.0 : 5.0) + (random.Unit() - 0.5) * 0.2
                                               : random.Unit() * 180.0;
            const double t1 = random.Unit() * 6.283, e1 = row.threeAxes ? (random.Unit() - 0.5) * 3 : 0.0;
            const double side = random.Coin() ? 1 : -1;
            const double t2 = t1 + side * turn / 57.29577951308232, e2 = e1;
            std::int32_t a[3], b[3];
            auto place = [](std::int32_t (&v)[3], double len, double t, double e) {
                v[0] = static_cast<std::int32_t>(len * std::cos(t) * std::cos(e));
                v[1] = static_cast<std::int32_t>(len * std::sin(t) * std::cos(e));
                v[2] = static_cast<std::int32_t>(len * std::sin(e));
            };
            place(a, len1, t1, e1);
            place(b, len2, t2, e2);
            if (row.onTheLimits) {
                // The short move as drawn, the long one turned from its exact
                // direction.
                const bool shortFirst = len1 < len2;
                const std::int32_t (&near)[3] = shortFirst ? a : b;
                std::int32_t (&far)[3] = shortFirst ? b : a;
                const double limit = (i % 2 ? 20.5 : 5.5) / 57.29577951308232;
                const double off = (random.Coin() ? 1 : -1) * 1e-12 * std::pow(1e7, random.Unit());
                const double turned = std::atan2(near[1], near[0]) + side * (limit + off) * (shortFirst ? 1 : -1);
                place(far, shortFirst ? len2 : len1, turned, 0.0);
            }
            if ((a[0] == 0 && a[1] == 0) || (b[0] == 0 && b[1] == 0)) continue;  // a move in Z alone
            auto axis = [](const std::int32_t (&v)[3]) {
                const std::int64_t x = std::abs(std::int64_t{v[0]}), y = std::abs(std::int64_t{v[1]}),
                                   z = std::abs(std::int64_t{v[2]});
                return x >= y && x >= z ? 0 : y >= z ? 1 : 2;
            };
            auto stmt = [&](const std::int32_t (&v)[3]) {
                char text[80];
                std::snprintf(text, sizeof text, "C%dX%dY%dZ%d", axis(v) + 1, v[0], v[1], v[2]);
                return std::string(text);
            };
            auto dominant = [&](const std::int32_t (&v)[3]) { return std::abs(std::int64_t{v[axis(v)]}); };
            // A move of no length between pairs: it makes no corner with
            // either neighbour, so pairs do not join each other.
            in.push_back("C1X0Y0Z0");
            expected += "C1X0Y0Z0M0;";
            in.push_back(stmt(a));
            in.push_back(stmt(b));
            const int angle = CJobConverter::CornerAngle(a[0], a[1], a[2], b[0], b[1], b[2]);
            const std::string total = std::to_string(dominant(a) + dominant(b));
            if (angle >= 175)
                expected += stmt(a) + "M" + total + ";" + stmt(b) + ";";
            else if (angle >= 160 && dominant(b) < 160)
                expected += stmt(a) + "M" + total + "V;" + stmt(b) + ";";
            else
                expected += stmt(a) + "M0;" + stmt(b) + "M0;";
        }
        in.push_back("E");
        // Where the two first differ, not the whole of them.
        const std::string got = Group(in);
        expected += "E;";
        const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        const std::size_t from = std::max<std::ptrdiff_t>(0, at.first - got.begin() - 60);
        EXPECT_EQ(got.substr(from, 160), expected.substr(from, 160)) << row.name;
    }
}

// The job of a run is pass 2 over its own intermediate file: the commands
// read back from the kept text and grouped one by one give the very body
// that was grouped as pass 1 formed them, with the extents record in front.
std::string PassTwoOfIntermediate(const ScratchDir& dir, const std::string& tempPath) {
    RecordingObserver observer;
    CJobConverter conv({"t", InputKind::Hpgl, dir / "check", dir / "Kestro.ini"}, observer);
    conv.Reset();
    std::string error;
    EXPECT_TRUE(conv.Output().Create(dir / "grouped", error)) << error;
    StatementReader reader;
    EXPECT_TRUE(reader.Open(tempPath, error)) << error;
    std::string_view stmt;
    while (!conv.EndMark() && reader.Next(stmt)) conv.ProcessTempStatement(stmt);
    conv.Output().Close(false);
    const std::string temp = ReadFile(tempPath);
    const std::size_t record = temp.rfind('S');
    return temp.substr(record, temp.find(';', record) + 1 - record) + ReadFile(dir / "grouped");
}

std::string CarvingProgram(int moves, std::uint64_t seed) {
    // Rapids with lifts, feed moves in one to three axes that turn a little
    // or a lot, arcs by centre and by radius (some with a residual to
    // correct, some helical, some too small to walk), whole circles.
    test::TestRandom rnd(seed);
    std::string s = "G90\nG0 Z5\n";
    double x = 0, y = 0, heading = 0;
    char line[160];
    for (int i = 0; i < moves; ++i) {
        const double r = 0.001 + rnd.Below(3000) / 100.0;
        switch (rnd.Below(12)) {
            case 0:
                std::snprintf(line, sizeof line, "G0 X%.3f Y%.3f\nG1 Z-%.2f\n", x = rnd.Around(5000) / 100.0,
                              y = rnd.Around(5000) / 100.0, rnd.Below(300) / 100.0);
                break;
            case 1:
                std::snprintf(line, sizeof line, "G2 X%.4f Y%.4f R%.4f\n", x + r, y + r * (rnd.Unit() - 0.5), r);
                x += r;
                break;
            case 2: std::snprintf(line, sizeof line, "G3 I%.4f\n", r); break;
            case 3:
                std::snprintf(line, sizeof line, "G2 X%.4f Y%.4f Z-%.2f I%.4f J0\n", x + 2 * r, y,
                              rnd.Below(300) / 100.0, r);
                x += 2 * r;
                break;
            case 4: std::snprintf(line, sizeof line, "G1 Z%.2f\n", rnd.Around(300) / 100.0); break;
            default: {
                heading += rnd.Coin() ? (rnd.Unit() - 0.5) * 0.3 : (rnd.Unit() - 0.5) * 6;
                const double len = rnd.Below(2000) / 100.0;
                std::snprintf(line, sizeof line, "G1 X%.3f Y%.3f\n", x += len * std::cos(heading),
                              y += len * std::sin(heading));
            }
        }
        s += line;
    }
    return s + "M30\n";
}

std::string HpglDrawing(int points, std::uint64_t seed) {
    test::TestRandom rnd(seed);
    std::string s = "IN;SP1;";
    for (int i = 0; i < points; ++i) {
        if (rnd.Below(40) == 0) s += "PU" + std::to_string(rnd.Around(20000)) + "," + std::to_string(rnd.Around(20000)) + ";";
        s += "PD" + std::to_string(rnd.Around(20000)) + "," + std::to_string(rnd.Around(20000)) + ";";
    }
    return s + "SP0;";
}

TEST(JobBuilder, JobIsPassTwoOfItsIntermediateFile) {
    std::string longRun;  // one group whose middle outgrows memory (over 4 MiB)
    for (int i = 1; i <= 560000; ++i) longRun += "G1X" + std::to_string(i) + "\n";
    const struct {
        const char* name;
        InputKind kind;
        std::string input;
        const char* settings;
    } rows[] = {
        {"HPGL points", InputKind::Hpgl, HpglDrawing(20000, 1), ""},
        {"HPGL points, coarse plotter", InputKind::Hpgl, HpglDrawing(5000, 2),
         "[SYSTEM]\nXPulse=7\nYPulse=900\nZPulse=50\nPlotResolution=254\n"},
        {"carving", InputKind::Gcode, CarvingProgram(20000, 3), ""},
        {"carving, uneven axes", InputKind::Gcode, CarvingProgram(5000, 4),
         "[SYSTEM]\nXPulse=1000\nYPulse=3\nZPulse=77\n"},
        {"one long group", InputKind::Gcode, longRun, ""},
    };
    for (const auto& row : rows) {
        for (int threads : {1, 3}) {
            ScratchDir dir;
            const std::string input = dir / (row.kind == InputKind::Hpgl ? "in.plt" : "in.nc");
            WriteFile(input, row.input);
            if (*row.settings) WriteFile(dir / "Kestro.ini", row.settings);
            JobRequest q = test::RequestIn(dir, input, "job", row.kind);
            q.keepTemp = true;
            q.arcThreads = threads;
            RecordingObserver observer;
            const JobOutcome r = RunConversion(q, observer);
            ASSERT_EQ(r.status, JobOutcome::Status::Completed) << row.name << ": " << r.message;
            EXPECT_EQ(ReadFile(dir / "data/job.kvj"), PassTwoOfIntermediate(dir, dir / "data/job.tmp"))
                << row.name << ", threads " << threads;
        }
    }
}

}  // namespace
}  // namespace kervia
