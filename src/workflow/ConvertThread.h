// One conversion run on a thread of its own. The thread drives the engine and
// reports to the form through queued signals, so every control changes on
// the user-interface thread. Each progress step waits until the form has
// shown it, which keeps the form and the run in step (no flood of updates,
// and a cancel pressed while a step is shown is seen before the next
// statement).
#pragma once

#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>

#include "engine/job_run.h"

class CConvertThread : public QThread {
    Q_OBJECT
public:
    // `cancel` belongs to the form and must outlive the thread.
    CConvertThread(kervia::JobRequest request, const std::atomic<bool>& cancel, QObject* parent = nullptr);
    ~CConvertThread() override;

    // The form has shown a progress step: the run may go on.
    void AckStep();
    // The form goes away: stop waiting for it. Call before wait().
    void Abandon();

signals:
    void jobStarted();
    void progressRange(qint64 chunks);
    void progressStep();
    void errorReported(const QString& message);
    // Exactly once per run, as the thread's last act. `status` is a
    // kervia::JobOutcome::Status.
    void jobFinished(int status, const QString& jobPath, const QString& message);

protected:
    void run() override;

private:
    class Observer;

    kervia::JobRequest m_request;
    const std::atomic<bool>& m_cancel;
    QSemaphore m_stepShown;
    std::atomic<bool> m_abandoned{false};
};
