// The arc step routines held against the plain reference walk: step counts, stop
// points and displacements, for every radius and every quadrant crossing.

#include "engine/arc.h"

#include "engine/arc_ahead.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "support/arc_reference.h"
#include "support/test_random.h"

namespace kervia::arc {
namespace {

namespace ref = kervia::arc::reference;
using test::TestRandom;

// A random arc: the centre within `centre` of the origin, the start and the
// end within `start` and `end` of the centre (the start never on it), a
// radius of 1 to `radius` + 1 pulses, and the direction.
struct RandomArc {
    std::int32_t cx, cy, x0, y0, x1, y1, r;
    int direction;

    RandomArc(TestRandom& rnd, int i, std::int32_t centre, std::int32_t start, std::int32_t end, std::int32_t radius) {
        auto around = [&](std::int32_t range) { return static_cast<std::int32_t>(rnd.Around(range)); };
        cx = around(centre), cy = around(centre);
        x0 = cx + around(start), y0 = cy + around(start);
        if (x0 == cx && y0 == cy) ++x0;
        x1 = cx + around(end), y1 = cy + around(end);
        r = 1 + std::abs(around(radius));
        direction = i % 2 ? kClockwise : kCounterClockwise;
    }
};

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

TEST(ArcStepCount, StopsWhereTheDisplacementWalkStops) {
    // Random arcs, both directions, ends on and off the circle.
    TestRandom rnd(12345);
    for (int i = 0; i < 2000; ++i) {
        const auto [cx, cy, x0, y0, x1, y1, r, direction] = RandomArc(rnd, i, 500, 300, 300, 400);
        Displacement stop;
        const std::int64_t n = ArcStepCount(x0, y0, cx, cy, x1, y1, r, direction, INT32_MAX, &stop);
        ASSERT_GE(n, 0);
        const Displacement d = ArcDisplacement(x0, y0, cx, cy, r, n, direction);
        ASSERT_EQ(stop.dx, d.dx) << i;
        ASSERT_EQ(stop.dy, d.dy) << i;
    }
}

TEST(ArcStepCount, LimitRefusesLongArcsAndKeepsShortOnes) {
    // With a limit below a whole turn, short arcs are still counted exactly
    // and long ones are refused.
    const std::int32_t r = 2000;
    const std::int64_t quarter = ArcStepCount(0, r, 0, 0, r, 0, r, kClockwise);
    EXPECT_EQ(ArcStepCount(0, r, 0, 0, r, 0, r, kClockwise, 10000), quarter);
    EXPECT_EQ(ArcStepCount(0, r, 0, 0, -r, 0, r, kClockwise, 10000), -1);  // three quarters
    EXPECT_EQ(ArcStepCount(0, r, 0, 0, 0, -r, r, kCounterClockwise, 10000),
              ArcStepCount(0, r, 0, 0, 0, -r, r, kCounterClockwise));
    EXPECT_EQ(ArcStepCount(100, r, 0, 0, 0, r, r, kClockwise, 10000), 0);  // end behind the start
    EXPECT_EQ(CircleStepCount(r, 10000), -1);
    EXPECT_EQ(CircleStepCount(1000, 10000), CircleStepCount(1000));
}

TEST(ArcWalks, MatchTheMachineWalkStepForStep) {
    TestRandom rnd(777);
    for (int i = 0; i < 3000; ++i) {
        const auto [cx, cy, x0, y0, x1, y1, r, dir] = RandomArc(rnd, i, 100, 60, 80, 90);
        const std::int64_t n = ref::Count(x0, y0, cx, cy, x1, y1, r, dir).steps;
        ASSERT_EQ(ArcStepCount(x0, y0, cx, cy, x1, y1, r, dir), n)
            << i << ": " << x0 << "," << y0 << " c " << cx << "," << cy << " e " << x1 << "," << y1 << " r " << r
            << " dir " << dir;
        const std::int64_t m = 1 + std::abs(rnd.Around(700));
        const Displacement want = ref::Walk(x0, y0, cx, cy, r, m, dir);
        const Displacement got = ArcDisplacement(x0, y0, cx, cy, r, m, dir);
        ASSERT_EQ(got.dx, want.dx) << i;
        ASSERT_EQ(got.dy, want.dy) << i;
    }
}

// The counting walk, its stop and the displacement walk against the
// reference for one arc; false (with the arc in the test's output) on the
// first difference.
::testing::AssertionResult SameAsReference(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy,
                                           std::int64_t x1, std::int64_t y1, std::int64_t r, int dir, std::int64_t m) {
    auto arc = [&] {
        return ::testing::AssertionFailure() << "start " << x0 << "," << y0 << " centre " << cx << "," << cy << " end "
                                             << x1 << "," << y1 << " r " << r << " dir " << dir << ": ";
    };
    const ref::Result want = ref::Count(x0, y0, cx, cy, x1, y1, r, dir, 50'000'000);
    if (want.steps < 0) return ::testing::AssertionSuccess();  // not a walk the reference finishes
    Displacement stop;
    const std::int64_t n =
        ArcStepCount(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(cx),
                     static_cast<std::int32_t>(cy), static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                     static_cast<std::int32_t>(r), dir, INT32_MAX, &stop);
    if (n != want.steps) return arc() << "steps " << n << ", the reference " << want.steps;
    if (stop.dx != want.stop.dx || stop.dy != want.stop.dy)
        return arc() << "stop " << stop.dx << "," << stop.dy << ", the reference " << want.stop.dx << ","
                     << want.stop.dy;
    const Displacement walked = ref::Walk(x0, y0, cx, cy, r, m, dir);
    const Displacement got =
        ArcDisplacement(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(cx),
                        static_cast<std::int32_t>(cy), static_cast<std::int32_t>(r), m, dir);
    if (got.dx != walked.dx || got.dy != walked.dy)
        return arc() << "after " << m << " steps " << got.dx << "," << got.dy << ", the reference " << walked.dx << ","
                     << walked.dy;
    return ::testing::AssertionSuccess();
}

TEST(ArcWalks, EveryRadiusAcrossEveryAxis) {
    // Radius 1 to 100000 pulses; each arc crosses one axis (the four axes and
    // both directions in turn), from about 30 pulses before it to about 30
    // after, and the pace radius is the distance, one more, or one less.
    for (std::int64_t r = 1; r <= 100000; ++r) {
        const int dir = r % 2 ? kClockwise : kCounterClockwise;
        const double axis = 1.5707963267948966 * static_cast<double>((r / 2) % 4);
        const double half = std::min(0.6, 30.0 / static_cast<double>(r));
        const double sign = dir == kCounterClockwise ? 1.0 : -1.0;
        const double a0 = axis - sign * half, a1 = axis + sign * half;
        const std::int64_t cx = r % 7 - 3, cy = r % 5 - 2;
        const double d = static_cast<double>(r);
        const std::int64_t x0 = cx + std::llround(d * std::cos(a0)), y0 = cy + std::llround(d * std::sin(a0));
        const std::int64_t x1 = cx + std::llround(d * std::cos(a1)), y1 = cy + std::llround(d * std::sin(a1));
        const std::int64_t pace = std::max<std::int64_t>(1, r + r % 3 - 1);
        ASSERT_TRUE(SameAsReference(x0, y0, cx, cy, x1, y1, pace, dir, 1 + r % 97));
    }
}

TEST(ArcWalks, MillionSmallArcsAnyGeometry) {
    // Radius 1 to 24: starts and ends anywhere near the circle or off it, on
    // the axes and at the centre's corners, pace radii from far below to
    // twice the distance, both directions.
    TestRandom rnd(0x9e3779b97f4a7c15u);
    auto next = [&](std::int64_t n) { return rnd.Below(n); };
    for (int i = 0; i < 1'000'000; ++i) {
        const std::int64_t d = 1 + next(24);
        const std::int64_t cx = next(201) - 100, cy = next(201) - 100;
        std::int64_t x0 = cx + next(2 * d + 1) - d, y0 = cy + next(2 * d + 1) - d;
        if (x0 == cx && y0 == cy) x0 += d;
        const std::int64_t x1 = cx + next(2 * d + 3) - d - 1, y1 = cy + next(2 * d + 3) - d - 1;
        const std::int64_t pace = 1 + next(2 * d);
        const int dir = i % 2 ? kClockwise : kCounterClockwise;
        ASSERT_TRUE(SameAsReference(x0, y0, cx, cy, x1, y1, pace, dir, 1 + next(16 * d))) << "arc " << i;
    }
}

TEST(ArcWalks, LargeArcsAllTheWayRound) {
    // Radius up to 100000 pulses (log-uniform), start and end at any angle:
    // walks through up to four quadrant changes.
    TestRandom rnd(42);
    auto uniform = [&] { return rnd.Unit(); };
    for (int i = 0; i < 600; ++i) {
        const double d = std::exp(uniform() * std::log(100000.0));
        const double a0 = 6.283185307179586 * uniform(), a1 = 6.283185307179586 * uniform();
        const std::int64_t cx = std::llround(2000 * uniform()) - 1000, cy = std::llround(2000 * uniform()) - 1000;
        std::int64_t x0 = cx + std::llround(d * std::cos(a0)), y0 = cy + std::llround(d * std::sin(a0));
        if (x0 == cx && y0 == cy) ++x0;
        const std::int64_t x1 = cx + std::llround(d * std::cos(a1)), y1 = cy + std::llround(d * std::sin(a1));
        const std::int64_t pace = std::max<std::int64_t>(1, std::llround(d * (0.9 + 0.2 * uniform())));
        const int dir = i % 2 ? kClockwise : kCounterClockwise;
        const std::int64_t m = 1 + std::llround(8 * d * uniform());
        ASSERT_TRUE(SameAsReference(x0, y0, cx, cy, x1, y1, pace, dir, m)) << "arc " << i;
    }
}

}  // namespace
}  // namespace kervia::arc

