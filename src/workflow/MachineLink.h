// The program's link to the machine over the USB port: opening the port,
// waiting for the machine's ready byte without holding up the window (a wait
// that shows, runs once at a time and ends with a close), closing the port on
// command and at exit, noticing a machine that went away, and telling the
// operator why an open failed. Optionally the link opens the port again by
// itself once a lost machine is back.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

#include "workflow/BackgroundJob.h"

class CMachineLink : public QObject {
    Q_OBJECT
public:
    enum class PortState { Closed, Waiting, Open };
    Q_ENUM(PortState)

    // The machine's ready byte.
    static constexpr unsigned char kReadyByte = 'E';

    explicit CMachineLink(QObject* parent = nullptr);
    // Ends a wait still going (with its job); the port itself is closed by Close().
    ~CMachineLink() override;

    // Opens the port, closing it first when it is open. false: the port could
    // not be opened (OpenFailureText() says why). true: the wait for the
    // ready byte runs in the background and ends with ready(), notReady() or
    // lost(). While a wait is going this does nothing and returns true: the
    // machine's ready byte comes once, a second wait would only miss it.
    bool Open();
    // Ends a wait still going and closes the port; the library's verdict.
    bool Close();

    PortState State() const { return m_state; }
    void SetReadyTimeout(std::chrono::milliseconds timeout) { m_readyTimeout = timeout; }
    std::chrono::milliseconds ReadyTimeout() const { return m_readyTimeout; }
    // How often an open port is looked at for a machine that went away, and
    // how often a reconnecting link tries to open it again.
    void SetWatchInterval(std::chrono::milliseconds interval);

    // Reconnect by itself: after the machine went away the port is opened
    // again, quietly, until the machine is back or a command is given.
    void SetAutoReconnect(bool on);
    bool AutoReconnect() const { return m_bAutoReconnect; }
    // A lost machine is being waited for.
    bool IsReconnecting() const { return m_reconnect.isActive(); }

    // Texts for the operator.
    static QString OpenFailedText() { return QCoreApplication::translate("Kervia", "打开USB端口失败"); }
    static QString CloseFailedText() { return QCoreApplication::translate("Kervia", "关闭USB端口失败"); }
    static QString LostText() { return QCoreApplication::translate("Kervia", "与机器的连接断开了，端口已关闭"); }
    // Pane 2 for each state.
    static QString StateText(PortState state);
    // "打开USB端口失败：" and the cause of the last failed Open().
    QString OpenFailureText() const { return m_strOpenFailure; }
    QString NotReadyText() const;

signals:
    void stateChanged(CMachineLink::PortState state);
    // The machine sent its ready byte: the port is open.
    void ready();
    // No ready byte within the bound: the port has been closed again.
    void notReady();
    // The machine went away (while open or while waiting): the port has been
    // closed. Once per loss.
    void lost();

private:
    enum class WaitEnd { Ready, TimedOut, Lost, Cancelled };

    bool OpenPort(bool quiet);
    void OnWaitFinished();
    void OnWatch();
    void OnReconnect();
    void LoseMachine();
    void SetState(PortState state);

    PortState m_state = PortState::Closed;
    std::chrono::milliseconds m_readyTimeout{10000};
    // The wait for the ready byte; reset by every command, which ends it.
    std::unique_ptr<CBackgroundJob> m_readyWait;
    // How the last wait ended; handed over by the wait just before it finishes.
    WaitEnd m_waitEnd = WaitEnd::Cancelled;
    // The wait was started by a reconnection, not by the operator.
    bool m_bQuietWait = false;
    QString m_strOpenFailure;
    QTimer m_watch;
    QTimer m_reconnect;
    bool m_bAutoReconnect = false;
};
