// Pass 2: grouping of the intermediate commands and the corner angle.
#include <cmath>
#include <gtest/gtest.h>

#include "engine/job_converter.h"
#include "support/engine_fixture.h"
#include "support/test_random.h"

namespace kervia {
namespace {

using test::ReadFile;
using test::RecordingObserver;
using test::ScratchDir;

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

}  // namespace
}  // namespace kervia
