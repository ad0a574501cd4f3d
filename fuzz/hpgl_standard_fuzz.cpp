// The standard HP-GL reading over arbitrary bytes, cut by the engine's reader
// as the reading asks: no crash, no hang, no undefined behaviour, and moves
// the machine can take: finite numbers, travel at the safe height and cuts at
// the chosen depth (never below it), arcs that leave their start and keep
// their radius. The first byte chooses the depth and the plotter resolution.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/reading.h"
#include "engine/statement_reader.h"
#include "fuzz_scratch.h"

namespace {

class CheckingSink : public kervia::IMoveSink {
public:
    CheckingSink(double depth) : cutZ_(-depth) {}

    void OnMove(const kervia::Move& m) override {
        using kervia::Motion;
        if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.z) || !std::isfinite(m.i) ||
            !std::isfinite(m.j))
            std::abort();
        if (m.motion == Motion::Rapid ? m.z != 5.0 : m.z != cutZ_) std::abort();
        if (m.motion == Motion::ArcCw || m.motion == Motion::ArcCcw) {
            // Offsets from the start; the end lies on the same circle and is
            // not the start (that would read as a whole circle).
            const double cx = x_ + m.i, cy = y_ + m.j;
            const double r0 = std::hypot(m.i, m.j), r1 = std::hypot(m.x - cx, m.y - cy);
            const double scale = std::fabs(cx) + std::fabs(cy) + std::fabs(m.x) + std::fabs(m.y);
            if (!(r0 > 0) || std::fabs(r0 - r1) > 1e-6 * r0 + 1e-12 * scale) std::abort();
            if (m.x == x_ && m.y == y_) std::abort();
        }
        x_ = m.x;
        y_ = m.y;
    }

private:
    double cutZ_;
    double x_ = 0, y_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const double depth = (data[0] & 7) * 0.5;
    kervia::MachineSettings settings;
    settings.plotResolution = (data[0] & 0x80) ? 508 : 1016;
    const std::string& path = fuzz::ScratchPath("hpgl");
    fuzz::WriteScratch(path, data + 1, size - 1);
    CheckingSink sink(depth);
    kervia::ConversionReport report;
    auto reading = kervia::MakeStandardHpglReading({sink, report, settings, depth});
    kervia::StatementReader in;
    in.SetMode(reading->Mode());
    std::string error;
    if (!in.Open(path, error)) std::abort();
    std::string_view stmt;
    bool going = true;
    while (going && in.Next(stmt)) going = reading->Read(stmt, in.Line());
    if (going) reading->Finish();
    return 0;
}
