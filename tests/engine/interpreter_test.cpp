// The HPGL and G-code interpreters: statement in, target / motion / move out.
#include <gtest/gtest.h>

#include "engine/job_converter.h"
#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::RecordingObserver;

struct Expect {
    bool move;
    int motion;
    double x, y, z;
    bool end = false;
};

class Interpreter : public ::testing::Test {
protected:
    Interpreter() : conv({"t", InputKind::Hpgl, "/nonexistent", "/nonexistent/Kestro.ini"}, observer) { conv.Reset(); }
    void Check(const char* stmt, const Expect& e) {
        SCOPED_TRACE(stmt);
        EXPECT_EQ(conv.MoveRequested(), e.move);
        EXPECT_EQ(conv.Motion(), e.motion);
        EXPECT_DOUBLE_EQ(conv.TgtX(), e.x);
        EXPECT_DOUBLE_EQ(conv.TgtY(), e.y);
        EXPECT_DOUBLE_EQ(conv.TgtZ(), e.z);
        EXPECT_EQ(conv.EndMark(), e.end);
    }
    RecordingObserver observer;
    CJobConverter conv;
};

TEST_F(Interpreter, HpglStatements) {
    // Each row runs after the rows before it: the pen state carries over.
    const struct {
        const char* stmt;
        Expect e;
    } rows[] = {
        {"IN", {false, 0, 0, 0, 0}},
        {"PU0,0", {true, 0, 0, 0, 0}},
        {"PD4000,4000", {true, 1, 100, 100, 0}},
        {"PD4000,4000,-40", {true, 1, 100, 100, -1}},
        {"PU", {true, 0, 0, 0, 0}},
        {"PD 4000,4000", {true, 1, 0, 100, 100}},        // the blank is a separator
        {"PD10,20,30", {true, 1, 0.25, 0.5, 0.75}},
        {"40", {false, 1, 0.25, 0.5, 0.75}},              // rest after the third comma
        {"PA4000,4000", {false, 1, 0.25, 0.5, 0.75}},
        {"U80,40", {true, 0, 2, 1, 0}},
        {"D40,80", {true, 1, 1, 2, 0}},
        {"PR8,8", {true, 1, 0.2, 0.2, 0}},                // P with another letter keeps the pen
        {"PD1 2 3 4 5", {true, 1, 0.025, 0.05, 0.075}},   // fields after the third ignored
        {"PD40,", {true, 1, 1, 0, 0}},                    // a final separator is ignored
        {"PD,,80", {true, 1, 0, 0, 0}},                   // ",80" lands in Y as text: atof gives 0
        {"PD1e2,-4E1", {true, 1, 2.5, -1, 0}},
        {"PD0x28,+40", {true, 1, 1, 1, 0}},
        {"   ", {false, 1, 1, 1, 0}},                     // blanks alone move nothing
        {"  PD80,80", {true, 1, 2, 2, 0}},                // leading blanks passed over
        {"VS10", {false, 1, 2, 2, 0}},
        {"SP1", {false, 1, 2, 2, 0}},
        {"SP", {false, 1, 0, 0, 0}},
        {"SP0", {false, 1, 0, 0, 0, true}},
    };
    for (const auto& r : rows) {
        conv.InterpretHpgl(r.stmt);
        Check(r.stmt, r.e);
    }
    EXPECT_TRUE(observer.errors.empty());
}

TEST_F(Interpreter, HpglRefusesNonFiniteFields) {
    for (const char* stmt : {"PDinf,0", "PD0,nan", "PD0,0,-INFINITY", "PD1e999,0"}) {
        RecordingObserver o;
        CJobConverter c({"t", InputKind::Hpgl, "/nonexistent", "/nonexistent/Kestro.ini"}, o);
        c.Reset();
        c.InterpretHpgl(stmt);
        EXPECT_TRUE(c.Failed()) << stmt;
    }
}

