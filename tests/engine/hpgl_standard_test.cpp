// The standard HP-GL reading: small drawings per construct in, the moves of
// the job out, written down by hand (40 plotter units per mm, travel at 5 mm,
// cuts at the chosen depth); what the report says of them; and the real
// drawings in ../shared/samples, whose cut must cover the drawing's true size
// and position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/reading.h"
#include "engine/statement_reader.h"
#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ScratchDir;
using test::WriteFile;
using Severity = ConversionReport::Severity;

struct MoveLog : IMoveSink {
    void OnMove(const Move& m) override { moves.push_back(m); }
    std::vector<Move> moves;
};

struct Result {
    std::vector<Move> moves;
    ConversionReport report;
    bool ok = true;
};

// The input cut by the engine's reader as the reading asks, statement by
// statement into the reading, then its end.
Result ReadFile(const std::string& path, double depthMm = 0, std::int32_t resolution = 1016) {
    Result r;
    MoveLog log;
    MachineSettings settings;
    // The resolution is plotter units per inch: the default 1016 gives 1016 / 25.4 = 40 units per
    // mm, so PU40,80 lands at 1,2 mm, and 508 gives 20 units per mm.
    settings.plotResolution = resolution;
    // The setup refers to the sink and the report, so log and r.report are made before the reading
    // and outlive its use here.
    const ReadingSetup setup{log, r.report, settings, depthMm};
    auto reading = MakeStandardHpglReading(setup);
    StatementReader in;
    // The reading decides how the reader splits statements, so the mode is set before the file is
    // opened and read.
    in.SetMode(reading->Mode());
    std::string error;
    if (!in.Open(path, error)) {
        // ADD_FAILURE marks the test failed but lets it go on, so the empty result also fails the
        // caller's own checks.
        ADD_FAILURE() << path << ": " << error;
        r.ok = false;
        return r;
    }
    // Statements are fed until the input ends or the first Read returns false; Finish runs only if
    // every statement was accepted.
    std::string_view stmt;
    while (r.ok && in.Next(stmt)) r.ok = reading->Read(stmt, in.Line());
    if (r.ok) r.ok = reading->Finish();
    // Taken after Finish, so moves the reading emits when it ends, such as the last lift to 5 mm,
    // are included; on failure the moves made so far are still returned.
    r.moves = std::move(log.moves);
    return r;
}

// Writes the text to a scratch file so table rows take the same path as real drawings; the
// directory lives until ReadFile has finished with it.
Result ReadText(const std::string& text, double depthMm = 0, std::int32_t resolution = 1016) {
    ScratchDir dir;
    WriteFile(dir / "in.plt", text);
    return ReadFile(dir / "in.plt", depthMm, resolution);
}

// "R x,y,z" travel, "F x,y,z" cut, "L x,y,z@i,j" counter-clockwise and
// "W x,y,z@i,j" clockwise arcs; millimetres to three decimals.
std::string Num(double v) {
    // Prints three decimals and then strips trailing zeros and a bare point: 1.500 gives "1.5" and
    // 10.000 gives "10". Values under 0.0005 in size print as 0, so -0.0004 never shows as "-0".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::fabs(v) < 0.0005 ? 0.0 : v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string Describe(const std::vector<Move>& moves) {
    std::string out;
    for (const Move& m : moves) {
        if (!out.empty()) out += ' ';
        // The letter is picked by the Motion's numeric value, so this needs the enumerators in the
        // order travel, feed, clockwise arc, counter-clockwise arc; ArcCw is index 2, W.
        static constexpr char kLetter[] = {'R', 'F', 'W', 'L'};
        out += kLetter[static_cast<int>(m.motion)];
        out += Num(m.x) + "," + Num(m.y) + "," + Num(m.z);
        // Only arcs carry a centre, written relative to the move's start: AA0,0,90 from (10,0)
        // gives @-10,0.
        if (m.motion == Motion::ArcCw || m.motion == Motion::ArcCcw) out += "@" + Num(m.i) + "," + Num(m.j);
    }
    return out;
}

// One table case: a name for the failure trace, the HP-GL text, and the expected moves as Describe
// writes them; an empty string means no moves at all.
struct Row {
    const char* name;
    const char* input;
    const char* moves;
};

// Every row is read at the same depth; a failing row is labelled by its name and the rows after it
// still run.
void CheckRows(const Row* begin, const Row* end, double depth = 0) {
    for (const Row* r = begin; r != end; ++r) {
        SCOPED_TRACE(r->name);
        const Result res = ReadText(r->input, depth);
        EXPECT_TRUE(res.ok);
        EXPECT_EQ(Describe(res.moves), r->moves);
    }
}

