// Helpers shared by the engine tests: listing a folder, and converting a text in a
// scratch folder with given settings.

#include "engine_fixture.h"

#include <algorithm>
#include <dirent.h>

namespace kervia::test {

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    // When the folder cannot be opened, the result is simply an empty list.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    // Sorted because readdir returns entries in no fixed order, so tests can compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The input goes to job.plt for HPGL and job.nc otherwise, and the outputs are read from
// <dir>/data after the run whatever its outcome.
Converted ConvertText(const ScratchDir& dir, const std::string& input, InputKind kind, const std::string& settings,
                      Dialect dialect) {
    const std::string inputPath = dir / (kind == InputKind::Hpgl ? "job.plt" : "job.nc");
    WriteFile(inputPath, input);
    JobRequest request = RequestIn(dir, inputPath, "job", kind);
    // Keeps the intermediate file so it can still be read after the run.
    request.keepTemp = true;
    request.dialect = dialect;
    // An empty `settings` writes no Kestro.ini at all.
    if (!settings.empty()) WriteFile(request.settingsPath, settings);
    RecordingObserver observer;
    Converted c;
    c.outcome = RunConversion(request, observer);
    c.temp = ReadFile(dir / "data/job.tmp");
    c.job = ReadFile(dir / "data/job.kvj");
    c.errors = observer.errors;
    return c;
}

}  // namespace kervia::test
