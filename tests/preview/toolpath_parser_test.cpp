// The preview's reader: vertices and extents for the statements that matter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/job_converter.h"
#include "preview/ToolPathParser.h"
#include "support/test_random.h"

namespace kp = kervia::preview;

namespace {

std::vector<kp::Vertex> V(std::initializer_list<kp::Vertex> v) { return v; }

std::string Describe(const std::vector<kp::Vertex>& v) {
    std::string s;
    for (const auto& p : v) s += std::string("(") + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
    return s;
}

double Distance(const kp::Vertex& v, double cx, double cy) { return std::hypot(v.x - cx, v.y - cy); }

struct StraightCase {
    const char* name;
    std::string input;
    std::vector<kp::Vertex> expected;
};

}  // namespace

TEST(ToolPathParser, StraightStatementsGiveOneVertexEach) {
    const StraightCase cases[] = {
        {"pen down in plotter units", "PD400,800;", V({{10, 20, 0}})},
        {"pen up without numbers returns to the origin", "PD400,800;PU;", V({{10, 20, 0}, {0, 0, 0}})},
        {"pen select draws to the origin too", "PD400,800;SP1;", V({{10, 20, 0}, {0, 0, 0}})},
        {"PA draws nothing", "PA;PA400,800;", V({})},
        {"fourth number is ignored", "PD40,80,120,160;PD0,40;", V({{1, 2, 3}, {0, 1, 0}})},
        {"blank separators", "PD40 80;", V({{1, 2, 0}})},
        {"plus sign reads as zero", "G1 X+5 Y3\n", V({{0, 3, 0}})},
        {"words carry the point", "G1 X10 Y10\nY20\n", V({{10, 10, 0}, {10, 20, 0}})},
        {"comment ends the statement, point stays", "G1 X10 Y10 (go)\nY20\n", V({{10, 20, 0}})},
        {"lower-case words are ignored", "g1 x10 y10\nz5\n", V({})},
        {"G02 alone draws nothing", "G02\n", V({})},
        {"rapid and feed alike", "G0 Z5\nG1 Z-1\n", V({{0, 0, 5}, {0, 0, -1}})},
        {"CR LF and semicolons end statements", "X1;;\r\n\r\nX2", V({{1, 0, 0}, {2, 0, 0}})},
        {"statement of any length", std::string("G1") + std::string(200, ' ') + "X12.5\n", V({{12.5f, 0, 0}})},
        {"long number", "X0000000000000000000012.5\n", V({{12.5f, 0, 0}})},
        {"number too large is refused", "X10\nX99999999999 Y4\n", V({{10, 0, 0}})},
        {"pen number not finite is refused", "PDinf,3;PD4;", V({{0.1f, 0, 0}})},
        {"pen number too large for a double is refused", "PD4e999,40;PD4;", V({{0.1f, 0, 0}})},
        {"blank after a comma belongs to the number", "PD40, 80;", V({{1, 2, 0}})},
        {"huge G is no arc", "G4294967298 X1 R1\n", V({{1, 0, 0}})},
        {"arc without radius is a straight line", "G2 X10 Y0\n", V({{10, 0, 0}})},
        {"radius under a millimetre is a straight line", "G3 X1 R0.5\n", V({{1, 0, 0}})},
    };
    for (const auto& c : cases) {
        const kp::ToolPath path = kp::ToolPathParser::Parse(c.input);
        EXPECT_EQ(path.vertices, c.expected) << c.name << ": got " << Describe(path.vertices);
        EXPECT_FALSE(path.simplified) << c.name;
    }
}

// The preview reads a pen statement's numbers the way the conversion does: the
// same point, or no point where the conversion refuses the statement.
TEST(ToolPathParser, PenStatementsReadAsTheConversionReadsThem) {
    const char* const statements[] = {
        "PD400,800", "PU40 80", "PD40, 80", "PD40,,80", "PD40,80,", "PD,80", "PD 40,80", "PD40,80,120,160",
        "PD-40.5,+80", "PD0x28,40", "PD1e2,4E1", "PDinf,3", "PD4e999,40", "PD40,nan", "PD", "PU",
    };
    for (const char* stmt : statements) {
        kervia::SilentObserver observer;
        kervia::CJobConverter conv({"t", kervia::InputKind::Hpgl, "/nonexistent", "/nonexistent/Kestro.ini"}, observer);
        conv.Reset();
        conv.InterpretHpgl(stmt);
        const kp::ToolPath path = kp::ToolPathParser::Parse(stmt);
        if (conv.Failed()) {
            EXPECT_TRUE(path.vertices.empty()) << stmt;
            continue;
        }
        ASSERT_EQ(path.vertices.size(), 1u) << stmt;
        EXPECT_NEAR(path.vertices[0].x, conv.TgtX(), 1e-4) << stmt;
        EXPECT_NEAR(path.vertices[0].y, conv.TgtY(), 1e-4) << stmt;
        EXPECT_NEAR(path.vertices[0].z, conv.TgtZ(), 1e-4) << stmt;
    }
}

