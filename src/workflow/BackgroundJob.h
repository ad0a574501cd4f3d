// The one way the desktop program works in the background: the conversion
// run, the preview's file load and the wait for the machine's ready byte are
// each a CBackgroundJob.
//
// Ownership: whoever starts a piece of work holds its job in a
// std::unique_ptr and nothing else does. The job owns its thread. Resetting
// the pointer (a new run, a cancel that must not wait for an answer, the owner
// going away) cancels the work, waits for its thread and drops whatever the
// work had reported that has not been delivered yet; after that, nothing of
// the old run reaches the owner. A job that has finished stays in its pointer,
// idle, until the next run replaces it; it may also be reset from a slot of
// its own finished().
//
// The work runs on the job's thread and polls CancelFlag(). What it hands to
// its owner goes through Report(): the call runs on the owner's thread, in the
// order reported. finished() comes last, with the work's RunStatus.
#pragma once

#include <QObject>
#include <QSemaphore>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

class CBackgroundJob : public QObject {
    Q_OBJECT
public:
    enum class RunStatus { Completed, Cancelled, Failed };
    Q_ENUM(RunStatus)

    using Work = std::function<RunStatus(CBackgroundJob& job)>;

    // Starts `work` at once on a thread of the job's own.
    explicit CBackgroundJob(Work work, QObject* parent = nullptr);
    // Cancels the work, waits for its thread, drops undelivered reports.
    ~CBackgroundJob() override;

    // Asks the work to stop; it stops at its next look at the flag.
    void Cancel() { m_cancel.store(true); }
    const std::atomic<bool>& CancelFlag() const { return m_cancel; }
    // The work has not returned yet, or finished() has not been delivered.
    bool IsRunning() const { return m_bRunning; }

    // From the work: runs `call` on the owner's thread.
    void Report(std::function<void()> call);
    // The same, and waits until `call` has run there (or the job is being
    // destroyed). Keeps the work in step with what the window shows.
    void ReportAndWait(std::function<void()> call);

signals:
    // Once per run, on the owner's thread, after every report.
    void finished(CBackgroundJob::RunStatus status);

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_abandoned{false};
    QSemaphore m_shown;
    bool m_bRunning = true;
    std::unique_ptr<QThread> m_thread;
};
