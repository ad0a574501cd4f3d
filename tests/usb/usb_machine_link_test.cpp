// The machine link in the program's own window, against the simulator: the
// port pane, the messages, the open and close commands, and a window that
// keeps working while the machine gets ready. One row per way the machine
// (or the operator) behaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "app/KerviaApp.h"
#include "app/MainFrame.h"
#include "file_access.h"
#include "sim_process.h"
#include "support/message_log.h"
#include "workflow/KerviaView.h"

namespace fs = std::filesystem;
using namespace kervia_ids;

// Texts as text in the test's failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The three pane 2 texts the rows compare against. Every session must start at kClosed, checked
// before each row's steps, and an open passes through kWaiting before it reaches kOpen.
const QString kClosed = QStringLiteral("端口关闭");
const QString kWaiting = QStringLiteral("等待机器就绪…");
const QString kOpen = QStringLiteral("端口打开");

// One program window with its machine (a simulator in a fresh directory).
struct Session {
    // The data folder and the settings file both live in this session's own temporary directory,
    // so no row inherits a remembered choice, such as automatic reconnecting, from an earlier row.
    Session() {
        qputenv("KERVIA_DATA_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("data"))));
        CCommandLineInfo info;
        info.settingsFile = tmp.filePath(QStringLiteral("machine.ini"));
        EXPECT_TRUE(app.InitInstance(info));
        frame = app.MainWindow();
        // A look every 100 ms means the rows' 300 ms pauses give the link about three more looks,
        // and none of them may add a second lost-machine message; the 3000 ms ready timeout stays
        // well inside waitPane's 5000 ms.
        link().SetWatchInterval(std::chrono::milliseconds(100));
        link().SetReadyTimeout(std::chrono::milliseconds(3000));
    }
    // The simulator is stopped in this body, before any member is destroyed; members then go in
    // reverse order of declaration, so app goes before tmp, sim and machine, and log goes last.
    ~Session() {
        sim.stop();
        qunsetenv("KERVIA_DATA_DIR");
    }

    // Valid only after the constructor has set frame from a successful InitInstance.
    CMachineLink& link() { return frame->FormView()->MachineLink(); }
    QAction* action(int id) { return frame->commandAction(id); }
    // Commands go through the window's QAction, the way a menu item gives them, so their enabled
    // state matters; the row that must give an open while it is disabled calls the form's handler
    // directly instead.
    void open() { action(ID_OPEN_USB_PORT)->trigger(); }
    void close() { action(ID_CLOSE_USB_PORT)->trigger(); }
    QString pane() const { return frame->paneText(2); }
    // qWaitFor keeps processing events while it polls, so the link's timers and the simulator's
    // answers get through; it returns false if the text has not appeared within ms.
    bool waitPane(const QString& text, int ms = 5000) {
        return QTest::qWaitFor([&] { return pane() == text; }, ms);
    }
    // A failed ASSERT in this void helper returns only from the helper, so the row's steps still
    // run afterwards.
    void startSim(const std::vector<std::string>& options) { ASSERT_TRUE(sim.start(machine.dir.string(), options)); }
    QString dir() const { return QString::fromStdString(machine.dir.string()); }
    // Creates the two pipes without starting a simulator, so an open finds the pipes present but,
    // once their permissions are taken away, cannot use them.
    void makePipes() {
        fs::create_directory(machine.dir);
        ASSERT_EQ(::mkfifo((machine.dir / "PIPE00").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((machine.dir / "PIPE01").c_str(), 0600), 0);
    }

    MessageLog log;  // outlives the program: it answers what the program says on its way out
    QStringList& messages = log.messages;
    MachineDir machine;
    SimProcess sim;
    QTemporaryDir tmp;
    // Declared after tmp, sim and machine, so it is built after them, which lets InitInstance use
    // tmp's paths, and it is destroyed before them.
    CKerviaApp app;
    CMainFrame* frame = nullptr;
};

// simulator holds nullopt for a row with no machine at all; an empty vector instead starts a
// simulator with its default options.
struct Row {
    const char* name;
    std::optional<std::vector<std::string>> simulator;  // none: no machine runs
    std::function<void(Session&)> steps;                // from the first open on
    QString pane;                                       // pane 2 at the end
    // A function rather than a fixed list, because some expected texts depend on the session, such
    // as its directory or its link's NotReadyText.
    std::function<QStringList(Session&)> messages;      // every message shown, in order
};

QStringList None(Session&) { return {}; }
// Exactly one lost-machine message: this is how a row checks that a loss is reported once and not
// at every look.
QStringList Lost(Session&) { return {CMachineLink::LostText()}; }

TEST(MachineLink, PaneAndMessagesFollowTheMachine) {
    const Row rows[] = {
        {"no machine", std::nullopt,
         [](Session& s) {
             // At the start only open is offered; after the failed open it stays offered.
             EXPECT_TRUE(s.action(ID_OPEN_USB_PORT)->isEnabled());
             EXPECT_FALSE(s.action(ID_CLOSE_USB_PORT)->isEnabled());
             s.open();
             EXPECT_TRUE(s.action(ID_OPEN_USB_PORT)->isEnabled());  // the command can be given again
         },
         kClosed,
         [](Session& s) {
             return QStringList{QStringLiteral("打开USB端口失败：%1 没有正在运行的机器模拟器").arg(s.dir())};
         }},

        {"answers late, the window keeps working", std::vector<std::string>{"--ready-delay", "800"},
         [](Session& s) {
             // A 10 ms timer counts turns of the event loop during an 800 ms ready delay; at least
             // 5 ticks shows that open returned and the window went on handling events while it
             // waited.
             int ticks = 0;
             QTimer ticker;
             QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
             ticker.start(10);
             s.open();
             // The pane already shows kWaiting right after the trigger returns, before the machine
             // has answered.
             EXPECT_EQ(s.pane(), kWaiting);
             // The wait runs once: open is not offered again, close is.
             EXPECT_FALSE(s.action(ID_OPEN_USB_PORT)->isEnabled());
             EXPECT_TRUE(s.action(ID_CLOSE_USB_PORT)->isEnabled());
             // Given while the open action is disabled, this second open must not start a second
             // wait: the row still ends at kOpen with no message.
             s.frame->FormView()->OnOpenUsbPort();  // given all the same
             ASSERT_TRUE(s.waitPane(kOpen));
             EXPECT_GE(ticks, 5);
             EXPECT_TRUE(s.sim.waitFor("ready"));
             EXPECT_TRUE(s.action(ID_OPEN_USB_PORT)->isEnabled());
             EXPECT_TRUE(s.action(ID_CLOSE_USB_PORT)->isEnabled());
         },
         kOpen, None},

        {"never answers", std::vector<std::string>{"--silent"},
         [](Session& s) {
             // Shorter than the session's 3000 ms, so the silent simulator exceeds it well within
             // waitPane's 5000 ms.
             s.link().SetReadyTimeout(std::chrono::milliseconds(500));
             s.open();
             EXPECT_EQ(s.pane(), kWaiting);
             ASSERT_TRUE(s.waitPane(kClosed));
             EXPECT_TRUE(s.sim.waitFor("disconnected"));  // the port was closed
             EXPECT_FALSE(s.action(ID_CLOSE_USB_PORT)->isEnabled());
         },
         kClosed, [](Session& s) { return QStringList{s.link().NotReadyText()}; }},

        {"exits after 'E'", std::vector<std::string>{"--ready-delay", "200", "--vanish-after", "0"},
         [](Session& s) {
             // The spy shows the link reported ready once before the machine went away, so the
             // only message is the later loss.
             QSignalSpy ready(&s.link(), &CMachineLink::ready);
             s.open();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !s.messages.isEmpty(); }, 5000));
             EXPECT_EQ(ready.size(), 1);
             QTest::qWait(300);  // said once, not at every look
         },
         kClosed, Lost},