TEST(ToolPathParser, ExtentsCoverEndPointsOfTheFileAndTheOrigin) {
    struct Case {
        const char* name;
        const char* input;
        kp::Box expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"pen statements", "PU100,100;PD200,-40;", {0, -1, 0, 5, 2.5f, 0}},
        {"blank start counts", "X1; X-10 Y-10 Z-2;", {-10, -10, -2, 1, 0, 0}},
        {"comment does not widen", "X50 (far)\nX1\n", {0, 0, 0, 1, 0, 0}},
        // The box holds end points only: an arc's bulge does not widen it.
        {"arc end points only", "G2 X10 Y0 R5\n", {0, 0, 0, 10, 0, 0}},
    };
    for (const auto& c : cases) {
        const kp::Box b = kp::ToolPathParser::Parse(c.input).extents;
        EXPECT_FLOAT_EQ(b.minX, c.expected.minX) << c.name;
        EXPECT_FLOAT_EQ(b.minY, c.expected.minY) << c.name;
        EXPECT_FLOAT_EQ(b.minZ, c.expected.minZ) << c.name;
        EXPECT_FLOAT_EQ(b.maxX, c.expected.maxX) << c.name;
        EXPECT_FLOAT_EQ(b.maxY, c.expected.maxY) << c.name;
        EXPECT_FLOAT_EQ(b.maxZ, c.expected.maxZ) << c.name;
    }
    // Words before the '(' move the point: the next statement starts there.
    const kp::ToolPath p = kp::ToolPathParser::Parse("X50 Y7 (x)\nX1\n");
    EXPECT_EQ(p.vertices, V({{1, 7, 0}}));
}

TEST(ToolPathParser, ArcsFollowTheStepWalk) {
    // Quarter circle of radius 10 mm (3200 pulses) around the origin: the walk
    // takes 6402 steps and ends at (3201, -1) pulses, so a join vertex leads to
    // the programmed end point.
    struct Case {
        const char* name;
        const char* input;
        kp::Vertex lastWalked;
        kp::Vertex end;
    };
    const Case cases[] = {
        {"clockwise by offsets", "G1 X0 Y10\nG2 X10 Y0 I0 J-10\n", {10.003125f, -0.003125f, 0}, {10, 0, 0}},
        {"counter-clockwise by offsets", "G1 X10 Y0\nG03 X0 Y10 I-10 J0\n", {-0.003125f, 10.003125f, 0}, {0, 10, 0}},
    };
    for (const auto& c : cases) {
        const auto v = kp::ToolPathParser::Parse(c.input).vertices;
        ASSERT_GT(v.size(), 1000u) << c.name;
        EXPECT_EQ(v.back(), c.end) << c.name;
        EXPECT_FLOAT_EQ(v[v.size() - 2].x, c.lastWalked.x) << c.name;
        EXPECT_FLOAT_EQ(v[v.size() - 2].y, c.lastWalked.y) << c.name;
        for (std::size_t i = 1; i + 1 < v.size(); ++i) ASSERT_NEAR(Distance(v[i], 0, 0), 10.0, 0.01) << c.name << " #" << i;
    }

    // G02 on its own line sets the mode; the next statement is a clockwise arc
    // from (0,0) to (10,0) around (5,0): over the top, at the current Z.
    {
        const auto v = kp::ToolPathParser::Parse("G1 Z-1\nG02\nX10 Y0 R5\n").vertices;
        ASSERT_GT(v.size(), 1000u);
        float maxY = 0, minY = 0;
        for (std::size_t i = 1; i < v.size(); ++i) {
            ASSERT_NEAR(Distance(v[i], 5, 0), 5.0, 0.01) << i;
            ASSERT_EQ(v[i].z, -1.0f);
            maxY = std::max(maxY, v[i].y);
            minY = std::min(minY, v[i].y);
        }
        EXPECT_NEAR(maxY, 5.0, 0.01);
        EXPECT_GE(minY, -0.01f);
        EXPECT_EQ(v.back(), (kp::Vertex{10, 0, -1}));
    }

    // R 2.7 is cut to 2 mm (640 pulses): on a 4 mm chord the centre is the
    // chord's midpoint, not 1.8 mm off it.
    {
        const auto v = kp::ToolPathParser::Parse("G3 X4 Y0 R2.7\n").vertices;
        ASSERT_GT(v.size(), 100u);
        for (const auto& p : v) ASSERT_NEAR(Distance(p, 2, 0), 2.0, 0.01);
    }

    // I alone: a whole circle through the previous end point, closed by the
    // join vertex.
    for (const char* input : {"G1 X10 Y0\nG2 I5\n", "G1 X10 Y0\nG2 J5\n"}) {
        const auto v = kp::ToolPathParser::Parse(input).vertices;
        const bool byI = std::string(input).find('I') != std::string::npos;
        const double cx = byI ? 15 : 10, cy = byI ? 0 : 5;
        ASSERT_GT(v.size(), 8000u) << input;
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const auto& p : v) {
            ASSERT_NEAR(Distance(p, cx, cy), 5.0, 0.01) << input;
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        EXPECT_NEAR(maxX - minX, 10.0, 0.01) << input;
        EXPECT_NEAR(maxY - minY, 10.0, 0.01) << input;
        EXPECT_EQ(v.back(), (kp::Vertex{10, 0, 0})) << input;
    }
}

