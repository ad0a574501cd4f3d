// The standard G-code reading: each construct of the RS274/NGC core on a
// small program, the programs it refuses, and LinuxCNC's sample programs
// against the bounding boxes LinuxCNC's own interpreter gives for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/reading.h"
#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ConvertText;
using test::ScratchDir;
using test::WriteFile;

// Collects the moves a reading hands over.
class MoveList : public IMoveSink {
public:
    // Appends each move in the order the reading hands it over, so a test can compare the whole
    // sequence and read the first move as the start of what follows.
    void OnMove(const Move& m) override { moves.push_back(m); }
    std::vector<Move> moves;
};

// The outcome of one reading: the moves in order, the reading's error text (empty when it accepted
// the whole program) and the report that gathers its warnings.
struct ReadResult {
    std::vector<Move> moves;
    std::string error;
    ConversionReport report;
};

// Reads `program` as the conversion reads it: through the statement reader,
// cut the reading's way, until the reading stops.
ReadResult ReadProgram(const std::string& program) {
    // The program goes to a file because the statement reader opens a path; the scratch folder
    // keeps each case's file apart.
    ScratchDir dir;
    WriteFile(dir / "p.ngc", program);
    ReadResult r;
    MoveList sink;
    // The reading writes into `sink` and `r.report`; it is declared after `sink`, so it is
    // destroyed first, while the sink it hands moves to still exists.
    auto reading = MakeStandardGcodeReading({sink, r.report, MachineSettings{}, 0.0});
    StatementReader reader;
    // The mode comes from the reading and is set before Open, so statements are cut the way this
    // reading expects them.
    reader.SetMode(reading->Mode());
    std::string why;
    // EXPECT rather than ASSERT because the function returns a value; if the file cannot be
    // opened, Next yields nothing and the result simply has no moves.
    EXPECT_TRUE(reader.Open(dir / "p.ngc", why));
    std::string_view stmt;
    bool going = true;
    while (going && reader.Next(stmt)) going = reading->Read(stmt, reader.Line());
    // Finish runs only on a reading without error; the error is read after it, so a fault that
    // Finish itself raises is also returned.
    if (reading->Error().empty()) reading->Finish();
    r.error = reading->Error();
    r.moves = sink.moves;
    return r;
}

// One line per move, to three decimals, with arcs adding their centre offsets after "c": a feed to
// (12.5, -3, 0) gives "feed 12.500 -3.000 0.000". The names are indexed by the Motion value, so
// they rely on its values 0 to 3 being in this order.
std::string Text(const Move& m) {
    static constexpr const char* kNames[] = {"rapid", "feed", "cw", "ccw"};
    char buf[160];
    if (m.motion == Motion::ArcCw || m.motion == Motion::ArcCcw)
        std::snprintf(buf, sizeof buf, "%s %.3f %.3f %.3f c %.3f %.3f", kNames[static_cast<int>(m.motion)], m.x, m.y,
                      m.z, m.i, m.j);
    else
        std::snprintf(buf, sizeof buf, "%s %.3f %.3f %.3f", kNames[static_cast<int>(m.motion)], m.x, m.y, m.z);
    return buf;
}

std::vector<std::string> Texts(const std::vector<Move>& moves) {
    std::vector<std::string> out;
    for (const Move& m : moves) out.push_back(Text(m));
    return out;
}

using V = std::vector<std::string>;