        {"stopped, then restarted", std::vector<std::string>{},
         [](Session& s) {
             // After the loss, messages keeps that one lost-machine text, which is why this row
             // expects Lost even though the pane ends open after a fresh simulator and a new open
             // command.
             s.open();
             ASSERT_TRUE(s.waitPane(kOpen));
             s.sim.stop();
             ASSERT_TRUE(s.waitPane(kClosed));
             QTest::qWait(300);
             s.startSim({});
             s.open();
             EXPECT_TRUE(s.waitPane(kOpen));
         },
         kOpen, Lost},

        {"closed during the wait", std::vector<std::string>{"--silent"},
         [](Session& s) {
             s.open();
             // Waiting until the simulator reports the connection makes sure the close lands
             // during the wait and not before the port is open.
             ASSERT_TRUE(s.sim.waitFor("connected"));
             s.close();
             // The pane changes within the close command itself, without waiting for any event.
             EXPECT_EQ(s.pane(), kClosed);
             EXPECT_TRUE(s.sim.waitFor("disconnected"));
             EXPECT_TRUE(s.action(ID_OPEN_USB_PORT)->isEnabled());
             EXPECT_FALSE(s.action(ID_CLOSE_USB_PORT)->isEnabled());
         },
         kClosed, None},

        {"closed when open", std::vector<std::string>{},
         [](Session& s) {
             s.open();
             ASSERT_TRUE(s.waitPane(kOpen));
             s.close();
             EXPECT_TRUE(s.sim.waitFor("disconnected"));
             QTest::qWait(300);  // a closed port is no lost machine
         },
         kClosed, None},

