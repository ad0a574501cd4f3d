// The machine's arc step interpolation (see arc.h): the per-tick walk, the counting
// walk that runs a quadrant at a time, and the geometry of arcs given by radius.

#include "arc.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace kervia::arc {
namespace {

// End test of ArcStepCount for the quadrant the walk was in before its last
// iteration: has the walk reached or passed the end in the direction of travel?
bool ReachedEnd(int quad, int direction, std::int64_t x, std::int64_t y, std::int64_t x1, std::int64_t y1) {
    if (direction == kClockwise) {
        switch (quad) {
            case 1: return x >= x1 || y <= y1;
            case 2: return x >= x1 || y >= y1;
            case 3: return x <= x1 || y >= y1;
            default: return x <= x1 || y <= y1;
        }
    }
    switch (quad) {
        case 1: return x <= x1 || y >= y1;
        case 2: return x <= x1 || y <= y1;
        case 3: return x >= x1 || y <= y1;
        default: return x >= x1 || y >= y1;
    }
}

// Whether the quadrant is left when w (else u) comes down to 0. In every
// quadrant that distance only ever shrinks and the other only ever grows.
constexpr bool kLeavesByW[2][4] = {{true, false, true, false}, {false, true, false, true}};

// The walk in the quadrant `quad` it is in now, until it leaves it or
// visit(quad, steps, x, y), called after every tick, returns true; returns
// whether the visit stopped it. Within a quadrant the direction of every X
// and Y step is fixed, and the point leaves it exactly when one distance (w
// for some quadrants, u for the others) comes down to 0; so the quadrant is
// classified once per quarter turn, not once per tick.
//
// Ticks in which neither accumulator reaches r change nothing but the
// accumulators: a run of them is taken at once and visited once with 0
// steps. That keeps a walk with a radius far larger than its distance from
// the centre from spinning.
template <class Visit>
bool WalkQuadrant(StepWalker& s, int quad, Visit& visit) {
    const int ccw = s.direction == kCounterClockwise;
    const std::int64_t r = s.r;
    std::int64_t x = s.x, y = s.y, u = s.u, w = s.w, p = s.p, q = s.q;
    const signed char* d = kStepSigns[ccw][quad - 1];
    const std::int64_t dx = d[0], du = d[1], dy = d[2], dw = d[3];
    const bool leavesByW = kLeavesByW[ccw][quad - 1];
    bool stop = false;
    do {
        if (p + w < r && q + u < r) {
            if (u == 0 && w == 0) {  // at the centre nothing ever moves
                stop = true;
                break;
            }
            std::int64_t ticks = INT64_MAX;
            if (w > 0) ticks = (r - p + w - 1) / w;
            if (u > 0) ticks = std::min(ticks, (r - q + u - 1) / u);
            p += (ticks - 1) * w;
            q += (ticks - 1) * u;
            if ((stop = visit(quad, 0, x, y))) break;
        }
        int steps = 0;
        p += w;
        q += u;
        if (p >= r) {
            p -= r;
            x += dx;
            u += du;
            ++steps;
        }
        if (q >= r) {
            q -= r;
            y += dy;
            w += dw;
            ++steps;
        }
        if ((stop = visit(quad, steps, x, y))) break;
    } while ((leavesByW ? w : u) != 0);
    s.x = x, s.y = y, s.u = u, s.w = w, s.p = p, s.q = q;
    return stop;
}

// The whole walk, quadrant after quadrant, with the visit of WalkQuadrant.
template <class Visit>
void Walk(StepWalker& s, Visit&& visit) {
    while (!WalkQuadrant(s, Quadrant(s.x, s.y, s.cx, s.cy, s.direction), visit)) {}
}

// One tick with step directions DU (the change of u with an X step) and DW
// (of w with a Y step) fixed, without a branch on the accumulators: their
// outcome is unpredictable tick by tick. Both sums are taken first, from u
// and w as they were before the tick.
template <int DU, int DW>
inline void Tick(std::uint64_t r, std::uint64_t& p, std::uint64_t& q, std::uint64_t& u, std::uint64_t& w) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // p + w - r borrows (CF) exactly when X does not step: the borrow keeps
    // the sum and moves u by nothing (adc/sbb of -1 and the borrow); the
    // compilers turn the selects below into branches, hence these lines.
    std::uint64_t t1, t2;
    if constexpr (DU > 0 && DW < 0) {
        asm("add %[w], %[p]\n\t"
            "add %[u], %[q]\n\t"
            "mov %[p], %[t1]\n\t"
            "sub %[r], %[t1]\n\t"
            "cmovae %[t1], %[p]\n\t"
            "sbb $-1, %[u]\n\t"
            "mov %[q], %[t2]\n\t"
            "sub %[r], %[t2]\n\t"
            "cmovae %[t2], %[q]\n\t"
            "adc $-1, %[w]"
            : [p] "+r"(p), [q] "+r"(q), [u] "+r"(u), [w] "+r"(w), [t1] "=&r"(t1), [t2] "=&r"(t2)
            : [r] "r"(r)
            : "cc");
    } else {
        static_assert(DU < 0 && DW > 0);
        asm("add %[w], %[p]\n\t"
            "add %[u], %[q]\n\t"
            "mov %[p], %[t1]\n\t"
            "sub %[r], %[t1]\n\t"
            "cmovae %[t1], %[p]\n\t"
            "adc $-1, %[u]\n\t"
            "mov %[q], %[t2]\n\t"
            "sub %[r], %[t2]\n\t"
            "cmovae %[t2], %[q]\n\t"
            "sbb $-1, %[w]"
            : [p] "+r"(p), [q] "+r"(q), [u] "+r"(u), [w] "+r"(w), [t1] "=&r"(t1), [t2] "=&r"(t2)
            : [r] "r"(r)
            : "cc");
    }
#else
    const std::uint64_t pw = p + w, qu = q + u;
    const bool sx = pw >= r, sy = qu >= r;
    p = sx ? pw - r : pw;
    q = sy ? qu - r : qu;
    u += static_cast<std::uint64_t>(DU * static_cast<int>(sx));
    w += static_cast<std::uint64_t>(DW * static_cast<int>(sy));
#endif
}