// Each case is read alone by a fresh reader, so modal state such as G91 or G20 never carries over
// from one case to the next.
TEST(StandardGcode, ReadsEachConstructOfTheCore) {
    const struct {
        const char* name;
        const char* program;
        V moves;
    } cases[] = {
        {"lower case, blanks inside words and numbers",
         "g1 x 1 2.5 y-3\nG 0 1 Y 4\n",
         {"feed 12.500 -3.000 0.000", "feed 12.500 4.000 0.000"}},
        {"line numbers and block delete",
         "N10 G1 X1\n/G1 X2\nN30 X3\n",
         {"feed 1.000 0.000 0.000", "feed 3.000 0.000 0.000"}},
        {"comments between words and after ';'", "G1 (go) X1 (a, b, c, d) Y2 ; X9\n(X8)\n", {"feed 1.000 2.000 0.000"}},
        {"'%' around the program", "%\nG1 X1\n%\nG1 X2\n", {"feed 1.000 0.000 0.000"}},
        {"modal motion",
         "G0 X1\nY2\nG1 X3\nY4\n",
         {"rapid 1.000 0.000 0.000", "rapid 1.000 2.000 0.000", "feed 3.000 2.000 0.000", "feed 3.000 4.000 0.000"}},
        {"a line of words without motion moves nothing", "G1\nF100\nS2000 M3\n", {}},
        {"inches", "G20 G1 X1 Y0.5\nG21 X1\n", {"feed 25.400 12.700 0.000", "feed 1.000 12.700 0.000"}},
        {"relative",
         "G91 G1 X1 Z-1\nX1\nG90 X5\n",
         {"feed 1.000 0.000 -1.000", "feed 2.000 0.000 -1.000", "feed 5.000 0.000 -1.000"}},
        {"arc by I and J",
         "G1 X10\nG3 X-10 Y0 I-10 J0\n",
         {"feed 10.000 0.000 0.000", "ccw -10.000 0.000 0.000 c -10.000 0.000"}},
        {"arc by R, short way",
         "G1 X10\nG3 X0 Y10 R10\n",
         {"feed 10.000 0.000 0.000", "ccw 0.000 10.000 0.000 c -10.000 0.000"}},
        {"arc by R, clockwise",
         "G1 X10\nG2 X0 Y10 R10\n",
         {"feed 10.000 0.000 0.000", "cw 0.000 10.000 0.000 c 0.000 10.000"}},
        {"arc by negative R, long way",
         "G1 X10\nG3 X0 Y10 R-10\n",
         {"feed 10.000 0.000 0.000", "ccw 0.000 10.000 0.000 c 0.000 10.000"}},
        {"whole circle", "G1 X10\nG2 I-10\n", {"feed 10.000 0.000 0.000", "cw 10.000 0.000 0.000 c -10.000 0.000"}},
        {"helix",
         "G1 X10\nG2 X-10 Y0 Z-2 I-10 J0\n",
         {"feed 10.000 0.000 0.000", "cw -10.000 0.000 -2.000 c -10.000 0.000"}},
        {"arc in inches, relative",
         "G20 G91 G1 X1\nG3 X-1 Y1 J1\n",
         {"feed 25.400 0.000 0.000", "ccw 0.000 25.400 0.000 c 0.000 25.400"}},
        {"absolute arc centres",
         "G90.1 G1 X10\nG3 X-10 Y0 I0 J0\n",
         {"feed 10.000 0.000 0.000", "ccw -10.000 0.000 0.000 c -10.000 0.000"}},
        {"drilling to R and back to R",
         "G0 Z5\nG99 G81 X1 Y1 Z-2 R1\nX2\nG80 X9\n",
         {"rapid 0.000 0.000 5.000", "rapid 1.000 1.000 5.000", "rapid 1.000 1.000 1.000", "feed 1.000 1.000 -2.000",
          "rapid 1.000 1.000 1.000", "rapid 2.000 1.000 1.000", "feed 2.000 1.000 -2.000", "rapid 2.000 1.000 1.000"}},
        {"drilling with a dwell, back to the start height",
         "G0 Z5\nG98 G82 X1 Y0 Z-2 R1 P0.5\n",
         {"rapid 0.000 0.000 5.000", "rapid 1.000 0.000 5.000", "rapid 1.000 0.000 1.000", "feed 1.000 0.000 -2.000",
          "rapid 1.000 0.000 5.000"}},
        {"drilling from below R",
         "G1 Z-1\nG81 X1 Z-2 R1\n",
         {"feed 0.000 0.000 -1.000", "rapid 0.000 0.000 1.000", "rapid 1.000 0.000 1.000", "feed 1.000 0.000 -2.000",
          "rapid 1.000 0.000 1.000"}},
        // without G98 the tool goes back to R, as LinuxCNC's interpreter does
        {"pecking",
         "G0 Z3\nG83 X0 Y0 Z-2.5 R1 Q1\n",
         {"rapid 0.000 0.000 3.000", "rapid 0.000 0.000 3.000", "rapid 0.000 0.000 1.000", "feed 0.000 0.000 0.000",
          "rapid 0.000 0.000 1.000", "rapid 0.000 0.000 0.254", "feed 0.000 0.000 -1.000", "rapid 0.000 0.000 1.000",
          "rapid 0.000 0.000 -0.746", "feed 0.000 0.000 -2.000", "rapid 0.000 0.000 1.000", "rapid 0.000 0.000 -1.746",
          "feed 0.000 0.000 -2.500", "rapid 0.000 0.000 1.000"}},
        {"drilling in relative mode with repeats",
         "G0 Z2\nG91 G81 X1 Z-3 R-1 L2\n",
         {"rapid 0.000 0.000 2.000", "rapid 1.000 0.000 2.000", "rapid 1.000 0.000 1.000", "feed 1.000 0.000 -2.000",
          "rapid 1.000 0.000 1.000", "rapid 2.000 0.000 1.000", "feed 2.000 0.000 -2.000", "rapid 2.000 0.000 1.000"}},
        {"M2 ends the program", "G1 X1\nM2\nG1 X5\n", {"feed 1.000 0.000 0.000"}},
        {"M30 ends it too, after its line's move", "G1 X1 M30\nG1 X5\n", {"feed 1.000 0.000 0.000"}},
        {"positions for G28 and G92 move nothing", "G1 X1\nG28 X0 Y0\nG92 X0\n", {"feed 1.000 0.000 0.000"}},
    };
    for (const auto& c : cases) {
        const ReadResult r = ReadProgram(c.program);
        // The error must be empty and the moves must match in number, order and text; a missing or
        // extra move fails the case just as a wrong coordinate does.
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(Texts(r.moves), c.moves) << c.name;
    }
}

