// MorvaneUsb through its libusb layer. The machine is a umockdev testbed
// device whose usbfs requests (the ioctls libusb sends) are answered here in
// code. The program runs with libumockdev-preload.so.0 in LD_PRELOAD (it
// restarts itself with it when started without).
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "file_access.h"
#include "morvane_link.hpp"
#include "morvane_usb.h"

namespace {

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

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
                umockdev_ioctl_data_update(done.urb, offsetof(usbdevfs_urb, status),
                                           reinterpret_cast<guint8*>(&status), sizeof status);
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
        case USBDEVFS_RELEASEINTERFACE:
            return umockdev_ioctl_client_complete(client, 0, 0);
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:  // reconnecting a kernel driver on release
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
        default:
            return umockdev_ioctl_client_complete(client, -1, ENOTTY);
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
                if (n > 0)
                    umockdev_ioctl_data_update(done.buffer, 0, reinterpret_cast<guint8*>(packet.data()), n);
                result.actual_length = n;
            } else {
                std::string sent(reinterpret_cast<char*>(done.buffer ? done.buffer->data : nullptr),
                                 static_cast<std::size_t>(length));
                received_ += sent;
                if (onReceive) onReceive(*this, sent);
                result.actual_length = length;
            }
        }
        umockdev_ioctl_data_update(done.urb, offsetof(usbdevfs_urb, status),
                                   reinterpret_cast<guint8*>(&result.status), sizeof result.status);
        umockdev_ioctl_data_update(done.urb, offsetof(usbdevfs_urb, actual_length),
                                   reinterpret_cast<guint8*>(&result.actual_length),
                                   sizeof result.actual_length);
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

std::string hex(const std::string& raw) {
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
std::string descriptors(const DeviceInfo& d) {
    const int endpoints = d.withOut ? 2 : 1;
    const int total = 9 + 9 + 7 * endpoints;
    std::string s = {18, 1, 0x00, 0x02, 0, 0, 0, 64,
                     static_cast<char>(d.vendor & 0xff), static_cast<char>(d.vendor >> 8),
                     static_cast<char>(d.product & 0xff), static_cast<char>(d.product >> 8),
                     0x00, 0x01, 0, 0, 0, 1};
    s += std::string{9, 2, static_cast<char>(total), 0, 1, 1, 0, static_cast<char>(0x80), 50};
    s += std::string{9, 4, 0, 0, static_cast<char>(endpoints), static_cast<char>(0xff), 0, 0, 0};
    const char type = d.bulk ? 2 : 3;
    if (d.withOut) s += std::string{7, 5, 0x02, type, 64, 0, 0};
    s += std::string{7, 5, static_cast<char>(0x81), type, 64, 0, 0};
    return s;
}

class LibusbPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        testbed_ = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment());
        unsetenv("MORVANE_USB_DEVICE");
        setenv("MORVANE_USB_ID", "1209:0001", 1);
        setenv("MORVANE_USB_TIMEOUT_MS", "200", 1);
    }
    void TearDown() override {
        EXPECT_EQ(CloseUSBDevice(0), 1);
        machines_.clear();
        if (testbed_) g_object_unref(testbed_);
    }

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
                      d.name, d.devnum, devnode, d.devnum, d.devnum, d.vendor, d.product,
                      hex(descriptors(d)).c_str());
        GError* error = nullptr;
        EXPECT_TRUE(umockdev_testbed_add_from_string(testbed_, text, &error))
            << (error ? error->message : "");
        machines_.push_back(std::make_unique<MockMachine>());
        machines_.back()->attach(testbed_, devnode);
        return *machines_.back();
    }
    MockMachine& addMachine() { return addDevice({"1-1", 2, 0x1209, 0x0001}); }
    void checkUnplugged(bool duringRead);
    // The device's node in the testbed, for its permissions.
    std::string nodeFile(int devnum) const {
        char* root = umockdev_testbed_get_root_dir(testbed_);
        char name[64];
        std::snprintf(name, sizeof name, "/dev/bus/usb/001/%03d", devnum);
        std::string path = std::string(root) + name;
        g_free(root);
        return path;
    }
    char takenOfTwo(bool firstHasBulkPipes);

    UMockdevTestbed* testbed_ = nullptr;
    std::vector<std::unique_ptr<MockMachine>> machines_;
};

