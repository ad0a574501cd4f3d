// The statement reader: the machine's cut and the standard cuts, statements across
// blocks, line numbers whatever the line ends, and long statements in bounded memory.

#include "engine/statement_reader.h"

#include <gtest/gtest.h>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "engine/lexing.h"
#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ScratchDir;
using test::WriteFile;

std::vector<std::string> Statements(const std::string& content, ReaderMode mode = ReaderMode::Machine,
                                    std::int64_t* binaryLine = nullptr) {
    ScratchDir dir;
    WriteFile(dir / "in", content);
    StatementReader reader;
    reader.SetMode(mode);
    std::string error;
    EXPECT_TRUE(reader.Open(dir / "in", error)) << error;
    std::vector<std::string> out;
    std::string_view s;
    while (reader.Next(s)) out.emplace_back(s);
    EXPECT_EQ(reader.Error(), "");
    if (binaryLine) *binaryLine = reader.BinaryLine();
    return out;
}

using V = std::vector<std::string>;

TEST(StatementReader, CutsStatements) {
    const struct {
        const char* name;
        std::string content;
        V expected;
    } cases[] = {
        {"terminators", std::string("IN;PU0,0\nPD1,2\rSP0", 19), {"IN", "PU0,0", "PD1,2", "SP0"}},
        {"NUL terminates", std::string("PU1\0PD2;", 8), {"PU1", "PD2"}},
        {"empty statements skipped", ";;\r\n\r\n;PU;\r\n\r\n", {"PU"}},
        {"B dropped everywhere", "PBD1B0,2B;BBB;B", {"PD10,2"}},
        {"third comma ends and is dropped", "PD10,20,30,40;", {"PD10,20,30", "40"}},
        {"commas count per statement", "A,X,C;D,E,F,G", {"A,X,C", "D,E,F", "G"}},
        {"text after the last terminator", "PU0,0;PD5,5", {"PU0,0", "PD5,5"}},
        {"empty file", "", {}},
        {"only terminators", "\r\n;;\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Statements(c.content), c.expected) << c.name;
}

TEST(StatementReader, StandardCutsKeepEveryByte) {
    const struct {
        const char* name;
        ReaderMode mode;
        std::string content;
        V expected;
    } cases[] = {
        {"lines: ';' is text", ReaderMode::Lines, "G1 X1 ; move\nG0 Z5", {"G1 X1 ; move", "G0 Z5"}},
        {"lines: B and commas kept", ReaderMode::Lines, "(a, b, c, d) B1\r\n", {"(a, b, c, d) B1"}},
        {"lines: NUL still ends", ReaderMode::Lines, std::string("X1\0X2", 5), {"X1", "X2"}},
        {"semicolons: ';' ends",
         ReaderMode::Semicolons,
         "IN;PD1,2,3,4,5,6;LBAB\x03\n",
         {"IN", "PD1,2,3,4,5,6", "LBAB\x03"}},
        {"semicolons: escape kept", ReaderMode::Semicolons, "\x1b.(;IN;", {"\x1b.(", "IN"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Statements(c.content, c.mode), c.expected) << c.name;
    // Across a block edge, in the slow collection.
    const std::string edge = std::string((1 << 20) - 3, '\n') + "B1,2,3,4\n";
    EXPECT_EQ(Statements(edge, ReaderMode::Lines), (V{"B1,2,3,4"}));
}

TEST(StatementReader, NotesTheFirstLineWithBinaryData) {
    const struct {
        const char* name;
        ReaderMode mode;
        std::string content;
        std::int64_t line;
    } cases[] = {
        {"plain text", ReaderMode::Machine, "IN;\r\nPU0,0;\tPD1,1;\f\n", 0},
        {"NUL between statements", ReaderMode::Machine, std::string("IN;\n\n\0PU;", 8), 3},
        {"NUL ends a statement", ReaderMode::Lines, std::string("G0\nG1\0X1\n", 9), 2},
        {"control byte inside", ReaderMode::Machine,
         "IN;\nPU\x01"
         "0,0;\nPD\x02;",
         2},
        {"escape and ETX are plotter text", ReaderMode::Machine, "\x1b.(\nLBAB\x03;", 0},
        {"escape and ETX in HP-GL's cut", ReaderMode::Semicolons, "\x1b.(;LBAB\x03;", 0},
        {"high bytes are text", ReaderMode::Lines, "(\xc3\xa9t\xc3\xa9)\n", 0},
    };
    for (const auto& c : cases) {
        std::int64_t line = -1;
        Statements(c.content, c.mode, &line);
        EXPECT_EQ(line, c.line) << c.name;
    }
    // Found by the sixteen-byte scan as well as byte by byte.
    std::int64_t line = -1;
    Statements(std::string(40, 'X') + "\n" + std::string(37, 'Y') + "\x07" + std::string(40, 'Z'), ReaderMode::Lines,
               &line);
    EXPECT_EQ(line, 2);
    // In a later block, the lines before it counted a block at a time.
    std::string lines;
    for (int i = 0; i < 300000; ++i) lines += i % 3 == 0 ? "X1\r\n" : i % 3 == 1 ? "X2\n" : "X3\r";
    Statements(lines + "PU\x01;", ReaderMode::Machine, &line);
    EXPECT_EQ(line, 300001);
}

TEST(StatementReader, ReadsStatementsOfAnyLengthAcrossBlocks) {
    // A statement far longer than any block, one that crosses a block edge,
    // and a 'B' right at the edge.
    const std::string huge(3 << 20, '7');
    const std::string pad(1 << 20, ';');
    const std::string edge = std::string((1 << 20) - 3, ';') + "PD1B234;";
    EXPECT_EQ(Statements("PD" + huge + ";PU"), (V{"PD" + huge, "PU"}));
    EXPECT_EQ(Statements(pad + "X1;"), (V{"X1"}));
    EXPECT_EQ(Statements(edge), (V{"PD1234"}));
}

TEST(StatementReader, CountsChunksAndLines) {
    const struct {
        std::size_t size;
        std::int64_t chunks;
    } cases[] = {{0, 1}, {1, 1}, {4096, 1}, {4097, 2}, {8192, 2}, {8193, 3}};
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "in", std::string(c.size, ';'));
        StatementReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(dir / "in", error));
        EXPECT_EQ(reader.ChunkCount(), c.chunks) << c.size;
    }
    ScratchDir dir;
    WriteFile(dir / "in", "G1 X1\n\nG1 X2 ; G1 X3\r\nG1 X4");
    StatementReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(dir / "in", error));
    std::string_view s;
    std::vector<std::int64_t> lines;
    while (reader.Next(s)) lines.push_back(reader.Line());
    EXPECT_EQ(lines, (std::vector<std::int64_t>{1, 3, 3, 4}));
}

