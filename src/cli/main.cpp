// kervia-convert: the conversion engine from the command line, for scripts
// and batches.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/data_dir.h"
#include "engine/job_run.h"

namespace {

constexpr const char* kUsage =
    "Usage: kervia-convert [options] INPUT...\n"
    "Converts HPGL drawings (*.plt) and G-code programs (*.nc, *.cnc) into job files.\n"
    "\n"
    "  -o, --output-dir DIR   job files go to DIR/<title>.kvj (default: the data folder,\n"
    "                         $KERVIA_DATA_DIR or ~/.local/share/kervia/data; a build\n"
    "                         tree or portable copy uses data beside the program)\n"
    "  -s, --settings FILE    machine parameters (default: Kestro.ini in the working\n"
    "                         directory when it is there, else\n"
    "                         ~/.config/kervia/Kestro.ini; built-in defaults when the\n"
    "                         file is absent)\n"
    "  -k, --kind plt|nc      input kind (default by extension: .plt HPGL; .nc and .cnc\n"
    "                         G-code)\n"
    "      --keep-temp        keep DIR/<title>.tmp as well\n"
    "  -q, --quiet            no progress display\n"
    "  -h, --help             show this help\n"
    "      --version          show the version\n"
    "\n"
    "Exit status: 0 when every input converted, 1 when any failed, 2 for a usage error.\n";

// Cancels the running conversion on Ctrl+C or SIGTERM, so that its files are
// cleaned up as after any cancel.
std::atomic<bool> g_interrupted{false};
void OnSignal(int) { g_interrupted.store(true); }

// A progress bar on stderr, for a terminal only; errors are collected for the
// one-line report.
class ConsoleObserver : public kervia::IJobObserver {
public:
    ConsoleObserver(std::string label, bool showProgress) : label_(std::move(label)), show_(showProgress) {}

    void OnProgressRange(std::int64_t chunks) override {
        total_ = chunks > 0 ? chunks : 1;
        done_ = 0;
        ++pass_;
        Draw();
    }
    void OnProgressStep() override {
        ++done_;
        Draw();
    }
    void OnJobStarted() override {}
    void OnError(const std::string& message) override { error_ = message; }
    const std::atomic<bool>& CancelFlag() const override { return g_interrupted; }

    void Finish() {
        if (show_ && drawn_) std::fputs("\r\033[K", stderr);
    }
    const std::string& Error() const { return error_; }

private:
    void Draw() {
        if (!show_) return;
        const int percent = static_cast<int>(done_ * 100 / total_);
        if (percent == lastPercent_ && drawn_) return;
        lastPercent_ = percent;
        drawn_ = true;
        const int width = 30;
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\r%s [%d/2] [%.*s%*s] %3d%%", label_.c_str(), pass_, filled,
                     "##############################", width - filled, "", percent);
        std::fflush(stderr);
    }

    std::string label_;
    bool show_;
    std::int64_t total_ = 1, done_ = 0;
    int pass_ = 0;
    int lastPercent_ = -1;
    bool drawn_ = false;
    std::string error_;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "kervia-convert: %s\nTry 'kervia-convert --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outputDir, settingsPath, kindText;
    bool keepTemp = false, quiet = false;
    std::vector<std::string> inputs;

    // 1. Options.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("kervia-convert %s\n", KERVIA_VERSION);
            return 0;
        }
        if (arg == "-o" || arg == "--output-dir") {
            if (!value(outputDir)) return UsageError(arg + " needs a folder");
        } else if (arg.rfind("--output-dir=", 0) == 0) {
            outputDir = arg.substr(13);
        } else if (arg == "-s" || arg == "--settings") {
            if (!value(settingsPath)) return UsageError(arg + " needs a file");
        } else if (arg.rfind("--settings=", 0) == 0) {
            settingsPath = arg.substr(11);
        } else if (arg == "-k" || arg == "--kind") {
            if (!value(kindText)) return UsageError(arg + " needs plt or nc");
        } else if (arg.rfind("--kind=", 0) == 0) {
            kindText = arg.substr(7);
        } else if (arg == "--keep-temp") {
            keepTemp = true;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) inputs.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) return UsageError("no input file");
    if (!kindText.empty() && kindText != "plt" && kindText != "nc") return UsageError("--kind takes plt or nc");
    if (outputDir.empty()) outputDir = kervia::DefaultDataDir(kervia::ProgramDir());
    if (settingsPath.empty()) settingsPath = kervia::DefaultSettingsPath();
    if (outputDir.front() != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) outputDir = std::string(cwd) + "/" + outputDir;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    // 2. Each input in turn; a failure does not stop the others.
    const bool showProgress = !quiet && ::isatty(STDERR_FILENO);
    int failures = 0;
    for (const std::string& input : inputs) {
        if (g_interrupted.load()) break;
        kervia::JobRequest request;
        request.inputPath = input;
        request.inputTitle = kervia::InputTitleFromPath(input);
        request.dataDir = outputDir;
        request.settingsPath = settingsPath;
        request.keepTemp = keepTemp;
        if (!kindText.empty()) {
            request.kind = kindText == "plt" ? kervia::InputKind::Hpgl : kervia::InputKind::Gcode;
        } else if (!kervia::InputKindFromPath(input, request.kind)) {
            std::fprintf(stderr, "kervia-convert: %s: unknown input kind (expected .plt, .nc or .cnc; use --kind)\n",
                         input.c_str());
            ++failures;
            continue;
        }
        if (request.inputTitle.empty()) {
            std::fprintf(stderr, "kervia-convert: %s: no file name to name the job after\n", input.c_str());
            ++failures;
            continue;
        }
        ConsoleObserver observer(request.inputTitle, showProgress);
        const kervia::JobOutcome outcome = kervia::RunConversion(request, observer);
        observer.Finish();
        switch (outcome.status) {
            case kervia::JobOutcome::Status::Completed:
                if (!quiet) std::printf("%s\n", outcome.jobPath.c_str());
                break;
            case kervia::JobOutcome::Status::Cancelled:
                std::fprintf(stderr, "kervia-convert: %s: cancelled\n", input.c_str());
                ++failures;
                break;
            case kervia::JobOutcome::Status::Failed:
                std::fprintf(stderr, "kervia-convert: %s: %s\n", input.c_str(), outcome.message.c_str());
                ++failures;
                break;
        }
    }
    return failures == 0 ? 0 : 1;
}