TEST_F(LibusbPortTest, RoundTripThroughTheBulkPipes) {
    MockMachine& m = addMachine();
    m.onReceive = [](MockMachine& self, const std::string& got) { self.queuePacketLocked("ok:" + got); };
    ASSERT_EQ(OpenUSBDevice(0), 1);
    ASSERT_EQ(WriteData(bytes("Z5;"), 3), 1);
    EXPECT_EQ(m.received(), "Z5;");
    // One byte at a time from a 6-byte packet: the rest waits in the library.
    std::string answer;
    for (int i = 0; i < 6; ++i) {
        uint8_t b = 0;
        ASSERT_EQ(ReadData(&b, 1), 1);
        answer += static_cast<char>(b);
    }
    EXPECT_EQ(answer, "ok:Z5;");
    EXPECT_EQ(m.overflows(), 0u);
}

TEST_F(LibusbPortTest, CutterSettingWaitsForTheReadyByteThenWritesExactlyTwentyBytes) {
    MockMachine& m = addMachine();
    m.queuePacket("xE");  // noise before the ready byte is passed over
    ASSERT_EQ(OpenUSBDevice(0), 1);
    const std::string block = "0123456789abcdefghij-not-sent";
    ASSERT_EQ(SendCutterSetting(bytes(block.c_str()), 0), 1);
    EXPECT_EQ(m.received(), block.substr(0, 20));
}

TEST_F(LibusbPortTest, ReadsGatherPacketsOverAtMostFiveCalls) {
    struct Case {
        std::vector<std::string> packets;
        int32_t result;
        std::string got;
    };
    const Case cases[] = {
        {{"ABCDEFGH", "IJKLMNOP", "QRST"}, 1, "ABCDEFGHIJKLMNOPQRST"},
        {{"ABCD", "EFGH", "IJKL", "MNOP", "QR", "ST"}, 0, "ABCDEFGHIJKLMNOPQR"},
    };
    MockMachine& m = addMachine();
    ASSERT_EQ(OpenUSBDevice(0), 1);
    for (const Case& c : cases) {
        for (const auto& p : c.packets) m.queuePacket(p);
        uint8_t buf[20] = {};
        EXPECT_EQ(ReadData(buf, 20), c.result);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), c.got.size()), c.got);
        uint8_t rest[2];
        if (c.result == 0) {
            EXPECT_EQ(ReadData(rest, 2), 1);  // the sixth piece is still there
        }
    }
}

// A large read whose bytes are there succeeds: each of the (at most five)
// reads asks for everything still missing, however the machine's bytes come.
TEST_F(LibusbPortTest, LargeReadTakesEverythingThatIsThere) {
    struct Case {
        const char* name;
        std::vector<std::size_t> bursts;  // bytes the machine sends without a pause
    };
    const Case cases[] = {
        {"one burst", {100000}},
        {"three bursts", {40000, 40000, 20000}},
        {"five bursts", {30000, 30000, 30000, 9999, 1}},
    };
    MockMachine& m = addMachine();
    ASSERT_EQ(OpenUSBDevice(0), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        for (std::size_t n : c.bursts) {
            std::string part;
            for (std::size_t i = 0; i < n; ++i) part += static_cast<char>('A' + (expected.size() + i) % 23);
            m.queueBurst(part);
            expected += part;
        }
        std::vector<uint8_t> buf(expected.size());
        ASSERT_EQ(ReadData(buf.data(), static_cast<int32_t>(buf.size())), 1);
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin()));
    }
    EXPECT_EQ(m.overflows(), 0u);
}

TEST_F(LibusbPortTest, SilentOrStuckMachineMakesCallsGiveUp) {
    MockMachine& m = addMachine();
    m.acceptOut = false;
    ASSERT_EQ(OpenUSBDevice(0), 1);
    uint8_t buf[4] = {'a', 'b', 'c', 'd'};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadData(buf, 4), 0);
    EXPECT_EQ(WriteData(buf, 4), 0);
    EXPECT_EQ(SendCutterSetting(buf, 0), 0);
    // Bounded, not endless: at most twelve waits of 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    m.acceptOut = true;  // the port still works after the timeouts
    EXPECT_EQ(WriteData(buf, 4), 1);
}

