#include "engine/arc.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace kervia::arc {
namespace {

TEST(CircleStepCount, MatchesTheMachineWalk) {
    const struct {
        std::int32_t r;
        std::int64_t steps;
    } cases[] = {{1, 16}, {10, 84}, {100, 784}, {320, 2522}, {3200, 25495}};
    for (const auto& c : cases) EXPECT_EQ(CircleStepCount(c.r), c.steps) << "r=" << c.r;
}

TEST(ArcDisplacement, WholeCircleEndsShortOfItsStart) {
    const struct {
        std::int32_t r;
        int direction;
        std::int64_t dx, dy;
    } cases[] = {
        {100, kClockwise, 0, 28},
        {3200, kClockwise, 0, 111},
        {100, kCounterClockwise, 0, -28},
        {3200, kCounterClockwise, 0, -111},
    };
    for (const auto& c : cases) {
        const Displacement d = ArcDisplacement(c.r, 0, 0, 0, c.r, CircleStepCount(c.r), c.direction);
        EXPECT_EQ(d.dx, c.dx) << "r=" << c.r << " dir=" << c.direction;
        EXPECT_EQ(d.dy, c.dy) << "r=" << c.r << " dir=" << c.direction;
    }
}

TEST(ArcStepCount, CountsAndEndPoints) {
    const struct {
        const char* name;
        std::int32_t x0, y0, cx, cy, x1, y1, r;
        int direction;
        std::int64_t steps, dx, dy;
    } cases[] = {
        {"cw quarter", 0, 3200, 0, 0, 3200, 0, 3200, kClockwise, 6402, 3201, -3201},
        {"ccw quarter", 3200, 0, 0, 0, 0, 3200, 3200, kCounterClockwise, 6402, -3201, 3201},
        {"cw off-origin", 1000, 2000, 1000, 1000, 2000, 1000, 1000, kClockwise, 2002, 1001, -1001},
        {"ccw half", 3200, 0, 0, 0, -3200, 0, 3200, kCounterClockwise, 12804, -6401, -1},
        {"end at start", 3200, 0, 0, 0, 3200, 0, 3200, kClockwise, 0, 0, 0},
        // 70 deg to 80 deg clockwise: the end lies behind the start
        {"end behind start", 1094, 3007, 0, 0, 556, 3151, 3200, kClockwise, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::int64_t n = ArcStepCount(c.x0, c.y0, c.cx, c.cy, c.x1, c.y1, c.r, c.direction);
        EXPECT_EQ(n, c.steps) << c.name;
        const Displacement d = ArcDisplacement(c.x0, c.y0, c.cx, c.cy, c.r, n, c.direction);
        EXPECT_EQ(d.dx, c.dx) << c.name;
        EXPECT_EQ(d.dy, c.dy) << c.name;
        // the counting walk stops where the displacement walk does
        Displacement stop;
        ArcStepCount(c.x0, c.y0, c.cx, c.cy, c.x1, c.y1, c.r, c.direction, INT32_MAX, &stop);
        EXPECT_EQ(stop.dx, c.dx) << c.name;
        EXPECT_EQ(stop.dy, c.dy) << c.name;
    }
}

TEST(ArcStepCount, FinishesForAnyGeometry) {
    // A pace radius far beyond the distance from the centre, a start at the
    // centre, no radius, and an end off the circle: all finish at once.
    EXPECT_GE(ArcStepCount(1, 0, 0, 0, 0, 1, INT32_MAX, kClockwise), 0);
    EXPECT_EQ(ArcStepCount(0, 0, 0, 0, 10, 10, 100, kClockwise), 0);
    EXPECT_EQ(ArcStepCount(10, 0, 0, 0, 0, 10, 0, kCounterClockwise), 0);
    EXPECT_GE(ArcStepCount(10, 0, 0, 0, 5000, -7000, 10, kCounterClockwise), 0);
    EXPECT_EQ(ArcDisplacement(0, 0, 0, 0, 10, 100, kClockwise).dx, 0);
    EXPECT_EQ(CircleStepCount(0), 0);
    EXPECT_GT(CircleStepCount(INT32_MAX / 1024), 0);
    // The limit stops a count that cannot be written.
    EXPECT_EQ(ArcStepCount(0, 1000, 0, 0, 1000, 0, 1000, kClockwise, 100), -1);
}

TEST(ArcCentreFromRadius, CentreOfTheShorterArc) {
    const struct {
        const char* name;
        double x0, y0, x1, y1, r;
        int flag;
        double cx, cy;
    } cases[] = {
        {"cw quarter", 0, 10, 10, 0, 10, 0, 0, 0},
        {"ccw quarter", 0, 10, 10, 0, 10, 1, 10, 10},
        {"negative radius", 0, 10, 10, 0, -10, 0, 0, 0},
        {"too close: half circle", 10, 0, -10, 0, 10.04, 1, 0, 0},
        {"radius too short", 0, 0, 10, 0, 1, 0, 5, 0},
        {"no chord", 0, 0, 0, 0, 5, 0, 0, 0},
        {"no chord away from origin", 3, 4, 3, 4, 5, 1, 0, 0},
        {"horizontal cw right", 0, 0, 10, 0, 13, 0, 5, -12},
        {"horizontal ccw right", 0, 0, 10, 0, 13, 1, 5, 12},
        {"vertical cw up", 0, 0, 0, 10, 13, 0, 12, 5},
        {"vertical ccw up", 0, 0, 0, 10, 13, 1, -12, 5},
        {"dx<0 dy>0 cw", 10, 0, 0, 10, 10, 0, 10, 10},
        {"dx<0 dy<0 ccw", 10, 10, 0, 0, 10, 1, 10, 0},
    };
    for (const auto& c : cases) {
        const Centre centre = ArcCentreFromRadius(c.x0, c.y0, c.x1, c.y1, c.r, c.flag);
        EXPECT_NEAR(centre.x, c.cx, 1e-9) << c.name;
        EXPECT_NEAR(centre.y, c.cy, 1e-9) << c.name;
    }
}

TEST(StepWalker, TracksItsDistancesFromTheCentre) {
    for (int direction : {kClockwise, kCounterClockwise}) {
        StepWalker s(500, 300, 200, -100, 500, direction);
        for (int i = 0; i < 4000; ++i) {  // about one revolution
            s.Tick();
            EXPECT_EQ(s.u, s.x > s.cx ? s.x - s.cx : s.cx - s.x);
            EXPECT_EQ(s.w, s.y > s.cy ? s.y - s.cy : s.cy - s.y);
        }
    }
}

}  // namespace
}  // namespace kervia::arc