// Points come at 40 units per mm, a PD at the very start cuts from the origin with no travel
// first, and each job ends with a lift to 5 mm: in the first row PU40,80 travels to 1,2 at height
// 5, PD plunges there and cuts to 11,2.
TEST(StandardHpgl, StatementsAndParameters) {
    // Leftovers do not stop the reading: PD40,0,80 cuts only to 1,0, and a point too large to read
    // is dropped while the next PD still cuts.
    const Row rows[] = {
        {"semicolons", "IN;SP1;PU40,80;PD440,80;", "R1,2,5 F1,2,0 F11,2,0 R11,2,5"},
        {"many points in one PD", "PU0,0;PD40,0,40,40,0,40;", "F1,0,0 F1,1,0 F0,1,0 R0,1,5"},
        {"next mnemonic ends a statement", "PU40,0PD80,0PU", "R1,0,5 F1,0,0 F2,0,0 R2,0,5"},
        {"line ends and blanks", "PU 40 0\nPD 80 0\r\n", "R1,0,5 F1,0,0 F2,0,0 R2,0,5"},
        {"signs separate, decimals", "PU40.0-40;PD+80,-40.0;", "R1,-1,5 F1,-1,0 F2,-1,0 R2,-1,5"},
        {"lower case", "pu40,0;pd80,0;", "R1,0,5 F1,0,0 F2,0,0 R2,0,5"},
        {"list broken over lines", "PD40,0,\n80,\n0;", "F1,0,0 F2,0,0 R2,0,5"},
        {"odd number left over", "PD40,0,80;PU;", "F1,0,0 R1,0,5"},
        {"trailing comma", "PD40,0,;PU;", "F1,0,0 R1,0,5"},
        {"out of range point passed over", "PD99999999999,0;PD40,0;", "F1,0,0 R1,0,5"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// Pen-up points in a row merge into one travel to the last of them, and a pen-up move after
// cutting lifts first, so PD40,0;PU80,0 gives F1,0,0 R1,0,5 R2,0,5. With no pen selected nothing
// is cut, and travel alone yields no moves.
TEST(StandardHpgl, PenAndPlotModes) {
    const Row rows[] = {
        {"relative", "PU40,40;PR;PD40,0,0,40;", "R1,1,5 F1,1,0 F2,1,0 F2,2,0 R2,2,5"},
        {"PA and PR keep the pen", "PD;PR40,0;PA0,0;", "F1,0,0 F0,0,0 R0,0,5"},
        {"pen-up moves in a row: one travel", "PU40,0,80,0,120,0;PD160,0;", "R3,0,5 F3,0,0 F4,0,0 R4,0,5"},
        {"PD alone: a dot", "PU40,40;PD;PU;", "R1,1,5 F1,1,0 R1,1,5"},
        {"lift and travel between lines", "PD40,0;PU80,0;PD120,0;", "F1,0,0 R1,0,5 R2,0,5 F2,0,0 F3,0,0 R3,0,5"},
        {"last travel is made", "PD40,0;PU0,0;", "F1,0,0 R1,0,5 R0,0,5"},
        {"no pen after SP0", "SP0;PD40,0;", ""},
        {"travel alone is no job", "IN;SP1;PU400,400;PU0,0;SP0;", ""},
        {"pen again after SP1", "SP0;PD40,0;SP1;PD80,0;", "R1,0,5 F1,0,0 F2,0,0 R2,0,5"},
        {"IN lifts", "PD40,0;IN;PA80,0;", "F1,0,0 R1,0,5 R2,0,5"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// At depth 1.5 cuts run at z -1.5, and a PD at the start plunges at the origin first (F0,0,-1.5);
// at depth 0 that plunge is not emitted, as in the other tables.
TEST(StandardHpgl, CutDepthAndResolution) {
    const Row rows[] = {
        {"depth below the surface", "PU40,0;PD80,0;", "R1,0,5 F1,0,-1.5 F2,0,-1.5 R2,0,5"},
        {"plunge at the origin", "PD40,0;", "F0,0,-1.5 F1,0,-1.5 R1,0,5"},
    };
    CheckRows(std::begin(rows), std::end(rows), 1.5);
    // A negative depth would cut above the surface: the surface it is.
    EXPECT_EQ(Describe(ReadText("PD40,0;", -2).moves), "F1,0,0 R1,0,5");
    // 508 units per inch: 20 per mm.
    EXPECT_EQ(Describe(ReadText("PU20,0;PD40,0;", 0, 508).moves), "R1,0,5 F1,0,0 F2,0,0 R2,0,5");
}

// With IP0,0,8000,4000 the box is 200 by 100 mm. Isotropic SC0,100,0,100 takes the smaller scale,
// 4000 / 100 = 40 units, 1 mm per user unit, and centres the 100 mm square in the 200 mm width, so
// (0,0) lands at 50,0 and (100,100) at 150,100. With SC type 2 and IP400,400, 40 units per user
// unit put (1,1) at 11,11 mm.
TEST(StandardHpgl, Scaling) {
    // The RO and IR rows agree with a page 250 mm wide and 180 mm high: IR10,0,20,10 puts P2 at
    // 20% of 250 and 10% of 180, so SC0,1,0,1 sends (1,1) to 50,18, and RO270 sends (10,0) mm to
    // 0,170.
    const Row rows[] = {
        {"anisotropic", "IP0,0,4000,4000;SC0,100,0,100;PU10,10;PD20,10;", "R10,10,5 F10,10,0 F20,10,0 R20,10,5"},
        {"anisotropic, other units per axis", "IP0,0,8000,4000;SC0,100,0,100,0;PU100,100;PD;",
         "R200,100,5 F200,100,0 R200,100,5"},
        {"isotropic, centred", "IP0,0,8000,4000;SC0,100,0,100,1;PU0,0;PD100,100;",
         "R50,0,5 F50,0,0 F150,100,0 R150,100,5"},
        {"isotropic, left and bottom", "IP0,0,8000,4000;SC0,100,0,100,1,0,0;PD100,100;", "F100,100,0 R100,100,5"},
        {"isotropic, right", "IP0,0,8000,4000;SC0,100,0,100,1,100,0;PU0,0;PD;", "R100,0,5 F100,0,0 R100,0,5"},
        {"point factor", "IP400,400;SC0,40,0,40,2;PU1,1;PD2,1;", "R11,11,5 F11,11,0 F12,11,0 R12,11,5"},
        {"relative moves scale without offset", "IP0,0,4000,4000;SC0,100,0,100;PU10,10;PR;PD10,0;",
         "R10,10,5 F10,10,0 F20,10,0 R20,10,5"},
        {"mirrored P1/P2, as xfig writes", "IP0,4000,4000,0;SC0,100,0,100;PU0,0;PD0,10;",
         "R0,100,5 F0,100,0 F0,90,0 R0,90,5"},
        {"IP after SC moves the drawing", "SC0,100,0,100;IP400,0,4400,4000;PU0,0;PD;", "R10,0,5 F10,0,0 R10,0,5"},
        {"SC alone: plotter units again", "IP0,0,4000,4000;SC0,100,0,100;SC;PU40,0;PD;", "R1,0,5 F1,0,0 R1,0,5"},
        {"unusable SC is passed over", "SC0,0,0,0;PU40,0;PD;", "R1,0,5 F1,0,0 R1,0,5"},
        {"IR: percentages of the page", "IR10,0,20,10;SC0,1,0,1;PU1,1;PD;", "R50,18,5 F50,18,0 R50,18,5"},
        {"RO 90 turns the page", "RO90;PU0,0;PD400,0;", "R250,0,5 F250,0,0 F250,10,0 R250,10,5"},
        {"RO 180", "RO180;PU0,0;PD;", "R250,180,5 F250,180,0 R250,180,5"},
        {"RO 270", "RO270;PU400,0;PD;", "R0,170,5 F0,170,0 R0,170,5"},
        {"PS: the page, and P1/P2 at its corners", "PS20000,10000;SC0,1,0,1;PU1,1;PD;",
         "R500,250,5 F500,250,0 R500,250,5"},
        {"RO turns within the PS page", "PS20000,10000;RO90;PU0,0;PD;", "R500,0,5 F500,0,0 R500,0,5"},
        {"DF turns scaling off", "IP0,0,4000,4000;SC0,100,0,100;DF;PU40,0;PD;", "R1,0,5 F1,0,0 R1,0,5"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// Arcs come out as arc moves of at most half a turn each: 270 degrees from (10,0) splits into two
// 135-degree pieces, the first ending at 10 times cos and sin of 135 degrees, (-7.071,7.071). CI
// cuts two half circles, then travels back to the centre.
TEST(StandardHpgl, ArcsAndCircles) {
    // With the pen up an arc only moves the pen, so the following PD plunges at its end, 0,10.
    const Row rows[] = {
        {"AA quarter counter-clockwise", "PU400,0;PD;AA0,0,90;", "R10,0,5 F10,0,0 L0,10,0@-10,0 R0,10,5"},
        {"AA clockwise", "PU400,0;PD;AA0,0,-90;", "R10,0,5 F10,0,0 W0,-10,0@-10,0 R0,-10,5"},
        {"AR centre relative", "PU400,0;PD;AR-400,0,180;", "R10,0,5 F10,0,0 L-10,0,0@-10,0 R-10,0,5"},
        {"more than half a turn: two pieces", "PU400,0;PD;AA0,0,270;",
         "R10,0,5 F10,0,0 L-7.071,7.071,0@-10,0 L0,-10,0@7.071,-7.071 R0,-10,5"},
        {"pen up: the arc is travel", "PU400,0;AA0,0,90;PD;", "R0,10,5 F0,10,0 R0,10,5"},
        {"mirrored scaling turns the other way", "IP0,4000,4000,0;SC0,100,0,100;PU10,0;PD;AA0,0,90;",
         "R10,100,5 F10,100,0 W0,90,0@-10,0 R0,90,5"},
        {"AT through a point", "PU400,0;PD;AT0,400,-400,0;", "R10,0,5 F10,0,0 L-10,0,0@-10,0 R-10,0,5"},
        {"RT relative, clockwise", "PU400,0;PD;RT-400,-400,-800,0;", "R10,0,5 F10,0,0 W-10,0,0@-10,0 R-10,0,5"},
        {"AT in a line: straight", "PU0,0;PD;AT40,0,80,0;", "F2,0,0 R2,0,5"},
        {"CI: whole circle from 0 degrees, pen back at the centre", "PU400,400;CI200;",
         "R15,10,5 F15,10,0 L5,10,0@-5,0 L15,10,0@5,0 R15,10,5 R10,10,5"},
        {"CI negative radius starts at 180 degrees", "PU400,400;CI-200;",
         "R5,10,5 F5,10,0 L15,10,0@5,0 L5,10,0@-5,0 R5,10,5 R10,10,5"},
        {"CI with the pen down: back down at the centre", "PU400,400;PD;CI200;PU;",
         "R10,10,5 F10,10,0 R10,10,5 R15,10,5 F15,10,0 L5,10,0@-5,0 L15,10,0@5,0 R15,10,5 R10,10,5"},
        {"CI zero draws nothing", "PU400,400;CI0;PD;", "R10,10,5 F10,10,0 R10,10,5"},
        // Control points on the line: the pieces lie on it and end at the end.
        {"BZ straight", "PD;BZ40,0,80,0,120,0;", "F3,0,0 R3,0,5"},
        {"BR relative to each curve's start", "PD;BR40,0,80,0,120,0,0,40,0,80,0,120;", "F3,0,0 F3,3,0 R3,3,5"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// EA and ER outline a rectangle from the pen and leave the pen at the start corner. A polygon
// built under PM is cut only by EP, each PM1 subpolygon is closed on its own, and a pen-up before
// PM2 leaves the outline open.
TEST(StandardHpgl, PolygonsRectanglesWedges) {
    // A PM whose number overflows enters no polygon mode, so the PD after it is cut at once.
    // EW200,0,90 at (10,0) runs out to radius 5 mm at 0 degrees (15,0), arcs a quarter turn to
    // 10,5 and returns to the centre.
    const Row rows[] = {
        {"EA: rectangle to a corner, pen stays", "PU40,40;EA120,80;",
         "R1,1,5 F1,1,0 F3,1,0 F3,2,0 F1,2,0 F1,1,0 R1,1,5"},
        {"ER relative", "PU40,40;ER40,40;", "R1,1,5 F1,1,0 F2,1,0 F2,2,0 F1,2,0 F1,1,0 R1,1,5"},
        {"RA: outline of the filled area", "PU40,40;RA80,80;", "R1,1,5 F1,1,0 F2,1,0 F2,2,0 F1,2,0 F1,1,0 R1,1,5"},
        {"RR then EP: cut once", "PU40,40;RR40,40;EP;", "R1,1,5 F1,1,0 F2,1,0 F2,2,0 F1,2,0 F1,1,0 R1,1,5"},
        {"PM and EP, closed by PM2", "PU40,40;PM0;PD80,40,80,80;PM2;EP;",
         "R1,1,5 F1,1,0 F2,1,0 F2,2,0 F1,1,0 R1,1,5 R2,2,5"},
        {"pen up before PM2: left open (xfig)", "PA40,40;PM;PD80,40;PA80,80;PU;PM2;EP;",
         "R1,1,5 F1,1,0 F2,1,0 F2,2,0 R2,2,5"},
        {"PM1 subpolygons", "PU0,0;PM0;PD40,0,40,40;PM1;PU80,0;PD120,0,120,40;PM2;EP;",
         "F1,0,0 F1,1,0 F0,0,0 R0,0,5 R2,0,5 F2,0,0 F3,0,0 F3,1,0 F2,0,0 R2,0,5 R3,1,5"},
        {"polygon mode alone cuts nothing", "PM0;PD40,0;PM2;", ""},
        {"PM past any int selects nothing", "PM333333333333333333333333333333333333333333333333;PD40,0;", "F1,0,0 R1,0,5"},
        {"FP then EP: the outline once", "PM0;PD40,0,40,40;PM2;FP;EP;", "F1,0,0 F1,1,0 F0,0,0 R0,0,5 R1,1,5"},
        {"arc in a polygon", "PU400,0;PM0;PD;AA0,0,90;PU;PM2;EP;", "R10,0,5 F10,0,0 L0,10,0@-10,0 R0,10,5"},
        {"circle in a polygon", "PU400,400;PM0;CI200;PM2;EP;",
         "R15,10,5 F15,10,0 L5,10,0@-5,0 L15,10,0@5,0 R15,10,5 R10,10,5"},
        {"EW: wedge outline", "PU400,0;EW200,0,90;", "R10,0,5 F10,0,0 F15,0,0 L10,5,0@-5,0 F10,0,0 R10,0,5"},
        {"WG whole turn: the circle", "PU400,0;WG200,90,360;",
         "R10,5,5 F10,5,0 L10,-5,0@0,-5 L10,5,0@0,5 R10,5,5 R10,0,5"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// The decoded values are plotter units that scale like PD points, and the pen stays down after PE,
// so the PA80,0 that follows cuts on to 2,0.
TEST(StandardHpgl, EncodedPolylines) {
    // Base 32 after '7': 40 is 80 = 16 + 2 * 32, digits 'O' (63 + 16) and,
    // ending, 'a' (95 + 2); 0 is '_'; -40 is 81: 'P', 'a'.
    const Row rows[] = {
        {"relative pairs, pen down", "PU0,0;PE7Oa__Oa;", "F1,0,0 F1,1,0 R1,1,5"},
        {"negative", "PE7Pa_;", "F-1,0,0 R-1,0,5"},
        {"pen up for one point", "PE7<Oa__Oa;", "R1,0,5 F1,0,0 F1,1,0 R1,1,5"},
        {"absolute point", "PE7=OaOa;", "F1,1,0 R1,1,5"},
        {"fractional bits", "PE7>aOa_;", "F0.5,0,0 R0.5,0,5"},
        // Counts of fractional bits far past any int: -(2^59 - 1) is none at all, a
        // positive one the most there are (the point shrinks to nothing).
        {"fractional bits past any count", "PE7>^^^^^^^^^^^~Oa_;", "F1,0,0 R1,0,5"},
        {"fractional bits past 26", "PE7>]^^^^^^^^^^}Oa_;", "R0,0,5"},
        {"base 64", "PEO\xC0\xBF;", "F1,0,0 R1,0,5"},
        {"scaled like any point", "IP0,0,4000,4000;SC0,100,0,100;PE7a_;", "F1,0,0 R1,0,5"},
        {"PE then PA goes on with the pen down", "PE7Oa_;PA80,0;", "F1,0,0 F2,0,0 R2,0,5"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// Text that is not drawing data gives no moves: label text up to its terminator, device escapes, a
// wrapping job language and quoted strings; after DT# the label runs past the ';' to '#', so only
// the second PD40,0 cuts.
TEST(StandardHpgl, LabelsEscapesWindow) {
    // IW0,0,40,40 is a 1 mm square, so the line along y 0.5 from 0 to 2 mm is cut only to x 1, and
    // the pen then travels on to 2,0.5 above the surface.
    const Row rows[] = {
        {"label text to ETX, ';' inside", "PU40,0;LBHello; PD\x03PD80,0;", "R1,0,5 F1,0,0 F2,0,0 R2,0,5"},
        {"label over lines", "LBline one\nline two\x03PD40,0;", "F1,0,0 R1,0,5"},
        {"DT sets the terminator", "DT#;LBab;PD40,0#PD40,0;", "F1,0,0 R1,0,5"},
        {"device control escapes", "\x1b.(;\x1b.I81;;17:\x1b.N;19:IN;PD40,0;\x1b.)", "F1,0,0 R1,0,5"},
        {"PCL and PJL wrapper",
         "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=PCL\n\x1b"
         "E\x1b&l1O\x1b%1BIN;SP1;PD40,0;PU;\x1b%0A"
         "\x1b"
         "E PD999,999 text\x1b%-12345X@PJL EOJ\n",
         "F1,0,0 R1,0,5"},
        {"PJL enters HP-GL/2", "\x1b%-12345X@PJL ENTER LANGUAGE=HPGL2\nIN;PD40,0;", "F1,0,0 R1,0,5"},
        {"quoted string", "CO\"PD999,999;\";PD40,0;", "F1,0,0 R1,0,5"},
        {"window clips a line", "IW0,0,40,40;PU0,20;PD80,20;", "R0,0.5,5 F0,0.5,0 F1,0.5,0 R1,0.5,5 R2,0.5,5"},
        {"line outside the window: travel", "IW0,0,40,40;PU80,80;PD120,80;", ""},
        {"IW alone: no window", "IW0,0,40,40;IW;PD80,0;", "F2,0,0 R2,0,5"},
        {"ETX before IN, as Windows drivers send it", "\x03INPD40,0", "F1,0,0 R1,0,5"},
    };
    CheckRows(std::begin(rows), std::end(rows));
}

// IW0,0,400,400 is a 10 mm square; the half turn from (10,0) about the origin leaves it at once,
// so the arc must come out as feed chords whose points stay within 0..10 mm, with 1e-9 allowed for
// rounding.
TEST(StandardHpgl, ArcAcrossTheWindowStaysInside) {
    const Result r = ReadText("IW0,0,400,400;PU400,0;PD;AA0,0,180;");
    ASSERT_FALSE(r.moves.empty());
    for (const Move& m : r.moves) {
        EXPECT_NE(m.motion, Motion::ArcCcw);  // cut as chords
        if (m.motion == Motion::Feed) {
            EXPECT_GE(m.x, -1e-9);
            EXPECT_LE(m.x, 10 + 1e-9);
            EXPECT_GE(m.y, -1e-9);
            EXPECT_LE(m.y, 10 + 1e-9);
        }
    }
}

TEST(StandardHpgl, WholeRunWritesTheMovesAsDeviceCommands) {
    // Chosen per run: the same drawing through the whole conversion, cut 1 mm
    // deep at 320 pulses per mm. Travel: Z up first, then X and Y; the
    // extents record spans the travel height and the cut depth.
    ScratchDir dir;
    WriteFile(dir / "job.plt", "IN;SP1;PU40,80;PD440,80;PU;SP0;");
    JobRequest q = test::RequestIn(dir, dir / "job.plt");
    q.dialect = Dialect::Standard;
    q.depthMm = 1;
    q.keepTemp = true;
    test::RecordingObserver observer;
    const JobOutcome r = RunConversion(q, observer);
    ASSERT_EQ(r.status, JobOutcome::Status::Completed) << r.message;
    // The device numbers are relative steps at 320 per mm: Z1600 rises 5 mm, X320 Y640 is 1,2 mm,
    // Z-1920 drops 6 mm to -1, X3200 cuts 10 mm on to 11, and Z1920 returns to 5; the record gives
    // X 0..11, Y 0..2 and Z -1..5.
    EXPECT_EQ(test::ReadFile(dir / "data/job.tmp"),
              "C3Z1600;\r\nG0C2X320Y640;\r\nC3Z-1920;\r\nC1X3200;\r\nC3Z1920;\r\nE;\r\n"
              "S0.00*11.00,0.00*2.00,-1.00*5.00;");
}

TEST(StandardHpgl, EllipseChordsStayNearTheEllipse) {
    // Unequal units: a quarter circle in user units is a quarter of the
    // ellipse with half-axes 100 and 50 mm about (100, 50) mm.
    const Result r = ReadText("IP0,0,8000,4000;SC0,100,0,100;PU100,50;PD;AA50,50,90;");
    // The move before the final lift must end where the arc ends: user (50,100) at 2 mm per unit
    // in X and 1 in Y is 100,100 mm.
    ASSERT_GE(r.moves.size(), 4u);
    EXPECT_EQ(Describe({r.moves[r.moves.size() - 2]}), "F100,100,0");
    // The chord walk starts at the arc's start, user (100,50), which is 200,50 mm.
    double x = 200, y = 50;
    for (const Move& m : r.moves) {
        // Travel and any feed off the surface are passed over; the plunge at 200,50 counts as a
        // zero-length chord sitting on the ellipse.
        if (m.motion != Motion::Feed || m.z != 0) continue;
        const double mx = (x + m.x) / 2, my = (y + m.y) / 2;
        // The middle of each chord lies inside the ellipse by at most 0.01 mm.
        const double a = std::atan2((my - 50) / 50, (mx - 100) / 100);
        const double ex = 100 + 100 * std::cos(a), ey = 50 + 50 * std::sin(a);
        EXPECT_LE(std::hypot(ex - mx, ey - my), 0.0101);
        // Chord ends lie on the ellipse itself: their scaled distance from the centre is 1.
        EXPECT_NEAR(std::hypot((m.x - 100) / 100, (m.y - 50) / 50), 1.0, 1e-9);
        x = m.x;
        y = m.y;
    }
}

TEST(StandardHpgl, BezierPiecesStayNearTheCurve) {
    // From (0,0) through controls (0,10) and (10,10) mm to (10,0): every
    // piece's ends and middle within 0.01 mm of the curve.
    const Result r = ReadText("PD;BZ0,400,400,400,400,0;");
    // The cubic in Bernstein form with coordinates in mm: t = 0 gives (0,0), t = 1 gives (10,0)
    // and t = 0.5 gives (5,7.5).
    auto curve = [](double t) {
        const double s = 1 - t;
        return std::pair{3 * s * t * t * 10 + t * t * t * 10, 3 * s * s * t * 10 + 3 * s * t * t * 10};
    };
    // The nearest of 20001 evenly spaced values of t; a minimum over samples can only be at or
    // above the true distance.
    auto distance = [&](double x, double y) {
        double best = 1e300;
        for (int k = 0; k <= 20000; ++k) {
            const auto [cx, cy] = curve(k / 20000.0);
            best = std::min(best, std::hypot(x - cx, y - cy));
        }
        return best;
    };
    ASSERT_GE(r.moves.size(), 4u);
    EXPECT_EQ(Describe({r.moves[r.moves.size() - 2]}), "F10,0,0");
    double x = 0, y = 0;
    for (const Move& m : r.moves) {
        if (m.motion != Motion::Feed) continue;
        // Piece ends must lie on the curve within 0.0011 mm and chord midpoints within 0.011 mm,
        // the allowance plus slack for the sampling.
        EXPECT_LE(distance(m.x, m.y), 0.0011);
        EXPECT_LE(distance((x + m.x) / 2, (y + m.y) / 2), 0.011);
        x = m.x;
        y = m.y;
    }
}

// ---------------------------------------------------------------------------
// The report.

struct KindRow {
    const char* name;
    const char* input;
    const char* kind;
    Severity severity;
    std::int64_t count;
    std::int64_t firstLine;
};

TEST(StandardHpgl, Report) {
    const KindRow rows[] = {
        {"label", "IN;\nPU0,0;LBText\x03;\nLBMore\x03", "LB", Severity::Warning, 2, 2},
        {"unknown instruction", "ZZ1,2;", "ZZ", Severity::Warning, 1, 1},
        {"pen and line attributes", "PW0.3;LT;VS10;", "PW", Severity::Harmless, 1, 1},
        {"line type", "PW0.3;LT;VS10;", "LT", Severity::Harmless, 1, 1},
        {"set-up", "IN;DF;IN;", "IN", Severity::Harmless, 2, 1},
        {"pen select", "SP1;\nSP2;", "SP", Severity::Harmless, 2, 1},
        {"fill", "RA40,40;", "fill (outline cut)", Severity::Warning, 1, 1},
        {"odd coordinate", "PD40,0,80;PU;", "odd coordinate", Severity::Warning, 1, 1},
        {"symbol mode", "SM*;PD40,0;", "SM", Severity::Warning, 1, 1},
        {"symbol mode off", "SM;", "SM", Severity::Harmless, 1, 1},
        {"ticks", "XT;YT;", "XT", Severity::Warning, 1, 1},
        {"damaged encoding", "PE7O;", "PE damaged", Severity::Warning, 1, 1},
        {"rotation past any int", "RO444444444444444444444444444444444444444444444444;", "RO angle", Severity::Warning, 1, 1},
        {"polygon never closed", "PM0;PD40,0;", "PM not closed", Severity::Warning, 1, 1},
        {"unusable scaling", "SC1,1,2,3;", "SC unusable", Severity::Warning, 1, 1},
        {"out of range", "PD99999999999,0;", "coordinate out of range", Severity::Warning, 1, 1},
        {"orphan numbers", "10,20;", "orphan numbers", Severity::Warning, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const Result res = ReadText(r.input);
        const ConversionReport::Kind* found = nullptr;
        for (const auto& k : res.report.Kinds())
            if (k.Name() == r.kind) found = &k;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->severity, r.severity);
        EXPECT_EQ(found->count, r.count);
        // kept is how many lines were recorded for the kind; at least one is needed before
        // lines[0] is read.
        ASSERT_GE(found->kept, 1);
        EXPECT_EQ(found->lines[0], r.firstLine);
    }
}

// Every instruction here is handled, so no warning is raised; PU0,0 adds no travel because the pen
// already starts at the origin.
TEST(StandardHpgl, CleanFileWarnsOfNothing) {
    const Result res = ReadText("IN;SP1;PU0,0;PD400,0;PU;SP0;");
    EXPECT_FALSE(res.report.HasWarnings());
    EXPECT_EQ(Describe(res.moves), "F10,0,0 R10,0,5");
}

// With no terminator the label runs to the end of the file and takes PD80,0 with it, so only the
// first cut is made and the single warning names LB.
TEST(StandardHpgl, UnendedLabelIsAWarning) {
    const Result res = ReadText("PD40,0;LBno end\nPD80,0;");
    EXPECT_EQ(Describe(res.moves), "F1,0,0 R1,0,5");
    ASSERT_EQ(res.report.Warnings().size(), 1u);
    EXPECT_NE(res.report.Warnings()[0].find("LB"), std::string::npos);
}

TEST(StandardHpgl, HostileInputEndsAndStaysFinite) {
    // Bytes of every kind, huge numbers, arcs about far centres: the reading
    // ends and every move is a finite number.
    std::string junk;
    // 7919 is odd, so i * 7919 mod 256 meets every byte value once in each run of 256 values of i,
    // 16 times each over the 4096 bytes.
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
    // Each text need only read to its end with ok true and give finite coordinates; the moves
    // themselves are not compared.
    for (const std::string& text :
         {junk, std::string("SC0,1e-9,0,1;PD1073741823,1073741823;AA-1073741823,5,360;CI1073741823;"),
          std::string("IP0,0,1,1;SC0,1073741823,0,1,1;AT1,2,3,4;RT0,0,0,0;EW1,2,-720;PE7\x7f\x7f\x7f\x7f\x7f\x7f"
                      "\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f_;"),
          std::string("LB\x1b.I;;;;;;;;"), std::string("\x1b%-12345X"), std::string(100000, 'P')}) {
        const Result res = ReadText(text);
        EXPECT_TRUE(res.ok);
        for (const Move& m : res.moves) {
            EXPECT_TRUE(std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.z) && std::isfinite(m.i) &&
                        std::isfinite(m.j));
        }
    }
}

// ---------------------------------------------------------------------------
// The real drawings. The boxes were worked out apart from Kervia: hp2xx
// 3.4.4 (`hp2xx -t -m hpgl FILE`, "Coordinate range") and a separate reading
// of each file's PU/PD/PA/PR with its IP and SC by hand, in plotter units,
// pen-down strokes only, labels left out; millimetres at 40 units per mm.

struct Box {
    double minX, minY, maxX, maxY;
};

Box CutBox(const std::vector<Move>& moves) {
    // A cut starts where the move before it ended; the first at the origin,
    // where the machine starts on the work surface.
    Box b{1e300, 1e300, -1e300, -1e300};
    // Each non-travel move adds its start, the previous move's end, and its own end; travel only
    // advances prev. Arcs add their ends only, not the bulge between them.
    const Move origin;
    const Move* prev = &origin;
    for (const Move& m : moves) {
        if (m.motion != Motion::Rapid) {
            for (const Move* p : {prev, &m}) {
                b.minX = std::min(b.minX, p->x);
                b.minY = std::min(b.minY, p->y);
                b.maxX = std::max(b.maxX, p->x);
                b.maxY = std::max(b.maxY, p->y);
            }
        }
        prev = &m;
    }
    // With no cuts the box stays inverted, min 1e300 and max -1e300, so it fails any comparison
    // with a real box.
    return b;
}

struct SampleRow {
    const char* file;
    Box mm;             // the drawing's true box
    double zMin, zMax;  // the job's Z range
};

TEST(StandardHpgl, RealDrawingsKeepTheirTrueSizeAndPosition) {
    // Beside the source tree (a work tree of it lies one folder deeper).
    std::string dir = std::string(KERVIA_SOURCE_DIR) + "/../shared/samples/";
    if (!test::Exists(dir)) dir = std::string(KERVIA_SOURCE_DIR) + "/../../shared/samples/";
    // Boxes are in mm; the Z range is 0 to 5 because the files are read at depth 0 with travel at
    // 5 mm.
    const SampleRow rows[] = {
        // Inkscape: absolute PU/PD polylines; the car starts with the knife's
        // precut stroke at the origin (0,0)-(0,90).
        {"inkscape-car.plt", {0, 0, 9311 / 40.0, 4887 / 40.0}, 0, 5},
        {"inkscape-l-systems.plt", {0, 0, 15615 / 40.0, 10151 / 40.0}, 0, 5},
        // xfig: IP0,8396,11881,0 (Y mirrored) and SC-0.2076,11.4868,-0.8444,7.4194
        // on inch units; PA points in polygon mode, outlined by EP.
        {"xfig-usa.plt", {1136.246 / 40, 1480.207 / 40, 10744.653 / 40, 6915.793 / 40}, 0, 5},
        // Windows driver: no semicolons, PA PU x,y PR PD dx,dy; the labels'
        // text is not cut, so the box is the chart's strokes only.
        {"hp2xx-win_1.plt", {3335 / 40.0, 895 / 40.0, 6595 / 40.0, 7155 / 40.0}, 0, 5},
        {"hp2xx-inter.plt", {81 / 40.0, 104 / 40.0, 7550 / 40.0, 7232 / 40.0}, 0, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string path = dir + r.file;
        // GTEST_SKIP ends the whole test, so a missing file also skips every row after it.
        if (std::FILE* f = std::fopen(path.c_str(), "rb"))
            std::fclose(f);
        else
            GTEST_SKIP() << "samples not found at " << dir;
        // Read at the defaults: depth 0 and 1016 units per inch.
        const Result res = ReadFile(path);
        ASSERT_TRUE(res.ok);
        const Box b = CutBox(res.moves);
        EXPECT_NEAR(b.minX, r.mm.minX, 0.001);
        EXPECT_NEAR(b.minY, r.mm.minY, 0.001);
        EXPECT_NEAR(b.maxX, r.mm.maxX, 0.001);
        EXPECT_NEAR(b.maxY, r.mm.maxY, 0.001);
        // EXPECT_EQ compares exactly, which holds since 0 and 5 are exact doubles.
        double zMin = 0, zMax = 0;
        for (const Move& m : res.moves) {
            zMin = std::min(zMin, m.z);
            zMax = std::max(zMax, m.z);
        }
        EXPECT_EQ(zMin, r.zMin);
        EXPECT_EQ(zMax, r.zMax);
        // The whole run: the job file's extents record spans the drawing
        // (from the origin, where the job starts), to its two decimals.
        ScratchDir scratch;
        JobRequest q = test::RequestIn(scratch, path);
        q.dialect = Dialect::Standard;
        test::RecordingObserver observer;
        const JobOutcome run = RunConversion(q, observer);
        ASSERT_EQ(run.status, JobOutcome::Status::Completed) << run.message;
        const std::string job = test::ReadFile(run.jobPath);
        double e[6];
        // The format matches only if the job file begins with the extents record; its six numbers
        // are X min*max, Y min*max and Z min*max.
        ASSERT_EQ(std::sscanf(job.c_str(), "S%lf*%lf,%lf*%lf,%lf*%lf;", &e[0], &e[1], &e[2], &e[3], &e[4], &e[5]), 6);
        // The extents include the origin where the job starts, so a minimum above 0 is taken as 0;
        // the 0.0051 tolerance covers rounding to two decimals.
        EXPECT_NEAR(e[0], std::min(0.0, r.mm.minX), 0.0051);
        EXPECT_NEAR(e[1], r.mm.maxX, 0.0051);
        EXPECT_NEAR(e[2], std::min(0.0, r.mm.minY), 0.0051);
        EXPECT_NEAR(e[3], r.mm.maxY, 0.0051);
        EXPECT_EQ(e[4], r.zMin);
        EXPECT_EQ(e[5], r.zMax);
    }
}

}  // namespace
}  // namespace kervia
