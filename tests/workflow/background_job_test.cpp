// The background-work pattern: what the work reports arrives on the owner's
// thread in order with the verdict last, and a job that is dropped cancels
// its work, never hangs on a window that no longer answers, and delivers
// nothing afterwards; and its owner may drop it when it finishes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>

#include "workflow/BackgroundJob.h"

namespace {

using RunStatus = CBackgroundJob::RunStatus;

TEST(BackgroundJob, ReportsArriveInOrderOnTheOwnersThreadAndTheVerdictLast) {
    const struct {
        const char* name;
        CBackgroundJob::Work work;
        RunStatus status;
    } cases[] = {
        {"completed", [](CBackgroundJob&) { return RunStatus::Completed; }, RunStatus::Completed},
        {"failed", [](CBackgroundJob&) { return RunStatus::Failed; }, RunStatus::Failed},
        {"cancelled by its own flag",
         [](CBackgroundJob& job) {
             job.Cancel();
             return job.CancelFlag().load() ? RunStatus::Cancelled : RunStatus::Completed;
         },
         RunStatus::Cancelled},
        {"throws", [](CBackgroundJob&) -> RunStatus { throw std::runtime_error("disk gone"); }, RunStatus::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen;
        bool allOnOwnerThread = true;
        CBackgroundJob::Work work = [&, inner = c.work](CBackgroundJob& job) {
            for (const char* step : {"one", "two", "three"})
                job.Report([&, step] {
                    allOnOwnerThread &= QThread::currentThread() == qApp->thread();
                    seen << QString::fromLatin1(step);
                });
            return inner(job);
        };
        CBackgroundJob job(work);
        QObject::connect(&job, &CBackgroundJob::finished, [&](RunStatus status) {
            EXPECT_FALSE(job.IsRunning());
            seen << QString::fromLatin1(QMetaEnum::fromType<RunStatus>().valueToKey(int(status)));
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !job.IsRunning(); }, 10000));
        const QString verdict = QString::fromLatin1(QMetaEnum::fromType<RunStatus>().valueToKey(int(c.status)));
        EXPECT_EQ(seen, (QStringList{"one", "two", "three", verdict}));
        EXPECT_TRUE(allOnOwnerThread);
    }
}

TEST(BackgroundJob, DroppingAJobCancelsItAndNothingOfItArrivesAfterwards) {
    // The work waits for its window at every step, as the conversion does;
    // the window goes away without showing the step.
    std::atomic<int> steps{0};
    int shown = 0;
    bool finished = false;
    auto job = std::make_unique<CBackgroundJob>([&](CBackgroundJob& j) {
        while (!j.CancelFlag().load()) {
            ++steps;
            j.ReportAndWait([&] { ++shown; });
        }
        j.Report([&] { ++shown; });
        return RunStatus::Cancelled;
    });
    QObject::connect(job.get(), &CBackgroundJob::finished, [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown >= 3; }, 10000));
    job.reset();  // must not hang on the step that waits to be shown
    const int stepsAtDrop = steps.load();
    const int shownAtDrop = shown;
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_EQ(shown, shownAtDrop);
    EXPECT_EQ(steps.load(), stepsAtDrop);
    EXPECT_FALSE(finished);
}

TEST(BackgroundJob, OwnerMayDropTheJobWhenItFinishes) {
    // As the machine link does when the wait ends with a lost machine.
    std::unique_ptr<CBackgroundJob> job;
    QStringList seen;
    job = std::make_unique<CBackgroundJob>([](CBackgroundJob& j) {
        j.Report([] {});
        return RunStatus::Failed;
    });
    QObject::connect(job.get(), &CBackgroundJob::finished, [&](RunStatus) {
        seen << QStringLiteral("finished");
        job.reset();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return job == nullptr; }, 10000));
    QTest::qWait(20);
    EXPECT_EQ(seen, QStringList{QStringLiteral("finished")});
}

}  // namespace