TEST(StandardGcode, ArcsOutsideTheXYPlaneStayWithinATolerance) {
    // A half turn in XZ (G18, centre by K and I) and a helical quarter in YZ
    // (G19, J and K): every point on the circle, every chord's middle within
    // 0.01 mm of it, the end exact, the axis along the arc going evenly.
    const struct {
        const char* name;
        const char* program;
        // `a` and `b` index {x, y, z}: for G18 they pick Z and X, so the circle is measured in
        // that plane around (0, 0) with radius 10.
        int a, b, c;       // the plane's axes and the one along it
        double ca, cb, r;  // centre and radius in the plane
        double end[3];
    } cases[] = {
        {"G18", "G1 X10\nG18 G2 X-10 Z0 I-10 K0\n", 2, 0, 1, 0, 0, 10, {-10, 0, 0}},
        {"G19 helix", "G1 Y5\nG19 G3 Y0 Z5 J-5 K0 X3\n", 1, 2, 0, 0, 0, 5, {3, 0, 5}},
    };
    for (const auto& c : cases) {
        const ReadResult r = ReadProgram(c.program);
        ASSERT_EQ(r.error, "") << c.name;
        // More than ten moves shows the arc was broken into many straight pieces.
        ASSERT_GT(r.moves.size(), 10u) << c.name;
        // The first move is the G1 line's end, which is where the arc starts.
        double prev[3] = {r.moves[0].x, r.moves[0].y, r.moves[0].z};
        for (std::size_t k = 1; k < r.moves.size(); ++k) {
            const Move& m = r.moves[k];
            // Arcs outside the XY plane are handed over as straight feeds, never as ArcCw or
            // ArcCcw.
            EXPECT_EQ(m.motion, Motion::Feed);
            const double p[3] = {m.x, m.y, m.z};
            const double mid[3] = {(p[0] + prev[0]) / 2, (p[1] + prev[1]) / 2, (p[2] + prev[2]) / 2};
            // Every piece's end lies on the circle, within rounding.
            EXPECT_NEAR(std::hypot(p[c.a] - c.ca, p[c.b] - c.cb), c.r, 1e-9) << c.name << " point " << k;
            // The gap between the circle and a chord's middle is its sagitta, about L²/(8r): on
            // radius 10 the 0.01 bound allows chords up to √0.8 ≈ 0.894 mm.
            EXPECT_LE(c.r - std::hypot(mid[c.a] - c.ca, mid[c.b] - c.cb), 0.01) << c.name << " chord " << k;
            std::copy(p, p + 3, prev);
        }
        // Exact equality: the last piece must land on the programmed end point, not on a point
        // recomputed from an angle.
        EXPECT_EQ(prev[0], c.end[0]);
        EXPECT_EQ(prev[1], c.end[1]);
        EXPECT_EQ(prev[2], c.end[2]);
    }
}

