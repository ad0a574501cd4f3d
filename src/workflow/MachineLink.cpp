// The link to the machine (see MachineLink.h): opening and closing the USB port, the
// wait for the ready byte in the background, and noticing a machine that went away.

#include "workflow/MachineLink.h"

#include <morvane_link.hpp>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <mutex>

Q_LOGGING_CATEGORY(lcMachine, "kervia.usb")

namespace {

// The library's lines (a failed open, a lost machine, a wait that gave up)
// go to the program's log. Installed once for the whole process: the library
// has one port, whatever the number of links.
void InstallLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        morvane::setLogHandler([](const std::string& line) { qCWarning(lcMachine, "%s", line.c_str()); });
    });
}

QString Hex4(uint16_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

// The cause of a failed open, in the operator's words.
QString CauseText(const morvane::OpenReport& r) {
    const QString ids = QStringLiteral("USB %1:%2").arg(Hex4(r.vendorId), Hex4(r.productId));
    const QString dir = QString::fromStdString(r.deviceDir);
    const QString node = QString::fromStdString(r.node);
    const QString where =
        r.simulator ? dir : (node.isEmpty() ? ids : QCoreApplication::translate("Kervia", "%1，%2").arg(ids, node));
    switch (r.error) {
        case morvane::OpenError::None: return {};
        case morvane::OpenError::NotFound:
            if (r.simulator) return QCoreApplication::translate("Kervia", "%1 没有正在运行的机器模拟器").arg(dir);
            return QCoreApplication::translate("Kervia", "没有找到机器（查找的设备 %1）；请检查机器的电源和USB线")
                .arg(ids);
        case morvane::OpenError::PermissionDenied:
            if (r.simulator)
                return QCoreApplication::translate("Kervia", "没有权限打开 %1").arg(node.isEmpty() ? dir : node);
            return QCoreApplication::translate("Kervia",
                                               "没有权限使用机器（%1）；请安装 udev 规则 "
                                               "70-morvane.rules，在桌面上登录，或把用户加入 plugdev 组后重新登录")
                .arg(where);
        case morvane::OpenError::Busy:
            return QCoreApplication::translate("Kervia", "机器（%1）正被另一个程序使用").arg(where);
        case morvane::OpenError::NoPipes:
            return QCoreApplication::translate("Kervia", "设备（%1）没有机器的两个数据管道").arg(where);
        case morvane::OpenError::Failed: break;
    }
    QString text = QCoreApplication::translate("Kervia", "系统无法打开 %1").arg(where);
    if (!r.systemMessage.empty())
        text += QCoreApplication::translate("Kervia", "（系统原因: %1）").arg(QString::fromStdString(r.systemMessage));
    return text;
}

}  // namespace

CMachineLink::CMachineLink(QObject* parent) : QObject(parent) {
    InstallLibraryLog();
    m_watch.setInterval(500);
    m_reconnect.setInterval(2000);
    connect(&m_watch, &QTimer::timeout, this, &CMachineLink::OnWatch);
    connect(&m_reconnect, &QTimer::timeout, this, &CMachineLink::OnReconnect);
}

// The wait goes first: it writes m_waitEnd, a member destroyed before it.
CMachineLink::~CMachineLink() { m_readyWait.reset(); }

QString CMachineLink::StateText(PortState state) {
    switch (state) {
        case PortState::Waiting: return QCoreApplication::translate("Kervia", "等待机器就绪…");
        case PortState::Open: return QCoreApplication::translate("Kervia", "端口打开");
        case PortState::Closed: break;
    }
    return QCoreApplication::translate("Kervia", "端口关闭");
}

QString CMachineLink::NotReadyText() const {
    const auto seconds = (m_readyTimeout.count() + 999) / 1000;
    return QCoreApplication::translate("Kervia", "机器没有就绪：%1秒内没有收到机器的就绪信号").arg(seconds);
}

void CMachineLink::SetWatchInterval(std::chrono::milliseconds interval) {
    m_watch.setInterval(interval);
    m_reconnect.setInterval(interval);
}

