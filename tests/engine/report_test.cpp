// The conversion report: what the machine's reading passed over, the
// warnings about the result, and the report's own bounds.
#include "engine/report.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ConvertText;
using test::ScratchDir;
using Severity = ConversionReport::Severity;

// Each warning text ends with a newline, so a case can look for a fragment with find, and a report
// with no warnings yields "". The argument 3 is the same as in the bounds test, whose expected
// text lists three lines and then "...".
std::string AllWarnings(const ConversionReport& r) {
    std::string all;
    for (const std::string& w : r.WarningTexts(3)) all += w + "\n";
    return all;
}

// This is a linear scan by name that returns the first match, or nullptr when no kind has that
// name.
const ConversionReport::Kind* FindKind(const ConversionReport& r, std::string_view name) {
    for (const auto& k : r.Kinds())
        if (k.Name() == name) return &k;
    return nullptr;
}

// Each case runs a full conversion in its own scratch folder. The conversion must complete, and
// then the warning text is checked against the case's fragments.
TEST(Report, MachineReadingSaysWhatItPassedOver) {
    const struct {
        const char* name;
        InputKind kind;
        std::string input;
        std::vector<std::string> warnings;  // each a part of one warning line
    } cases[] = {
        {"clean drawing", InputKind::Hpgl, "IN;SP1;PU0,0;PD400,0;PU;SP0;", {}},
        {"polyline cut at its third comma",
         InputKind::Hpgl,
         "IN;PU0,0;PD10,20,30,40,50,60,70;\nPD1,2,3,4;",
         {"PU/PD with more than three numbers: 2 times, first at line 1"}},
        {"polyline with blanks", InputKind::Hpgl, "PU0,0;\nPD1 2 3 4;", {"1 time, at line 2"}},
        {"labels and scaling",
         InputKind::Hpgl,
         "IN;\nSC0,100,0,100;\nPD400,0;\nLBhello\x03;\nLBx\x03;",
         {"ignored: SC x1 (line 2)", "ignored: LB x2 (lines 4, 5)"}},
        {"pen width read as a move", InputKind::Hpgl, "PU0,0;PW0.3;PD40,0;", {"PW taken as a move x1 (line 1)"}},
        {"lower case", InputKind::Hpgl, "in;sp1;pu0,0;pd400,0;", {"lower-case ignored x4", "the job is empty"}},
        {"binary data", InputKind::Hpgl, std::string("IN;PD40,0;\n\x01\x02\n", 14), {"binary data", "at line 2"}},
        {"empty file", InputKind::Hpgl, "", {"no moves at all: the job is empty"}},
        {"cuts after the end",
         InputKind::Hpgl,
         "PD40,0;\nSP0;\nPU0,0;\nPD80,0;",
         {"SP0 at line 2 ends the conversion; the moves from line 4 on are not used"}},
        {"parking after the end is no loss", InputKind::Hpgl, "PD40,0;SP0;PU0,0;IN;", {}},
        {"inches", InputKind::Gcode, "G20\nG1 X1\n", {"G20 inches not honoured x1 (line 1)"}},
        {"relative and planes",
         InputKind::Gcode,
         "G91 G1 X1\nG18\nG19 G2 X1 R1\n",
         {"G91 not honoured x1 (line 1)", "G18 not honoured x1 (line 2)", "G19 not honoured x1 (line 3)"}},
        {"what needs nothing here",
         InputKind::Gcode,
         "%\nG17 G21 G90 G40 G49 G54 G64 G94\nT1 M6\nS1000 M3 M8\nG4 P1.5\nG1 X1 F100\nM9\n%\n",
         {}},
        {"unknown G and M words",
         InputKind::Gcode,
         "G1 X1\nG43 H1\nG81 X1 Y1 Z-1 R1\nM50\n",
         {"ignored: G43 x1 (line 2)", "ignored: G81 x1 (line 3)", "ignored: M50 x1 (line 4)"}},
        {"blanks inside words", InputKind::Gcode, "G1 X 5 Y 1\n", {"stray number ignored x1 (line 1)"}},
        {"block delete", InputKind::Gcode, "G1 X1\n/G1 X2\n", {"block delete skipped x1 (line 2)"}},
        {"LinuxCNC's own language",
         InputKind::Gcode,
         "O100 sub\n#1=5\nG1 X1\n",
         {"O-word ignored x1 (line 1)", "# parameter ignored x1 (line 2)"}},
        {"words after a comment after N",
         InputKind::Gcode,
         "N10 G1 X5 (finish)\nN20 (go) G1 X6\n",
         {"words after ( ) ignored x1 (line 2)"}},
        {"a word the reading stops at",
         InputKind::Gcode,
         "G1 X1 Q2 Y3\nG1 X2 Q5\n",
         {"Q: rest ignored x1 (line 1)", "ignored: Q x1 (line 2)"}},
        {"M5 before the end",
         InputKind::Gcode,
         "G1 X1\nM5\nG1 X2\n",
         {"M5 at line 2 ends the conversion; the moves from line 3 on are not used"}},
        {"M2 at the end", InputKind::Gcode, "G1 X1\nM2\n%\n", {}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto r = ConvertText(dir, c.input, c.kind);
        // ASSERT ends the whole test at the first case that does not complete, since its report
        // would mean nothing.
        ASSERT_EQ(r.outcome.status, JobOutcome::Status::Completed) << c.name << ": " << r.outcome.message;
        const std::string all = AllWarnings(r.outcome.report);
        if (c.warnings.empty()) {
            // An empty list is strict: any warning at all, including the job extents line, fails
            // cases such as "parking after the end is no loss".
            EXPECT_EQ(all, "") << c.name;
        }
        for (const std::string& w : c.warnings) EXPECT_NE(all.find(w), std::string::npos) << c.name << ":\n" << all;
        // HasWarnings must agree with the text, so a case that expects warnings also proves the
        // flag is set.
        EXPECT_EQ(r.outcome.report.HasWarnings(), !c.warnings.empty()) << c.name;
    }
}

TEST(Report, HarmlessKindsAreCountedNotWarned) {
    ScratchDir dir;
    const auto r = ConvertText(dir, "IN;SP1;PU0,0;PD400,0;PU;SP0;", InputKind::Hpgl);
    const ConversionReport& report = r.outcome.report;
    // SP appears twice (SP1 and SP0) and must be counted as harmless, so it gives no warning line;
    // IN must be recorded as a kind as well.
    const auto* sp = FindKind(report, "SP");
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->count, 2);
    EXPECT_EQ(sp->severity, Severity::Harmless);
    ASSERT_NE(FindKind(report, "IN"), nullptr);
    EXPECT_EQ(report.Moves(), 2);  // the feed; the lift with the travel back
    // PD400,0 becomes 10 mm because the default PlotResolution of 1016 gives 40 plot units per mm,
    // as the MachineUnits test checks.
    EXPECT_EQ(report.JobExtents().maxX, 10.0);
}

