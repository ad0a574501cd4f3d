#include "job_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

}  // namespace

bool InputKindFromPath(const std::string& path, InputKind& kind) {
    const std::string ext = LowerExtension(path);
    if (ext == "plt") {
        kind = InputKind::Hpgl;
        return true;
    }
    if (ext == "nc" || ext == "cnc") {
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
    CJobConverter converter({request.inputTitle, request.kind, request.dataDir, request.settingsPath,
                             request.maxArcSteps, request.dialect, request.depthMm, request.arcThreads},
                            observer);
    const std::atomic<bool>& cancel = observer.CancelFlag();
    const std::string tempPath = converter.TempPath();

    auto fail = [&](const std::string& message) {
        outcome.report = converter.Report();
        RemoveIfExists(tempPath);
        RemoveIfExists(converter.JobTempPath());
        outcome.status = JobOutcome::Status::Failed;
        outcome.message = message;
        return outcome;
    };
    auto cancelled = [&] {
        outcome.report = converter.Report();
        RemoveIfExists(tempPath);
        RemoveIfExists(converter.JobTempPath());
        outcome.status = JobOutcome::Status::Cancelled;
        return outcome;
    };

    // 1. Pass 1: the intermediate file. A cancel that comes after the pass's
    // last look is still honoured here.
    const std::string temp = converter.ConvertToTemp(request.inputPath);
    if (converter.Failed()) return fail(converter.Error());
    if (temp == CJobConverter::kNull || cancel.load()) return cancelled();
    // 2. Pass 2: the job file under a temporary name.
    const std::string jobName = converter.BuildJobFile(temp);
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
    if (!request.keepTemp) RemoveIfExists(tempPath);
    outcome.report = converter.Report();
    outcome.status = JobOutcome::Status::Completed;
    outcome.jobPath = jobPath;
    return outcome;
}

}  // namespace kervia
