// The settings reader on arbitrary files, and the writer's promise: after a
// save the four values read back as saved, whatever else the file held.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        char tmpl[] = "/tmp/kervia-fuzz-ini-XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        return std::string(dir ? dir : "/tmp") + "/Kestro.ini";
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    (void)kervia::LoadMachineSettings(path);
    const kervia::MachineSettings want{123, 45678, 9, 2032};
    std::string error;
    if (!kervia::SaveMachineSettings(path, want, error)) std::abort();
    const kervia::MachineSettings got = kervia::LoadMachineSettings(path);
    if (got.xPulse != want.xPulse || got.yPulse != want.yPulse || got.zPulse != want.zPulse ||
        got.plotResolution != want.plotResolution)
        std::abort();
    return 0;
}
