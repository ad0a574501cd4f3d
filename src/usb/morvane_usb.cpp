// The five exported functions and the library's one port.
#include "morvane_usb.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "port.h"

namespace morvane {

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

// The library's state: the machine that is open, if any. Calls come from one
// thread at a time, as for any port handle.
struct Library {
    std::unique_ptr<Port> port;
    std::chrono::milliseconds timeout{1000};
};

Library& library() {
    static Library lib;
    return lib;
}

bool readOpen() { return library().port && library().port->readOpen(); }
bool writeOpen() { return library().port && library().port->writeOpen(); }

constexpr int kMaxReads = 5;
constexpr int kReadyWaitFactor = 10;
constexpr std::size_t kCutterSettingSize = 20;
constexpr uint8_t kReadyByte = 'E';

}  // namespace
}  // namespace morvane

using namespace morvane;

extern "C" int32_t OpenUSBDevice(int32_t) {
    Library& lib = library();
    lib.port.reset();  // a second open starts from closed pipes
    PortConfig config = configFromEnvironment();
    lib.timeout = config.timeout;
    lib.port = config.deviceDir.empty() ? openUsbPort(config) : openFifoPort(config);
    return readOpen() && writeOpen() ? 1 : 0;
}

extern "C" int32_t CloseUSBDevice(int32_t) {
    library().port.reset();
    return 1;
}

extern "C" int32_t WriteData(const uint8_t* data, int32_t count) {
    if (!writeOpen() || !data || count < 0) return 0;
    if (count == 0) return 1;
    return library().port->write(data, static_cast<std::size_t>(count)) ? 1 : 0;
}

extern "C" int32_t ReadData(uint8_t* buffer, int32_t count) {
    if (!readOpen() || !buffer || count <= 0) return 0;
    std::size_t missing = static_cast<std::size_t>(count);
    uint8_t* pos = buffer;
    for (int call = 0; call < kMaxReads && missing > 0; ++call) {
        long got = library().port->read(pos, missing);
        if (got < 0) return 0;
        pos += got;
        missing -= static_cast<std::size_t>(got);
    }
    return missing == 0 ? 1 : 0;
}

extern "C" int32_t SendCutterSetting(const uint8_t* block, int32_t) {
    if (!readOpen()) return 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + library().timeout * kReadyWaitFactor;
    for (;;) {
        uint8_t byte = 0;
        const int32_t got = ReadData(&byte, 1);
        if (got == 1 && byte == kReadyByte) break;
        if (Clock::now() >= deadline) return 0;
        // A read that fails at once (machine gone) must not spin the wait.
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!writeOpen() || !block) return 0;
    return library().port->write(block, kCutterSettingSize) ? 1 : 0;
}
