// The preview's path on arbitrary bytes taken as a job file, fed to the job
// decoder in two pieces split at a place taken from the input: no crash, no
// hang, the same points as in one piece, every vertex finite and inside the
// path's extents.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/job_decoder.h"
#include "preview/PreviewPath.h"

namespace {

kervia::preview::ToolPath Decode(std::string_view a, std::string_view b) {
    kervia::preview::PathCollector collector{kervia::MachineSettings{}};
    kervia::JobDecoder decoder(collector);
    if (decoder.Feed(a) && decoder.Feed(b)) decoder.Finish();
    return collector.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    const auto whole = Decode(bytes, {});
    const auto pieces = Decode(bytes.substr(0, cut), bytes.substr(cut));
    if (!(pieces.vertices == whole.vertices)) std::abort();
    const auto& b = whole.extents;
    for (const auto& v : whole.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) std::abort();
        if (v.x < b.minX || v.x > b.maxX || v.y < b.minY || v.y > b.maxY || v.z < b.minZ || v.z > b.maxZ) std::abort();
    }
    return 0;
}
