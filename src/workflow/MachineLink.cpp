#include "workflow/MachineLink.h"

#include <morvane_usb.h>

#include <thread>

namespace {

// Reads until the machine's ready byte comes, the deadline passes or the wait
// is cancelled. Runs on the wait's own thread.
CBackgroundJob::RunStatus WaitForReady(const std::atomic<bool>& cancel, std::chrono::steady_clock::time_point deadline) {
    while (!cancel.load()) {
        uint8_t byte = 0;
        const bool read = ReadData(&byte, 1) == 1;
        if (read && byte == CMachineLink::kReadyByte) return CBackgroundJob::RunStatus::Completed;
        if (std::chrono::steady_clock::now() >= deadline) return CBackgroundJob::RunStatus::Failed;
        // Other bytes are passed over; a read that failed at once (a machine
        // that went away) must not spin.
        if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return CBackgroundJob::RunStatus::Cancelled;
}

}  // namespace

CMachineLink::CMachineLink(QObject* parent) : QObject(parent) {}

CMachineLink::~CMachineLink() = default;

QString CMachineLink::NotReadyText() const {
    const auto seconds = (m_readyTimeout.count() + 999) / 1000;
    return QStringLiteral("机器没有就绪：%1秒内没有收到机器的就绪信号").arg(seconds);
}

void CMachineLink::SetState(PortState state) {
    if (m_state == state) return;
    m_state = state;
    emit stateChanged(state);
}

// The library is used by one thread at a time: the wait while it runs, the
// window's thread otherwise. Every command therefore ends the wait first
// (resetting the job cancels it and waits for its thread).
bool CMachineLink::Open() {
    // The port is already open, or is waiting for the machine: opening it
    // again would only make the machine's ready byte, which comes once, miss.
    if (m_state == PortState::Open) {
        emit ready();
        return true;
    }
    if (m_state == PortState::Waiting) return true;
    m_readyWait.reset();
    if (OpenUSBDevice(0) != 1) {
        SetState(PortState::Closed);
        return false;
    }
    SetState(PortState::Waiting);
    const auto deadline = std::chrono::steady_clock::now() + m_readyTimeout;
    m_readyWait = std::make_unique<CBackgroundJob>(
        [deadline](CBackgroundJob& job) { return WaitForReady(job.CancelFlag(), deadline); });
    connect(m_readyWait.get(), &CBackgroundJob::finished, this, &CMachineLink::OnWaitFinished);
    return true;
}

bool CMachineLink::Close() {
    m_readyWait.reset();
    const bool closed = CloseUSBDevice(0) == 1;
    SetState(PortState::Closed);
    return closed;
}

void CMachineLink::OnWaitFinished(CBackgroundJob::RunStatus status) {
    switch (status) {
        case CBackgroundJob::RunStatus::Completed:
            SetState(PortState::Open);
            emit ready();
            break;
        case CBackgroundJob::RunStatus::Failed:
            CloseUSBDevice(0);
            SetState(PortState::Closed);
            emit notReady();
            break;
        case CBackgroundJob::RunStatus::Cancelled:
            break;  // only a command cancels, and that command has the port
    }
}
