// The standard G-code reading over arbitrary bytes, cut by the engine's
// reader as the reading asks: no crash, no hang, no undefined behaviour;
// every move finite, every arc with its centre given by finite offsets; a
// failure names its line.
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
    void OnMove(const kervia::Move& m) override {
        if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.z) || !std::isfinite(m.i) ||
            !std::isfinite(m.j))
            std::abort();
        if (m.line < 1) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::ScratchPath("gcode");
    fuzz::WriteScratch(path, data, size);
    CheckingSink sink;
    kervia::ConversionReport report;
    auto reading = kervia::MakeStandardGcodeReading({sink, report, kervia::MachineSettings{}, 0.0});
    kervia::StatementReader in;
    in.SetMode(reading->Mode());
    std::string error;
    if (!in.Open(path, error)) std::abort();
    std::string_view stmt;
    bool going = true;
    while (going && in.Next(stmt)) going = reading->Read(stmt, in.Line());
    if (going) going = reading->Finish();
    if (!going && !reading->Error().empty() && reading->Error().rfind("第 ", 0) != 0) std::abort();
    return 0;
}