TEST(StandardGcode, ReportsWhatNeedsNothingAndWhatItCannotPlace) {
    const ReadResult quiet = ReadProgram(
        "%\nG17 G21 G90 G40 G49 G54 G64 G94\nT1 M6\nS1000 M3 M8\nG4 P1.5\n"
        "G1 X1 F100\nM9 M5\nM30\n%\n");
    EXPECT_EQ(quiet.error, "");
    // Setup words, a tool change, spindle, coolant and a dwell are all accepted without a single
    // warning.
    EXPECT_FALSE(quiet.report.HasWarnings());
    const ReadResult loud = ReadProgram("G1 X1\nM0\nG28 X0\nG41 D1\nG1 A5\n/G1 X2\nG80 X4\n");
    std::string all;
    // Each fragment names the word, how often it was seen and its first line, and all of them are
    // searched for in the joined warning text.
    for (const auto& w : loud.report.WarningTexts(3)) all += w + "\n";
    for (const char* part :
         {"M0 pause ignored x1 (line 2)", "ignored: G28 x1 (line 3)", "ignored: G41 x1 (line 4)",
          "A axis ignored x1 (line 5)", "block delete skipped x1 (line 6)", "axis words after G80 x1 (line 7)"})
        EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
}

TEST(StandardGcode, RefusesWhatItCannotComputeNamingTheLine) {
    const struct {
        const char* name;
        const char* program;
        const char* error;  // the start of the message
    } cases[] = {
        {"O-word", "G1 X1\no100 sub\n", "第 2 行: 不支持 O 字"},
        {"parameter", "#1 = 5\n", "第 1 行: 不支持 # 参数"},
        {"parameter as a value", "G1 X#1\n", "第 1 行: 不支持 # 参数"},
        {"expression", "G1 X[1 + 2]\n", "第 1 行: 不支持 [ ] 表达式"},
        {"word without a number", "G1 X\n", "第 1 行: 字 X 后没有数值"},
        {"arc without a centre", "G1 X1\nG2 X2 Y0\n", "第 2 行: 圆弧缺少圆心"},
        {"radius too short", "G2 X10 Y0 R2\n", "第 1 行: 圆弧半径小于"},
        {"radius arc to its start", "G2 X0 Y0 R2\n", "第 1 行: 圆弧的起点与终点相同"},
        {"drilling without R", "G81 X1 Y1 Z-1\n", "第 1 行: 钻孔循环缺少 R 或 Z"},
        {"pecking without Q", "G83 X1 Y1 Z-1 R1\n", "第 1 行: G83 缺少正的 Q"},
        {"stray character", "G1 X1 = 2\n", "第 1 行: 无法读取的字符 '='"},
        // bounds that keep a hostile program from running for hours
        {"pecks without end", "G83 X0 Y0 Z-1000000 R1 Q0.0001\n", "第 1 行: 钻孔循环的进给次数太多"},
        {"an arc of too many pieces", "G1 X2000000000000\nG18 G2 X-2000000000000 Z0 I-2000000000000\n",
         "第 2 行: 圆弧分段太多"},
    };
    for (const auto& c : cases) {
        const ReadResult r = ReadProgram(c.program);
        // rfind(prefix, 0) == 0 means the error begins with the expected text; an empty error
        // gives npos and fails.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.name << ": " << r.error;
    }
    // Through the conversion: the run fails and writes no job.
    ScratchDir dir;
    const auto run = ConvertText(dir, "G1 X1\nO100 sub\n", InputKind::Gcode, std::string(), Dialect::Standard);
    EXPECT_EQ(run.outcome.status, JobOutcome::Status::Failed);
    // The run's message also begins with the line number, and no job content is written.
    EXPECT_EQ(run.outcome.message.rfind("第 2 行", 0), 0u) << run.outcome.message;
    EXPECT_EQ(run.job, "");
}

// The bounding box of a reading's moves from the origin, arcs followed
// around their centre.
struct Box {
    // The box starts as the single point at the origin, so the origin is always inside it, as with
    // boxes taken from the origin.
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    void Add(double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
    }
};

