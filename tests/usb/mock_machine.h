// A umockdev testbed that plays USB machines for MorvaneUsb's libusb layer:
// each device's usbfs requests (the ioctls libusb sends) are answered in code
// by a MockMachine. The process must run with libumockdev-preload.so.0 in
// LD_PRELOAD (RestartWithUmockdev starts it again with it).
#pragma once

#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The machine behind one device node: it takes OUT transfers (or refuses to
// complete them) and sends its queued packets, one per IN transfer, the way
// a device answers bulk IN requests with short packets.
class MockMachine {
public:
    bool acceptOut = true;
    bool unplugged = false;
    // Another program has claimed the interface.
    bool claimedElsewhere = false;
    // Unplugged while an IN transfer waits for data.
    bool unplugDuringRead = false;
    // Called with the bytes of each OUT transfer, under the machine's lock.
    std::function<void(MockMachine&, const std::string&)> onReceive;

    void queuePacket(const std::string& packet) {
        std::lock_guard lock(mutex_);
        packets_.push_back(packet);
    }
    void queuePacketLocked(const std::string& packet) { packets_.push_back(packet); }
    // Bytes the machine sends as a run of full packets: each IN request
    // takes as many as it has room for, the last one a short packet.
    void queueBurst(const std::string& bytes) {
        std::lock_guard lock(mutex_);
        bursts_.push_back(bytes);
    }
    void setUnplugged() {
        std::lock_guard lock(mutex_);
        unplugged = true;
    }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t overflows() {
        std::lock_guard lock(mutex_);
        return overflows_;
    }

    void attach(UMockdevTestbed* testbed, const char* devnode) {
        UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
        g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&MockMachine::onIoctl), this);
        GError* error = nullptr;
        gboolean ok = umockdev_testbed_attach_ioctl(testbed, devnode, handler, &error);
        g_object_unref(handler);
        ASSERT_TRUE(ok) << (error ? error->message : "");
    }

    ~MockMachine() {
        for (Urb& u : urbs_) release(u);
        for (Urb& u : discarded_) release(u);
    }

