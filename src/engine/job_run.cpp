// One conversion run (see job_run.h): the settings read once, the private files, both
// passes (the second beside the first when there is a second processor), and the
// finished job renamed into place or everything of the run removed.

#include "job_run.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "arc_ahead.h"
#include "job_converter.h"
#include "language.h"

namespace kervia {
namespace {

void RemoveIfExists(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Pass 2 beside pass 1: pass 1's output is copied into a pipe as it is
// written, and a grouper on a thread of its own groups the commands from it
// into a body file while pass 1 goes on. It reports to no one; its progress
// is counted for the conversion's thread to pass on, and it stops on the
// run's cancel flag. It always reads the pipe to its end, so pass 1 never
// waits on a reader that has gone.
class GroupingAhead : public IJobObserver {
public:
    // Null when no pipe can be had (the run then groups after pass 1).
    static std::unique_ptr<GroupingAhead> Start(const JobContext& context, const std::atomic<bool>& cancel) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
        const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
        if (::access(path.c_str(), R_OK) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return nullptr;
        }
        (void)::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // fewer turns between the two threads
        return std::unique_ptr<GroupingAhead>(new GroupingAhead(context, cancel, fds, path));
    }

    ~GroupingAhead() override {
        EndOfInput();
        if (thread_.joinable()) thread_.join();
        ::close(readEnd_);
        if (!body_.empty() && body_ != CJobConverter::kNull) ::unlink(body_.c_str());
    }

    int WriteEnd() const { return writeEnd_; }
    // Pass 1 is over: the grouper sees the end of its data.
    void EndOfInput() {
        if (writeEnd_ >= 0) ::close(writeEnd_);
        writeEnd_ = -1;
    }
    // Waits for the grouper, passing each step of its progress on; the body
    // file's path, or "NULL" with Failed() telling whether it failed.
    const std::string& Finish(IJobObserver& observer) {
        EndOfInput();
        std::int64_t passed = 0;
        for (bool finished = false; !finished;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return done_ || steps_ != passed; });
                finished = done_;
            }
            for (const std::int64_t now = steps_.load(); passed < now; ++passed) observer.OnProgressStep();
        }
        thread_.join();
        return body_;
    }
    bool Failed() const { return grouper_.Failed(); }
    const std::string& Error() const { return grouper_.Error(); }

    void OnProgressRange(std::int64_t) override {}
    void OnProgressStep() override {
        ++steps_;
        changed_.notify_one();
    }
    void OnJobStarted() override {}
    void OnError(const std::string&) override {}
    const std::atomic<bool>& CancelFlag() const override { return cancel_; }

private:
    GroupingAhead(const JobContext& context, const std::atomic<bool>& cancel, const int fds[2], std::string path)
        : cancel_(cancel), readEnd_(fds[0]), writeEnd_(fds[1]), grouper_(context, *this) {
        thread_ = std::thread([this, path] {
            // The body file goes beside the intermediate file: only once pass 1
            // has written something is its folder sure to be there.
            pollfd ready{readEnd_, POLLIN, 0};
            while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {}
            const bool data = (ready.revents & POLLIN) != 0;
            const std::string body = data ? grouper_.GroupIntoBody(path) : std::string(CJobConverter::kNull);
            char sink[1 << 16];
            for (;;) {
                const ssize_t n = ::read(readEnd_, sink, sizeof sink);
                if (n == 0 || (n < 0 && errno != EINTR)) break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            body_ = body;
            done_ = true;
            changed_.notify_one();
        });
    }

    const std::atomic<bool>& cancel_;
    int readEnd_, writeEnd_;
    CJobConverter grouper_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::int64_t> steps_{0};
    bool done_ = false;
    std::string body_;
};

// Both names lead to one file (by device and inode).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

bool InputKindFromPath(const std::string& path, InputKind& kind, Dialect dialect) {
    const std::string ext = LowerExtension(path);
    const bool standard = dialect == Dialect::Standard;
    if (ext == "plt" || (standard && (ext == "hpgl" || ext == "hgl"))) {
        kind = InputKind::Hpgl;
        return true;
    }
    if (ext == "nc" || ext == "cnc" || (standard && (ext == "ngc" || ext == "gcode" || ext == "tap"))) {
        kind = InputKind::Gcode;
        return true;
    }
    return false;
}

std::string InputTitleFromPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

