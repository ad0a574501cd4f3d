// The machine's arc walk written out plainly, one iteration at a time, with
// the quadrant classified before every tick: the reference the engine's
// faster walks must match step for step (tests and the arc fuzz target).
#pragma once

#include <cstdint>

#include "engine/arc.h"

namespace kervia::arc::reference {

// Has the walk, in quadrant q, reached or passed the end in the direction of travel?
inline bool ReachedEnd(int q, int dir, std::int64_t x, std::int64_t y, std::int64_t x1, std::int64_t y1) {
    static constexpr int kSign[2][4][2] = {{{1, -1}, {1, 1}, {-1, 1}, {-1, -1}}, {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}}};
    const int* s = kSign[dir == kCounterClockwise][q - 1];
    return s[0] * (x - x1) >= 0 || s[1] * (y - y1) >= 0;
}

struct Result {
    std::int64_t steps = 0;  // -1 when the walk took more than the tick bound
    Displacement stop;
};

// Steps from the start until the walk, after a tick classified in the end's
// quadrant, has reached or passed the end; and where it stopped. Gives up
// (steps -1) after `maxTicks` ticks.
inline Result Count(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy, std::int64_t x1,
                    std::int64_t y1, std::int64_t r, int dir, std::int64_t maxTicks = INT64_MAX) {
    StepWalker s(x0, y0, cx, cy, r, dir);
    int q = Quadrant(x0, y0, cx, cy, dir);
    const int qe = Quadrant(x1, y1, cx, cy, dir);
    std::int64_t count = 0;
    for (std::int64_t ticks = 0;; ++ticks) {
        if (q == qe && ReachedEnd(q, dir, s.x, s.y, x1, y1)) return {count, {s.x - x0, s.y - y0}};
        if (ticks == maxTicks) return {-1, {}};
        q = Quadrant(s.x, s.y, cx, cy, dir);
        count += s.Tick(q);
    }
}

// Where the walk is once it has taken n steps (the last tick may take one more).
inline Displacement Walk(std::int64_t x0, std::int64_t y0, std::int64_t cx, std::int64_t cy, std::int64_t r,
                         std::int64_t n, int dir) {
    if (n <= 0) return {};
    StepWalker s(x0, y0, cx, cy, r, dir);
    while (n > 0) n -= s.Tick();
    return {s.x - x0, s.y - y0};
}

}  // namespace kervia::arc::reference
