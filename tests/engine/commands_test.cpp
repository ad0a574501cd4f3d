// Pass 1: interpreted moves become device commands in the intermediate file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/engine_fixture.h"

namespace kervia {
namespace {

using test::ConvertText;
using test::ScratchDir;

// The commands of the intermediate file, without "E;" and the extents record.
std::string Commands(const std::string& temp) {
    const std::size_t end = temp.rfind("E;\r\n");
    return end == std::string::npos ? temp : temp.substr(0, end);
}

TEST(Commands, StraightMovesLiftsAndArcs) {
    // G-code at 320 pulses per mm on every axis, from (0, 0, 0).
    const struct {
        const char* name;
        const char* program;
        const char* commands;
    } cases[] = {
        {"feed X and Y", "G1 X10 Y5\n", "C1X3200Y1600;\r\n"},
        {"tie goes to Y", "G1 X5 Y5\n", "C2X1600Y1600;\r\n"},
        {"feed X only", "G1 X-1\n", "C1X-320;\r\n"},
        {"feed Y only", "G1 Y2\n", "C2Y640;\r\n"},
        {"feed Z only", "G1 Z-1 F300\n", "C3Z-320;\r\n"},
        {"feed X and Z, tie goes to Z", "G1 X3 Z-3\n", "C3X960Z-960;\r\n"},
        {"feed Y and Z", "G1 Y1 Z-3\n", "C3Y320Z-960;\r\n"},
        {"feed X, Y and Z", "G1 X4 Y1 Z-3\n", "C1X1280Y320Z-960;\r\n"},
        {"rapid lifts first from Z 0", "G0 X10\n", "C3Z1600;\r\nG0C1X3200;\r\n"},
        {"rapid from Z 2 needs no lift", "G1 Z2\nG0 X10\n", "C3Z640;\r\nG0C1X3200;\r\n"},
        {"lift from below zero", "G1 Z-0.5\nG0 Y1\n", "C3Z-160;\r\nC3Z1760;\r\nG0C2Y320;\r\n"},
        {"rapid down to Z 0 then X", "G0 Z5\nG0 X10 Z0\n", "C3Z1600;\r\nC3Z-1600;\r\nG0C1X3200;\r\n"},
        {"rapid X, Y and Z", "G0 X1 Y2 Z3\n", "C3Z960;\r\nG0C2X320Y640;\r\n"},
        // Z is modal at 0 in G-code: the next rapid comes back down from the lift
        {"rapid X and Y after the lift", "G0 X2 Y1\nG0 X1 Y1\n",
         "C3Z1600;\r\nG0C1X640Y320;\r\nC3Z-1600;\r\nG0C1X-320;\r\n"},
        {"HPGL-like rapid at the safe height", "G0 X2 Y1\nG0 X1 Y1 Z5\n",
         "C3Z1600;\r\nG0C1X640Y320;\r\nG0C1X-320;\r\n"},
        {"under half a pulse writes nothing", "G1 X0.0015\nG1 X0.003\n", "C1X1;\r\n"},
        {"half a pulse rounds up", "G1 X0.0015625\n", "C1X1;\r\n"},
        {"minus half a pulse rounds down", "G1 X-0.0015625\n", "C1X-1;\r\n"},
        // arcs
        {"cw quarter by R", "G1 Y10\nG2 X10 Y0 R10\n", "C2Y3200;\r\nG2L6402X0Y3200I0J0R3200;\r\n"},
        {"cw quarter by I J", "G1 Y10\nG2 X10 Y0 I0 J-10\n", "C2Y3200;\r\nG2L6402X0Y3200I0J0R3200;\r\n"},
        {"whole circle by I alone", "G1 X10\nG2 I-10\n", "C1X3200;\r\nG2L25495X3200Y0I0J0R3200;\r\nC2Y-111;\r\n"},
        {"whole circle by J alone", "G1 Y10\nG3 J-10\n", "C2Y3200;\r\nG3L25495X0Y3200I0J0R3200;\r\nC1X-111;\r\n"},
        {"ccw half circle", "G1 X10\nG3 X-10 Y0 I-10 J0\n", "C1X3200;\r\nG3L12804X3200Y0I0J0R3200;\r\n"},
        {"70 to 80 degrees is a correction",
         "G1 X3.420201433 Y9.396926208\nG2 X1.736481777 Y9.848077530 I-3.420201433 J-9.396926208\n",
         "C2X1094Y3007;\r\nG2L0X1094Y3007I0J0R3200;\r\nC1X-538Y144;\r\n"},
        {"arc to its own start", "G1 X10\nG2 X10 Y0 R5\n", "C1X3200;\r\nG2L0X3200Y0I0J0R1600;\r\n"},
        {"negative R counts by its size", "G1 Y10\nG2 X10 Y0 R-10\n", "C2Y3200;\r\nG2L6402X0Y3200I0J0R3200;\r\n"},
        {"radius under a pulse: straight feed", "G2 X10 Y0 R0.001\n", "C1X3200;\r\n"},
        {"start at the centre: straight feed", "G2 X10 Y0 I0 J0\n", "C1X3200;\r\n"},
        // a helical arc: its Z change follows the arc and its correction
        {"helical arc moves Z after the arc", "G1 Y10\nG2 X10 Y0 Z-1 R10\nG1 Z-1\nG1 Z0\n",
         "C2Y3200;\r\nG2L6402X0Y3200I0J0R3200;\r\nC3Z-320;\r\nC2X-1Y1;\r\nC3Z320;\r\n"},
        {"helical arc after a correction",
         "G1 X3.420201433 Y9.396926208\nG2 X1.736481777 Y9.848077530 Z2 "
         "I-3.420201433 J-9.396926208\n",
         "C2X1094Y3007;\r\nG2L0X1094Y3007I0J0R3200;\r\nC1X-538Y144;\r\nC3Z640;\r\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto r = ConvertText(dir, c.program, InputKind::Gcode);
        ASSERT_EQ(r.outcome.status, JobOutcome::Status::Completed) << c.name << ": " << r.outcome.message;
        EXPECT_EQ(Commands(r.temp), c.commands) << c.name;
    }
}

TEST(Commands, PositionFollowsTheWrittenPulses) {
    // After the quarter arc the machine stands at (10.003125, -0.003125): the
    // next move is measured from there.
    ScratchDir dir;
    const auto r = ConvertText(dir, "G1 Y10\nG2 X10 Y0 R10\nG1 X20 Y0\n", InputKind::Gcode);
    EXPECT_EQ(Commands(r.temp), "C2Y3200;\r\nG2L6402X0Y3200I0J0R3200;\r\nC1X3199Y1;\r\n");
}

TEST(Commands, UnequalAxisScales) {
    ScratchDir dir;
    const auto r = ConvertText(dir, "G1 X1 Y1 Z1\nG0 X0\n", InputKind::Gcode,
                               "[SYSTEM]\nXPulse=200\nYPulse=400\nZPulse=300\nPlotResolution=1000\n");
    EXPECT_EQ(Commands(r.temp), "C2X200Y400Z300;\r\nG0C1X-200;\r\n");
}

// The sum of the Z fields of a job's commands: where its moves leave the
// machine's Z, in pulses from the start.
std::int64_t SumOfZ(const std::string& job) {
    std::int64_t sum = 0;
    for (std::size_t at = job.find('Z'); at != std::string::npos; at = job.find('Z', at + 1))
        sum += std::strtoll(job.c_str() + at + 1, nullptr, 10);
    return sum;
}

TEST(Commands, HelicalArcLeavesZWhereTheProgramSays) {
    // Down to Z -1, a half turn down to Z -3, up to Z 5: the job's Z moves
    // must add up to 5 mm, not to 5 mm plus the arc's 2 mm.
    for (const Dialect dialect : {Dialect::Machine, Dialect::Standard}) {
        ScratchDir dir;
        const auto r = ConvertText(dir, "G0 X10 Y0 Z0\nG1 Z-1\nG2 X-10 Y0 Z-3 I-10 J0\nG0 Z5\n", InputKind::Gcode,
                                   std::string(), dialect);
        ASSERT_EQ(r.outcome.status, JobOutcome::Status::Completed) << r.outcome.message;
        EXPECT_EQ(SumOfZ(r.job.substr(r.job.find(';') + 1)), 5 * 320) << static_cast<int>(dialect);
    }
}

}  // namespace
}  // namespace kervia