// The line a statement starts on, for messages: lines end with LF, CR LF or
// a lone CR (files saved by old Mac editors).
TEST(StatementReader, CountsLinesWhateverTheLineEnds) {
    using L = std::vector<std::int64_t>;
    const struct {
        const char* name;
        std::string content;
        L lines;
    } cases[] = {
        {"LF", "X1\nX2\n\nX3", {1, 2, 4}},
        {"CR LF", "X1\r\nX2\r\n\r\nX3", {1, 2, 4}},
        {"CR only", "X1\rX2\r\rX3", {1, 2, 4}},
        {"LF CR is two line ends", "X1\n\rX2", {1, 3}},
        {"mixed", "X1\rX2\nX3\r\nX4;X5\r", {1, 2, 3, 4, 4}},
        {"CR LF across a block edge", std::string((1 << 20) - 1, ' ') + "\r\nX2\rX3", {1, 2, 3}},
        {"CR inside a statement cut by 'B'", "XB1\rX2", {1, 2}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "in", c.content);
        StatementReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(dir / "in", error));
        std::string_view s;
        L lines;
        while (reader.Next(s)) lines.push_back(reader.Line());
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

// Lines are counted only as far as they are asked for, or a block at a time:
// the line of a statement must come out the same whichever statements were
// asked about, across block edges, with and without CRs in a block.
TEST(StatementReader, CountsLinesOnlyAskedForNowAndThen) {
    // The line of every statement, counted byte by byte: the cut of Lines.
    auto expectedLines = [](const std::string& content) {
        std::vector<std::int64_t> lines;
        std::int64_t line = 1;
        bool inStatement = false;
        for (std::size_t i = 0; i < content.size(); ++i) {
            const char c = content[i];
            const bool end = c == '\n' || c == '\r';
            if (!end && !inStatement) lines.push_back(line);
            inStatement = !end;
            if (c == '\r' || (c == '\n' && (i == 0 || content[i - 1] != '\r'))) ++line;
        }
        return lines;
    };
    std::string random;
    std::uint32_t seed = 7;
    for (int i = 0; i < 400000; ++i) {
        seed = seed * 1103515245u + 12345u;
        static constexpr const char* kPieces[] = {"G1 X1", "\n", "\r\n", "\r", "\n\r", "Y22 Z333", "\n\n"};
        random += kPieces[(seed >> 16) % 7];
    }
    const struct {
        const char* name;
        std::string content;
        int every;  // the line asked for every n-th statement (and the last)
    } cases[] = {
        {"LF only, over three blocks", [] {
             std::string s;
             while (s.size() < (3u << 20)) s += "G1 X1.5 Y-2\n";
             return s;
         }(), 997},
        {"any line ends, over blocks", random, 1013},
        {"any line ends, asked at every statement", random, 1},
        {"CR ends a block, LF starts the next", std::string((1 << 20) - 1, 'X') + "\r\nY\n\rZ", 2},
        {"LF starts a block after text", std::string(1 << 20, 'X') + "\nY\rZ", 3},
        {"asked only at the end", random + "\r\nEND", 1 << 30},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "in", c.content);
        StatementReader reader;
        reader.SetMode(ReaderMode::Lines);
        std::string error;
        ASSERT_TRUE(reader.Open(dir / "in", error));
        const std::vector<std::int64_t> expected = expectedLines(c.content);
        std::string_view s;
        std::size_t n = 0;
        bool allSame = true;
        while (reader.Next(s)) {
            ++n;
            const bool asked = n % c.every == 0 || n == expected.size();
            if (allSame && asked && n <= expected.size() && reader.Line() != expected[n - 1]) {
                ADD_FAILURE() << c.name << ": statement " << n << " on line " << reader.Line() << ", not "
                              << expected[n - 1];
                allSame = false;  // the first difference tells it
            }
        }
        EXPECT_EQ(n, expected.size()) << c.name;
    }
}

