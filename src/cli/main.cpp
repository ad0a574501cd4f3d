// kervia-convert: the conversion engine from the command line, for scripts
// and batches.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "kervia_version.h"
#include "engine/data_dir.h"
#include "engine/job_run.h"
#include "engine/language.h"

namespace {

// Printed on stdout for -h or --help, with exit status 0; a usage error prints only a one-line
// hint to this text, on stderr.
constexpr const char* kUsage =
    "Usage: kervia-convert [options] INPUT...\n"
    "Converts HPGL drawings (*.plt) and G-code programs (*.nc, *.cnc) into job files.\n"
    "An INPUT of - reads standard input (give --kind).\n"
    "\n"
    "  -o, --output-dir DIR   job files go to DIR/<title>.kvj (default: the data folder,\n"
    "                         $KERVIA_DATA_DIR or ~/.local/share/kervia/data; a build\n"
    "                         tree or portable copy uses data beside the program)\n"
    "  -s, --settings FILE    machine parameters (default: Kestro.ini in the working\n"
    "                         directory when it is there, else\n"
    "                         ~/.config/kervia/Kestro.ini; built-in defaults when the\n"
    "                         file is absent); a FILE named here must be there\n"
    "  -k, --kind plt|nc      input kind (default by extension: .plt HPGL; .nc and .cnc\n"
    "                         G-code; with the standard reading also .hpgl and .hgl\n"
    "                         HPGL, .ngc, .gcode and .tap G-code)\n"
    "  -d, --dialect machine|standard\n"
    "                         how the input is read: the machine's own dialect (the\n"
    "                         default) or standard HP-GL and G-code as drawing programs\n"
    "                         and CAM post-processors write them\n"
    "      --depth MM         standard HP-GL: the pen-down cut depth below the work\n"
    "                         surface (default 0)\n"
    "      --report FILE      write what each input held that was not used, and the\n"
    "                         warnings, as JSON to FILE\n"
    "      --strict           a warning fails the input: no job written, an earlier\n"
    "                         job of the same title kept\n"
    "  -t, --title NAME       names the job DIR/NAME.kvj (default: the input's file\n"
    "                         name without extension; \"stdin\" for -)\n"
    "      --keep-temp        keep DIR/<title>.tmp as well\n"
    "  -q, --quiet            no progress display\n"
    "      --lang zh|en       language of the conversion's messages (default: from\n"
    "                         the locale, Chinese for zh_* and C, English otherwise)\n"
    "  -h, --help             show this help\n"
    "      --version          show the version\n"
    "\n"
    "After each input, the warnings of its conversion report go to stderr.\n"
    "Exit status: 0 when every input converted, 1 when any failed, 2 for a usage error.\n";

// Cancels the running conversion on any signal that would end the program
// (Ctrl+C, Ctrl+\, a closed terminal, kill), so that its files are cleaned
// up as after any cancel; the inputs not yet started are not converted.
std::atomic<bool> g_interrupted{false};
// Only stores into a lock-free atomic flag, which a signal handler may do; the engine sees it
// through each observer's CancelFlag, and the batch loop checks it before starting each input.
void OnSignal(int) { g_interrupted.store(true); }
// Installed after option parsing, so help, version and usage errors still end under the default
// dispositions.
constexpr int kCancellingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU};

// A progress bar on stderr, for a terminal only; errors are collected for the
// one-line report.
class ConsoleObserver : public kervia::IJobObserver {
public:
    // `label` is the input's title, shown at the start of the bar; with `showProgress` false, Draw
    // and Finish write nothing.
    ConsoleObserver(std::string label, bool showProgress) : label_(std::move(label)), show_(showProgress) {}

    // Each call starts a new pass, counted in pass_ and drawn as "[n/2]", and restarts the step
    // count; a total of 0 switches Draw to the size display.
    void OnProgressRange(std::int64_t chunks) override {
        total_ = chunks;  // 0: a pipe, no total
        done_ = 0;
        ++pass_;
        Draw();
    }
    void OnProgressStep() override {
        ++done_;
        Draw();
    }
    void OnJobStarted() override {}
    // Keeps only the last message reported.
    void OnError(const std::string& message) override { error_ = message; }
    // Every observer hands out the one global flag, so a signal cancels whichever input is
    // running.
    const std::atomic<bool>& CancelFlag() const override { return g_interrupted; }