// Ticks of one quadrant, for the walks whose stops are counts of steps,
// until X has stepped `ax` times or Y `ay` times (both at least 1 on entry);
// they are left with what remains of them. The remaining steps are read off
// u and w: while both axes have four or more to go, four ticks run between
// two looks at the end. The accumulators are never negative here (p and q
// start at 0 and only ever drop below r by it), nor are u and w.
template <int DU, int DW>
void RunQuadrant(StepWalker& s, std::int64_t& axRef, std::int64_t& ayRef) {
    const std::uint64_t r = static_cast<std::uint64_t>(s.r);
    std::uint64_t p = static_cast<std::uint64_t>(s.p), q = static_cast<std::uint64_t>(s.q);
    std::uint64_t u = static_cast<std::uint64_t>(s.u), w = static_cast<std::uint64_t>(s.w);
    // The values of u and w at which X, Y have taken all their steps.
    const std::int64_t uStop = s.u + DU * axRef, wStop = s.w + DW * ayRef;
    auto leftX = [&] { return DU < 0 ? static_cast<std::int64_t>(u) - uStop : uStop - static_cast<std::int64_t>(u); };
    auto leftY = [&] { return DW < 0 ? static_cast<std::int64_t>(w) - wStop : wStop - static_cast<std::int64_t>(w); };
    while (((leftX() - 4) | (leftY() - 4)) >= 0) {
        Tick<DU, DW>(r, p, q, u, w);
        Tick<DU, DW>(r, p, q, u, w);
        Tick<DU, DW>(r, p, q, u, w);
        Tick<DU, DW>(r, p, q, u, w);
    }
    while (((leftX() - 1) | (leftY() - 1)) >= 0) Tick<DU, DW>(r, p, q, u, w);
    axRef = leftX(), ayRef = leftY();
    s.p = static_cast<std::int64_t>(p), s.q = static_cast<std::int64_t>(q);
    s.u = static_cast<std::int64_t>(u), s.w = static_cast<std::int64_t>(w);
}

