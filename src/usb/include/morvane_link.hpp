// MorvaneUsb for C++ programs: what the five C functions of morvane_usb.h
// answer with 1 or 0, told in full. Why the last open failed, whether the
// machine of the open port is still there, and a wait for the machine's ready
// byte that ends early when the machine goes away or the caller cancels it.
// Everything here works on the library's one port, the same port the C
// functions use, and follows their rule: one thread at a time.
//
// The library logs each failed open, each lost machine and each ready wait
// that gave up as one English line; by default to standard error, or to the
// handler a program installs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "morvane_usb.h"

namespace morvane {

// Why OpenUSBDevice returned 0 (None when it returned 1).
enum class OpenError {
    None,
    NotFound,          // no machine with the ids looked for, or no simulator at the directory
    PermissionDenied,  // the machine is there but this user may not open it
    Busy,              // another program holds the machine
    NoPipes,           // the machine is there but one of its two pipes could not be opened
    Failed,            // any other failure of the system
};

struct OpenReport {
    OpenError error = OpenError::None;
    bool simulator = false;  // the directory layer (MORVANE_USB_DEVICE) was used
    uint16_t vendorId = 0;   // the ids looked for on USB
    uint16_t productId = 0;
    std::string deviceDir;      // the directory looked at, for the directory layer
    std::string node;           // the device file concerned, when one was found
    std::string systemMessage;  // the system's own words for the failure, if any
};

// The outcome of the last OpenUSBDevice (None before any).
MORVANE_USB_API OpenReport lastOpenReport();

// One English line for a log: "no USB device 1209:0001 found", ...
MORVANE_USB_API std::string describe(const OpenReport& report);

// Whether the port is open and its machine still there. Does not wait: it
// looks at what the system already knows (a pipe whose other end went away,
// the device unplugged, a read or write that failed because the machine is
// gone). Once the machine is gone the port stays lost until it is closed or
// opened again; the C functions then fail as they do for a closed port.
enum class PortState { Closed, Open, Lost };
MORVANE_USB_API PortState portState();

// Waits at most bound for the ready byte 'E', passing over other bytes.
// Checks cancel (when given) at least every tenth of a second.
enum class ReadyWait { Ready, TimedOut, Lost, Cancelled, NotOpen };
MORVANE_USB_API ReadyWait waitForReady(std::chrono::milliseconds bound, const std::atomic<bool>* cancel = nullptr);

// Where the log lines go; an empty handler restores standard error.
MORVANE_USB_API void setLogHandler(std::function<void(const std::string& line)> handler);

}  // namespace morvane
