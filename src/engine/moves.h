// The moves a reading hands to the device-command writer: where the tool is
// to go next, in absolute millimetres, how it gets there, and the source line
// that asked for it. A reading turns statements into moves and nothing else;
// the writer (CJobConverter) owns pulses, lifts and arc steps, so every
// reading gets the same job for the same moves.
#pragma once

#include <cstdint>

namespace kervia {

// Same numbers as the interpreters' motion mode (G0 to G3, pen up / down).
enum class Motion { Rapid = 0, Feed = 1, ArcCw = 2, ArcCcw = 3 };

struct Move {
    Motion motion = Motion::Rapid;
    double x = 0, y = 0, z = 0;  // target, absolute millimetres
    double i = 0, j = 0;         // arcs: centre relative to the start point, mm
    std::int64_t line = 0;       // 1-based source line, for messages and the report
};

class IMoveSink {
public:
    virtual ~IMoveSink() = default;
    virtual void OnMove(const Move& m) = 0;
};

}  // namespace kervia