        {"reopened while open", std::vector<std::string>{},
         [](Session& s) {
             s.open();
             ASSERT_TRUE(s.waitPane(kOpen));
             // Waiting for ready first makes the second open act on a link that is already fully
             // open.
             ASSERT_TRUE(s.sim.waitFor("ready"));
             s.open();  // closes first, then waits for the machine again
             EXPECT_TRUE(s.sim.waitFor("disconnected"));
             EXPECT_TRUE(s.sim.waitFor("ready"));
             EXPECT_TRUE(s.waitPane(kOpen));
         },
         kOpen, None},

        {"window closed during the wait", std::vector<std::string>{"--silent"},
         [](Session& s) {
             s.open();
             ASSERT_TRUE(s.sim.waitFor("connected"));
             // Closing the main window during the wait must release the port, as the simulator's
             // disconnect shows, and must say nothing.
             s.frame->close();
             EXPECT_TRUE(s.sim.waitFor("disconnected"));
         },
         kClosed, None},

        {"reconnects by itself", std::vector<std::string>{},
         [](Session& s) {
             // A fresh settings file starts with the option off.
             QAction* option = s.action(ID_AUTO_RECONNECT);
             EXPECT_FALSE(option->isChecked());
             option->trigger();
             EXPECT_TRUE(s.link().AutoReconnect());
             // Remembered in the settings file: read again at the next start.
             s.link().SetAutoReconnect(false);
             // Clearing the link's value and initialising again shows that the option comes back
             // from the settings file, not from memory, and that the menu check follows it.
             s.frame->FormView()->OnInitialUpdate();
             EXPECT_TRUE(s.link().AutoReconnect());
             EXPECT_TRUE(option->isChecked());
             s.open();
             ASSERT_TRUE(s.waitPane(kOpen));
             s.sim.stop();
             ASSERT_TRUE(s.waitPane(kClosed));
             s.startSim({});
             EXPECT_TRUE(s.waitPane(kOpen));  // without a command
         },
         kOpen, Lost},

        {"pipes this user may not open", std::nullopt,
         [](Session& s) {
             // The pipes exist but nobody may open them; the expected message names PIPE01 in the
             // machine directory.
             s.makePipes();
             fs::permissions(s.machine.dir / "PIPE00", fs::perms::none);
             fs::permissions(s.machine.dir / "PIPE01", fs::perms::none);
             NoFileOverride asAnyUser;
             s.open();
         },
         kClosed,
         [](Session& s) {
             return QStringList{QStringLiteral("打开USB端口失败：没有权限打开 %1/PIPE01").arg(s.dir())};
         }},

        {"another program holds the machine", std::vector<std::string>{},
         [](Session& s) {
             // Opening a FIFO read-only with O_NONBLOCK succeeds even without a writer; the
             // exclusive lock is held through the whole open command and released only afterwards,
             // so the program finds the machine busy.
             const int holder = ::open((s.machine.dir / "PIPE01").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
             s.open();
             ::close(holder);
         },
         kClosed,
         [](Session& s) {
             return QStringList{QStringLiteral("打开USB端口失败：机器（%1）正被另一个程序使用").arg(s.dir())};
         }},
    };
    // Each row gets a fresh Session, so settings, data, simulator and messages never carry over;
    // expected messages are built after the steps, because they may read the session's state.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session s;
        if (row.simulator) s.startSim(*row.simulator);
        EXPECT_EQ(s.pane(), kClosed);
        row.steps(s);
        EXPECT_EQ(s.pane(), row.pane);
        EXPECT_EQ(s.messages, row.messages(s));
    }
}

}  // namespace
