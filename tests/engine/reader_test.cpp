#include "engine/statement_reader.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ScratchDir;
using test::WriteFile;

std::vector<std::string> Statements(const std::string& content) {
    ScratchDir dir;
    WriteFile(dir / "in", content);
    StatementReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(dir / "in", error)) << error;
    std::vector<std::string> out;
    std::string_view s;
    while (reader.Next(s)) out.emplace_back(s);
    EXPECT_EQ(reader.Error(), "");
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
