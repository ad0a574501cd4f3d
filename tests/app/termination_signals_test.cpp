// The desktop program told to end by a signal: a run going on is cancelled
// the way the cancel button cancels it and cleans up before the program asks
// to quit with 128 + the signal's number; the data folder is left empty. The
// signals are raised in the test's own process, through the real handler, and
// sent to the program itself, whose exit status must tell them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/types.h>

#include "app/KerviaApp.h"
#include "app/MainFrame.h"
#include "app/TerminationSignals.h"
#include "support/message_log.h"
#include "workflow/KerviaView.h"

using namespace kervia_ids;

namespace {

// G-code arcs of 800 m radius, back and forth: tens of seconds of converting
// when nothing stops it.
QByteArray LongDrawing() {
    QByteArray g = "G1 X800000\n";
    for (int i = 0; i < 10; ++i) g += "G2 X0 Y800000 I-800000 J0\nG3 X800000 Y0 I0 J-800000\n";
    return g + "M2\n";
}

TEST(TerminationSignals, CancelTheRunCleanUpThenQuit) {
    const struct {
        const char* name;
        int signal;
        bool converting;  // a run is going on when the signal comes
    } cases[] = {
        {"SIGTERM during a run", SIGTERM, true},
        {"SIGHUP during a run", SIGHUP, true},
        {"SIGINT during a run", SIGINT, true},
        {"SIGTERM with nothing running", SIGTERM, false},
    };
    for (const auto& c : cases) {
        MessageLog log;
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString data = tmp.filePath(QStringLiteral("data"));
        qputenv("KERVIA_DATA_DIR", QFile::encodeName(data));
        const QString input = tmp.filePath(QStringLiteral("arcs.nc"));
        {
            QFile f(input);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(LongDrawing());
        }
        CKerviaApp app;
        CTerminationSignals signals_;
        QObject::connect(&signals_, &CTerminationSignals::arrived, &app, &CKerviaApp::OnTerminationSignal);
        QSignalSpy quit(&app, &CKerviaApp::quitRequested);
        CCommandLineInfo info;
        info.settingsFile = tmp.filePath(QStringLiteral("machine.ini"));
        ASSERT_TRUE(app.InitInstance(info));
        CMainFrame* frame = app.MainWindow();
        CKerviaView* view = frame->FormView();
        ASSERT_TRUE(view->ChooseInputByExtension(input));
        if (c.converting) {
            QTest::mouseClick(frame->findChild<QPushButton*>(QString::number(IDC_CONVERT)), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([view] { return view->IsRunning(); }, 10000)) << c.name;
        }

        ASSERT_EQ(std::raise(c.signal), 0);
        ASSERT_TRUE(QTest::qWaitFor([&quit] { return quit.count() > 0; }, 10000)) << c.name;

        EXPECT_EQ(quit.count(), 1) << c.name;
        EXPECT_EQ(quit.at(0).at(0).toInt(), 128 + c.signal) << c.name;
        EXPECT_EQ(app.ExitCodeAfterSignal(), 128 + c.signal) << c.name;
        EXPECT_FALSE(frame->isVisible()) << c.name;
        // The run is over, ended as a cancel ends it, before the quit.
        EXPECT_FALSE(view->IsConverting()) << c.name;
        if (c.converting) {
            EXPECT_EQ(view->ResultText(), QStringLiteral("取消数据处理")) << c.name;
        }
        EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList())
            << c.name;
        EXPECT_TRUE(log.messages.isEmpty()) << c.name << ": " << log.messages.join(u'\n').toStdString();
        qunsetenv("KERVIA_DATA_DIR");
    }
}

// Whether the process catches `signal` (its handler is in place), from
// /proc/PID/status.
bool Catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

TEST(TerminationSignals, TheProgramEndsWithTheSignalsStatus) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KERVIA_DATA_DIR"), tmp.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(tmp.path());
        program.start(QStringLiteral(KERVIA_PROGRAM), {QStringLiteral("--lang"), QStringLiteral("en")});
        ASSERT_TRUE(program.waitForStarted(10000)) << signal;
        const qint64 pid = program.processId();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Catches(pid, signal); }, 10000)) << signal;
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), signal), 0);
        ASSERT_TRUE(program.waitForFinished(10000)) << signal;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(program.exitCode(), 128 + signal) << signal;
    }
}

}  // namespace