TEST(ToolPathParser, ArcGuardsStayBounded) {
    // Past the vertex budget an arc is sketched from its geometry: 36 vertices
    // for a whole circle, on the circle, ending at the programmed end point.
    kp::ToolPathParser sketch(1000);
    sketch.Feed("G1 X10\nG2 I5\nG2 X20 Y0 R900\n");  // the circle alone needs some 10000 ticks
    sketch.Finish();
    const auto& t = sketch.Path().vertices;
    ASSERT_EQ(t.size(), 1u + 36u + 1u);
    for (std::size_t i = 0; i < 37; ++i) ASSERT_NEAR(Distance(t[i], 15, 0), 5.0, 1e-4) << i;
    EXPECT_EQ(t[36], (kp::Vertex{10, 0, 0}));
    EXPECT_GT(t[9].y, 4.9f);  // a quarter of the way round clockwise from the left: the top
    EXPECT_EQ(t[37], (kp::Vertex{20, 0, 0}));  // a sliver of a huge circle: one step
    EXPECT_TRUE(sketch.Path().simplified);

    // Past twice the budget, arcs are straight lines to their end points.
    kp::ToolPathParser full(10);
    std::string text;
    for (int i = 0; i < 16; ++i) text += "X1\n";
    full.Feed(text + "G3 I100\n");
    full.Finish();
    EXPECT_EQ(full.Path().vertices.size(), 17u);
    EXPECT_EQ(full.Path().vertices.back(), (kp::Vertex{1, 0, 0}));
    EXPECT_TRUE(full.Path().simplified);

    // A fractional offset alone: the walk's radius (1 mm) is shorter than its
    // distance from the centre (1.9 mm); it still ends, joined to the end point.
    const auto v = kp::ToolPathParser::Parse("G1 X10\nG2 I1.9\n").vertices;
    EXPECT_GT(v.size(), 2u);
    EXPECT_EQ(v.back(), (kp::Vertex{10, 0, 0}));

    // Start equal to end with R: the centre is the origin and nothing is walked.
    EXPECT_EQ(kp::ToolPathParser::Parse("G1 X5\nG2 X5 R3\n").vertices, V({{5, 0, 0}}));
}

TEST(ToolPathParser, PiecesOfAnySizeGiveTheSameStrip) {
    const std::string text = "IN;SP1;PU100,100;PD200,100,0;PD200,300;\nG1 X1 Y1 (c;\nG2 X3 Y1 R1\nX5;PU";
    const kp::ToolPath whole = kp::ToolPathParser::Parse(text);
    ASSERT_FALSE(whole.vertices.empty());
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        kp::ToolPathParser p;
        for (std::size_t i = 0; i < text.size(); i += piece) p.Feed(std::string_view(text).substr(i, piece));
        p.Finish();
        EXPECT_EQ(p.Path().vertices, whole.vertices) << "piece " << piece;
    }
    // The last statement has no terminator and still draws (to the origin).
    EXPECT_EQ(whole.vertices.back(), (kp::Vertex{0, 0, 0}));
}

