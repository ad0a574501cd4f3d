// A standard reading's moves are written exactly as the machine's reading
// writes the same motion: one command writer for every reading.
#include <gtest/gtest.h>

#include <vector>

#include "engine/job_converter.h"
#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ConvertText;
using test::ReadFile;
using test::ScratchDir;

std::string Commands(const std::string& temp) {
    const std::size_t end = temp.rfind("E;\r\n");
    return end == std::string::npos ? temp : temp.substr(0, end);
}

// The commands CJobConverter writes for `moves` handed to it as a sink.
std::string CommandsOfMoves(const std::vector<Move>& moves) {
    ScratchDir dir;
    SilentObserver observer;
    CJobConverter conv({"t", InputKind::Gcode, dir.path(), dir / "Kestro.ini"}, observer);
    conv.Reset();
    std::string error;
    EXPECT_TRUE(conv.Output().Create(dir / "out", error)) << error;
    for (const Move& m : moves) conv.OnMove(m);
    EXPECT_FALSE(conv.Failed()) << conv.Error();
    conv.Output().Close(false);
    return ReadFile(dir / "out");
}

TEST(MoveSink, WritesWhatTheMachineReadingWritesForTheSameMotion) {
    using M = Motion;
    const struct {
        const char* name;
        const char* program;  // the machine's reading of the same motion
        std::vector<Move> moves;
    } cases[] = {
        {"feed in X and Y", "G1 X10 Y5\n", {{M::Feed, 10, 5, 0}}},
        {"rapid lifts to the safe height", "G0 X10\n", {{M::Rapid, 10, 0, 0}}},
        {"plunge then feed", "G1 Z-1\nG1 X3 Y4 Z-1\n", {{M::Feed, 0, 0, -1}, {M::Feed, 3, 4, -1}}},
        {"clockwise quarter", "G1 Y10\nG2 X10 Y0 I0 J-10\n", {{M::Feed, 0, 10, 0}, {M::ArcCw, 10, 0, 0, 0, -10}}},
        {"counter-clockwise half",
         "G1 X10\nG3 X-10 Y0 I-10 J0\n",
         {{M::Feed, 10, 0, 0}, {M::ArcCcw, -10, 0, 0, -10, 0}}},
        {"whole circle: the arc ends where it starts",
         "G1 X10\nG2 I-10\n",
         {{M::Feed, 10, 0, 0}, {M::ArcCw, 10, 0, 0, -10, 0}}},
        {"arc starting at its centre is a straight feed", "G2 X10 Y0 I0 J0\n", {{M::ArcCw, 10, 0, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto r = ConvertText(dir, c.program, InputKind::Gcode);
        ASSERT_EQ(r.outcome.status, JobOutcome::Status::Completed) << c.name;
        EXPECT_EQ(CommandsOfMoves(c.moves), Commands(r.temp)) << c.name;
    }
}

}  // namespace
}  // namespace kervia
