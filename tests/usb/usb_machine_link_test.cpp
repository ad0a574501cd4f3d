// The machine link in a small window like the program's form: port pane,
// messages, and a window that keeps working while the machine gets ready.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "sim_process.h"
#include "workflow/MachineLink.h"

namespace fs = std::filesystem;

namespace {

// Wires the link the way the form view does: the open command, the port
// pane, the messages, and the close when the window goes.
class LinkWindow : public QWidget {
public:
    LinkWindow() {
        auto* layout = new QVBoxLayout(this);
        auto* bar = new QStatusBar(this);
        for (int i = 0; i < 4; ++i) {
            panes[i] = new QLabel(this);
            bar->addWidget(panes[i]);
        }
        layout->addWidget(bar);
        panes[2]->setText(QStringLiteral("端口关闭"));
        connect(&link, &CMachineLink::stateChanged, this, [this](CMachineLink::PortState s) {
            panes[2]->setText(s == CMachineLink::PortState::Open ? QStringLiteral("端口打开")
                                                                 : QStringLiteral("端口关闭"));
        });
        connect(&link, &CMachineLink::notReady, this, [this] { messages << link.NotReadyText(); });
    }
    ~LinkWindow() override {
        if (!link.Close()) messages << CMachineLink::CloseFailedText();
    }
    void OnOpenUsbPort() {
        if (!link.Open()) messages << CMachineLink::OpenFailedText();
    }
    QString portPane() const { return panes[2]->text(); }

    CMachineLink link;
    QLabel* panes[4] = {};
    QStringList messages;
};

class MachineLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(machine_.root.empty());
        window_ = std::make_unique<LinkWindow>();
        window_->show();
    }
    void TearDown() override {
        window_.reset();
        sim_.stop();
    }

    MachineDir machine_;
    const fs::path& dir_ = machine_.dir;
    SimProcess sim_;
    std::unique_ptr<LinkWindow> window_;
};

TEST_F(MachineLinkTest, WithoutAMachineOpeningFailsAndThePaneStays) {
    window_->OnOpenUsbPort();
    EXPECT_EQ(window_->messages, QStringList{QStringLiteral("打开USB端口失败")});
    EXPECT_EQ(window_->portPane(), QStringLiteral("端口关闭"));
    EXPECT_EQ(window_->link.State(), CMachineLink::PortState::Closed);
    // The command can be given again.
    window_->OnOpenUsbPort();
    EXPECT_EQ(window_->messages.size(), 2);
}

TEST_F(MachineLinkTest, PortOpensOnceTheMachineIsReadyWhileTheWindowKeepsWorking) {
    ASSERT_TRUE(sim_.start(dir_.string(), {"--ready-delay", "500"}));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QSignalSpy ready(&window_->link, &CMachineLink::ready);

    window_->OnOpenUsbPort();
    EXPECT_EQ(window_->portPane(), QStringLiteral("端口关闭"));  // not before 'E'
    EXPECT_EQ(window_->link.State(), CMachineLink::PortState::Waiting);
    ASSERT_TRUE(ready.wait(10000));
    EXPECT_EQ(window_->portPane(), QStringLiteral("端口打开"));
    EXPECT_GE(ticks, 5);  // the event loop ran during the wait
    EXPECT_TRUE(window_->messages.isEmpty());

    // A second open keeps the open port.
    window_->OnOpenUsbPort();
    EXPECT_EQ(ready.size(), 2);
    EXPECT_EQ(window_->link.State(), CMachineLink::PortState::Open);
    EXPECT_EQ(window_->portPane(), QStringLiteral("端口打开"));

    window_.reset();  // closing the window closes the port without a message
    EXPECT_TRUE(sim_.waitFor("disconnected"));
}

TEST_F(MachineLinkTest, SilentMachineEndsTheWaitWithAMessage) {
    ASSERT_TRUE(sim_.start(dir_.string(), {"--silent"}));
    window_->link.SetReadyTimeout(std::chrono::milliseconds(300));
    QSignalSpy notReady(&window_->link, &CMachineLink::notReady);
    window_->OnOpenUsbPort();
    window_->OnOpenUsbPort();  // a second open during the wait lets it go on
    ASSERT_TRUE(notReady.wait(10000));
    EXPECT_EQ(notReady.size(), 1);
    EXPECT_EQ(window_->messages, QStringList{window_->link.NotReadyText()});
    EXPECT_TRUE(window_->messages.front().contains(QStringLiteral("1秒")));
    EXPECT_EQ(window_->portPane(), QStringLiteral("端口关闭"));
    EXPECT_EQ(window_->link.State(), CMachineLink::PortState::Closed);
    EXPECT_TRUE(sim_.waitFor("disconnected"));  // the port was closed
}

TEST_F(MachineLinkTest, ClosingTheWindowDuringTheWaitEndsIt) {
    ASSERT_TRUE(sim_.start(dir_.string(), {"--silent"}));
    window_->OnOpenUsbPort();
    ASSERT_EQ(window_->link.State(), CMachineLink::PortState::Waiting);
    ASSERT_TRUE(sim_.waitFor("connected"));
    window_.reset();
    EXPECT_TRUE(sim_.waitFor("disconnected"));
}

}  // namespace