private:
    struct Urb {
        UMockdevIoctlData* urb;
        UMockdevIoctlData* buffer;
    };

    static usbdevfs_urb* view(const Urb& u) { return reinterpret_cast<usbdevfs_urb*>(u.urb->data); }
    static void release(Urb& u) {
        g_object_unref(u.urb);
        if (u.buffer) g_object_unref(u.buffer);
    }

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        static_cast<MockMachine*>(self)->handle(client);
        return TRUE;
    }

    void handle(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex_);
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const std::size_t size = _IOC_SIZE(request);
        UMockdevIoctlData* data = nullptr;
        if (size > 0) {
            data = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
            if (!data) return umockdev_ioctl_client_complete(client, -1, EFAULT);
        }
        if (request == USBDEVFS_REAPURBNDELAY && unplugDuringRead && !unplugged) {
            // Pulled out while a read waits: like the kernel, end the pending
            // transfer with ENODEV; later requests fail with ENODEV.
            for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
                if (!(view(*it)->endpoint & 0x80)) continue;
                unplugged = true;
                Urb done = *it;
                urbs_.erase(it);
                int status = -ENODEV;
                umockdev_ioctl_data_update(done.urb, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&status),
                                           sizeof status);
                umockdev_ioctl_data_set_ptr(data, 0, done.urb);
                umockdev_ioctl_client_complete(client, 0, 0);
                release(done);
                return;
            }
        }
        if (unplugged) return umockdev_ioctl_client_complete(client, -1, ENODEV);
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
                umockdev_ioctl_data_update(data, 0, reinterpret_cast<guint8*>(&caps), sizeof caps);
                return umockdev_ioctl_client_complete(client, 0, 0);
            }
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_DISCONNECT_CLAIM:
                if (claimedElsewhere) return umockdev_ioctl_client_complete(client, -1, EBUSY);
                return umockdev_ioctl_client_complete(client, 0, 0);
            case USBDEVFS_RELEASEINTERFACE: return umockdev_ioctl_client_complete(client, 0, 0);
            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL:                                             // reconnecting a kernel driver on release
                return umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver
            case USBDEVFS_SUBMITURB: {
                Urb u{data, nullptr};
                const usbdevfs_urb* urb = view(u);
                if (urb->type != USBDEVFS_URB_TYPE_BULK) return umockdev_ioctl_client_complete(client, -1, EINVAL);
                if (urb->buffer_length > 0) {
                    u.buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                                           static_cast<gsize>(urb->buffer_length), nullptr);
                    if (!u.buffer) return umockdev_ioctl_client_complete(client, -1, EFAULT);
                    g_object_ref(u.buffer);
                }
                g_object_ref(u.urb);
                urbs_.push_back(u);
                return umockdev_ioctl_client_complete(client, 0, 0);
            }
            case USBDEVFS_DISCARDURB: {
                const gulong target = *reinterpret_cast<gulong*>(arg->data);
                for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
                    if (it->urb->client_addr == target) {
                        discarded_.push_back(*it);
                        urbs_.erase(it);
                        return umockdev_ioctl_client_complete(client, 0, 0);
                    }
                }
                return umockdev_ioctl_client_complete(client, -1, EINVAL);
            }
            case USBDEVFS_REAPURBNDELAY: {
                Urb done{};
                if (!takeReapable(done)) return umockdev_ioctl_client_complete(client, -1, EAGAIN);
                umockdev_ioctl_data_set_ptr(data, 0, done.urb);
                umockdev_ioctl_client_complete(client, 0, 0);
                release(done);
                return;
            }
            default: return umockdev_ioctl_client_complete(client, -1, ENOTTY);
        }
    }

    // Finds the next transfer that can end and fills in its result.
    bool takeReapable(Urb& done) {
        usbdevfs_urb result{};
        if (!discarded_.empty()) {
            done = discarded_.front();
            discarded_.pop_front();
            result.status = -ENOENT;
            result.actual_length = 0;
        } else {
            auto it = urbs_.begin();
            for (; it != urbs_.end(); ++it) {
                const bool in = view(*it)->endpoint & 0x80;
                if (in ? !packets_.empty() || !bursts_.empty() : acceptOut) break;
            }
            if (it == urbs_.end()) return false;
            done = *it;
            urbs_.erase(it);
            const int length = view(done)->buffer_length;
            if (view(done)->endpoint & 0x80) {
                std::string packet;
                if (!packets_.empty()) {
                    packet = packets_.front();
                    packets_.pop_front();
                } else {
                    std::string& burst = bursts_.front();
                    packet = burst.substr(0, static_cast<std::size_t>(length));
                    burst.erase(0, packet.size());
                    if (burst.empty()) bursts_.pop_front();
                }
                int n = static_cast<int>(packet.size());
                if (n > length) {  // the host asked for less than the device sent
                    n = length;
                    result.status = -EOVERFLOW;
                    ++overflows_;
                }
                if (n > 0) umockdev_ioctl_data_update(done.buffer, 0, reinterpret_cast<guint8*>(packet.data()), n);
                result.actual_length = n;
            } else {
                std::string sent(reinterpret_cast<char*>(done.buffer ? done.buffer->data : nullptr),
                                 static_cast<std::size_t>(length));
                received_ += sent;
                if (onReceive) onReceive(*this, sent);
                result.actual_length = length;
            }
        }
        umockdev_ioctl_data_update(done.urb, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&result.status),
                                   sizeof result.status);
        umockdev_ioctl_data_update(done.urb, offsetof(usbdevfs_urb, actual_length),
                                   reinterpret_cast<guint8*>(&result.actual_length), sizeof result.actual_length);
        return true;
    }

    std::mutex mutex_;
    std::deque<std::string> packets_;
    std::deque<std::string> bursts_;
    std::deque<Urb> urbs_;
    std::deque<Urb> discarded_;
    std::string received_;
    std::size_t overflows_ = 0;
};

inline std::string hex(const std::string& raw) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct DeviceInfo {
    const char* name;  // sysfs name, e.g. "1-1"
    int devnum;
    uint16_t vendor;
    uint16_t product;
    bool withOut = true;
    bool bulk = true;  // false: interrupt endpoints instead
};