    // "\r\033[K" returns to the line's start and erases it, only when a bar was drawn, so the next
    // stderr message starts on an empty line.
    void Finish() {
        if (show_ && drawn_) std::fputs("\r\033[K", stderr);
    }
    const std::string& Error() const { return error_; }

private:
    void Draw() {
        if (!show_) return;
        // With no total, 256 steps are shown as one MiB and the line is redrawn only every 256
        // steps; e.g. done_ 1024 shows "4 MiB", and the first call draws "0 MiB" because drawn_ is
        // still false.
        if (total_ <= 0) {
            // No total: the data read so far.
            if (done_ % 256 != 0 && drawn_) return;
            drawn_ = true;
            std::fprintf(stderr, "\r%s [%d/2] %lld MiB", label_.c_str(), pass_, static_cast<long long>(done_ / 256));
            std::fflush(stderr);
            return;
        }
        // done_ is capped at total_ so the bar never passes 100%; e.g. total 400 and done 150 give
        // 37%, so 11 of the 30 marks are filled.
        const int percent = static_cast<int>(std::min<std::int64_t>(done_, total_) * 100 / total_);
        // Redraws only when the whole percent changes, which keeps terminal output to about 101
        // lines per pass.
        if (percent == lastPercent_ && drawn_) return;
        lastPercent_ = percent;
        drawn_ = true;
        const int width = 30;
        const int filled = percent * width / 100;
        // %.*s prints the first `filled` characters of the 30-mark string, and %*s pads an empty
        // string to the remaining width, so the bracket always spans 30 columns.
        std::fprintf(stderr, "\r%s [%d/2] [%.*s%*s] %3d%%", label_.c_str(), pass_, filled,
                     "##############################", width - filled, "", percent);
        std::fflush(stderr);
    }

    std::string label_;
    bool show_;
    // total_ starts at 1, so a step that arrives before any range goes through the percent path
    // without a division by zero.
    std::int64_t total_ = 1, done_ = 0;
    int pass_ = 0;
    int lastPercent_ = -1;
    bool drawn_ = false;
    std::string error_;
};

// The outcome of one input as a JSON object, for --report.
std::string OutcomeJson(const std::string& input, const char* dialect, const kervia::JobOutcome* outcome,
                        const std::string& failure) {
    // Built by hand; `dialect` is inserted without escaping, which holds because main only passes
    // "machine" or "standard".
    std::string out = "{\"input\": ";
    kervia::AppendJsonString(out, input);
    out += ", \"dialect\": \"";
    out += dialect;
    out += "\", \"status\": \"";
    // A null outcome is an input refused before conversion began: the object carries the message
    // and no report.
    if (outcome == nullptr) {
        out += "failed\", \"message\": ";
        kervia::AppendJsonString(out, failure);
        return out + "}";
    }
    switch (outcome->status) {
        case kervia::JobOutcome::Status::Completed:
            out += "completed\", \"job\": ";
            kervia::AppendJsonString(out, outcome->jobPath);
            break;
        case kervia::JobOutcome::Status::Cancelled: out += "cancelled\""; break;
        case kervia::JobOutcome::Status::Failed:
            out += "failed\", \"message\": ";
            kervia::AppendJsonString(out, outcome->message);
            break;
    }
    // Every input that reached RunConversion carries its report, whether it completed, was
    // cancelled or failed.
    return out + ", \"report\": " + outcome->report.ToJson() + "}";
}