// A statement of 100 MiB through a pipe: its numbers keep the values atof
// gives for the full text (cut across many block refills), and the statement
// being collected never holds more than a few tens of MiB. The input is
// generated piece by piece as it is written, never held whole.
TEST(StatementReader, HugeStatementsKeepNumbersExactInBoundedMemory) {
    struct Piece {
        std::string text;
        std::size_t times = 1;
    };
    const std::size_t big = 100 << 20, mid = 8 << 20;
    const struct {
        const char* name;
        ReaderMode mode;
        std::vector<Piece> input;
        std::string refusal;           // empty: the first statement is read
        std::vector<double> expected;  // the pen fields, or the X and Y words
    } cases[] = {
        {"HPGL: 100 MiB integer brought back by its exponent",
         ReaderMode::Machine,
         {{"PD4"}, {std::string(1 << 20, '0'), big >> 20}, {"e-" + std::to_string(big) + ",0."},
          {std::string(1 << 20, '0'), mid >> 20}, {"25e" + std::to_string(mid + 1) + ";PU;"}},
         "",
         {4.0, 2.5}},
        {"G-code: 100 MiB fraction, 20 MiB of leading zeros",
         ReaderMode::Machine,
         {{"X0."}, {std::string(1 << 20, '3'), big >> 20}, {" Y-"}, {std::string(1 << 20, '0'), 20}, {"7\nG0\n"}},
         "",
         {1.0 / 3.0, -7.0}},
        {"standard cut: a 20 MiB line is refused",
         ReaderMode::Lines,
         {{"G1 X"}, {std::string(1 << 20, '1'), 20}, {"\nG0\n"}},
         "第 1 行的语句超过 16 MiB",
         {}},
    };
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
            for (const Piece& piece : c.input)
                for (std::size_t i = 0; i < piece.times; ++i)
                    for (std::size_t at = 0; at < piece.text.size();) {
                        const ssize_t n = ::write(fds[1], piece.text.data() + at, piece.text.size() - at);
                        if (n <= 0) goto done;  // the reading ended
                        at += static_cast<std::size_t>(n);
                    }
        done:
            ::close(fds[1]);
        });
        StatementReader reader;
        reader.SetMode(c.mode);
        std::string error;
        ASSERT_TRUE(reader.Open("/proc/self/fd/" + std::to_string(fds[0]), error)) << error;
        std::string_view s;
        const bool read = reader.Next(s);
        std::vector<double> values;
        if (read && c.mode == ReaderMode::Machine && s.substr(0, 2) == "PD") {
            const PenFields f = SplitPenFields(s.data() + 2, s.data() + s.size());
            for (int i = 0; i < f.count && i < 3; ++i)
                values.push_back(Atof(f.field[i].data(), f.field[i].data() + f.field[i].size()));
        } else if (read) {
            for (std::size_t at = 0; at < s.size(); ++at) {
                if (s[at] != 'X' && s[at] != 'Y') continue;
                const char* p = s.data() + at + 1;
                values.push_back(WordNumber(p, s.data() + s.size()));
            }
        }
        reader.Close();
        ::close(fds[0]);
        writer.join();
        EXPECT_LE(reader.PeakStatementMemory(), std::size_t{40} << 20) << c.name;
        if (!c.refusal.empty()) {
            EXPECT_FALSE(read) << c.name;
            EXPECT_EQ(reader.Error(), c.refusal) << c.name;
            continue;
        }
        ASSERT_TRUE(read) << c.name << ": " << reader.Error();
        EXPECT_LT(s.size(), std::size_t{1} << 20) << c.name;
        EXPECT_EQ(values, c.expected) << c.name;
    }
    std::signal(SIGPIPE, oldPipeHandler);
}

TEST(StatementReader, RefusesWhatItCannotRead) {
    ScratchDir dir;
    StatementReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(dir / "missing.plt", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(reader.Open(dir.path(), error));
}

}  // namespace
}  // namespace kervia
