// The scratch file a fuzz target hands its input through: the engine's reader
// takes a path, so each input is written to one private file per process
// (in memory under /dev/shm where there is one) and read back from there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

// "<dir>/kervia-fuzz-<name>-XXXXXX", made once per process.
inline const std::string& ScratchPath(const char* name) {
    static const std::string path = [name] {
        for (const char* dir : {"/dev/shm", "/tmp"}) {
            std::string tmpl = std::string(dir) + "/kervia-fuzz-" + name + "-XXXXXX";
            const int fd = ::mkstemp(tmpl.data());
            if (fd >= 0) {
                ::close(fd);
                return tmpl;
            }
        }
        std::abort();
    }();
    return path;
}

// Replaces the scratch file's contents with `size` bytes of `data`.
inline void WriteScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace fuzz
