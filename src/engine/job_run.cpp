// One conversion run (see job_run.h): the settings read once, the private files, both
// passes (the second grouping each command as the first forms it), and the finished
// job renamed into place or everything of the run removed.

#include "job_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

    // Pass 2 goes along with pass 1: each command is grouped as it is
    // formed, and the intermediate file is written only to be kept.
    converter.GroupAlongside(request.keepTemp);

    auto fail = [&](const std::string& message) {
        outcome.report = converter.Report();
        RemoveIfExists(converter.TempPath());
        RemoveIfExists(converter.BodyPath());
        RemoveIfExists(converter.JobTempPath());
        outcome.status = JobOutcome::Status::Failed;
        outcome.message = message;
        return outcome;
    };
    auto cancelled = [&] {
        outcome.report = converter.Report();
        RemoveIfExists(converter.TempPath());
        RemoveIfExists(converter.BodyPath());
        RemoveIfExists(converter.JobTempPath());
        outcome.status = JobOutcome::Status::Cancelled;
        return outcome;
    };

    // 1. Pass 1, and with it the grouping. A cancel that comes after the
    // pass's last look is still honoured here.
    const std::string temp = converter.ConvertToTemp(request.inputPath);
    if (converter.Failed()) return fail(converter.Error());
    if (temp == CJobConverter::kNull || cancel.load()) return cancelled();
    if (request.strict && converter.Report().HasWarnings()) {
        const std::string message = "the conversion report has warnings (strict): no job written";
        observer.OnError(message);
        return fail(message);
    }
    if (!converter.GroupingError().empty()) {
        const std::string message = converter.GroupingError();
        observer.OnError(message);
        return fail(message);
    }
    // 2. The job file under a temporary name: the extents record, then the
    // grouped body; one step of progress.
    observer.OnProgressRange(1);
    const std::string jobName = converter.AssembleJobFile(converter.BodyPath());
    RemoveIfExists(converter.BodyPath());
    if (converter.Failed()) return fail(converter.Error());
    if (jobName != CJobConverter::kNull) observer.OnProgressStep();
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
