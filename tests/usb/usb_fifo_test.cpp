// MorvaneUsb through its FIFO-directory layer, with the machine simulator
// running as a separate process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "morvane_usb.h"
#include "sim_process.h"

namespace fs = std::filesystem;

namespace {

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

class FifoPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(machine_.root.empty()); }
    void TearDown() override {
        EXPECT_EQ(CloseUSBDevice(0), 1);
        sim_.stop();
    }
    void startSim(const std::vector<std::string>& options) {
        ASSERT_TRUE(sim_.start(dir_.string(), options));
    }
    // Opens the port and takes the ready byte.
    void openReady() {
        ASSERT_EQ(OpenUSBDevice(0), 1);
        uint8_t b = 0;
        ASSERT_EQ(ReadData(&b, 1), 1);
        ASSERT_EQ(b, 'E');
    }
    std::string recorded() const {
        std::ifstream in(root_ / "record", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    MachineDir machine_;
    const fs::path& root_ = machine_.root;
    const fs::path& dir_ = machine_.dir;
    SimProcess sim_;
};

TEST_F(FifoPortTest, CallsWithoutAnOpenPortFailAndCloseAlwaysSucceeds) {
    uint8_t buf[20] = {};
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(ReadData(buf, 1), 0);
    EXPECT_EQ(WriteData(buf, 1), 0);
    EXPECT_EQ(SendCutterSetting(buf, 0), 0);
}

TEST_F(FifoPortTest, AbsentMachineFailsToOpen) {
    EXPECT_EQ(OpenUSBDevice(0), 0);  // no directory at all
    uint8_t b = 0;
    EXPECT_EQ(ReadData(&b, 1), 0);
    EXPECT_EQ(WriteData(&b, 1), 0);
}

TEST_F(FifoPortTest, PipesWithoutAMachineLeaveTheReadPipeHalfOpen) {
    fs::create_directory(dir_);
    ASSERT_EQ(mkfifo((dir_ / "PIPE00").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir_ / "PIPE01").c_str(), 0600), 0);
    EXPECT_EQ(OpenUSBDevice(0), 0);  // nobody reads PIPE00
    uint8_t b = 'x';
    EXPECT_EQ(WriteData(&b, 1), 0);
    EXPECT_EQ(ReadData(&b, 1), 0);  // the read pipe is open but nothing comes
    EXPECT_EQ(SendCutterSetting(&b, 0), 0);
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(ReadData(&b, 1), 0);
}

TEST_F(FifoPortTest, RoundTripWithTheReadyMachine) {
    startSim({"--echo", "--record", (root_ / "record").string()});
    openReady();
    uint8_t buf[8] = {};
    EXPECT_EQ(ReadData(buf, 0), 0);
    EXPECT_EQ(ReadData(nullptr, 4), 0);
    EXPECT_EQ(WriteData(nullptr, 4), 0);
    ASSERT_EQ(WriteData(bytes("M1;Z5;"), 6), 1);
    ASSERT_EQ(ReadData(buf, 6), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "M1;Z5;");
    ASSERT_TRUE(sim_.waitFor("received 6"));
    EXPECT_EQ(recorded(), "M1;Z5;");
}

TEST_F(FifoPortTest, ReadsGatherPiecesUpToFiveCalls) {
    const std::string answer = "ABCDEFGHIJKLMNOPQRST";
    struct Case {
        const char* pieces;
        int32_t result;
        std::size_t received;
    };
    for (const Case& c : {Case{"8,8,4", 1, 20}, Case{"4,4,4,4,2,2", 0, 18}}) {
        SCOPED_TRACE(c.pieces);
        startSim({"--send", answer, "--pieces", c.pieces, "--once"});
        openReady();
        uint8_t buf[20] = {};
        EXPECT_EQ(ReadData(buf, 20), c.result);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), c.received), answer.substr(0, c.received));
        EXPECT_EQ(CloseUSBDevice(0), 1);
        sim_.stop();
    }
}

TEST_F(FifoPortTest, CutterSettingWaitsForTheReadyByteThenWritesTwentyBytes) {
    startSim({"--ready-delay", "100", "--record", (root_ / "record").string()});
    ASSERT_EQ(OpenUSBDevice(0), 1);
    const std::string block = "0123456789abcdefghijEXTRA";
    ASSERT_EQ(SendCutterSetting(bytes(block.c_str()), 0), 1);
    ASSERT_TRUE(sim_.waitFor("received 20"));
    EXPECT_EQ(recorded(), block.substr(0, 20));
    EXPECT_EQ(SendCutterSetting(nullptr, 0), 0);  // no second ready byte comes
}

TEST_F(FifoPortTest, SilentMachineMakesEveryWaitGiveUp) {
    startSim({"--silent"});
    ASSERT_EQ(OpenUSBDevice(0), 1);
    uint8_t buf[4] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadData(buf, 1), 0);
    EXPECT_EQ(SendCutterSetting(buf, 0), 0);
    // Bounded, not endless: the whole wait is ten reads of 100 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(FifoPortTest, MachineThatVanishesGivesFailuresNotACrash) {
    startSim({"--vanish-after", "1"});
    openReady();
    uint8_t buf[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(WriteData(buf, 1), 1);
    ASSERT_TRUE(sim_.waitFor("vanished"));
    ASSERT_TRUE(sim_.waitExit());
    EXPECT_EQ(ReadData(buf, 4), 0);   // end of file
    EXPECT_EQ(WriteData(buf, 4), 0);  // nobody reads: EPIPE, and no SIGPIPE death
    EXPECT_EQ(OpenUSBDevice(0), 0);   // the directory is gone with it
}

TEST_F(FifoPortTest, MachineThatStopsReadingFailsWritesWithoutSigpipe) {
    startSim({"--stop-reading-after", "3"});
    openReady();
    ASSERT_EQ(WriteData(bytes("abc"), 3), 1);
    ASSERT_TRUE(sim_.waitFor("input closed"));
    EXPECT_EQ(WriteData(bytes("def"), 3), 0);
    // The write kept SIGPIPE away only while it ran.
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(FifoPortTest, SecondOpenReplacesTheOpenPipes) {
    startSim({"--no-ready", "--echo"});
    for (const char* text : {"a", "b"}) {
        ASSERT_EQ(OpenUSBDevice(0), 1);
        ASSERT_EQ(WriteData(bytes(text), 1), 1);
        uint8_t got = 0;
        ASSERT_EQ(ReadData(&got, 1), 1);
        EXPECT_EQ(got, text[0]);
    }
}

}  // namespace
