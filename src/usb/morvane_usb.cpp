// The five exported functions, their C++ companions of morvane_link.hpp, and
// the library's one port.
#include "morvane_usb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "port.h"

namespace morvane {

// Both halves are read as hex by strtoul and must fill the text exactly, "vvvv", a colon, "pppp",
// each at most 0xffff; "1209:0001" gives 0x1209 and 0x0001. The outputs are written only after
// both halves pass, so any rejected text leaves the caller's ids as they were.
bool parseUsbId(const char* text, uint16_t& vendorId, uint16_t& productId) {
    if (!text) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    if (end == text || *end != ':' || v > 0xffff) return false;
    const char* p = end + 1;
    unsigned long pid = std::strtoul(p, &end, 16);
    if (end == p || *end != '\0' || pid > 0xffff) return false;
    vendorId = static_cast<uint16_t>(v);
    productId = static_cast<uint16_t>(pid);
    return true;
}

// The built-in ids stay when MORVANE_USB_ID is missing or malformed. The timeout is taken only
// when the whole variable is a decimal from 1 to 3600000: "250" gives 250 ms, while "250ms" stops
// at the 'm' and keeps the 1000 ms default.
PortConfig configFromEnvironment() {
    PortConfig config;
    config.vendorId = kDefaultVendorId;
    config.productId = kDefaultProductId;
    parseUsbId(std::getenv("MORVANE_USB_ID"), config.vendorId, config.productId);
    if (const char* dir = std::getenv("MORVANE_USB_DEVICE")) config.deviceDir = dir;
    if (const char* ms = std::getenv("MORVANE_USB_TIMEOUT_MS")) {
        char* end = nullptr;
        long value = std::strtol(ms, &end, 10);
        if (end != ms && *end == '\0' && value > 0 && value <= 3600000)
            config.timeout = std::chrono::milliseconds(value);
    }
    return config;
}

namespace {

// The library's state: the machine that is open, if any, and what the last
// open found. Calls come from one thread at a time, as for any port handle.
struct Library {
    std::unique_ptr<Port> port;
    std::chrono::milliseconds timeout{1000};
    OpenReport report;
    // The open port's machine has gone; the port is kept, but no transfer
    // touches it any more.
    bool lost = false;
    // Empty means log lines go to standard error.
    std::function<void(const std::string&)> log;
};

// A function-local static, so the state is built on first use and shared by every exported call.
Library& library() {
    static Library lib;
    return lib;
}

void logLine(const std::string& line) {
    Library& lib = library();
    if (lib.log)
        lib.log(line);
    else
        std::fprintf(stderr, "morvaneusb: %s\n", line.c_str());
}

// Four lowercase hex digits, zero-padded: 0x1 becomes "0001".
std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// "USB 1209:0001" or "the simulator at DIR".
std::string where(const OpenReport& r) {
    if (r.simulator) return "the machine simulator at " + r.deviceDir;
    std::string text = "USB " + hex4(r.vendorId) + ":" + hex4(r.productId);
    if (!r.node.empty()) text += " (" + r.node + ")";
    return text;
}

// After a failed transfer, or when asked: has the machine gone?
void checkLost() {
    // Marks the port lost at most once per open and logs that once; OpenUSBDevice and
    // CloseUSBDevice clear the mark again.
    Library& lib = library();
    if (!lib.port || lib.lost || lib.port->present()) return;
    lib.lost = true;
    logLine("the machine has gone: " + where(lib.report));
}

// Once lost, both answer false even though the port's pipes are still held, which keeps every
// transfer away from the gone machine.
bool readOpen() { return library().port && !library().lost && library().port->readOpen(); }
bool writeOpen() { return library().port && !library().lost && library().port->writeOpen(); }

// Each of these reads may wait a full port timeout, so with the default 1000 ms ReadData can take
// about five seconds.
constexpr int kMaxReads = 5;
// With the default timeout SendCutterSetting waits up to 1000 × 10 = 10000 ms for the ready byte.
constexpr int kReadyWaitFactor = 10;
constexpr std::size_t kCutterSettingSize = 20;
constexpr uint8_t kReadyByte = 'E';
// The longest single read of a ready wait: how soon it sees a cancel.
constexpr std::chrono::milliseconds kReadySlice{100};
constexpr std::chrono::milliseconds kHangUpPause{100};

}  // namespace

OpenReport lastOpenReport() { return library().report; }

std::string describe(const OpenReport& r) {
    std::string text;
    switch (r.error) {
        // Returns before the system message is added; every failure case gets that message
        // appended in parentheses.
        case OpenError::None: return "opened " + where(r);
        case OpenError::NotFound:
            if (r.simulator)
                text = "no machine simulator runs at " + r.deviceDir;
            else
                text = "no USB device " + hex4(r.vendorId) + ":" + hex4(r.productId) + " found";
            break;
        case OpenError::PermissionDenied:
            text = "no permission to open " + (r.node.empty() ? where(r) : r.node);
            if (!r.simulator)
                text += ": install the udev rule 70-morvane.rules and log in at the desktop, or join the plugdev group";
            break;
        case OpenError::Busy: text = where(r) + " is in use by another program"; break;
        case OpenError::NoPipes: text = where(r) + " does not offer both pipes (PIPE00 and PIPE01)"; break;
        case OpenError::Failed: text = "could not open " + where(r); break;
    }
    if (!r.systemMessage.empty()) text += " (" + r.systemMessage + ")";
    return text;
}

PortState portState() {
    Library& lib = library();
    if (!lib.port) return PortState::Closed;
    // This may mark the port lost first. A half-open port, with only one pipe, reads as Closed.
    checkLost();
    if (lib.lost) return PortState::Lost;
    return lib.port->readOpen() && lib.port->writeOpen() ? PortState::Open : PortState::Closed;
}

ReadyWait waitForReady(std::chrono::milliseconds bound, const std::atomic<bool>* cancel) {
    Library& lib = library();
    if (!readOpen()) return lib.lost ? ReadyWait::Lost : ReadyWait::NotOpen;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    // Each turn checks cancel, then reads one byte for the shortest of time left, port timeout and
    // 100 ms. With a 10000 ms bound and a 1000 ms timeout the slices are 100 ms, and a last one
    // of, say, 40 ms when 40 ms remain. Bytes other than 'E' are dropped.
    for (;;) {
        if (cancel && cancel->load()) return ReadyWait::Cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            logLine("no ready byte from " + where(lib.report) + " within " + std::to_string(bound.count()) + " ms");
            return ReadyWait::TimedOut;
        }
        const auto slice = std::min({left, lib.port->timeout(), kReadySlice});
        const Clock::time_point start = Clock::now();
        uint8_t byte = 0;
        const long got = lib.port->read(&byte, 1, slice);
        if (got == 1 && byte == kReadyByte) return ReadyWait::Ready;
        // A slice that passes with no byte also lands here, so every empty slice asks whether the
        // machine is still present.
        if (got < 0) {
            checkLost();
            if (lib.lost) return ReadyWait::Lost;
            // A read that failed at once must not spin the wait.
            if (Clock::now() - start < slice) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void setLogHandler(std::function<void(const std::string& line)> handler) { library().log = std::move(handler); }

}  // namespace morvane

using namespace morvane;

extern "C" int32_t OpenUSBDevice(int32_t) {
    Library& lib = library();
    const bool reopening = lib.port != nullptr;
    // The old port's destructor closes its pipes and lost is cleared before the new search begins.
    lib.port.reset();  // a second open starts from closed pipes
    lib.lost = false;
    PortConfig config = configFromEnvironment();
    // A simulator learns of a new connection only from the hang-up of the
    // old one; a pipe reopened at once would hide it, and the machine would
    // not greet the new connection with its ready byte.
    if (reopening && !config.deviceDir.empty()) std::this_thread::sleep_for(kHangUpPause);
    // Kept even when the open fails; SendCutterSetting derives its ready wait from it.
    lib.timeout = config.timeout;
    OpenReport report;
    report.simulator = !config.deviceDir.empty();
    report.vendorId = config.vendorId;
    report.productId = config.productId;
    report.deviceDir = config.deviceDir;
    lib.port = report.simulator ? openFifoPort(config, report) : openUsbPort(config, report);
    // Success needs both pipes; a half-open port stays in lib.port until the next open or close.
    // When the layer named no cause, a returned port means NoPipes and nullptr means NotFound.
    const bool open = readOpen() && writeOpen();
    if (open)
        report.error = OpenError::None;
    else if (report.error == OpenError::None)
        report.error = lib.port ? OpenError::NoPipes : OpenError::NotFound;
    lib.report = report;
    if (!open) logLine(describe(report));
    return open ? 1 : 0;
}

extern "C" int32_t CloseUSBDevice(int32_t) {
    library().port.reset();
    library().lost = false;
    return 1;
}

extern "C" int32_t WriteData(const uint8_t* data, int32_t count) {
    // Refused with 0 when the port or data is missing or count is negative. A count of 0 then
    // succeeds without touching the port.
    if (!writeOpen() || !data || count < 0) return 0;
    if (count == 0) return 1;
    if (library().port->write(data, static_cast<std::size_t>(count))) return 1;
    checkLost();
    return 0;
}

extern "C" int32_t ReadData(uint8_t* buffer, int32_t count) {
    if (!readOpen() || !buffer || count <= 0) return 0;
    Port& port = *library().port;
    std::size_t missing = static_cast<std::size_t>(count);
    uint8_t* pos = buffer;
    // Short reads add up: for 20 bytes, reads of 8, 8 and 4 give 1 after three turns. A read that
    // returns 0 still uses one of the five turns, and a failed read ends with 0 and leaves the
    // bytes gathered so far in the buffer.
    for (int call = 0; call < kMaxReads && missing > 0; ++call) {
        long got = port.read(pos, missing, port.timeout());
        if (got < 0) {
            checkLost();
            return 0;
        }
        pos += got;
        missing -= static_cast<std::size_t>(got);
    }
    return missing == 0 ? 1 : 0;
}

extern "C" int32_t SendCutterSetting(const uint8_t* block, int32_t) {
    if (!readOpen()) return 0;
    // The read pipe is checked first because the wait reads from it. The block is checked only
    // after the wait, so the ready byte is consumed even when block is null.
    if (waitForReady(library().timeout * kReadyWaitFactor) != ReadyWait::Ready) return 0;
    if (!writeOpen() || !block) return 0;
    // Always writes kCutterSettingSize bytes, so block must hold at least 20.
    if (library().port->write(block, kCutterSettingSize)) return 1;
    checkLost();
    return 0;
}