TEST(Report, ExtentsFollowTheWarnings) {
    ScratchDir dir;
    // G20 is warned as not honoured, so the words stay in millimetres. X2 gives 2.00, not 50.8,
    // and each range includes the 0 start point.
    const auto r = ConvertText(dir, "G20\nG1 X2 Y-3 Z-1.5\n", InputKind::Gcode);
    const auto texts = r.outcome.report.WarningTexts();
    ASSERT_FALSE(texts.empty());
    // The extents line comes after every other warning text.
    EXPECT_EQ(texts.back(), "the job spans X 0.00 to 2.00 mm, Y -3.00 to 0.00 mm, Z -1.50 to 0.00 mm");
}

TEST(Report, KeepsAFewLinesPerKindAndABoundedNumberOfKinds) {
    ConversionReport r;
    // The first 100 lines fill only the first kFirstLines slots, but every call adds to the count.
    for (int line = 1; line <= 100; ++line) r.Ignored("LB", line, Severity::Warning);
    // A repeated line still adds to count, which reaches 101, while kept stays at its cap.
    r.Ignored("LB", 100, Severity::Warning);  // the same line again is kept once
    const auto* lb = FindKind(r, "LB");
    ASSERT_NE(lb, nullptr);
    EXPECT_EQ(lb->count, 101);
    EXPECT_EQ(lb->kept, ConversionReport::kFirstLines);
    // The text gives the whole count and three lines, then "..." for the lines kept or seen beyond
    // those.
    EXPECT_EQ(r.WarningTexts(3), std::vector<std::string>{"ignored: LB x101 (lines 1, 2, 3, ...)"});
    // A harmless kind seen as a warning once becomes a warning.
    r.Ignored("SP", 1, Severity::Harmless);
    // Severity only rises: once a kind is seen as a warning it stays one, whatever later calls
    // pass.
    EXPECT_EQ(FindKind(r, "SP")->severity, Severity::Harmless);
    r.Ignored("SP", 2, Severity::Warning);
    EXPECT_EQ(FindKind(r, "SP")->severity, Severity::Warning);
    // Long names are cut.
    r.Ignored(std::string(100, 'x'), 1, Severity::Harmless);
    // Names are cut to kNameSize characters, so the cut name is what FindKind must match.
    EXPECT_NE(FindKind(r, std::string(ConversionReport::kNameSize, 'x')), nullptr);
    // Past the table's size, further kinds are counted together.
    for (int i = 0; i < 200; ++i) {
        // 16 bytes hold "G199" with room to spare.
        char name[16];
        std::snprintf(name, sizeof name, "G%d", i);
        r.Ignored(name, i, Severity::Warning);
    }
    // Counting the three kinds already present, 203 names exceed the table. Every name past
    // kMaxKinds shares one extra entry, "other".
    EXPECT_EQ(r.Kinds().size(), ConversionReport::kMaxKinds + 1);
    ASSERT_NE(FindKind(r, "other"), nullptr);
    // Warnings stop at their bound with a count.
    for (int i = 0; i < 30; ++i) r.Warn(std::to_string(i));
    // Warnings past kMaxWarnings are dropped from the list but not forgotten: the joined text ends
    // with a count of them.
    EXPECT_EQ(r.Warnings().size(), ConversionReport::kMaxWarnings);
    EXPECT_NE(AllWarnings(r).find("and 10 more warnings"), std::string::npos);
}