TEST(ToolPathParser, PreviewCentreIsTruncatedToPulses) {
    struct Case {
        std::int64_t x0, y0, x1, y1;
        double r;
        int flag;
        kp::PulsePoint expected;
    };
    const Case cases[] = {
        {0, 3200, 3200, 0, 3200, 0, {0, 0}},
        {0, 3200, 3200, 0, 3200, 1, {3200, 3200}},
        // Centre 31.6 pulses below the midpoint: only a negative value under
        // the root gives the midpoint, and -31.6 truncates to -31.
        {1000, 0, -1000, 0, 1000.5, 1, {0, -31}},
        {0, 0, 100, 0, 10, 0, {50, 0}},  // radius too short: the midpoint
        {7, 7, 7, 7, 50, 0, {0, 0}},     // no chord
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kp::PreviewArcCentre(c.x0, c.y0, c.x1, c.y1, c.r, c.flag), c.expected)
            << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1 << " r " << c.r;
    }
}

TEST(ToolPathParser, LoadsFilesAcrossBlockBoundaries) {
    const auto dir = std::filesystem::temp_directory_path() / (std::string("kervia-preview-") + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Exactly 8192 bytes of statements that straddle the 4096-byte mark, the
    // last terminator being the last byte.
    std::string text;
    int i = 0;
    for (; text.size() < 8192 - 40; ++i) text += std::string("PD") + std::to_string(i % 997) + "," + std::to_string(i) + ";";
    const std::string last = "PD4000,8000;";
    text += std::string(8192 - text.size() - last.size(), '\n') + last;
    ASSERT_EQ(text.size(), 8192u);
    const auto file = dir / "exact.plt";
    std::ofstream(file, std::ios::binary) << text;

    std::uint64_t lastDone = 0, lastTotal = 0;
    const kp::LoadResult r = kp::LoadToolPath(file.string(), [&](std::uint64_t d, std::uint64_t t) {
        lastDone = d, lastTotal = t;
        return true;
    });
    ASSERT_EQ(r.status, kp::LoadResult::Status::Loaded) << r.message;
    EXPECT_EQ(r.path.vertices.size(), static_cast<std::size_t>(i) + 1);
    EXPECT_EQ(r.path.vertices.back(), (kp::Vertex{100, 200, 0}));
    EXPECT_EQ(lastDone, 8192u);
    EXPECT_EQ(lastTotal, 8192u);

    const auto empty = dir / "empty.nc";
    std::ofstream(empty, std::ios::binary).flush();
    const kp::LoadResult e = kp::LoadToolPath(empty.string());
    ASSERT_EQ(e.status, kp::LoadResult::Status::Loaded);
    EXPECT_TRUE(e.path.vertices.empty());
    EXPECT_EQ(e.path.extents.maxX, 0.0f);

    const kp::LoadResult cancelled = kp::LoadToolPath(file.string(), [](std::uint64_t, std::uint64_t) { return false; });
    EXPECT_EQ(cancelled.status, kp::LoadResult::Status::Cancelled);

    const kp::LoadResult missing = kp::LoadToolPath((dir / "missing.plt").string());
    EXPECT_EQ(missing.status, kp::LoadResult::Status::Failed);
    EXPECT_NE(missing.message.find("missing.plt"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(ToolPathParser, StatementSoupStaysFiniteAndBounded) {
    // Words of both languages in random order, with awkward numbers: every
    // vertex stays finite and the box holds the origin, whatever comes.
    const char* const words[] = {"G0", "G1", "G2", "G3", "G02", "G", "G99999999999", "X", "Y", "Z", "R", "I", "J",
                                 "X-", "Y.", "R-5", "I0.5", "J-0.9", "R0.99", "X1e9", "Y-999999", "Z999999.9",
                                 "PD", "PU", "PA", "SP1", "PD1,2,3,4,5", "PDnan,1", "PD0x10,-0x8", "(", ")", " ",
                                 "X12.5", "Y-7.25", "I3", "J-4", "R2.7", "I-1.9", "J1.9", "X0", "Y0", "+", "-", ","};
    kervia::test::TestRandom rnd(12345);
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        for (auto n = rnd.Below(7); n > 0; --n) text += words[rnd.Below(std::size(words))];
        text += ";\n\r;"[rnd.Below(4)];
    }
    const kp::ToolPath p = kp::ToolPathParser::Parse(text, 200000);
    EXPECT_LE(p.vertices.size(), 400000u);
    for (const auto& v : p.vertices) {
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        ASSERT_LE(std::fabs(v.x), kp::kMaxCoordinateMm * 3);
        ASSERT_LE(std::fabs(v.y), kp::kMaxCoordinateMm * 3);
    }
    const kp::Box& b = p.extents;
    EXPECT_TRUE(b.minX <= 0 && b.minY <= 0 && b.minZ <= 0 && b.maxX >= 0 && b.maxY >= 0 && b.maxZ >= 0);
}