// The machine's descriptors: one vendor-class interface with bulk OUT 0x02
// and bulk IN 0x81, 64-byte packets.
inline std::string descriptors(const DeviceInfo& d) {
    const int endpoints = d.withOut ? 2 : 1;
    const int total = 9 + 9 + 7 * endpoints;
    std::string s = {18,
                     1,
                     0x00,
                     0x02,
                     0,
                     0,
                     0,
                     64,
                     static_cast<char>(d.vendor & 0xff),
                     static_cast<char>(d.vendor >> 8),
                     static_cast<char>(d.product & 0xff),
                     static_cast<char>(d.product >> 8),
                     0x00,
                     0x01,
                     0,
                     0,
                     0,
                     1};
    s += std::string{9, 2, static_cast<char>(total), 0, 1, 1, 0, static_cast<char>(0x80), 50};
    s += std::string{9, 4, 0, 0, static_cast<char>(endpoints), static_cast<char>(0xff), 0, 0, 0};
    const char type = d.bulk ? 2 : 3;
    if (d.withOut) s += std::string{7, 5, 0x02, type, 64, 0, 0};
    s += std::string{7, 5, static_cast<char>(0x81), type, 64, 0, 0};
    return s;
}

// A USB bus of mock devices (bus 1), in a testbed of its own.
class MockUsbBus {
public:
    MockUsbBus() : testbed_(umockdev_testbed_new()) {}
    ~MockUsbBus() {
        machines_.clear();
        g_object_unref(testbed_);
    }
    MockUsbBus(const MockUsbBus&) = delete;
    MockUsbBus& operator=(const MockUsbBus&) = delete;

    MockMachine& addDevice(const DeviceInfo& d) {
        char devnode[64];
        std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03d", d.devnum);
        char text[2048];
        std::snprintf(text, sizeof text,
                      "P: /devices/pci0000:00/0000:00:14.0/usb1/%s\n"
                      "N: bus/usb/001/%03d\n"
                      "E: DEVNAME=%s\n"
                      "E: DEVTYPE=usb_device\n"
                      "E: DRIVER=usb\n"
                      "E: SUBSYSTEM=usb\n"
                      "E: BUSNUM=001\n"
                      "E: DEVNUM=%03d\n"
                      "A: busnum=1\\n\n"
                      "A: devnum=%d\\n\n"
                      "A: speed=480\\n\n"
                      "A: bConfigurationValue=1\\n\n"
                      "A: idVendor=%04x\\n\n"
                      "A: idProduct=%04x\\n\n"
                      "H: descriptors=%s\n",
                      d.name, d.devnum, devnode, d.devnum, d.devnum, d.vendor, d.product, hex(descriptors(d)).c_str());
        GError* error = nullptr;
        EXPECT_TRUE(umockdev_testbed_add_from_string(testbed_, text, &error)) << (error ? error->message : "");
        machines_.push_back(std::make_unique<MockMachine>());
        machines_.back()->attach(testbed_, devnode);
        return *machines_.back();
    }
    // The machine with the built-in ids at 1-1, address 2.
    MockMachine& addMachine() { return addDevice({"1-1", 2, 0x1209, 0x0001}); }
    // The device's node in the testbed, for its permissions.
    std::string nodeFile(int devnum) const {
        char* root = umockdev_testbed_get_root_dir(testbed_);
        char name[64];
        std::snprintf(name, sizeof name, "/dev/bus/usb/001/%03d", devnum);
        std::string path = std::string(root) + name;
        g_free(root);
        return path;
    }
    // Pulls the device at port `name` (e.g. "1-1") out: the system tells of
    // it, then it is gone from sysfs.
    void unplug(const char* name) {
        const std::string syspath = std::string("/sys/devices/pci0000:00/0000:00:14.0/usb1/") + name;
        umockdev_testbed_uevent(testbed_, syspath.c_str(), "remove");
        umockdev_testbed_remove_device(testbed_, syspath.c_str());
    }
    UMockdevTestbed* testbed() const { return testbed_; }

private:
    UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<MockMachine>> machines_;
};

// umockdev's preload library must be in place from the start of the process;
// when it is not, the program starts itself again with it. Returns only when
// the library is in place (or when restarting failed: false).
inline bool RestartWithUmockdev(char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "libumockdev-preload")) return true;
    std::string value = "libumockdev-preload.so.0";
    if (preload && *preload) value += std::string(":") + preload;
    setenv("LD_PRELOAD", value.c_str(), 1);
    // A sanitizer build would refuse a library loaded before its own.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return false;
}
