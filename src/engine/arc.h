// Arc geometry and the machine's integer step interpolation. The conversion
// engine uses these routines to count the unit steps of an arc and to predict
// where the machine stops; the preview walks the same interpolation to draw it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace kervia::arc {

inline constexpr int kClockwise = 2;         // G2
inline constexpr int kCounterClockwise = 3;  // G3

struct Centre {
    double x = 0.0;
    double y = 0.0;
};

struct Displacement {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
};

// Centre of the shorter arc from (x0, y0) to (x1, y1) with radius r (mm);
// flag 0 clockwise, 1 counter-clockwise. A centre less than 1 mm from the
// chord's midpoint (or a radius too short for the chord) gives the midpoint.
// The sign of r plays no part.
Centre ArcCentreFromRadius(double x0, double y0, double x1, double y1, double r, int flag);

// The point at distance d from the midpoint of the chord (x0, y0)-(x1, y1),
// perpendicular to it: on the right of the direction of travel for clockwise
// (flag 0), on the left for counter-clockwise (flag 1). The chord must have a
// length.
Centre CentreOffChord(double x0, double y0, double x1, double y1, double d, int flag);

// Unit steps of a whole circle of radius r pulses (r >= 1). Returns -1 when
// the count would pass `limit` (found before walking for very large radii).
std::int64_t CircleStepCount(std::int32_t r, std::int64_t limit = INT32_MAX,
                             const std::atomic<bool>* abandon = nullptr);

// The walks below look at `abandon` (when given) every few million steps and
// give up once it is set: the counts then return kAbandoned, a displacement
// (0, 0). A thread that is told to stop does not finish a long arc first.
inline constexpr std::int64_t kAbandoned = -2;

// Unit steps from the start to the end around the centre (r >= 1, start not at
// the centre). Gives up and returns -1 once the count would pass `limit`.
// When `stop` is given it receives where the counting walk stopped relative to
// the start: the same as ArcDisplacement with the returned count, for free.
std::int64_t ArcStepCount(std::int32_t x0, std::int32_t y0, std::int32_t cx, std::int32_t cy, std::int32_t x1,
                          std::int32_t y1, std::int32_t r, int direction, std::int64_t limit = INT32_MAX,
                          Displacement* stop = nullptr, const std::atomic<bool>* abandon = nullptr);

// Net displacement after n unit steps from the start (n <= 0 gives (0, 0)).
// The last iteration may take one step more than n allows.
Displacement ArcDisplacement(std::int32_t x0, std::int32_t y0, std::int32_t cx, std::int32_t cy, std::int32_t r,
                             std::int64_t n, int direction, const std::atomic<bool>* abandon = nullptr);

// The directions of one unit step of the walk: the X step, the change of u
// (|x - cx|), the Y step and the change of w (|y - cy|), indexed
// [direction == counter-clockwise][quadrant - 1].
inline constexpr signed char kStepSigns[2][4][4] = {
    {{+1, +1, -1, -1}, {+1, -1, +1, +1}, {-1, +1, +1, -1}, {-1, -1, -1, +1}},
    {{-1, -1, +1, +1}, {-1, +1, -1, -1}, {+1, -1, -1, +1}, {+1, +1, +1, -1}},
};

// Quadrant 1..4 of (x, y) around (cx, cy) by the direction's rule: a point on
// an axis belongs to the quadrant the walk enters from it; the centre is 4.
inline int Quadrant(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy, int direction) {
    if (direction == kClockwise) {
        if (x >= cx && y > cy) return 1;
        if (x < cx && y >= cy) return 2;
        if (x <= cx && y < cy) return 3;
        return 4;
    }
    if (x > cx && y >= cy) return 1;
    if (x <= cx && y > cy) return 2;
    if (x < cx && y <= cy) return 3;
    return 4;
}

// The integer walk itself, one iteration ("tick") at a time: X steps paced by
// the distance from the centre in Y, Y steps by the distance in X.
struct StepWalker {
    std::int64_t x, y;    // current point, pulses
    std::int64_t cx, cy;  // centre
    std::int64_t u, w;    // |x - cx| and |y - cy| at the start, then moved by the steps
    std::int64_t p = 0, q = 0;
    std::int64_t r;
    int direction;

    StepWalker(std::int64_t x0, std::int64_t y0, std::int64_t cx_, std::int64_t cy_, std::int64_t r_, int dir)
        : x(x0), y(y0), cx(cx_), cy(cy_), u(x0 > cx_ ? x0 - cx_ : cx_ - x0), w(y0 > cy_ ? y0 - cy_ : cy_ - y0), r(r_),
          direction(dir) {}

    // One iteration with quadrant `quad`; returns the unit steps taken (0..2).
    int Tick(int quad) {
        const signed char* s = kStepSigns[direction == kCounterClockwise][quad - 1];
        int steps = 0;
        p += w;
        q += u;
        if (p >= r) {
            p -= r;
            x += s[0];
            u += s[1];
            ++steps;
        }
        if (q >= r) {
            q -= r;
            y += s[2];
            w += s[3];
            ++steps;
        }
        return steps;
    }

    int Tick() { return Tick(Quadrant(x, y, cx, cy, direction)); }
};

}  // namespace kervia::arc
