// Platform layer for the real machine: libusb-1.0. The machine is the first
// device (lowest bus, then address) with the configured vendor and product
// id that has a bulk endpoint; its bulk OUT endpoint is PIPE00, its bulk IN
// endpoint PIPE01.
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "port.h"

namespace morvane {
namespace {

// libusb counts a transfer's length in an int.
constexpr std::size_t kMaxTransfer = INT32_MAX;

// Transfers of IN data are whole packets: the machine may send up to a full
// packet however few bytes the caller wants, so a read asks for the count
// rounded up to whole packets and the rest is kept for the next read. One
// read asks for everything the caller still misses; libusb splits a large
// transfer into as many requests as the system needs.

struct Pipes {
    int interfaceNumber = -1;
    uint8_t outEndpoint = 0;  // 0: none
    uint8_t inEndpoint = 0;   // 0: none
    std::size_t inPacketSize = 64;
};

// The first interface (alternate setting 0) of the active or first
// configuration that has a bulk endpoint.
bool findPipes(libusb_device* device, Pipes& pipes) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return false;
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting < 1) continue;
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        Pipes candidate;
        candidate.interfaceNumber = alt.bInterfaceNumber;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
            if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                if (!candidate.inEndpoint) {
                    candidate.inEndpoint = ep.bEndpointAddress;
                    if (ep.wMaxPacketSize & 0x7ff) candidate.inPacketSize = ep.wMaxPacketSize & 0x7ff;
                }
            } else if (!candidate.outEndpoint) {
                candidate.outEndpoint = ep.bEndpointAddress;
            }
        }
        if (candidate.inEndpoint || candidate.outEndpoint) {
            pipes = candidate;
            found = true;
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

// The usbfs node of a device; it goes when the device is unplugged.
std::string nodeOf(libusb_device* device) {
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return node;
}

OpenError errorOf(int rc) {
    switch (rc) {
        case LIBUSB_ERROR_ACCESS: return OpenError::PermissionDenied;
        case LIBUSB_ERROR_BUSY: return OpenError::Busy;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND: return OpenError::NotFound;
        default: return OpenError::Failed;
    }
}

class UsbPort final : public Port {
public:
    UsbPort(libusb_context* ctx, libusb_device_handle* handle, Pipes pipes, bool claimed,
            std::chrono::milliseconds timeout, std::string node)
        : ctx_(ctx), handle_(handle), pipes_(pipes), claimed_(claimed), timeout_(timeout), node_(std::move(node)) {
        // Where the system tells of unplugged devices, the port hears of its
        // own; elsewhere a failed transfer or the missing node tells.
        if (handle_ && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            libusb_device_descriptor desc{};
            libusb_get_device_descriptor(libusb_get_device(handle_), &desc);
            if (libusb_hotplug_register_callback(ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_NO_FLAGS,
                                                 desc.idVendor, desc.idProduct, LIBUSB_HOTPLUG_MATCH_ANY,
                                                 &UsbPort::onHotplug, this, &hotplug_) == 0)
                hotplugRegistered_ = true;
        }
    }
    ~UsbPort() override {
        if (hotplugRegistered_) libusb_hotplug_deregister_callback(ctx_, hotplug_);
        if (handle_) {
            if (claimed_) libusb_release_interface(handle_, pipes_.interfaceNumber);
            libusb_close(handle_);
        }
        libusb_exit(ctx_);
    }
    bool readOpen() const override { return claimed_ && pipes_.inEndpoint; }
    bool writeOpen() const override { return claimed_ && pipes_.outEndpoint; }

    long read(uint8_t* buffer, std::size_t count, std::chrono::milliseconds bound) override {
        if (pending_.empty()) {
            const std::size_t packet = pipes_.inPacketSize;
            std::size_t want = (count + packet - 1) / packet * packet;
            if (want > kMaxTransfer) want = kMaxTransfer / packet * packet;
            // Whole packets go straight to the caller; a count that ends in a
            // part of a packet is taken through a buffer of whole packets.
            uint8_t* target = buffer;
            if (want > count) {
                staging_.resize(want);
                target = staging_.data();
            }
            int got = 0;
            int rc =
                libusb_bulk_transfer(handle_, pipes_.inEndpoint, target, static_cast<int>(want), &got, toMs(bound));
            if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
            // A timeout that still brought bytes counts as a short read.
            if (rc != 0 && !(rc == LIBUSB_ERROR_TIMEOUT && got > 0)) return -1;
            if (target == buffer) return got;
            pending_.assign(staging_.begin(), staging_.begin() + got);
            if (staging_.size() > (1u << 20)) std::vector<uint8_t>().swap(staging_);  // no large buffer kept
        }
        const std::size_t n = std::min(count, pending_.size());
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }

    bool write(const uint8_t* data, std::size_t count) override {
        std::vector<uint8_t> copy(data, data + count);  // libusb wants a mutable buffer
        int sent = 0;
        int rc = libusb_bulk_transfer(handle_, pipes_.outEndpoint, copy.data(), static_cast<int>(count), &sent,
                                      toMs(timeout_));
        if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
        return rc == 0;
    }

    bool present() override {
        if (!handle_) return true;  // nothing open that could go
        if (hotplugRegistered_ && !gone_) {
            timeval now{0, 0};
            libusb_handle_events_timeout_completed(ctx_, &now, nullptr);
        }
        if (!gone_ && ::access(node_.c_str(), F_OK) != 0 && errno == ENOENT) gone_ = true;
        return !gone_;
    }

    std::chrono::milliseconds timeout() const override { return timeout_; }

private:
    static unsigned int toMs(std::chrono::milliseconds bound) {
        return static_cast<unsigned int>(std::max<long long>(1, bound.count()));
    }

    static int LIBUSB_CALL onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event, void* self) {
        auto* port = static_cast<UsbPort*>(self);
        if (port->handle_ && device == libusb_get_device(port->handle_)) port->gone_ = true;
        return 0;  // stay registered
    }

    libusb_context* ctx_;
    libusb_device_handle* handle_;
    Pipes pipes_;
    bool claimed_;
    std::chrono::milliseconds timeout_;
    std::string node_;
    std::vector<uint8_t> pending_;  // bytes of the last transfer not yet taken
    std::vector<uint8_t> staging_;
    libusb_hotplug_callback_handle hotplug_ = 0;
    bool hotplugRegistered_ = false;
    bool gone_ = false;
};

}  // namespace

