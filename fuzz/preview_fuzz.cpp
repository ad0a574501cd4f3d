// The preview's reader on arbitrary bytes, fed in two pieces split at a place
// taken from the input: no crash, no hang, the same path as in one piece,
// every vertex finite and inside the path's bounds.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "preview/ToolPathParser.h"

using kervia::preview::ToolPathParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kBudget = 1 << 18;
    const auto whole = ToolPathParser::Parse(bytes, kBudget);
    ToolPathParser pieces(kBudget);
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    pieces.Feed(bytes.substr(0, cut));
    pieces.Feed(bytes.substr(cut));
    pieces.Finish();
    if (!(pieces.Path().vertices == whole.vertices)) std::abort();
    const auto& b = whole.bounds;
    for (const auto& v : whole.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) std::abort();
        if (v.x < b.minX || v.x > b.maxX || v.y < b.minY || v.y > b.maxY || v.z < b.minZ || v.z > b.maxZ) std::abort();
    }
    return 0;
}
