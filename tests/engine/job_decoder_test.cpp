// The job decoder: device commands read back into the positions the machine
// goes through. Rows are commands as the converter writes them, with the
// points the machine reaches worked out by hand from the command language.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/arc.h"
#include "engine/job_decoder.h"

namespace kervia {
namespace {

struct Point {
    std::int64_t x, y, z;
    bool travel;
    friend bool operator==(const Point&, const Point&) = default;
};

class Recorder : public IJobPathSink {
public:
    void OnPoint(std::int64_t x, std::int64_t y, std::int64_t z, bool travel, bool) override {
        points.push_back({x, y, z, travel});
    }
    std::vector<Point> points;
};

TEST(JobDecoder, MovesAsTheMachineMakesThem) {
    const struct {
        const char* name;
        const char* job;
        std::vector<Point> points;  // the last ones reached (all of them for straight moves)
    } rows[] = {
        {"feed moves are relative and cut", "C1X3200;C2X1600Y1600;", {{3200, 0, 0, false}, {4800, 1600, 0, false}}},
        {"group headers carry no motion",
         "C1X100M300;C1X100;C1X100M0;",
         {{100, 0, 0, false}, {200, 0, 0, false}, {300, 0, 0, false}}},
        {"a lift and a rapid travel, the plunge cuts",
         "C3Z1600M0;G0C1X-3200M0;C3Z-1920M0;",
         {{0, 0, 1600, true}, {-3200, 0, 1600, true}, {-3200, 0, -320, false}}},
        {"line ends of the intermediate file pass",
         "C1X10;\r\nC3Z1600;\r\nG0C2X5Y-20;\r\nE;\r\nS0.00*1.00,0.00*0.00,0.00*0.00;",
         {{10, 0, 0, false}, {10, 0, 1600, true}, {15, -20, 1600, true}}},
        {"nothing after the end is decoded", "C1X10;E;C1X10;", {{10, 0, 0, false}}},
    };
    for (const auto& row : rows) {
        Recorder r;
        JobDecoder d(r);
        EXPECT_TRUE(d.Feed(row.job) && d.Finish()) << row.name << ": " << d.Error();
        EXPECT_EQ(r.points, row.points) << row.name;
    }
}

// Arcs are walked with the machine's step interpolation, from where the tool
// stands; the last point is where the walk stops.
TEST(JobDecoder, ArcsEndWhereTheStepWalkEnds) {
    const struct {
        const char* name;
        const char* job;
        Point end;
        double centreX;  // where the walked circle lies, pulses
    } rows[] = {
        // A quarter clockwise from (0, 10 mm) around the origin, radius 10 mm:
        // 6402 steps end one pulse beyond the target on each axis.
        {"quarter circle", "C2Y3200;G2L6402X0Y3200I0J0R3200;", {3201, -1, 0, false}, 0},
        // Half a circle counter-clockwise: 12804 steps end at (-6401, -1) from the start.
        {"half circle", "C1X3200;G3L12804X3200Y0I0J0R3200;", {-3201, -1, 0, false}, 0},
        // The same half circle, the tool two pulses off the start it is given:
        // the steps are taken from where the tool is.
        {"from where the tool stands", "C1X3202;G3L12804X3200Y0I0J0R3200;", {-3199, -1, 0, false}, 2},
        {"no steps, no motion", "C1X3200;G2L0X3200Y0I0J0R3200;", {3200, 0, 0, false}, 0},
    };
    for (const auto& row : rows) {
        Recorder r;
        JobDecoder d(r);
        ASSERT_TRUE(d.Feed(row.job) && d.Finish()) << row.name << ": " << d.Error();
        ASSERT_FALSE(r.points.empty()) << row.name;
        EXPECT_EQ(r.points.back(), row.end) << row.name;
        // Every point of the walk lies within two pulses of the circle (the
        // interpolation runs a staircase just outside it).
        if (r.points.size() > 2)
            for (std::size_t i = 1; i < r.points.size(); ++i) {
                const double x = static_cast<double>(r.points[i].x) - row.centreX,
                             y = static_cast<double>(r.points[i].y);
                EXPECT_NEAR(std::hypot(x, y), 3200.0, 2.0) << row.name << " point " << i;
            }
    }
}

// Every point of the walk, as the machine's step interpolation takes it one
// tick at a time (StepWalker::Tick classifies the quadrant on every tick),
// against the decoder's walk (which runs stretches of ticks without a look
// between them), with no chord left out and with chords of two tolerances.
// Rows cross the axes
// in both directions, start on an axis, run whole circles and more, and pace
// a walk by a radius far from the start's distance to the centre.
TEST(JobDecoder, ArcWalkIsTheMachinesTickForTick) {
    const struct {
        const char* name;
        int direction;
        std::int64_t steps, x0, y0, cx, cy, r;
    } rows[] = {
        {"quarter clockwise from the Y axis", arc::kClockwise, 6402, 0, 3200, 0, 0, 3200},
        {"whole circle counter-clockwise", arc::kCounterClockwise, 25608, 3200, 0, 0, 0, 3200},
        {"one and a half turns clockwise", arc::kClockwise, 38412, 3200, 0, 0, 0, 3200},
        {"off-axis start, small radius", arc::kCounterClockwise, 40, 7, -3, 0, 0, 8},
        {"tiny circle", arc::kClockwise, 12, 1, 1, 0, 0, 1},
        {"paced by a radius twice the distance", arc::kCounterClockwise, 5000, 1000, 500, 0, 0, 2236},
        {"paced by a radius a tenth of the distance", arc::kClockwise, 3000, 300, 400, 0, 0, 50},
        {"centre away from the origin", arc::kClockwise, 9000, 1500, -200, 800, 700, 1140},
    };
    for (const auto& row : rows)
        for (const double tolerance : {0.0, 0.5, 3.0}) {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(tolerance);
        // The points kept: where the chord from the last one kept reaches
        // c^2 >= 8 r t (every point that moves, for t = 0), and the end.
        std::vector<Point> want;
        {
            const double keep = 8.0 * static_cast<double>(row.r) * tolerance;
            arc::StepWalker s(row.x0, row.y0, row.cx, row.cy, row.r, row.direction);
            std::int64_t lastX = s.x, lastY = s.y;
            for (std::int64_t taken = 0; taken < row.steps;) {
                taken += s.Tick();
                const std::int64_t ex = s.x - lastX, ey = s.y - lastY;
                if ((ex != 0 || ey != 0) && static_cast<double>(ex * ex + ey * ey) >= keep) {
                    want.push_back({s.x, s.y, 0, false});
                    lastX = s.x, lastY = s.y;
                }
            }
            if (s.x != lastX || s.y != lastY) want.push_back({s.x, s.y, 0, false});
        }
        // The tool stands at the arc's start.
        char job[256];
        std::snprintf(job, sizeof job, "C2X%lldY%lld;%sL%lldX%lldY%lldI%lldJ%lldR%lld;", (long long)row.x0,
                      (long long)row.y0, row.direction == arc::kClockwise ? "G2" : "G3", (long long)row.steps,
                      (long long)row.x0, (long long)row.y0, (long long)row.cx, (long long)row.cy, (long long)row.r);
        Recorder r;
        JobDecoder d(r);
        d.SetArcTolerance(tolerance);
        ASSERT_TRUE(d.Feed(job) && d.Finish()) << d.Error();
        ASSERT_FALSE(r.points.empty());
        const std::vector<Point> got(r.points.begin() + 1, r.points.end());
        EXPECT_EQ(got, want);
        }
}

TEST(JobDecoder, ReadsTheExtentsRecord) {
    Recorder r;
    JobDecoder d(r);
    ASSERT_TRUE(d.Feed("S-1.50*60.00,0.00*40.25,-1.00*5.00;C1X1M0;E;"));
    ASSERT_TRUE(d.Extents().present);
    EXPECT_DOUBLE_EQ(d.Extents().minX, -1.5);
    EXPECT_DOUBLE_EQ(d.Extents().maxY, 40.25);
    EXPECT_DOUBLE_EQ(d.Extents().maxZ, 5.0);
    EXPECT_EQ(d.Moves(), 1);
}

// A job that cannot be decoded says which command and where it starts.
TEST(JobDecoder, NamesTheCommandItCannotDecode) {
    const struct {
        const char* name;
        const char* job;
        const char* where;
    } rows[] = {
        {"unknown axis code", "C1X10;C9X1;", "第 2 条命令（第 7 字节起）"},
        {"arc without its radius", "S0.00*0.00,0.00*0.00,0.00*0.00;G2L10X0Y0I5J0;", "第 2 条命令（第 32 字节起）"},
        {"a number missing", "C1X;", "第 1 条命令（第 1 字节起）"},
        {"a broken extents record", "S1.00*x;", "范围记录"},
        {"text that is no command", "C1X10;hello;", "第 2 条命令"},
        {"a walk that never moves", "G2L5X1Y0I0J0R2000000000;", "圆弧步进不前"},
    };
    for (const auto& row : rows) {
        Recorder r;
        JobDecoder d(r);
        const bool ok = d.Feed(row.job) && d.Finish();
        EXPECT_FALSE(ok) << row.name;
        EXPECT_NE(d.Error().find(row.where), std::string::npos) << row.name << ": " << d.Error();
    }
}

// A command cut between two pieces decodes as in one piece.
TEST(JobDecoder, CommandsMayStraddlePieces) {
    const std::string job = "S0.00*1.00,0.00*0.00,0.00*0.00;C1X3200;G3L12804X3200Y0I0J0R3200M0;C2Y5;E;";
    Recorder whole;
    JobDecoder one(whole);
    ASSERT_TRUE(one.Feed(job) && one.Finish());
    for (std::size_t cut = 0; cut <= job.size(); ++cut) {
        Recorder split;
        JobDecoder two(split);
        ASSERT_TRUE(two.Feed(job.substr(0, cut)) && two.Feed(job.substr(cut)) && two.Finish()) << cut;
        EXPECT_EQ(split.points, whole.points) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace kervia