namespace kervia::arc {
namespace {

TEST(ArcStepCount, StopsWhereTheDisplacementWalkStops) {
    // Random arcs, both directions, ends on and off the circle.
    std::uint32_t seed = 12345;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(2 * range + 1)) - range;
    };
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t cx = next(500), cy = next(500);
        const std::int32_t x0 = cx + next(300), y0 = cy + next(300);
        const std::int32_t x1 = cx + next(300), y1 = cy + next(300);
        const std::int32_t r = 1 + std::abs(next(400));
        const int direction = i % 2 ? kClockwise : kCounterClockwise;
        Displacement stop;
        const std::int64_t n = ArcStepCount(x0, y0, cx, cy, x1, y1, r, direction, INT32_MAX, &stop);
        ASSERT_GE(n, 0);
        const Displacement d = ArcDisplacement(x0, y0, cx, cy, r, n, direction);
        ASSERT_EQ(stop.dx, d.dx) << i;
        ASSERT_EQ(stop.dy, d.dy) << i;
    }
}

}  // namespace
}  // namespace kervia::arc

namespace kervia::arc {
namespace {

TEST(ArcStepCount, LimitRefusesLongArcsAndKeepsShortOnes) {
    // With a limit below a whole turn, short arcs are still counted exactly
    // and long ones are refused.
    const std::int32_t r = 2000;
    const std::int64_t quarter = ArcStepCount(0, r, 0, 0, r, 0, r, kClockwise);
    EXPECT_EQ(ArcStepCount(0, r, 0, 0, r, 0, r, kClockwise, 10000), quarter);
    EXPECT_EQ(ArcStepCount(0, r, 0, 0, -r, 0, r, kClockwise, 10000), -1);     // three quarters
    EXPECT_EQ(ArcStepCount(0, r, 0, 0, 0, -r, r, kCounterClockwise, 10000), ArcStepCount(0, r, 0, 0, 0, -r, r, kCounterClockwise));
    EXPECT_EQ(ArcStepCount(100, r, 0, 0, 0, r, r, kClockwise, 10000), 0);     // end behind the start
    EXPECT_EQ(CircleStepCount(r, 10000), -1);
    EXPECT_EQ(CircleStepCount(1000, 10000), CircleStepCount(1000));
}

}  // namespace
}  // namespace kervia::arc

