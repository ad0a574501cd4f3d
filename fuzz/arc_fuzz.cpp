// The engine's arc walks against the plain reference walk, step for step:
// the step count of an arc, where the counting walk stops, and where the
// walk is after any number of steps, for arbitrary geometry (radius up to
// 100000 pulses, ends on or off the circle, any pace radius near the
// distance, both directions).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>

#include "engine/arc.h"
#include "support/arc_reference.h"

namespace {

// The next `n` bytes of the input as a little-endian number (0 past the end).
std::uint64_t Take(const std::uint8_t*& data, std::size_t& size, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        v |= static_cast<std::uint64_t>(size > 0 ? *data : 0) << (8 * i);
        if (size > 0) ++data, --size;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace arc = kervia::arc;
    using std::int64_t;
    const int64_t d = 1 + static_cast<int64_t>(Take(data, size, 3) % 100000);
    const int64_t cx = static_cast<int64_t>(Take(data, size, 2)) - 32768;
    const int64_t cy = static_cast<int64_t>(Take(data, size, 2)) - 32768;
    // Start and end: an angle (1/65536 of a turn) and a distance off the circle.
    auto point = [&](int64_t& x, int64_t& y) {
        const double a = static_cast<double>(Take(data, size, 2)) * (6.283185307179586 / 65536.0);
        const int64_t off = static_cast<int64_t>(Take(data, size, 1)) % 9 - 4;
        x = cx + std::llround(static_cast<double>(d + off) * std::cos(a));
        y = cy + std::llround(static_cast<double>(d + off) * std::sin(a));
    };
    int64_t x0, y0, x1, y1;
    point(x0, y0);
    point(x1, y1);
    if (x0 == cx && y0 == cy) return 0;
    const int64_t pace = std::max<int64_t>(1, d + static_cast<int64_t>(Take(data, size, 1)) % 21 - 10);
    const int dir = Take(data, size, 1) % 2 ? arc::kClockwise : arc::kCounterClockwise;
    const int64_t m = 1 + static_cast<int64_t>(Take(data, size, 3) % (9 * d));

    const auto want = arc::reference::Count(x0, y0, cx, cy, x1, y1, pace, dir, 100'000'000);
    if (want.steps < 0) return 0;
    arc::Displacement stop;
    const int64_t n =
        arc::ArcStepCount(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(cx),
                          static_cast<std::int32_t>(cy), static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                          static_cast<std::int32_t>(pace), dir, INT32_MAX, &stop);
    if (n != want.steps || stop.dx != want.stop.dx || stop.dy != want.stop.dy) std::abort();
    const arc::Displacement walked = arc::reference::Walk(x0, y0, cx, cy, pace, m, dir);
    const arc::Displacement got = arc::ArcDisplacement(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                                       static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy),
                                                       static_cast<std::int32_t>(pace), m, dir);
    if (got.dx != walked.dx || got.dy != walked.dy) std::abort();
    return 0;
}