void CMachineLink::SetAutoReconnect(bool on) {
    m_bAutoReconnect = on;
    if (!on) m_reconnect.stop();
}

void CMachineLink::SetState(PortState state) {
    if (state == PortState::Open)
        m_watch.start();
    else
        m_watch.stop();
    if (m_state == state) return;
    m_state = state;
    emit stateChanged(state);
}

// The library is used by one thread at a time: the wait while it runs, the
// window's thread otherwise. Every command therefore ends the wait first
// (resetting the job cancels it and waits for its thread).
bool CMachineLink::Open() {
    if (m_state == PortState::Waiting) {
        // The operator's open takes over a reconnection's quiet wait.
        m_bQuietWait = false;
        return true;
    }
    m_reconnect.stop();
    return OpenPort(false);
}

bool CMachineLink::OpenPort(bool quiet) {
    // A second open closes the port first (the library does so too) and
    // waits for the machine's ready byte again.
    m_readyWait.reset();
    if (OpenUSBDevice(0) != 1) {
        const morvane::OpenReport report = morvane::lastOpenReport();
        m_strOpenFailure = OpenFailedText() + QCoreApplication::translate("Kervia", "：") + CauseText(report);
        SetState(PortState::Closed);
        return false;
    }
    m_strOpenFailure.clear();
    m_bQuietWait = quiet;
    SetState(PortState::Waiting);
    const std::chrono::milliseconds bound = m_readyTimeout;
    m_readyWait = std::make_unique<CBackgroundJob>([this, bound](CBackgroundJob& job) {
        WaitEnd end = WaitEnd::Cancelled;
        switch (morvane::waitForReady(bound, &job.CancelFlag())) {
            case morvane::ReadyWait::Ready: end = WaitEnd::Ready; break;
            case morvane::ReadyWait::TimedOut: end = WaitEnd::TimedOut; break;
            case morvane::ReadyWait::Lost:
            case morvane::ReadyWait::NotOpen: end = WaitEnd::Lost; break;
            case morvane::ReadyWait::Cancelled: break;
        }
        job.Report([this, end] { m_waitEnd = end; });
        return end == WaitEnd::Ready ? CBackgroundJob::RunStatus::Completed : CBackgroundJob::RunStatus::Failed;
    });
    connect(m_readyWait.get(), &CBackgroundJob::finished, this, &CMachineLink::OnWaitFinished);
    return true;
}

bool CMachineLink::Close() {
    m_reconnect.stop();
    m_readyWait.reset();
    const bool closed = CloseUSBDevice(0) == 1;
    SetState(PortState::Closed);
    return closed;
}

void CMachineLink::OnWaitFinished() {
    const bool quiet = m_bQuietWait;
    m_bQuietWait = false;
    switch (m_waitEnd) {
        case WaitEnd::Ready:
            SetState(PortState::Open);
            emit ready();
            break;
        case WaitEnd::TimedOut:
            CloseUSBDevice(0);
            SetState(PortState::Closed);
            if (quiet)
                m_reconnect.start();  // the machine is there but not ready yet: try again
            else
                emit notReady();
            break;
        case WaitEnd::Lost:
            if (quiet) {
                CloseUSBDevice(0);
                SetState(PortState::Closed);
                m_reconnect.start();
            } else {
                LoseMachine();
            }
            break;
        case WaitEnd::Cancelled: break;  // only a command cancels, and that command has the port
    }
}

void CMachineLink::OnWatch() {
    if (m_state == PortState::Open && morvane::portState() != morvane::PortState::Open) LoseMachine();
}

void CMachineLink::LoseMachine() {
    m_readyWait.reset();
    CloseUSBDevice(0);  // the handles of a machine that went away are of no use
    SetState(PortState::Closed);
    emit lost();
    if (m_bAutoReconnect) m_reconnect.start();
}

void CMachineLink::OnReconnect() {
    if (m_state != PortState::Closed) {
        m_reconnect.stop();
        return;
    }
    if (OpenPort(true)) m_reconnect.stop();
}