// A machine unplugged before the calls, or while a read waits for it.
void LibusbPortTest::checkUnplugged(bool duringRead) {
    MockMachine& m = addMachine();
    m.unplugDuringRead = duringRead;
    ASSERT_EQ(OpenUSBDevice(0), 1);
    if (!duringRead) m.setUnplugged();
    uint8_t buf[4] = {};
    EXPECT_EQ(ReadData(buf, 4), 0);
    EXPECT_EQ(WriteData(buf, 4), 0);
}

TEST_F(LibusbPortTest, UnpluggedMachineMakesCallsFail) { checkUnplugged(false); }
TEST_F(LibusbPortTest, MachineUnpluggedDuringAReadMakesCallsFail) { checkUnplugged(true); }

TEST_F(LibusbPortTest, OnlyTheConfiguredIdsAreTaken) {
    addDevice({"1-1", 2, 0x1234, 0x5678});
    EXPECT_EQ(OpenUSBDevice(0), 0);
    setenv("MORVANE_USB_ID", "1234:5678", 1);
    EXPECT_EQ(OpenUSBDevice(0), 1);
    unsetenv("MORVANE_USB_ID");  // built-in ids
    EXPECT_EQ(OpenUSBDevice(0), 0);
    uint8_t b = 0;
    EXPECT_EQ(ReadData(&b, 1), 0);
}

TEST_F(LibusbPortTest, NoDeviceAtAll) {
    EXPECT_EQ(OpenUSBDevice(0), 0);
    uint8_t b = 0;
    EXPECT_EQ(WriteData(&b, 1), 0);
}

// Two matching devices, 1-1 (address 2) answering 'A' and 1-2 (address 3)
// answering 'B', added in the opposite order; which one the port takes.
char LibusbPortTest::takenOfTwo(bool firstHasBulkPipes) {
    addDevice({"1-2", 3, 0x1209, 0x0001}).queuePacket("B");
    DeviceInfo first{"1-1", 2, 0x1209, 0x0001};
    first.bulk = firstHasBulkPipes;
    addDevice(first).queuePacket("A");
    uint8_t b = 0;
    if (OpenUSBDevice(0) != 1 || ReadData(&b, 1) != 1) return '?';
    return static_cast<char>(b);
}

TEST_F(LibusbPortTest, FirstOfTwoMachinesIsTaken) { EXPECT_EQ(takenOfTwo(true), 'A'); }
TEST_F(LibusbPortTest, MatchingDeviceWithoutBulkPipesIsPassedOver) { EXPECT_EQ(takenOfTwo(false), 'B'); }

TEST_F(LibusbPortTest, DeviceWithoutOutPipeIsHalfOpen) {
    DeviceInfo d{"1-1", 2, 0x1209, 0x0001};
    d.withOut = false;
    addDevice(d).queuePacket("E");
    EXPECT_EQ(OpenUSBDevice(0), 0);
    uint8_t b = 0;
    EXPECT_EQ(WriteData(bytes("x"), 1), 0);
    ASSERT_EQ(ReadData(&b, 1), 1);
    EXPECT_EQ(b, 'E');
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(ReadData(&b, 1), 0);
}

TEST_F(LibusbPortTest, LibraryRulesOnAnOpenPort) {
    addMachine();
    ASSERT_EQ(OpenUSBDevice(0), 1);
    uint8_t b = 0;
    EXPECT_EQ(ReadData(&b, 0), 0);
    EXPECT_EQ(ReadData(nullptr, 1), 0);
    EXPECT_EQ(WriteData(nullptr, 1), 0);
    EXPECT_EQ(OpenUSBDevice(0), 1);  // a second open replaces the first
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(SendCutterSetting(&b, 0), 0);
}

