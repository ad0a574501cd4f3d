// The machine link in the program's own window over the libusb layer, with
// umockdev playing the machine: what pane 2 and the messages say when the
// machine is missing, may not be used, is busy, or is unplugged. One row per
// case. Runs with umockdev's preload library (the program restarts itself
// with it) and Qt's offscreen platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

// GLib's headers first: they use "signals" as a name, which Qt's headers make a keyword.
#include "mock_machine.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>

#include "app/KerviaApp.h"
#include "app/MainFrame.h"
#include "file_access.h"
#include "support/message_log.h"
#include "workflow/KerviaView.h"

using namespace kervia_ids;

// Texts as text in the test's failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

const QString kClosed = QStringLiteral("端口关闭");
const QString kOpen = QStringLiteral("端口打开");
const QString kMachine = QStringLiteral("USB 1209:0001，/dev/bus/usb/001/002");

// One program window and a USB bus for its machine.
struct Session {
    Session() {
        unsetenv("MORVANE_USB_DEVICE");
        setenv("MORVANE_USB_ID", "1209:0001", 1);
        setenv("MORVANE_USB_TIMEOUT_MS", "200", 1);
        qputenv("KERVIA_DATA_DIR", QFile::encodeName(tmp.filePath(QStringLiteral("data"))));
        CCommandLineInfo info;
        info.settingsFile = tmp.filePath(QStringLiteral("machine.ini"));
        EXPECT_TRUE(app.InitInstance(info));
        frame = app.MainWindow();
        link().SetWatchInterval(std::chrono::milliseconds(100));
        link().SetReadyTimeout(std::chrono::milliseconds(3000));
    }
    ~Session() { qunsetenv("KERVIA_DATA_DIR"); }

    CMachineLink& link() { return frame->FormView()->MachineLink(); }
    void open() { frame->commandAction(ID_OPEN_USB_PORT)->trigger(); }
    QString pane() const { return frame->paneText(2); }
    bool waitPane(const QString& text) {
        return QTest::qWaitFor([&] { return pane() == text; }, 5000);
    }

    MessageLog log;  // outlives the program: it answers what the program says on its way out
    QStringList& messages = log.messages;
    MockUsbBus bus;
    QTemporaryDir tmp;
    CKerviaApp app;
    CMainFrame* frame = nullptr;
};

struct Row {
    const char* name;
    std::function<void(Session&)> steps;
    QString pane;          // pane 2 at the end
    QStringList messages;  // every message shown, in order
};

TEST(MachineLinkOverUsb, PaneAndMessagesFollowTheMachine) {
    const QString failed = QStringLiteral("打开USB端口失败：");
    const Row rows[] = {
        {"no machine",
         [](Session& s) { s.open(); },
         kClosed,
         {failed + QStringLiteral("没有找到机器（查找的设备 USB 1209:0001）；请检查机器的电源和USB线")}},
        {"machine this user may not open",
         [](Session& s) {
             s.bus.addMachine();
             ASSERT_EQ(::chmod(s.bus.nodeFile(2).c_str(), 0), 0);
             NoFileOverride asAnyUser;
             s.open();
         },
         kClosed,
         {failed + QStringLiteral("没有权限使用机器（%1）；请安装 udev 规则 70-morvane.rules，"
                                  "在桌面上登录，或把用户加入 plugdev 组后重新登录")
                       .arg(kMachine)}},
        {"machine held by another program",
         [](Session& s) {
             s.bus.addMachine().claimedElsewhere = true;
             s.open();
         },
         kClosed,
         {failed + QStringLiteral("机器（%1）正被另一个程序使用").arg(kMachine)}},
        {"unplugged when open",
         [](Session& s) {
             s.bus.addMachine().queuePacket("E");
             s.open();
             ASSERT_TRUE(s.waitPane(kOpen));
             s.bus.unplug("1-1");
             ASSERT_TRUE(s.waitPane(kClosed));
             QTest::qWait(300);  // said once
         },
         kClosed,
         {CMachineLink::LostText()}},
        {"unplugged during the wait",
         [](Session& s) {
             s.bus.addMachine().unplugDuringRead = true;
             s.open();
             EXPECT_EQ(s.pane(), QStringLiteral("等待机器就绪…"));
             ASSERT_TRUE(s.waitPane(kClosed));
         },
         kClosed,
         {CMachineLink::LostText()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session s;
        ASSERT_TRUE(umockdev_in_mock_environment());
        row.steps(s);
        EXPECT_EQ(s.pane(), row.pane);
        EXPECT_EQ(s.messages, row.messages);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!RestartWithUmockdev(argv)) return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
