// The platform layer under the exported functions: one open machine with a
// read pipe (machine to host) and a write pipe (host to machine).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "morvane_link.hpp"

namespace morvane {

struct PortConfig {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string deviceDir;                    // non-empty: FIFO directory layer
    std::chrono::milliseconds timeout{1000};  // bound of one read, write or open wait
};

// Built-in ids of the machine, overridden by MORVANE_USB_ID.
inline constexpr uint16_t kDefaultVendorId = 0x1209;
inline constexpr uint16_t kDefaultProductId = 0x0001;

// Reads MORVANE_USB_ID, MORVANE_USB_DEVICE and MORVANE_USB_TIMEOUT_MS.
PortConfig configFromEnvironment();

// Parses "vvvv:pppp" (hex); false leaves the ids untouched.
bool parseUsbId(const char* text, uint16_t& vendorId, uint16_t& productId);

class Port {
public:
    virtual ~Port() = default;
    virtual bool readOpen() const = 0;
    virtual bool writeOpen() const = 0;
    // One read: waits at most bound for data and returns how many bytes
    // (0..count) it stored, or -1 when the read failed.
    virtual long read(uint8_t* buffer, std::size_t count, std::chrono::milliseconds bound) = 0;
    // One write of all count bytes within the timeout; false on failure.
    virtual bool write(const uint8_t* data, std::size_t count) = 0;
    // false once the machine has gone (its end of a pipe closed, the device
    // unplugged, a transfer that found no device). Never waits.
    virtual bool present() = 0;
    // The configured bound of one read, write or open wait.
    virtual std::chrono::milliseconds timeout() const = 0;
};

// Each returns nullptr when no machine is found (or it is busy); otherwise a
// port with one, both or (when both failed) none of its pipes open. report
// says why a pipe is not open; its ids and directory are filled in already.
std::unique_ptr<Port> openFifoPort(const PortConfig& config, OpenReport& report);
std::unique_ptr<Port> openUsbPort(const PortConfig& config, OpenReport& report);

}  // namespace morvane