namespace kervia::arc {
namespace {

// The machine's walk written out plainly, one iteration at a time: the
// reference the engine's faster walks must match step for step.
struct Reference {
    static int End(int q, int dir, std::int64_t x, std::int64_t y, std::int64_t x1, std::int64_t y1) {
        static constexpr int kSign[2][4][2] = {{{1, -1}, {1, 1}, {-1, 1}, {-1, -1}},
                                               {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}}};
        const int* s = kSign[dir == kCounterClockwise][q - 1];
        return s[0] * (x - x1) >= 0 || s[1] * (y - y1) >= 0;
    }
    static std::int64_t Count(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy, std::int64_t x1,
                              std::int64_t y1, std::int64_t r, int dir) {
        StepWalker s(x0, y0, cx, cy, r, dir);
        int q = Quadrant(x0, y0, cx, cy, dir);
        const int qe = Quadrant(x1, y1, cx, cy, dir);
        std::int64_t count = 0;
        for (;;) {
            if (q == qe && End(q, dir, s.x, s.y, x1, y1)) return count;
            q = Quadrant(s.x, s.y, cx, cy, dir);
            count += s.Tick(q);
        }
    }
    static Displacement Walk(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy, std::int64_t r,
                             std::int64_t n, int dir) {
        if (n <= 0) return {};
        StepWalker s(x0, y0, cx, cy, r, dir);
        while (n > 0) n -= s.Tick();
        return {s.x - x0, s.y - y0};
    }
};

TEST(ArcWalks, MatchTheMachineWalkStepForStep) {
    std::uint32_t seed = 777;
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>((seed >> 4) % static_cast<std::uint32_t>(2 * range + 1)) - range;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::int32_t cx = next(100), cy = next(100);
        std::int32_t x0 = cx + next(60), y0 = cy + next(60);
        if (x0 == cx && y0 == cy) ++x0;
        const std::int32_t x1 = cx + next(80), y1 = cy + next(80);
        const std::int32_t r = 1 + std::abs(next(90));
        const int dir = i % 2 ? kClockwise : kCounterClockwise;
        const std::int64_t n = Reference::Count(x0, y0, cx, cy, x1, y1, r, dir);
        ASSERT_EQ(ArcStepCount(x0, y0, cx, cy, x1, y1, r, dir), n)
            << i << ": " << x0 << "," << y0 << " c " << cx << "," << cy << " e " << x1 << "," << y1 << " r " << r
            << " dir " << dir;
        const std::int64_t m = 1 + std::abs(next(700));
        const Displacement want = Reference::Walk(x0, y0, cx, cy, r, m, dir);
        const Displacement got = ArcDisplacement(x0, y0, cx, cy, r, m, dir);
        ASSERT_EQ(got.dx, want.dx) << i;
        ASSERT_EQ(got.dy, want.dy) << i;
    }
}

}  // namespace
}  // namespace kervia::arc