// The walk of ArcStepCount and ArcDisplacement: it stops after the tick in
// which the steps taken reach `budget` (>= 1) or, when endQuad is not 0, in
// which the walk, classified in the end quadrant, reaches or passes the end
// (ReachedEnd). Returns the steps taken. The same stops, tick for tick, as
// Walk with that visit; most of it runs in RunQuadrant, since each stop is a
// count of X or Y steps: within a quadrant the distance that leaves it falls
// by one with every step on its axis, the end is passed on X after
// dx * (x1 - x) X steps, on Y after dy * (y1 - y) Y steps, and a run of
// ticks that X and Y each end after at most n steps takes at most 2n steps.
// With `abandon`, runs are kept to a few million steps and the flag is
// looked at between them; once set, the walk ends and returns kAbandoned.
std::int64_t CountedWalk(StepWalker& s, int endQuad, std::int64_t x1, std::int64_t y1, std::int64_t budget,
                         const std::atomic<bool>* abandon) {
    constexpr std::int64_t kLookEvery = std::int64_t{1} << 22;
    const int ccw = s.direction == kCounterClockwise;
    std::int64_t taken = 0, looked = 0;
    bool abandoned = false;
    auto visit = [&](int q, int n, std::int64_t x, std::int64_t y) {
        taken += n;
        if (abandon && ++looked % kLookEvery == 0 && abandon->load(std::memory_order_relaxed)) abandoned = true;
        return abandoned || taken >= budget || (q == endQuad && ReachedEnd(q, s.direction, x, y, x1, y1));
    };
    for (;;) {
        const int quad = Quadrant(s.x, s.y, s.cx, s.cy, s.direction);
        const signed char* d = kStepSigns[ccw][quad - 1];
        const bool leavesByW = kLeavesByW[ccw][quad - 1];
        // X and Y steps to the first stop on each axis.
        std::int64_t ax = leavesByW ? INT64_MAX : s.u;
        std::int64_t ay = leavesByW ? s.w : INT64_MAX;
        if (quad == endQuad) {
            ax = std::min(ax, d[0] * (x1 - s.x));
            ay = std::min(ay, d[2] * (y1 - s.y));
        }
        // Tick by tick where a stop holds already (the first tick stops), and
        // where the point is so near the centre for its pace radius that most
        // ticks take no step (idle runs are taken at once there).
        if (ax < 1 || ay < 1 || (s.u + s.w) * 4 < s.r) {
            if (WalkQuadrant(s, quad, visit)) return abandoned ? kAbandoned : taken;
            continue;
        }
        for (;;) {
            // Runs short enough that the budget cannot be passed within one.
            std::int64_t cap = (budget - taken) / 2;
            if (cap < 1) {  // the last step of the budget
                if (WalkQuadrant(s, quad, visit)) return abandoned ? kAbandoned : taken;
                break;
            }
            if (abandon) {
                if (abandon->load(std::memory_order_relaxed)) return kAbandoned;
                cap = std::min(cap, kLookEvery);
            }
            std::int64_t rx = std::min(ax, cap), ry = std::min(ay, cap);
            const std::int64_t rx0 = rx, ry0 = ry;
            if (leavesByW)  // u grows, w falls
                RunQuadrant<+1, -1>(s, rx, ry);
            else
                RunQuadrant<-1, +1>(s, rx, ry);
            const std::int64_t nx = rx0 - rx, ny = ry0 - ry;
            s.x += d[0] * nx;
            s.y += d[2] * ny;
            ax -= nx;
            ay -= ny;
            taken += nx + ny;
            // The visit after the run's last tick, then the quadrant's end.
            if (visit(quad, 0, s.x, s.y)) return taken;
            if ((leavesByW ? s.w : s.u) == 0) break;
        }
    }
}

// Length in unit steps (|dx| + |dy| summed) of the ideal arc of radius d from
// the start to the end around the centre, in the direction of travel.
double IdealStepLength(double sx, double sy, double ex, double ey, double d, int direction) {
    constexpr double kQuarter = std::numbers::pi / 2;
    // Steps from angle 0 to angle t (t >= 0) counter-clockwise: 2 per quarter.
    auto steps = [&](double t) {
        const double quarters = std::floor(t / kQuarter);
        const double phi = t - quarters * kQuarter;
        return 2.0 * quarters + 1.0 - std::cos(phi) + std::sin(phi);
    };
    double a0 = std::atan2(sy, sx), a1 = std::atan2(ey, ex);
    if (direction == kClockwise) std::swap(a0, a1);  // the same path walked the other way
    if (a0 < 0) a0 += 4 * kQuarter;
    double sweep = a1 - a0;
    while (sweep < 0) sweep += 4 * kQuarter;
    return d * (steps(a0 + sweep) - steps(a0));
}

}  // namespace

Centre CentreOffChord(double x0, double y0, double x1, double y1, double d, int flag) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double mx = (x0 + x1) * 0.5;
    const double my = (y0 + y1) * 0.5;
    const bool cw = flag == 0;
    // Horizontal chord.
    if (y0 == y1) {
        const bool below = cw ? x1 > x0 : x1 < x0;
        return {mx, below ? my - d : my + d};
    }
    // Vertical chord.
    if (x0 == x1) {
        const bool right = cw ? y1 > y0 : y1 < y0;
        return {right ? mx + d : mx - d, my};
    }
    // Any other chord: the offset split by the chord's angle, its signs by
    // the chord's direction (these for clockwise, turned round for
    // counter-clockwise).
    const double theta = std::fabs(std::atan(dy / dx));
    const double a = d * std::sin(theta);
    const double b = d * std::cos(theta);
    double sx, sy;
    if (dx > 0 && dy > 0) {
        sx = 1, sy = -1;
    } else if (dx < 0 && dy < 0) {
        sx = -1, sy = 1;
    } else if (dx > 0 && dy < 0) {
        sx = -1, sy = -1;
    } else {
        sx = 1, sy = 1;
    }
    if (!cw) sx = -sx, sy = -sy;
    return {mx + sx * a, my + sy * b};
}