// Why an open failed, with the ids looked for and the node concerned.
TEST_F(LibusbPortTest, FailedOpenNamesItsCause) {
    using morvane::OpenError;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        OpenError error;
        std::string node;
        std::vector<std::string> logged;  // parts of the one log line
    };
    const Case cases[] = {
        {"no device", [] {}, OpenError::NotFound, "", {"no USB device 1209:0001 found"}},
        {"other ids only", [this] { addDevice({"1-1", 2, 0x1234, 0x5678}); }, OpenError::NotFound,
         "", {"1209:0001"}},
        {"no bulk pipes",
         [this] {
             DeviceInfo d{"1-1", 2, 0x1209, 0x0001};
             d.bulk = false;
             addDevice(d);
         },
         OpenError::NoPipes, "", {"does not offer both pipes"}},
        {"node this user may not open",
         [this] {
             addMachine();
             ASSERT_EQ(::chmod(nodeFile(2).c_str(), 0), 0);
         },
         OpenError::PermissionDenied, "/dev/bus/usb/001/002",
         {"no permission to open /dev/bus/usb/001/002", "70-morvane.rules", "plugdev"}},
        {"claimed by another program", [this] { addMachine().claimedElsewhere = true; },
         OpenError::Busy, "/dev/bus/usb/001/002", {"is in use by another program"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<std::string> log;
        morvane::setLogHandler([&log](const std::string& line) { log.push_back(line); });
        c.arrange();
        {
            NoFileOverride asAnyUser;
            EXPECT_EQ(OpenUSBDevice(0), 0);
        }
        morvane::setLogHandler(nullptr);
        const morvane::OpenReport report = morvane::lastOpenReport();
        EXPECT_EQ(report.error, c.error);
        EXPECT_FALSE(report.simulator);
        EXPECT_EQ(report.vendorId, 0x1209);
        EXPECT_EQ(report.productId, 0x0001);
        EXPECT_EQ(report.node, c.node);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], morvane::describe(report));
        for (const std::string& part : c.logged) EXPECT_NE(log[0].find(part), std::string::npos) << log[0];
        EXPECT_EQ(morvane::portState(), morvane::PortState::Closed);
    }
}

// An unplugged machine is noticed without a transfer, and said once.
TEST_F(LibusbPortTest, UnpluggedMachineIsNoticedAndTheReadyWaitEnds) {
    addMachine();
    ASSERT_EQ(OpenUSBDevice(0), 1);
    EXPECT_EQ(morvane::portState(), morvane::PortState::Open);
    EXPECT_EQ(morvane::waitForReady(std::chrono::milliseconds(300)), morvane::ReadyWait::TimedOut);
    std::vector<std::string> log;
    morvane::setLogHandler([&log](const std::string& line) { log.push_back(line); });
    const char* syspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
    umockdev_testbed_uevent(testbed_, syspath, "remove");
    umockdev_testbed_remove_device(testbed_, syspath);
    // The system tells of the unplugging a moment later.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (morvane::portState() == morvane::PortState::Open && std::chrono::steady_clock::now() < until)
        usleep(10000);
    EXPECT_EQ(morvane::portState(), morvane::PortState::Lost);
    EXPECT_EQ(morvane::waitForReady(std::chrono::seconds(5)), morvane::ReadyWait::Lost);
    morvane::setLogHandler(nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "the machine has gone: USB 1209:0001 (/dev/bus/usb/001/002)");
    // Plugged in again (at a new address): the next open works.
    addDevice({"1-1", 3, 0x1209, 0x0001}).queuePacket("E");
    ASSERT_EQ(OpenUSBDevice(0), 1);
    EXPECT_EQ(morvane::waitForReady(std::chrono::seconds(2)), morvane::ReadyWait::Ready);
}

TEST_F(LibusbPortTest, MachineUnpluggedDuringTheReadyWaitEndsIt) {
    MockMachine& m = addMachine();
    m.unplugDuringRead = true;
    ASSERT_EQ(OpenUSBDevice(0), 1);
    EXPECT_EQ(morvane::waitForReady(std::chrono::seconds(5)), morvane::ReadyWait::Lost);
    EXPECT_EQ(morvane::portState(), morvane::PortState::Lost);
}

}  // namespace


// umockdev's preload library must be in place from the start of the process;
// when it is not, the program starts itself again with it.
int main(int argc, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        std::string value = "libumockdev-preload.so.0";
        if (preload && *preload) value += std::string(":") + preload;
        setenv("LD_PRELOAD", value.c_str(), 1);
        // A sanitizer build would refuse a library loaded before its own.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
