// The job decoder: device commands read back into the positions the machine
// goes through. Rows are commands as the converter writes them, with the
// points the machine reaches worked out by hand from the command language.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