Centre ArcCentreFromRadius(double x0, double y0, double x1, double y1, double r, int flag) {
    // 1. Half the chord's length.
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double h = 0.5 * std::sqrt(dx * dx + dy * dy);
    // 2. Distance of the centre from the midpoint; under 1 mm it is a half circle.
    double v = r * r - h * h;
    if (v < 1.0) v = 0.0;
    // 3. No chord at all.
    if (x0 == x1 && y0 == y1) return {0.0, 0.0};
    // 4.-6. Off the chord's midpoint on the side of the direction.
    return CentreOffChord(x0, y0, x1, y1, std::sqrt(v), flag);
}

std::int64_t CircleStepCount(std::int32_t r, std::int64_t limit, const std::atomic<bool>* abandon) {
    // A counter-clockwise walk from (r, 0) around the origin; it ends when x
    // first returns to r after the half circle, a little before closing.
    if (r < 1) return 0;
    // A whole circle takes more than 7.7 steps per pulse of radius (16 for
    // r = 1, 7.74 at the least, for r = 38; 7.97 for r = 3200).
    if (7.7 * r > static_cast<double>(limit)) return -1;
    StepWalker s(r, 0, 0, 0, r, kCounterClockwise);
    std::int64_t steps = 0;
    bool steppedX = false, steppedY = false, doneX = false, doneY = false, tooMany = false, abandoned = false;
    std::int64_t lastX = r, lastY = 0, looked = 0;
    Walk(s, [&](int, int n, std::int64_t x, std::int64_t y) {
        if (abandon && ++looked % (std::int64_t{1} << 22) == 0 && abandon->load(std::memory_order_relaxed))
            return abandoned = true;
        steps += n;
        steppedX = steppedX || x != lastX;
        steppedY = steppedY || y != lastY;
        lastX = x;
        lastY = y;
        if (steppedX && x == r) doneX = true;
        if (steppedY && y == 0) doneY = true;
        tooMany = steps > limit;
        return (doneX && doneY) || tooMany;
    });
    return abandoned ? kAbandoned : tooMany ? -1 : steps;
}

std::int64_t ArcStepCount(std::int32_t x0, std::int32_t y0, std::int32_t cx, std::int32_t cy, std::int32_t x1,
                          std::int32_t y1, std::int32_t r, int direction, std::int64_t limit, Displacement* stop,
                          const std::atomic<bool>* abandon) {
    if (stop) *stop = {};
    if (r < 1 || (x0 == cx && y0 == cy)) return 0;
    StepWalker s(x0, y0, cx, cy, r, direction);
    // An end in the start's quadrant that the start has already reached or
    // passed in the direction of travel: no steps.
    const int endQuad = Quadrant(x1, y1, cx, cy, direction);
    const int startQuad = Quadrant(x0, y0, cx, cy, direction);
    if (startQuad == endQuad && ReachedEnd(startQuad, direction, x0, y0, x1, y1)) return 0;
    // A walk on a circle so large that a whole turn could pass the limit:
    // when the arc itself is clearly longer than the limit, say so at once
    // instead of walking billions of steps first.
    const double d = std::sqrt(double(s.u) * double(s.u) + double(s.w) * double(s.w));
    if (8.1 * d + 16 > static_cast<double>(limit) &&
        IdealStepLength(double(x0) - cx, double(y0) - cy, double(x1) - cx, double(y1) - cy, d, direction) >
            1.05 * static_cast<double>(limit))
        return -1;
    // After each iteration: has the walk, in the quadrant that iteration was
    // classified in, reached or passed the end?
    const std::int64_t count = CountedWalk(s, endQuad, x1, y1, limit + 1, abandon);
    if (count == kAbandoned) return kAbandoned;
    if (count > limit) return -1;
    if (stop) *stop = {s.x - x0, s.y - y0};
    return count;
}

Displacement ArcDisplacement(std::int32_t x0, std::int32_t y0, std::int32_t cx, std::int32_t cy, std::int32_t r,
                             std::int64_t n, int direction, const std::atomic<bool>* abandon) {
    if (n <= 0 || r < 1 || (x0 == cx && y0 == cy)) return {};
    StepWalker s(x0, y0, cx, cy, r, direction);
    if (CountedWalk(s, 0, 0, 0, n, abandon) == kAbandoned) return {};
    return {s.x - x0, s.y - y0};
}

}  // namespace kervia::arc
