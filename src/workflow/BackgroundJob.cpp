// The one background-work pattern (see BackgroundJob.h): a worker thread, reports
// delivered in order to the owner's thread, cancel and wait on reset.

#include "workflow/BackgroundJob.h"

#include <QThread>
#include <exception>
#include <utility>

CBackgroundJob::CBackgroundJob(Work work, QObject* parent) : QObject(parent) {
    m_thread.reset(QThread::create([this, work = std::move(work)] {
        RunStatus status = RunStatus::Failed;
        try {
            status = work(*this);
        } catch (const std::exception&) {
            // Nothing may escape a thread; the work reports its own failures.
        }
        Report([this, status] {
            m_bRunning = false;
            emit finished(status);
        });
    }));
    m_thread->setObjectName(QStringLiteral("backgroundJob"));
    m_thread->start();
}

CBackgroundJob::~CBackgroundJob() {
    m_cancel.store(true);
    m_abandoned.store(true);
    m_shown.release();  // a work waiting in ReportAndWait goes on
    m_thread->wait();
    // The calls still posted to this object go with it (QObject drops them).
}

void CBackgroundJob::Report(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CBackgroundJob::ReportAndWait(std::function<void()> call) {
    if (m_abandoned.load()) return;
    Report([this, call = std::move(call)] {
        call();
        m_shown.release();
    });
    m_shown.acquire();
}
