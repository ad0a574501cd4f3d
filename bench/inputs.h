// Generated benchmark inputs, written once into a cache folder and reused.
#pragma once

#include <cstdint>
#include <string>

namespace kervia::bench {

enum class Shape { GcodeLines, GcodeArcs, HpglPoints, GcodeMixed, HpglPolylines };

// Path of a generated input of about `bytes` bytes (created when missing).
std::string Input(Shape shape, std::int64_t bytes);

}  // namespace kervia::bench
