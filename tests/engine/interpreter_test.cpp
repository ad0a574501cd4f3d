// The HPGL and G-code interpreters: statement in, target / motion / move out.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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
        {"PD 4000,4000", {true, 1, 0, 100, 100}},  // the blank is a separator
        {"PD10,20,30", {true, 1, 0.25, 0.5, 0.75}},
        {"40", {false, 1, 0.25, 0.5, 0.75}},  // rest after the third comma
        {"PA4000,4000", {false, 1, 0.25, 0.5, 0.75}},
        {"U80,40", {true, 0, 2, 1, 0}},
        {"D40,80", {true, 1, 1, 2, 0}},
        {"PR8,8", {true, 1, 0.2, 0.2, 0}},               // P with another letter keeps the pen
        {"PD1 2 3 4 5", {true, 1, 0.025, 0.05, 0.075}},  // fields after the third ignored
        {"PD40,", {true, 1, 1, 0, 0}},                   // a final separator is ignored
        {"PD,,80", {true, 1, 0, 0, 0}},                  // ",80" lands in Y as text: atof gives 0
        {"PD1e2,-4E1", {true, 1, 2.5, -1, 0}},
        {"PD0x28,+40", {true, 1, 1, 1, 0}},
        {"PD-40,-0", {true, 1, -1, 0, 0}},  // the usual two integers, signs and zeros
        {"PD0080,0120", {true, 1, 2, 3, 0}},
        {"PD999999,-4", {true, 1, 24999.975, -0.1, 0}},
        // Either side of the 15 digits read in one pass, and a run longer
        // than a 64-bit count holds: the value strtod gives.
        {"PD000000000000040,-000000000000080", {true, 1, 1, -2, 0}},
        {"PD0000000000000040,-0000000000000080", {true, 1, 1, -2, 0}},
        {"PD40,00000000000000000000000000120", {true, 1, 1, 3, 0}},
        {"PD40,-", {true, 1, 1, 0, 0}},  // no digits after the sign: 0
        {"PD40,8.", {true, 1, 1, 0.2, 0}},
        {"PD-,40", {true, 1, 0, 1, 0}},
        {"PD40,40", {true, 1, 1, 1, 0}},
        {"   ", {false, 1, 1, 1, 0}},       // blanks alone move nothing
        {"  PD80,80", {true, 1, 2, 2, 0}},  // leading blanks passed over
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
        {"N10 G1 X6 (finish) Y9", {true, 1, 6, 5, -1}, 1},  // the comment ends the scan after N
        {"G1 X7 (finish) Y9", {true, 1, 7, 9, -1}, 3},      // without N it is skipped
        {"G1 X8 (no end Y1", {true, 1, 8, 9, -1}, 1},       // unclosed comment: rest ignored
        {"G2 X10 Y0 I0 J-10", {true, 2, 10, 0, -1}, 27},
        {"G2 X10 Y0 R10", {true, 2, 10, 0, -1}, 35},
        {"G2 I-10", {true, 2, 10, 0, -1}, 8},
        {"F300", {false, 2, 10, 0, -1}, 0},
        {"G1", {false, 1, 10, 0, -1}, 0},
        {"X12", {true, 1, 12, 0, -1}, 1},
        {"S1000M3", {false, 1, 12, 0, -1}, 0},
        {"g1 x10", {false, 1, 12, 0, -1}, 0},
        {"X+10 Y3", {true, 1, 0, 0, -1}, 1},  // '+' ends the number and the scan
        {"G91 G1 X1", {true, 1, 1, 0, -1}, 1},
        {"X2", {true, 1, 2, 0, -1}, 1},              // still absolute
        {"G X3", {true, 0, 3, 0, -1}, 1},            // G without digits is G0
        {"G4294967297 X4", {true, 0, 4, 0, -1}, 1},  // too large: unknown, ignored
        {"G1 X1.2.3 Y-4-5", {true, 1, 1.2, -4, -1}, 3},
        {"T1 H2 A3.5 X5", {true, 1, 5, -4, -1}, 1},
        {"O100 X9", {false, 1, 5, -4, -1}, 0},  // unknown letter ends the scan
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
        {{"M0"}, true},
        {{"M1"}, true},
        {{"M2"}, true},
        {{"M30"}, true},
        {{"M5"}, true},
        {{"M"}, true},
        {{"M3"}, false},
        {{"M4"}, false},
        {{"M99"}, false},
        {{"%"}, false},
        {{"%", "G1 X1", "%"}, true},
        {{"N5 %"}, false},
        {{"M999999999999"}, false},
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

// A read-only view of `size` bytes (a whole number of MiB): `head` followed by
// `fill` repeated. One MiB of memory is mapped over and over, so a view of
// several GiB costs no more than that.
class RepeatedView {
public:
    static constexpr std::size_t kPiece = 1 << 20;

    RepeatedView(const std::string& head, char fill, std::size_t size) : size_(size) {
        std::string first(kPiece, fill), rest(kPiece, fill);
        first.replace(0, head.size(), head);
        const int a = Piece(first), b = Piece(rest);
        void* base = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED || a < 0 || b < 0) return;
        base_ = static_cast<char*>(base);
        for (std::size_t at = 0; at < size; at += kPiece) {
            if (::mmap(base_ + at, kPiece, PROT_READ, MAP_SHARED | MAP_FIXED, at == 0 ? a : b, 0) == MAP_FAILED) {
                ::munmap(base_, size);
                base_ = nullptr;
                break;
            }
        }
        ::close(a);
        ::close(b);
    }
    ~RepeatedView() {
        if (base_) ::munmap(base_, size_);
    }
    bool Ok() const { return base_ != nullptr; }
    std::string_view View() const { return {base_, size_}; }

private:
    static int Piece(const std::string& content) {
        const int fd = ::memfd_create("kervia-view", 0);
        if (fd >= 0 && ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    char* base_ = nullptr;
    std::size_t size_;
};

// Counters of one statement cannot overflow, however long the statement:
// the results stay those of the rules.
TEST_F(Interpreter, HpglStatementOverFourGiB) {
    // Blanks separate fields: once the third field is passed the rest of the
    // statement is ignored (the field index once wrapped and wrote far out
    // of bounds).
    const RepeatedView stmt("PD1", ' ', (std::size_t{4} << 30) + RepeatedView::kPiece);
    ASSERT_TRUE(stmt.Ok());
    conv.InterpretHpgl(stmt.View());
    Check("PD1 and 4 GiB of blanks", {true, 1, 1.0 / 40, 0, 0});
    EXPECT_FALSE(conv.Failed());
}

TEST_F(Interpreter, GcodeWordSumOfAHugeStatement) {
    // 2^27 words R add 2^32 to the sum of the word bits: in 32 bits it
    // wrapped to 8 ("I alone"), and the arc became a whole circle.
    const std::string head = "G2 I5 ";
    const std::size_t size = std::size_t{128} << 20;
    const RepeatedView stmt(head, 'R', size);
    ASSERT_TRUE(stmt.Ok());
    conv.InterpretGcode(stmt.View());
    EXPECT_EQ(conv.WordMask(), 8 + 32 * static_cast<std::int64_t>(size - head.size()));
    EXPECT_TRUE(conv.MoveRequested());
    EXPECT_TRUE(conv.CentreFromIJ());
    EXPECT_FALSE(conv.Failed());
}

}  // namespace
}  // namespace kervia