// Exit status 2 marks a usage error, as the help text promises.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "kervia-convert: %s\nTry 'kervia-convert --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outputDir, settingsPath, kindText, dialectText = "machine", depthText, reportPath, title;
    // Taken from the locale first; a --lang option replaces it.
    kervia::Language language = kervia::LanguageFromEnvironment();
    bool keepTemp = false, quiet = false, strict = false, settingsNamed = false;
    std::vector<std::string> inputs;

    // 1. Options.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the value and moves `i` past it; returns false only when the
        // option is the last argument, so "-o -q" sets the folder to "-q".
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
            // 13 is the length of "--output-dir="; an empty value leaves outputDir empty, so the
            // default folder is used.
            outputDir = arg.substr(13);
        } else if (arg == "-s" || arg == "--settings") {
            if (!value(settingsPath)) return UsageError(arg + " needs a file");
            // A named settings file must exist; the default path may be absent, and then built-in
            // defaults apply.
            settingsNamed = true;
        } else if (arg.rfind("--settings=", 0) == 0) {
            settingsPath = arg.substr(11);
            settingsNamed = true;
        } else if (arg == "-t" || arg == "--title") {
            if (!value(title)) return UsageError(arg + " needs a name");
            // "", "." and ".." and any '/' are refused, because the title becomes a file name
            // directly inside DIR.
            if (title.empty() || title == "." || title == ".." || title.find('/') != std::string::npos)
                return UsageError("--title takes a file name without '/'");
        } else if (arg.rfind("--title=", 0) == 0) {
            title = arg.substr(8);
            if (title.empty() || title == "." || title == ".." || title.find('/') != std::string::npos)
                return UsageError("--title takes a file name without '/'");
        } else if (arg == "-k" || arg == "--kind") {
            if (!value(kindText)) return UsageError(arg + " needs plt or nc");
        } else if (arg.rfind("--kind=", 0) == 0) {
            kindText = arg.substr(7);
        } else if (arg == "-d" || arg == "--dialect") {
            if (!value(dialectText)) return UsageError(arg + " needs machine or standard");
        } else if (arg.rfind("--dialect=", 0) == 0) {
            dialectText = arg.substr(10);
        } else if (arg == "--depth") {
            if (!value(depthText)) return UsageError(arg + " needs a depth in mm");
        } else if (arg.rfind("--depth=", 0) == 0) {
            depthText = arg.substr(8);
        } else if (arg == "--report") {
            if (!value(reportPath)) return UsageError(arg + " needs a file");
        } else if (arg.rfind("--report=", 0) == 0) {
            reportPath = arg.substr(9);
        } else if (arg == "--strict") {
            strict = true;
        } else if (arg == "--keep-temp") {
            keepTemp = true;
        } else if (arg == "--lang" || arg.rfind("--lang=", 0) == 0) {
            std::string text;
            // For the "--lang=" form the comma expression assigns the value and yields false,
            // leaving its check to ParseLanguageOption.
            if (arg == "--lang" ? !value(text) : (text = arg.substr(7), false))
                return UsageError("--lang needs zh or en");
            if (!kervia::ParseLanguageOption(text, language)) return UsageError("--lang takes zh or en");
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--") {
            // Everything after "--" is an input, even "-" or a name that starts with '-'.
            for (++i; i < argc; ++i) inputs.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            inputs.push_back(arg);
        }
    }
    // Checked only once all options are read, so for a repeated option the last one counts.
    if (inputs.empty()) return UsageError("no input file");
    if (!kindText.empty() && kindText != "plt" && kindText != "nc") return UsageError("--kind takes plt or nc");
    if (dialectText != "machine" && dialectText != "standard") return UsageError("--dialect takes machine or standard");
    const kervia::Dialect dialect = dialectText == "standard" ? kervia::Dialect::Standard : kervia::Dialect::Machine;
    double depthMm = 0;
    if (!depthText.empty()) {
        char* end = nullptr;
        depthMm = std::strtod(depthText.c_str(), &end);
        // The whole text must be a number: "", "1mm", "inf", "nan" and negative depths are
        // refused.
        if (end == depthText.c_str() || *end != '\0' || !std::isfinite(depthMm) || depthMm < 0)
            return UsageError("--depth takes a depth in mm, 0 or more");
    }
    if (outputDir.empty()) outputDir = kervia::DefaultDataDir(kervia::ProgramDir());
    if (settingsPath.empty()) settingsPath = kervia::DefaultSettingsPath();
    // A relative folder is made absolute against the working directory; if getcwd fails, it stays
    // relative.
    if (outputDir.front() != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) outputDir = std::string(cwd) + "/" + outputDir;
    }

    // Zero-initialised: an empty mask and no flags, so SA_RESTART is not set and blocking calls
    // can return early with EINTR.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    for (int sig : kCancellingSignals) ::sigaction(sig, &sa, nullptr);

    // 2. Each input in turn; a failure does not stop the others.
    const bool showProgress = !quiet && ::isatty(STDERR_FILENO);
    int failures = 0;
    std::string json;  // the --report array, one object per input
    // Does nothing without --report; each object is placed on its own line, and a comma is put
    // before every object except the first.
    auto record = [&](const std::string& input, const kervia::JobOutcome* outcome, const std::string& failure) {
        if (reportPath.empty()) return;
        json += json.empty() ? "[\n  " : ",\n  ";
        json += OutcomeJson(input, dialectText.c_str(), outcome, failure);
    };
    // Titles seen in this run; with --title and two inputs, the second is refused as a duplicate.
    std::set<std::string> titles;  // of this batch: one job per title
    for (const std::string& input : inputs) {
        // Inputs after an interruption are neither converted nor recorded in the report.
        if (g_interrupted.load()) break;
        const bool standardInput = input == "-";
        kervia::JobRequest request;
        request.dialect = dialect;
        request.depthMm = depthMm;
        request.strict = strict;
        request.inputPath = standardInput ? "/dev/stdin" : input;
        // Order: --title, then "stdin" for standard input, then the title taken from the file
        // name.
        request.inputTitle = !title.empty() ? title : standardInput ? "stdin" : kervia::InputTitleFromPath(input);
        request.dataDir = outputDir;
        request.settingsPath = settingsPath;
        request.settingsRequired = settingsNamed;
        request.keepTemp = keepTemp;
        if (!kindText.empty()) {
            request.kind = kindText == "plt" ? kervia::InputKind::Hpgl : kervia::InputKind::Gcode;
        } else if (!kervia::InputKindFromPath(input, request.kind, dialect)) {
            const std::string why = dialect == kervia::Dialect::Standard
                                        ? "unknown input kind (expected .plt, .hpgl, .hgl, .nc, .cnc, .ngc, .gcode or "
                                          ".tap; use --kind)"
                                        : "unknown input kind (expected .plt, .nc or .cnc; use --kind)";
            std::fprintf(stderr, "kervia-convert: %s: %s\n", input.c_str(), why.c_str());
            record(input, nullptr, why);
            ++failures;
            continue;
        }
        if (request.inputTitle.empty()) {
            const std::string why = "no file name to name the job after";
            std::fprintf(stderr, "kervia-convert: %s: %s\n", input.c_str(), why.c_str());
            record(input, nullptr, why);
            ++failures;
            continue;
        }
        // A second input of the same title would replace the first one's job.
        if (!titles.insert(request.inputTitle).second) {
            // A title is reserved once it gets here, even when its conversion later fails or is
            // cancelled.
            const std::string why = "another input of this batch is named " + request.inputTitle + " already";
            std::fprintf(stderr, "kervia-convert: %s: %s\n", input.c_str(), why.c_str());
            record(input, nullptr, why);
            ++failures;
            continue;
        }
        // A fresh observer per input, so the pass count and drawn state start anew.
        ConsoleObserver observer(request.inputTitle, showProgress);
        const kervia::JobOutcome outcome = kervia::RunConversion(request, observer);
        // Clears the bar before any warning or result is written to stderr.
        observer.Finish();
        record(input, &outcome, std::string());
        // The report's warnings, once the input has been read to its end.
        if (outcome.report.HasResult())
            for (const std::string& text : outcome.report.WarningTexts(3))
                std::fprintf(stderr, "kervia-convert: %s: warning: %s\n", input.c_str(), text.c_str());
        // Job paths go to stdout one per line for scripts to collect; a cancelled input counts as
        // a failure, giving exit status 1.
        switch (outcome.status) {
            case kervia::JobOutcome::Status::Completed:
                if (!quiet) std::printf("%s\n", outcome.jobPath.c_str());
                break;
            case kervia::JobOutcome::Status::Cancelled:
                std::fprintf(stderr, "kervia-convert: %s: cancelled\n", input.c_str());
                ++failures;
                break;
            case kervia::JobOutcome::Status::Failed:
                std::fprintf(stderr, "kervia-convert: %s: %s\n", input.c_str(),
                             kervia::LocalizeMessage(outcome.message, language).c_str());
                ++failures;
                break;
        }
    }
    // Written after the loop, also after an interruption; with no recorded input it is "[]".
    if (!reportPath.empty()) {
        json += json.empty() ? "[]\n" : "\n]\n";
        std::FILE* f = std::fopen(reportPath.c_str(), "w");
        const bool written = f != nullptr && std::fwrite(json.data(), 1, json.size(), f) == json.size();
        // fclose is still called when fwrite fell short, and errno then reports the last call that
        // failed.
        if (f == nullptr || std::fclose(f) != 0 || !written) {
            std::fprintf(stderr, "kervia-convert: %s: cannot write the report: %s\n", reportPath.c_str(),
                         std::strerror(errno));
            // A report that cannot be written gives status 1 even when every input converted.
            return 1;
        }
    }
    // 0 only when no input was refused, cancelled or failed.
    return failures == 0 ? 0 : 1;
}
