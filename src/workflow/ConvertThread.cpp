/*
 * Runs one conversion on this thread. The Observer turns the engine's callbacks into this thread's
 * signals, and run() ends with jobFinished. Each progress step blocks on m_stepShown until AckStep
 * or Abandon releases it, so the destructor must abandon before it waits.
 */
#include "workflow/ConvertThread.h"

#include <utility>

class CConvertThread::Observer : public kervia::IJobObserver {
public:
    explicit Observer(CConvertThread& thread) : m_thread(thread) {}

    void OnProgressRange(std::int64_t chunks) override { emit m_thread.progressRange(chunks); }

    void OnProgressStep() override {
        // Once abandoned, steps no longer block, so the single release in Abandon only has to free
        // the one step that may already be waiting.
        if (m_thread.m_abandoned.load()) return;
        emit m_thread.progressStep();
        m_thread.m_stepShown.acquire();
    }

    void OnJobStarted() override { emit m_thread.jobStarted(); }

    void OnError(const std::string& message) override {
        emit m_thread.errorReported(QString::fromStdString(message));
    }

    const std::atomic<bool>& CancelFlag() const override { return m_thread.m_cancel; }

private:
    CConvertThread& m_thread;
};

CConvertThread::CConvertThread(kervia::JobRequest request, const std::atomic<bool>& cancel, QObject* parent)
    : QThread(parent), m_request(std::move(request)), m_cancel(cancel) {}

CConvertThread::~CConvertThread() {
    // Abandon comes before wait: a run blocked in OnProgressStep would otherwise never return, and
    // wait() would hang.
    Abandon();
    wait();
}

void CConvertThread::AckStep() { m_stepShown.release(); }

void CConvertThread::Abandon() {
    m_abandoned.store(true);
    m_stepShown.release();
}

void CConvertThread::run() {
    Observer observer(*this);
    kervia::JobOutcome outcome;
    try {
        outcome = kervia::RunConversion(m_request, observer);
    } catch (const std::exception& e) {
        // Nothing may escape a thread; report it like any other failure.
        outcome.status = kervia::JobOutcome::Status::Failed;
        outcome.message = e.what();
        observer.OnError(outcome.message);
    }
    // The status goes out as an int of kervia::JobOutcome::Status, cast here.
    emit jobFinished(static_cast<int>(outcome.status), QString::fromStdString(outcome.jobPath),
                     QString::fromStdString(outcome.message));
}
