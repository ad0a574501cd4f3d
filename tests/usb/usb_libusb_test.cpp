// MorvaneUsb through its libusb layer. The machine is a umockdev testbed
// device whose usbfs requests (the ioctls libusb sends) are answered in code
// (mock_machine.h). The program runs with libumockdev-preload.so.0 in LD_PRELOAD (it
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
#include "mock_machine.h"
#include "morvane_usb.h"

namespace {

// Views a C string's bytes as `uint8_t` for the port API, without copying.
const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

class LibusbPortTest : public ::testing::Test {
protected:
    // Each test gets a fresh bus. `MORVANE_USB_DEVICE` is removed so the library takes its USB
    // path rather than a FIFO directory. 1209:0001 is the id the added machines carry, and each
    // wait is 200 ms.
    void SetUp() override {
        bus_ = std::make_unique<MockUsbBus>();
        ASSERT_TRUE(umockdev_in_mock_environment());
        unsetenv("MORVANE_USB_DEVICE");
        setenv("MORVANE_USB_ID", "1209:0001", 1);
        setenv("MORVANE_USB_TIMEOUT_MS", "200", 1);
    }
    void TearDown() override {
        // The port is closed before the bus goes, so the library lets go of the device while it
        // still exists.
        EXPECT_EQ(CloseUSBDevice(0), 1);
        bus_.reset();
    }

    MockMachine& addDevice(const DeviceInfo& d) { return bus_->addDevice(d); }
    MockMachine& addMachine() { return bus_->addMachine(); }
    // The node file is the file behind a device address, used below to change its permissions.
    std::string nodeFile(int devnum) const { return bus_->nodeFile(devnum); }
    void checkUnplugged(bool duringRead);
    char takenOfTwo(bool firstHasBulkPipes);

    std::unique_ptr<MockUsbBus> bus_;
};

TEST_F(LibusbPortTest, RoundTripThroughTheBulkPipes) {
    MockMachine& m = addMachine();
    // The mock answers each write with one packet, "ok:" followed by the bytes it received.
    m.onReceive = [](MockMachine& self, const std::string& got) { self.queuePacketLocked("ok:" + got); };
    ASSERT_EQ(OpenUSBDevice(0), 1);
    ASSERT_EQ(WriteData(bytes("Z5;"), 3), 1);
    EXPECT_EQ(m.received(), "Z5;");
    // One byte at a time from a 6-byte packet: the rest waits in the library.
    std::string answer;
    // Six one-byte reads from one 6-byte packet: the bytes beyond each read are kept for the next
    // call, and the mock reports no overflow.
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
    // 'x' comes before the ready byte and is skipped, not taken for it.
    m.queuePacket("xE");  // noise before the ready byte is passed over
    ASSERT_EQ(OpenUSBDevice(0), 1);
    const std::string block = "0123456789abcdefghij-not-sent";
    ASSERT_EQ(SendCutterSetting(bytes(block.c_str()), 0), 1);
    // Exactly 20 of the block's 29 bytes are sent.
    EXPECT_EQ(m.received(), block.substr(0, 20));
}

// The first case fits its 20 bytes into three packets and succeeds. The second has six: five reads
// gather 4*4 + 2 = 18 bytes and return 0.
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
            // The sixth packet, "ST", is still there, so the next read gets it.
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
            // The index counts from `expected.size()`, so the pattern runs on across bursts. A
            // byte out of place would break the comparison, because the 23-letter cycle does not
            // line up with the burst sizes.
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
    // The mock refuses every OUT transfer and queues no packet, so reads and writes both time out.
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
    // 1234:5678 does not match the configured 1209:0001. Matching it by setting the id opens the
    // port. Under the built-in ids the open fails, and the read then fails too, so the failed open
    // left no earlier port open.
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
// Without bulk pipes, 1-1 is skipped and 1-2 answers 'B'.
TEST_F(LibusbPortTest, MatchingDeviceWithoutBulkPipesIsPassedOver) { EXPECT_EQ(takenOfTwo(false), 'B'); }

TEST_F(LibusbPortTest, DeviceWithoutOutPipeIsHalfOpen) {
    DeviceInfo d{"1-1", 2, 0x1209, 0x0001};
    // Without an OUT pipe the open reports failure, yet reads still come through the IN pipe until
    // close.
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
    // A second open without a close succeeds, and close works twice.
    EXPECT_EQ(OpenUSBDevice(0), 1);  // a second open replaces the first
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(SendCutterSetting(&b, 0), 0);
}

// Why an open failed, with the ids looked for and the node concerned.
TEST_F(LibusbPortTest, FailedOpenNamesItsCause) {
    using morvane::OpenError;
    // `node` is the device file the report names; it is empty when no device got that far.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        OpenError error;
        std::string node;
        std::vector<std::string> logged;  // parts of the one log line
    };
    const Case cases[] = {
        {"no device", [] {}, OpenError::NotFound, "", {"no USB device 1209:0001 found"}},
        {"other ids only",
         [this] {
             addDevice({"1-1", 2, 0x1234, 0x5678});
         },
         OpenError::NotFound,
         "",
         {"1209:0001"}},
        {"no bulk pipes",
         [this] {
             DeviceInfo d{"1-1", 2, 0x1209, 0x0001};
             d.bulk = false;
             addDevice(d);
         },
         OpenError::NoPipes,
         "",
         {"does not offer both pipes"}},
        {"node this user may not open",
         [this] {
             addMachine();
             // With mode 0 on the node file, opening it is denied. The expected log line names a
             // rules file and a group.
             ASSERT_EQ(::chmod(nodeFile(2).c_str(), 0), 0);
         },
         OpenError::PermissionDenied,
         "/dev/bus/usb/001/002",
         {"no permission to open /dev/bus/usb/001/002", "70-morvane.rules", "plugdev"}},
        {"claimed by another program",
         [this] { addMachine().claimedElsewhere = true; },
         OpenError::Busy,
         "/dev/bus/usb/001/002",
         {"is in use by another program"}},
    };
    // TearDown and SetUp run by hand, so each case gets a fresh bus and environment.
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
        // The handler is removed before `log` leaves scope; it holds a reference to it.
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
    // `addMachine` queues no packet, so the first ready wait times out with the port still Open.
    addMachine();
    ASSERT_EQ(OpenUSBDevice(0), 1);
    EXPECT_EQ(morvane::portState(), morvane::PortState::Open);
    EXPECT_EQ(morvane::waitForReady(std::chrono::milliseconds(300)), morvane::ReadyWait::TimedOut);
    std::vector<std::string> log;
    morvane::setLogHandler([&log](const std::string& line) { log.push_back(line); });
    bus_->unplug("1-1");
    // The system tells of the unplugging a moment later.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (morvane::portState() == morvane::PortState::Open && std::chrono::steady_clock::now() < until) usleep(10000);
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
    // The unplugging happens inside the ready wait's read, which ends as Lost.
    m.unplugDuringRead = true;
    ASSERT_EQ(OpenUSBDevice(0), 1);
    EXPECT_EQ(morvane::waitForReady(std::chrono::seconds(5)), morvane::ReadyWait::Lost);
    EXPECT_EQ(morvane::portState(), morvane::PortState::Lost);
}

}  // namespace

int main(int argc, char** argv) {
    // If the restart under umockdev fails, the program exits with 1 without running any test.
    if (!RestartWithUmockdev(argv)) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
