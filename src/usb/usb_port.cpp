// Platform layer for the real machine: libusb-1.0. The machine is the first
// device (lowest bus, then address) with the configured vendor and product
// id that has a bulk endpoint; its bulk OUT endpoint is PIPE00, its bulk IN
// endpoint PIPE01.
#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "port.h"

namespace morvane {
namespace {

// Transfers of IN data are whole packets: the machine may send up to a full
// packet however few bytes the caller wants, so the rest is kept for the
// next read.
constexpr std::size_t kMaxInTransfer = 16384;

struct Pipes {
    int interfaceNumber = -1;
    uint8_t outEndpoint = 0;   // 0: none
    uint8_t inEndpoint = 0;    // 0: none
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

class UsbPort final : public Port {
public:
    UsbPort(libusb_context* ctx, libusb_device_handle* handle, Pipes pipes, bool claimed,
            std::chrono::milliseconds timeout)
        : ctx_(ctx), handle_(handle), pipes_(pipes), claimed_(claimed), timeout_(timeout) {}
    ~UsbPort() override {
        if (handle_) {
            if (claimed_) libusb_release_interface(handle_, pipes_.interfaceNumber);
            libusb_close(handle_);
        }
        libusb_exit(ctx_);
    }
    bool readOpen() const override { return claimed_ && pipes_.inEndpoint; }
    bool writeOpen() const override { return claimed_ && pipes_.outEndpoint; }

    long read(uint8_t* buffer, std::size_t count) override {
        if (pending_.empty()) {
            const std::size_t packet = pipes_.inPacketSize;
            std::size_t want = (count + packet - 1) / packet * packet;
            want = std::min(want, std::max(packet, kMaxInTransfer / packet * packet));
            std::vector<uint8_t> data(want);
            int got = 0;
            int rc = libusb_bulk_transfer(handle_, pipes_.inEndpoint, data.data(),
                                          static_cast<int>(want), &got, timeoutMs());
            // A timeout that still brought bytes counts as a short read.
            if (rc != 0 && !(rc == LIBUSB_ERROR_TIMEOUT && got > 0)) return -1;
            pending_.assign(data.begin(), data.begin() + got);
        }
        const std::size_t n = std::min(count, pending_.size());
        std::memcpy(buffer, pending_.data(), n);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }

    bool write(const uint8_t* data, std::size_t count) override {
        std::vector<uint8_t> copy(data, data + count);  // libusb wants a mutable buffer
        int sent = 0;
        int rc = libusb_bulk_transfer(handle_, pipes_.outEndpoint, copy.data(),
                                      static_cast<int>(count), &sent, timeoutMs());
        return rc == 0;
    }

private:
    unsigned int timeoutMs() const { return static_cast<unsigned int>(timeout_.count()); }

    libusb_context* ctx_;
    libusb_device_handle* handle_;
    Pipes pipes_;
    bool claimed_;
    std::chrono::milliseconds timeout_;
    std::vector<uint8_t> pending_;
};

}  // namespace

std::unique_ptr<Port> openUsbPort(const PortConfig& config) {
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) return nullptr;

    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(ctx, &list);
    std::vector<libusb_device*> matches;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
        if (desc.idVendor == config.vendorId && desc.idProduct == config.productId)
            matches.push_back(list[i]);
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
    if (device && libusb_open(device, &handle) != 0) handle = nullptr;
    libusb_free_device_list(list, 1);

    if (!device) {
        libusb_exit(ctx);
        return nullptr;
    }
    bool claimed = false;
    if (handle) {
        libusb_set_auto_detach_kernel_driver(handle, 1);
        claimed = libusb_claim_interface(handle, pipes.interfaceNumber) == 0;
    }
    return std::make_unique<UsbPort>(ctx, handle, pipes, claimed, config.timeout);
}

}  // namespace morvane
