// Small helpers for driving the engine in tests: a scratch folder, file
// helpers and an observer that records what the engine reported.
#pragma once

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/job_run.h"

namespace kervia::test {

class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/kervia-test-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~ScratchDir() { std::system(("chmod -R u+w '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Files in a folder, names only (sorted).
std::vector<std::string> ListDir(const std::string& dir);

class RecordingObserver : public IJobObserver {
public:
    void OnProgressRange(std::int64_t chunks) override { ranges.push_back(chunks); }
    void OnProgressStep() override {
        ++steps;
        if (onStep) onStep(*this);
    }
    void OnJobStarted() override { ++started; }
    void OnError(const std::string& message) override { errors.push_back(message); }
    const std::atomic<bool>& CancelFlag() const override { return cancel; }

    std::atomic<bool> cancel{false};
    std::vector<std::int64_t> ranges;
    int steps = 0;
    int started = 0;
    std::vector<std::string> errors;
    std::function<void(RecordingObserver&)> onStep;
};

// A request to convert `input` into <dir>/data, named `title`, with the
// settings file <dir>/Kestro.ini.
inline JobRequest RequestIn(const ScratchDir& dir, const std::string& input, const std::string& title = "job",
                            InputKind kind = InputKind::Hpgl) {
    JobRequest q;
    q.inputPath = input;
    q.inputTitle = title;
    q.kind = kind;
    q.dataDir = dir / "data";
    q.settingsPath = dir / "Kestro.ini";
    return q;
}

// One conversion of `input` (written to <dir>/<title>.<ext>) into <dir>/data.
struct Converted {
    JobOutcome outcome;
    std::string temp;  // the intermediate file (kept)
    std::string job;   // the job file
    std::vector<std::string> errors;
};

Converted ConvertText(const ScratchDir& dir, const std::string& input, InputKind kind,
                      const std::string& settings = std::string(), Dialect dialect = Dialect::Machine);

}  // namespace kervia::test
