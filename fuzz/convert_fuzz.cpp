// Whole two-pass conversion of arbitrary bytes: no crash, no hang, no
// undefined behaviour; a completed run leaves exactly the job file, a failed
// one leaves nothing.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "engine/job_run.h"

namespace {

std::string Folder() {
    static const std::string dir = [] {
        char tmpl[] = "/dev/shm/kervia-fuzz-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (!made) {
            char alt[] = "/tmp/kervia-fuzz-XXXXXX";
            made = ::mkdtemp(alt);
        }
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = Folder();
    const std::string input = dir + "/in";
    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    kervia::JobRequest q;
    q.inputPath = input;
    q.inputTitle = "job";
    q.kind = static_cast<kervia::InputKind>(FUZZ_KIND);
    q.dataDir = dir + "/data";
    q.settingsPath = dir + "/none.ini";
    q.maxArcSteps = 1 << 22;  // arcs longer than this fail like those past 32 bits
    kervia::SilentObserver observer;
    const kervia::JobOutcome r = kervia::RunConversion(q, observer);
    const std::string job = dir + "/data/job.kvj";
    const bool jobExists = ::access(job.c_str(), F_OK) == 0;
    if (r.status == kervia::JobOutcome::Status::Completed && !jobExists) std::abort();
    // Nothing else is left behind: no intermediate, no temporary job file.
    if (DIR* d = ::opendir((dir + "/data").c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name != "job.kvj") std::abort();
        }
        ::closedir(d);
    }
    ::unlink(job.c_str());
    return 0;
}