// Words on every line (a feed rate on each move) are counted whole, with the
// first lines of each, and in the order the kinds were first seen; also when
// the table of kinds is full and they count as "other".
TEST(Report, WordsOnEveryLineAreCountedWhole) {
    std::string program;
    for (int i = 1; i <= 30; ++i) {
        program += "G1 X";
        program += std::to_string(i);
        program += i % 2 ? " F100 S200\n" : " F100\n";
    }
    program += "T1 H2\nG2 X32 Y0 I1 K3 F50\nG1 X3 A5\nG1 X4 A6 F5\n";
    std::string full;  // the table of kinds filled with unknown G words first
    // kMaxKinds unknown G words fill the table before any feed word is seen, so everything after
    // them counts under "other".
    for (int i = 0; i < static_cast<int>(ConversionReport::kMaxKinds); ++i) {
        full += 'G';
        full += std::to_string(200 + i);
        full += '\n';
    }
    // These lines hold six F words and one T, which gives the 7 expected for "other".
    full += "G1 X1 F100\nG1 X2 F100\nG1 X3 F1\nG1 X4 F1\nG1 X5 F1\nG1 X6 F1\nG1 X7 T1\n";
    using Lines = std::vector<std::int64_t>;
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> kinds;  // the kinds in order, from the first of these
        std::vector<std::int64_t> counts;
        // Each list is compared with the first kept lines of a kind. The lists show five lines per
        // kind, starting from its first.
        std::vector<Lines> firstLines;
    } cases[] = {
        {"every line",
         program,
         {"F", "S", "T", "H", "K", "A axis ignored"},
         {32, 15, 1, 1, 1, 2},
         {{1, 2, 3, 4, 5}, {1, 3, 5, 7, 9}, {31}, {31}, {32}, {33, 34}}},
        {"table full", full, {"other"}, {7}, {{}}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto r = ConvertText(dir, c.input, InputKind::Gcode);
        const auto& kinds = r.outcome.report.Kinds();
        std::size_t at = 0;
        while (at < kinds.size() && kinds[at].Name() != c.kinds[0]) ++at;
        ASSERT_LE(at + c.kinds.size(), kinds.size()) << c.name;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            const auto& k = kinds[at + i];
            EXPECT_EQ(k.Name(), c.kinds[i]) << c.name;
            EXPECT_EQ(k.count, c.counts[i]) << c.name << " " << c.kinds[i];
            // An empty list skips the line check; the "other" case checks only the count.
            if (!c.firstLines[i].empty()) {
                // k.lines is an array, and only its first kept entries are valid.
                EXPECT_EQ(Lines(k.lines, k.lines + k.kept), c.firstLines[i]) << c.name << " " << c.kinds[i];
            }
        }
    }
}

TEST(Report, JsonEscapesText) {
    ConversionReport r;
    r.Ignored("LB", 3, Severity::Warning);
    r.Warn("a \"quoted\" \\ word\n");
    // The six numbers are the X, Y and Z minimum and maximum, in the order they appear in
    // "extents_mm".
    r.SetResult(2, {0, 10, -1, 1, -2, 5});
    EXPECT_EQ(r.ToJson(),
              "{\"moves\": 2, \"extents_mm\": {\"x\": [0.00, 10.00], \"y\": [-1.00, 1.00], \"z\": [-2.00, 5.00]}, "
              "\"warnings\": [\"a \\\"quoted\\\" \\\\ word\\u000a\"], \"more_warnings\": 0, \"ignored\": [{\"kind\": "
              "\"LB\", \"count\": 1, \"warning\": true, \"first_lines\": [3]}]}");
}

}  // namespace
}  // namespace kervia
