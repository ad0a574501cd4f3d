// Pass 2: grouping of the intermediate commands and the corner angle.
#include <gtest/gtest.h>

#include "engine/job_converter.h"
#include "support/engine_fixture.h"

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
        {"V is cleared by the flush", {"C1X1000", "C1X100Y20", "C2Y500", "C2Y500", "E"},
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
        {{100, 0, 0}, {100, 0, 0}, 180},   {{100, 0, 0}, {0, 100, 0}, 90},  {{100, 0, 0}, {-100, 0, 0}, 0},
        {{1000, 0, 0}, {100, 20, 0}, 169}, {{0, 0, 0}, {100, 0, 0}, 0},     {{100, 0, 0}, {0, 0, 0}, 0},
        {{100, 0, 0}, {100, 100, 0}, 135}, {{0, 0, 5}, {0, 0, 5}, 180},     {{3, 0, 0}, {3, 1, 0}, 162},
        {{INT32_MAX, 0, 0}, {INT32_MAX, 0, 0}, 180},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CJobConverter::CornerAngle(c.a[0], c.a[1], c.a[2], c.b[0], c.b[1], c.b[2]), c.angle)
            << c.a[0] << "," << c.a[1] << " -> " << c.b[0] << "," << c.b[1];
}

}  // namespace
}  // namespace kervia
