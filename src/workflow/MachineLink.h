// The program's link to the machine over the USB port: opening the port,
// waiting for the machine's ready byte without holding up the window, and
// closing the port at exit.
#pragma once

#include <QObject>
#include <QString>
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

    // Opens the port. false: the port could not be opened. true: the wait
    // for the ready byte runs in the background and ends with ready() or
    // notReady(). While the port is open this only repeats ready(); while a
    // wait is going it lets that wait go on.
    bool Open();
    // Ends a wait still going and closes the port; the library's verdict.
    bool Close();

    PortState State() const { return m_state; }
    void SetReadyTimeout(std::chrono::milliseconds timeout) { m_readyTimeout = timeout; }
    std::chrono::milliseconds ReadyTimeout() const { return m_readyTimeout; }

    // Texts for the operator.
    static QString OpenFailedText() { return QStringLiteral("打开USB端口失败"); }
    static QString CloseFailedText() { return QStringLiteral("关闭USB端口失败"); }
    QString NotReadyText() const;

signals:
    void stateChanged(CMachineLink::PortState state);
    // The machine sent its ready byte: the port is open.
    void ready();
    // No ready byte within the bound: the port has been closed again.
    void notReady();

private:
    void OnWaitFinished(CBackgroundJob::RunStatus status);
    void SetState(PortState state);

    PortState m_state = PortState::Closed;
    std::chrono::milliseconds m_readyTimeout{10000};
    // The wait for the ready byte; reset by every command, which ends it.
    std::unique_ptr<CBackgroundJob> m_readyWait;
};