namespace kervia::arc {
namespace {

TEST(ArcWalks, AbandonedWalksGiveUpAtOnce) {
    // Walks of hundreds of millions of steps, told to stop before they
    // start: they end at once; without the flag they count as before.
    const std::atomic<bool> stop{true}, go{false};
    const std::int32_t r = 100'000'000;
    EXPECT_EQ(ArcStepCount(r, 0, 0, 0, 0, -r, r, kCounterClockwise, INT32_MAX, nullptr, &stop), kAbandoned);
    EXPECT_EQ(CircleStepCount(r / 2, INT32_MAX, &stop), kAbandoned);
    const Displacement none = ArcDisplacement(r, 0, 0, 0, r, 500'000'000, kClockwise, &stop);
    EXPECT_EQ(none.dx, 0);
    EXPECT_EQ(none.dy, 0);
    Displacement a, b;
    EXPECT_EQ(ArcStepCount(3200, 0, 0, 0, -3200, 1, 3200, kCounterClockwise, INT32_MAX, &a, &go),
              ArcStepCount(3200, 0, 0, 0, -3200, 1, 3200, kCounterClockwise, INT32_MAX, &b));
    EXPECT_EQ(a.dx, b.dx);
    EXPECT_EQ(a.dy, b.dy);
    EXPECT_EQ(CircleStepCount(3200, INT32_MAX, &go), CircleStepCount(3200));
}

// The queue of arcs counted ahead, kept small so that the scout waits for
// room again and again and the pass for the workers: an arc taken from it is
// the one the scout queued exactly as the pass has it, counted as the walk
// counts it; a move the scout had no arc for, or a different arc, is never
// taken; and nobody waits for ever.
TEST(ArcAhead, SmallQueuesHandEveryArcOverInOrder) {
    const struct {
        const char* name;
        int workers;
        std::size_t capacity;
    } cases[] = {{"one slot, one worker", 1, 1}, {"two slots, two workers", 2, 2}, {"three slots", 3, 3},
                 {"sixteen slots", 2, 16},      {"room for all", 2, 4096}};
    constexpr std::uint64_t kMoves = 600;
    TestRandom rnd(16);
    std::vector<ArcWalk> arcs(kMoves + 1);
    for (std::uint64_t k = 1; k <= kMoves; ++k) {
        const std::int32_t r = 20 + static_cast<std::int32_t>(std::abs(rnd.Around(3000)));
        const double a = static_cast<double>(rnd.Around(314)) / 50.0;
        const double b = a + 0.3 + static_cast<double>(k % 5) * 0.4;
        ArcWalk& w = arcs[k];
        w.x0 = static_cast<std::int32_t>(std::lround(r * std::cos(a)));
        w.y0 = static_cast<std::int32_t>(std::lround(r * std::sin(a)));
        w.x1 = static_cast<std::int32_t>(std::lround(r * std::cos(b)));
        w.y1 = static_cast<std::int32_t>(std::lround(r * std::sin(b)));
        w.r = r;
        w.direction = k % 2 ? kClockwise : kCounterClockwise;
    }
    auto queued = [](std::uint64_t k) { return k % 7 != 0; };          // no arc at every 7th move
    auto countedByScout = [](std::uint64_t k) { return k % 5 == 0; };  // the scout counted it itself
    auto differs = [](std::uint64_t k) { return k % 11 == 0; };        // the pass's arc is another
    for (const auto& c : cases) {
        ArcAhead ahead(c.workers, c.capacity);
        ahead.StartScout([&] {
            for (std::uint64_t k = 1; k <= kMoves; ++k) {
                if (queued(k)) {
                    const ArcWalkResult counted = WalkArc(arcs[k]);
                    if (!ahead.Submit(k, arcs[k], countedByScout(k) ? &counted : nullptr)) return;
                }
                ahead.Passed(k);
            }
        });
        int wrong = 0;
        for (std::uint64_t k = 1; k <= kMoves; ++k) {
            ArcWalk mine = arcs[k];
            if (differs(k)) ++mine.r;
            ArcWalkResult got;
            const bool taken = ahead.Take(k, mine, got);
            const ArcWalkResult want = WalkArc(arcs[k]);
            // Not taken is always allowed: the pass walks an arc no worker
            // has started on itself.
            const bool right = !taken || (queued(k) && !differs(k) && got.steps == want.steps &&
                                          got.stop.dx == want.stop.dx && got.stop.dy == want.stop.dy);
            if (!right && wrong++ == 0) ADD_FAILURE() << c.name << ": move " << k << " taken " << taken;
        }
        ahead.Stop();
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

}  // namespace
}  // namespace kervia::arc