JobOutcome RunConversion(const JobRequest& request, IJobObserver& observer) {
    JobOutcome outcome;
    // 0. The settings, once for both passes (and every thread of the run); a
    // file the user named must be readable.
    MachineSettings settings;
    std::string settingsError;
    if (!ReadMachineSettings(request.settingsPath, request.settingsRequired, settings, settingsError)) {
        observer.OnError(settingsError);
        outcome.message = settingsError;
        return outcome;
    }
    const JobContext context{request.inputTitle,   request.kind,        request.dataDir,
                             request.settingsPath, request.maxArcSteps, request.dialect,
                             request.depthMm,      request.arcThreads,  settings};
    CJobConverter converter(context, observer);
    const std::atomic<bool>& cancel = observer.CancelFlag();

    // The input must not be a file this run replaces: converting the job file
    // (or the kept intermediate file) of its own title would destroy it.
    for (const std::string& own : {converter.JobPath(), converter.KeptTempPath()}) {
        if (SameFile(request.inputPath, own)) {
            const std::string message = "输入文件就是本次转换的输出文件: " + own;
            observer.OnError(message);
            outcome.message = message;
            return outcome;
        }
    }

    // Pass 2 runs beside pass 1 where there is a second processor.
    const int threads = request.arcThreads > 0 ? request.arcThreads : UsableProcessors();
    std::unique_ptr<GroupingAhead> grouping;
    if (threads >= 2) grouping = GroupingAhead::Start(context, cancel);
    if (grouping) converter.Output().TeeTo(grouping->WriteEnd());

    auto fail = [&](const std::string& message) {
        grouping.reset();
        outcome.report = converter.Report();
        RemoveIfExists(converter.TempPath());
        RemoveIfExists(converter.JobTempPath());
        outcome.status = JobOutcome::Status::Failed;
        outcome.message = message;
        return outcome;
    };
    auto cancelled = [&] {
        grouping.reset();
        outcome.report = converter.Report();
        RemoveIfExists(converter.TempPath());
        RemoveIfExists(converter.JobTempPath());
        outcome.status = JobOutcome::Status::Cancelled;
        return outcome;
    };

    // 1. Pass 1: the intermediate file. A cancel that comes after the pass's
    // last look is still honoured here.
    const std::string temp = converter.ConvertToTemp(request.inputPath);
    if (converter.Failed()) return fail(converter.Error());
    if (temp == CJobConverter::kNull || cancel.load()) return cancelled();
    if (request.strict && converter.Report().HasWarnings()) {
        const std::string message = "the conversion report has warnings (strict): no job written";
        observer.OnError(message);
        return fail(message);
    }
    // 2. Pass 2: the job file under a temporary name.
    std::string jobName;
    if (grouping) {
        std::int64_t chunks = 1;
        struct stat st {};
        if (::stat(temp.c_str(), &st) == 0 && st.st_size > StatementReader::kChunkSize)
            chunks = (st.st_size + StatementReader::kChunkSize - 1) / StatementReader::kChunkSize;
        observer.OnProgressRange(chunks);
        const std::string body = grouping->Finish(observer);
        if (grouping->Failed()) {
            const std::string message = grouping->Error();
            observer.OnError(message);
            return fail(message);
        }
        if (body == CJobConverter::kNull || cancel.load()) return cancelled();
        jobName = converter.AssembleJobFile(temp, body);
        grouping.reset();
    } else {
        jobName = converter.BuildJobFile(temp);
    }
    if (converter.Failed()) return fail(converter.Error());
    if (jobName == CJobConverter::kNull || cancel.load()) return cancelled();
    // 3. Complete: it takes the job file's name in one step, replacing an
    // earlier job of the same title only now.
    const std::string jobPath = converter.JobPath();
    if (::rename(converter.JobTempPath().c_str(), jobPath.c_str()) != 0) {
        const std::string message = "失败创建 " + jobPath + ". (" + SystemReason(std::strerror(errno)) + ")";
        observer.OnError(message);
        return fail(message);
    }
    // The intermediate file goes, or takes its kept name now that the run is
    // complete.
    if (!request.keepTemp) {
        RemoveIfExists(converter.TempPath());
    } else if (::rename(converter.TempPath().c_str(), converter.KeptTempPath().c_str()) != 0) {
        RemoveIfExists(converter.TempPath());
    }
    outcome.report = converter.Report();
    outcome.status = JobOutcome::Status::Completed;
    outcome.jobPath = jobPath;
    return outcome;
}

}  // namespace kervia