TEST_F(Interpreter, GcodeStatements) {
    const struct {
        const char* stmt;
        Expect e;
        int mask;
    } rows[] = {
        {"G0 X10 Y5", {true, 0, 10, 5, 0}, 3},
        {"G1 Z-1 F300", {true, 1, 10, 5, -1}, 4},
        {"N10 G1 X5", {true, 1, 5, 5, -1}, 1},
        {"N10 G1 X6 (finish) Y9", {true, 1, 6, 5, -1}, 1},   // the comment ends the scan after N
        {"G1 X7 (finish) Y9", {true, 1, 7, 9, -1}, 3},       // without N it is skipped
        {"G1 X8 (no end Y1", {true, 1, 8, 9, -1}, 1},        // unclosed comment: rest ignored
        {"G2 X10 Y0 I0 J-10", {true, 2, 10, 0, -1}, 27},
        {"G2 X10 Y0 R10", {true, 2, 10, 0, -1}, 35},
        {"G2 I-10", {true, 2, 10, 0, -1}, 8},
        {"F300", {false, 2, 10, 0, -1}, 0},
        {"G1", {false, 1, 10, 0, -1}, 0},
        {"X12", {true, 1, 12, 0, -1}, 1},
        {"S1000M3", {false, 1, 12, 0, -1}, 0},
        {"g1 x10", {false, 1, 12, 0, -1}, 0},
        {"X+10 Y3", {true, 1, 0, 0, -1}, 1},                 // '+' ends the number and the scan
        {"G91 G1 X1", {true, 1, 1, 0, -1}, 1},
        {"X2", {true, 1, 2, 0, -1}, 1},                      // still absolute
        {"G X3", {true, 0, 3, 0, -1}, 1},                    // G without digits is G0
        {"G4294967297 X4", {true, 0, 4, 0, -1}, 1},          // too large: unknown, ignored
        {"G1 X1.2.3 Y-4-5", {true, 1, 1.2, -4, -1}, 3},
        {"T1 H2 A3.5 X5", {true, 1, 5, -4, -1}, 1},
        {"O100 X9", {false, 1, 5, -4, -1}, 0},               // unknown letter ends the scan
        {"X000000000000000000000000000000000000000001.5", {true, 1, 1.5, -4, -1}, 1},
    };
    for (const auto& r : rows) {
        conv.InterpretGcode(r.stmt);
        Check(r.stmt, r.e);
        EXPECT_EQ(conv.WordMask(), r.mask) << r.stmt;
    }
    EXPECT_FALSE(conv.EndMark());
}

TEST_F(Interpreter, GcodeArcCentreAndRadius) {
    conv.InterpretGcode("G2 X10 Y0 I3 J4");
    EXPECT_TRUE(conv.CentreFromIJ());
    EXPECT_DOUBLE_EQ(conv.Radius(), 5.0);
    conv.InterpretGcode("G2 X0 Y10 R7");
    EXPECT_FALSE(conv.CentreFromIJ());
    EXPECT_DOUBLE_EQ(conv.Radius(), 7.0);
    conv.InterpretGcode("X5");  // R stays modal
    EXPECT_DOUBLE_EQ(conv.Radius(), 7.0);
    conv.InterpretGcode("G1 X1 I3 J4");  // not an arc: no centre
    EXPECT_FALSE(conv.CentreFromIJ());
}

TEST_F(Interpreter, GcodeEndWords) {
    const struct {
        std::vector<const char*> stmts;
        bool end;
    } cases[] = {
        {{"M0"}, true}, {{"M1"}, true}, {{"M2"}, true}, {{"M30"}, true}, {{"M5"}, true},
        {{"M"}, true},  {{"M3"}, false}, {{"M4"}, false}, {{"M99"}, false}, {{"%"}, false},
        {{"%", "G1 X1", "%"}, true}, {{"N5 %"}, false}, {{"M999999999999"}, false},
    };
    for (const auto& c : cases) {
        RecordingObserver o;
        CJobConverter g({"t", InputKind::Gcode, "/nonexistent", "/nonexistent/Kestro.ini"}, o);
        g.Reset();
        for (const char* s : c.stmts) g.InterpretGcode(s);
        EXPECT_EQ(g.EndMark(), c.end) << c.stmts.back();
    }
}

TEST_F(Interpreter, GcodeRefusesNumbersThatAreNotFinite) {
    conv.InterpretGcode("G1 X" + std::string(400, '9'));
    EXPECT_TRUE(conv.Failed());
    ASSERT_EQ(observer.errors.size(), 1u);
}

}  // namespace
}  // namespace kervia