std::unique_ptr<Port> openUsbPort(const PortConfig& config, OpenReport& report) {
    auto fail = [&report](OpenError error, int rc) {
        if (report.error != OpenError::None) return;  // the first cause counts
        report.error = error;
        if (rc != 0) report.systemMessage = libusb_strerror(static_cast<libusb_error>(rc));
    };
    libusb_context* ctx = nullptr;
    if (int rc = libusb_init(&ctx); rc != 0) {
        fail(OpenError::Failed, rc);
        return nullptr;
    }

    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(ctx, &list);
    std::vector<libusb_device*> matches;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
        if (desc.idVendor == config.vendorId && desc.idProduct == config.productId) matches.push_back(list[i]);
    }
    std::sort(matches.begin(), matches.end(), [](libusb_device* a, libusb_device* b) {
        const int ba = libusb_get_bus_number(a), bb = libusb_get_bus_number(b);
        if (ba != bb) return ba < bb;
        return libusb_get_device_address(a) < libusb_get_device_address(b);
    });

    // A matching device without bulk endpoints is passed over for the next.
    libusb_device* device = nullptr;
    Pipes pipes;
    for (libusb_device* candidate : matches) {
        if (findPipes(candidate, pipes)) {
            device = candidate;
            break;
        }
    }
    libusb_device_handle* handle = nullptr;
    std::string node;
    if (device) {
        node = nodeOf(device);
        report.node = node;
        if (int rc = libusb_open(device, &handle); rc != 0) {
            handle = nullptr;
            fail(errorOf(rc), rc);
        }
    }
    libusb_free_device_list(list, 1);

    if (!device) {
        fail(matches.empty() ? OpenError::NotFound : OpenError::NoPipes, 0);
        libusb_exit(ctx);
        return nullptr;
    }
    bool claimed = false;
    if (handle) {
        libusb_set_auto_detach_kernel_driver(handle, 1);
        const int rc = libusb_claim_interface(handle, pipes.interfaceNumber);
        claimed = rc == 0;
        if (!claimed) fail(errorOf(rc), rc);
    }
    if (claimed && !(pipes.inEndpoint && pipes.outEndpoint)) fail(OpenError::NoPipes, 0);
    return std::make_unique<UsbPort>(ctx, handle, pipes, claimed, config.timeout, std::move(node));
}

}  // namespace morvane