// Follows the position from the origin; an arc is sampled at 1999 points between its ends, and its
// end point is added below like any other move.
Box BoxOf(const std::vector<Move>& moves) {
    Box box;
    double x = 0, y = 0, z = 0;
    for (const Move& m : moves) {
        if (m.motion == Motion::ArcCw || m.motion == Motion::ArcCcw) {
            // Centre offsets are relative to the start: a start of (10, 0) with i = -10 puts the
            // centre at (0, 0).
            const double cx = x + m.i, cy = y + m.j;
            const double t0 = std::atan2(y - cy, x - cx), t1 = std::atan2(m.y - cy, m.x - cx);
            // The start and end radii may differ slightly, so the radius is blended linearly along
            // the sweep.
            const double r0 = std::hypot(x - cx, y - cy), r1 = std::hypot(m.x - cx, m.y - cy);
            // The sweep is measured in the arc's own direction. A clockwise arc from 0 to π gives
            // -π, which the loop raises to π; equal ends, as in "G2 I-10", give 0, which becomes a
            // full turn.
            double sweep = m.motion == Motion::ArcCcw ? t1 - t0 : t0 - t1;
            while (sweep <= 1e-12) sweep += 2 * M_PI;
            const double dir = m.motion == Motion::ArcCcw ? 1 : -1;
            for (int k = 1; k < 2000; ++k) {
                // `f` runs from 1/2000 to 1999/2000, so neither end is sampled here; Z moves
                // evenly with `f`, which follows a helix.
                const double f = k / 2000.0, r = r0 + (r1 - r0) * f, t = t0 + dir * sweep * f;
                box.Add(cx + r * std::cos(t), cy + r * std::sin(t), z + (m.z - z) * f);
            }
        }
        // Added for every move: for an arc this is the one point the sampling never reaches.
        box.Add(m.x, m.y, m.z);
        x = m.x, y = m.y, z = m.z;
    }
    return box;
}

TEST(StandardGcode, SamplesHaveTheSizeLinuxCncGivesThem) {
    // The boxes come from LinuxCNC's interpreter (rs274 -g; hp2xx-acad with
    // a feed rate put in front, which it needs), taken from the origin with
    // its arcs followed: not from Kervia.
    const struct {
        const char* file;
        double lo[3], hi[3];
    } cases[] = {
        {"lcnc-arcspiral.nc", {-49.477, -50.274, -2.540}, {47.881, 48.679, 25.400}},
        {"lcnc-cds.nc", {0.000, -6.350, 0.000}, {101.600, 101.600, 76.200}},
        {"lcnc-plasmatest.nc", {0.000, 0.000, 0.000}, {593.898, 310.750, 0.000}},
        {"lcnc-tort.nc", {-31.176, -29.701, -17.802}, {48.247, 49.925, 40.853}},
        {"hp2xx-acad.nc", {0.000, 0.000, -1.000}, {106.625, 91.475, 1.000}},
    };
    std::string samples = std::string(KERVIA_SOURCE_DIR) + "/../shared/samples/";
    // Falls back to a path one folder higher when the first one is missing.
    if (!test::Exists(samples)) samples = std::string(KERVIA_SOURCE_DIR) + "/../../shared/samples/";  // a worktree
    // Without the sample files the whole test is skipped instead of failing.
    if (!test::Exists(samples + cases[0].file)) GTEST_SKIP() << "no samples at " << samples;
    for (const auto& c : cases) {
        const ReadResult r = ReadProgram(test::ReadFile(samples + c.file));
        ASSERT_EQ(r.error, "") << c.file;
        const Box box = BoxOf(r.moves);
        for (int i = 0; i < 3; ++i) {
            // Each axis of the reading's box must be within 0.01 mm of the box LinuxCNC gives.
            EXPECT_NEAR(box.lo[i], c.lo[i], 0.01) << c.file << " axis " << i;
            EXPECT_NEAR(box.hi[i], c.hi[i], 0.01) << c.file << " axis " << i;
        }
        // The whole conversion completes, its extents inside the box.
        ScratchDir dir;
        const auto run =
            ConvertText(dir, test::ReadFile(samples + c.file), InputKind::Gcode, std::string(), Dialect::Standard);
        ASSERT_EQ(run.outcome.status, JobOutcome::Status::Completed) << c.file << ": " << run.outcome.message;
        // The job's extents may be smaller than the reading's box but must not reach more than
        // 0.01 mm past it on any axis.
        const auto& e = run.outcome.report.JobExtents();
        EXPECT_GT(run.outcome.report.Moves(), 10) << c.file;
        EXPECT_TRUE(e.minX >= c.lo[0] - 0.01 && e.maxX <= c.hi[0] + 0.01 && e.minY >= c.lo[1] - 0.01 &&
                    e.maxY <= c.hi[1] + 0.01 && e.minZ >= c.lo[2] - 0.01 && e.maxZ <= c.hi[2] + 0.01)
            << c.file;
    }
}

}  // namespace
}  // namespace kervia
