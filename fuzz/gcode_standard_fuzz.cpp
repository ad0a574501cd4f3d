// The standard G-code reading over arbitrary bytes, cut by the engine's
// reader as the reading asks: no crash, no hang, no undefined behaviour;
// every move finite, every arc with its centre given by finite offsets; a
// failure names its line.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/reading.h"
#include "engine/statement_reader.h"

namespace {

std::string InputPath() {
    static const std::string path = [] {
        char tmpl[] = "/dev/shm/kervia-fuzz-gcode-XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd < 0) {
            char alt[] = "/tmp/kervia-fuzz-gcode-XXXXXX";
            fd = ::mkstemp(alt);
            if (fd < 0) std::abort();
            ::close(fd);
            return std::string(alt);
        }
        ::close(fd);
        return std::string(tmpl);
    }();
    return path;
}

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
    const std::string path = InputPath();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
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
