#include "workflow/MachineLink.h"

#include <morvane_usb.h>

CMachineLink::CMachineLink(QObject* parent) : QObject(parent) {}

CMachineLink::~CMachineLink() { StopWait(); }

QString CMachineLink::NotReadyText() const {
    const auto seconds = (m_readyTimeout.count() + 999) / 1000;
    return QStringLiteral("机器没有就绪：%1秒内没有收到机器的就绪信号").arg(seconds);
}

void CMachineLink::SetState(PortState state) {
    if (m_state == state) return;
    m_state = state;
    emit stateChanged(state);
}

// The library is used by one thread at a time: the waiter while it runs,
// the window's thread otherwise. Every command therefore ends the wait first.
void CMachineLink::StopWait() {
    ++m_generation;
    if (m_waiter.joinable()) {
        m_stop.store(true);
        m_waiter.join();
    }
    m_stop.store(false);
}

bool CMachineLink::Open() {
    // The port is already open, or is waiting for the machine: opening it
    // again would only make the machine's ready byte, which comes once, miss.
    if (m_state == PortState::Open) {
        emit ready();
        return true;
    }
    if (m_state == PortState::Waiting) return true;
    StopWait();
    if (OpenUSBDevice(0) != 1) {
        SetState(PortState::Closed);
        return false;
    }
    SetState(PortState::Waiting);
    const unsigned generation = m_generation;
    const auto deadline = std::chrono::steady_clock::now() + m_readyTimeout;
    m_waiter = std::thread([this, generation, deadline] { WaitForReady(generation, deadline); });
    return true;
}

bool CMachineLink::Close() {
    StopWait();
    const bool closed = CloseUSBDevice(0) == 1;
    SetState(PortState::Closed);
    return closed;
}

void CMachineLink::WaitForReady(unsigned generation, std::chrono::steady_clock::time_point deadline) {
    bool gotReady = false;
    while (!m_stop.load()) {
        uint8_t byte = 0;
        const bool read = ReadData(&byte, 1) == 1;
        if (read && byte == kReadyByte) {
            gotReady = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        // Other bytes are passed over; a read that failed at once (a machine
        // that went away) must not spin.
        if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (m_stop.load()) return;
    QMetaObject::invokeMethod(
        this, [this, generation, gotReady] { FinishWait(generation, gotReady); }, Qt::QueuedConnection);
}

void CMachineLink::FinishWait(unsigned generation, bool gotReady) {
    if (generation != m_generation || m_state != PortState::Waiting) return;
    if (m_waiter.joinable()) m_waiter.join();
    if (gotReady) {
        SetState(PortState::Open);
        emit ready();
    } else {
        CloseUSBDevice(0);
        SetState(PortState::Closed);
        emit notReady();
    }
}
