// MorvaneUsb through its FIFO-directory layer, with the machine simulator
// running as a separate process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

#include "file_access.h"
#include "morvane_link.hpp"
#include "morvane_usb.h"
#include "sim_process.h"

namespace fs = std::filesystem;

namespace {

// Views a C string's bytes as the `uint8_t` pointer the port API takes, without copying, so the
// text must outlive the call; the literals passed here do.
const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Each test gets a fresh MachineDir, which points the library at `<tmp>/machine` with 100 ms
// waits, and its own SimProcess. Members are built in declaration order, so `machine_` exists
// before `root_` and `dir_` bind to its paths.
class FifoPortTest : public ::testing::Test {
protected:
    // An empty root means `mkdtemp` failed. `dir` would then be the relative path "machine", so
    // the test stops here.
    void SetUp() override { ASSERT_FALSE(machine_.root.empty()); }
    void TearDown() override {
        // Close comes before the simulator is stopped, so the library lets go of the pipes first.
        // Close returns 1 even when no port is open.
        EXPECT_EQ(CloseUSBDevice(0), 1);
        sim_.stop();
    }
    // `start` returns only after the simulator prints "listening <dir>", so its pipes exist before
    // any `OpenUSBDevice`.
    void startSim(const std::vector<std::string>& options) { ASSERT_TRUE(sim_.start(dir_.string(), options)); }
    // Opens the port and takes the ready byte.
    void openReady() {
        ASSERT_EQ(OpenUSBDevice(0), 1);
        uint8_t b = 0;
        // The simulator sends 'E' as its ready byte unless told `--no-ready` or `--silent`. Taking
        // it here keeps later reads lined up with the answers.
        ASSERT_EQ(ReadData(&b, 1), 1);
        ASSERT_EQ(b, 'E');
    }
    // The whole record file as one string. A missing file gives an empty string, because a failed
    // stream yields an empty range.
    std::string recorded() const {
        std::ifstream in(root_ / "record", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    MachineDir machine_;
    // These references stay valid only because they are declared after `machine_`.
    const fs::path& root_ = machine_.root;
    const fs::path& dir_ = machine_.dir;
    SimProcess sim_;
    int holder_ = -1;  // another program's hold on the machine
};

// Return values throughout are 1 for success and 0 for failure; only close succeeds with no port
// open.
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

// PIPE00 is the pipe the host writes and PIPE01 the one it reads. With no simulator, the open
// fails on PIPE00 while PIPE01 stays open, so a read fails for want of bytes, not for want of a
// port. After close, the read fails as well.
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

// A directory whose pipes are not FIFOs is no machine: a regular file or
// /dev/null reads as an endless end of file, which once made ReadData spin.
TEST_F(FifoPortTest, PipesThatAreNotFifosAreRefusedAtOpen) {
    struct Case {
        const char* name;
        const char* pipe00;  // "fifo", "file" or "null" (a link to /dev/null)
        const char* pipe01;
    };
    const Case cases[] = {
        {"both regular files", "file", "file"},
        {"regular read pipe", "fifo", "file"},
        {"read pipe is /dev/null", "fifo", "null"},
        {"write pipe is /dev/null", "null", "fifo"},
    };
    // Each case starts from an empty directory, so pipes from the case before cannot leak in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        for (const auto& [name, kind] : {std::pair{"PIPE00", c.pipe00}, std::pair{"PIPE01", c.pipe01}}) {
            const fs::path path = dir_ / name;
            // A regular file holds "E", so a reader that took it for a pipe would even find a
            // ready byte in it.
            if (std::string(kind) == "fifo")
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            else if (std::string(kind) == "null")
                fs::create_symlink("/dev/null", path);
            else
                std::ofstream(path) << "E";
        }
        // The time bound catches a read that loops on end of file instead of giving up.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(OpenUSBDevice(0), 0);
        uint8_t buf[4] = {};
        EXPECT_EQ(ReadData(buf, 4), 0);
        EXPECT_EQ(WriteData(buf, 4), 0);
        EXPECT_EQ(SendCutterSetting(buf, 0), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // Close still succeeds after a failed open.
        EXPECT_EQ(CloseUSBDevice(0), 1);
    }
}

TEST_F(FifoPortTest, RoundTripWithTheReadyMachine) {
    // `--echo` sends back what the simulator receives, and `--record` saves those bytes in a file.
    startSim({"--echo", "--record", (root_ / "record").string()});
    openReady();
    uint8_t buf[8] = {};
    // A zero length or a null buffer is refused at once with 0, and nothing is sent.
    EXPECT_EQ(ReadData(buf, 0), 0);
    EXPECT_EQ(ReadData(nullptr, 4), 0);
    EXPECT_EQ(WriteData(nullptr, 4), 0);
    ASSERT_EQ(WriteData(bytes("M1;Z5;"), 6), 1);
    ASSERT_EQ(ReadData(buf, 6), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "M1;Z5;");
    // The record file is read only after the simulator reports the 6 bytes, so the check does not
    // race its writing.
    ASSERT_TRUE(sim_.waitFor("received 6"));
    EXPECT_EQ(recorded(), "M1;Z5;");
}

// The answer arrives in pieces. "8,8,4" gives 20 bytes in three reads, so the call succeeds.
// "4,4,4,4,2,2" needs six: five reads gather 4+4+4+4+2 = 18 bytes, the call returns 0, and those
// 18 are still in the buffer.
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
        // The port and the simulator are reset inside the loop, so the next case starts against
        // fresh pipes.
        EXPECT_EQ(CloseUSBDevice(0), 1);
        sim_.stop();
    }
}

TEST_F(FifoPortTest, CutterSettingWaitsForTheReadyByteThenWritesTwentyBytes) {
    startSim({"--ready-delay", "100", "--record", (root_ / "record").string()});
    // No `openReady` here: `SendCutterSetting` must take the ready byte itself, which
    // `--ready-delay` holds back for 100 ms.
    ASSERT_EQ(OpenUSBDevice(0), 1);
    const std::string block = "0123456789abcdefghijEXTRA";
    ASSERT_EQ(SendCutterSetting(bytes(block.c_str()), 0), 1);
    ASSERT_TRUE(sim_.waitFor("received 20"));
    // Only the first 20 bytes of the 25-byte block reach the machine.
    EXPECT_EQ(recorded(), block.substr(0, 20));
    EXPECT_EQ(SendCutterSetting(nullptr, 0), 0);  // no second ready byte comes
}

TEST_F(FifoPortTest, SilentMachineMakesEveryWaitGiveUp) {
    // `--silent` never sends the ready byte, so every call that waits for bytes times out.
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
    // The simulator exits after one byte and takes its directory with it.
    startSim({"--vanish-after", "1"});
    openReady();
    uint8_t buf[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(WriteData(buf, 1), 1);
    // The test waits for both the event and the exit, so the far ends of the pipes are closed
    // before the checks.
    ASSERT_TRUE(sim_.waitFor("vanished"));
    ASSERT_TRUE(sim_.waitExit());
    EXPECT_EQ(ReadData(buf, 4), 0);   // end of file
    EXPECT_EQ(WriteData(buf, 4), 0);  // nobody reads: EPIPE, and no SIGPIPE death
    EXPECT_EQ(OpenUSBDevice(0), 0);   // the directory is gone with it
}

TEST_F(FifoPortTest, MachineThatStopsReadingFailsWritesWithoutSigpipe) {
    // The simulator closes its input after three bytes and reports "input closed"; later writes
    // have no reader.
    startSim({"--stop-reading-after", "3"});
    openReady();
    ASSERT_EQ(WriteData(bytes("abc"), 3), 1);
    ASSERT_TRUE(sim_.waitFor("input closed"));
    EXPECT_EQ(WriteData(bytes("def"), 3), 0);
    // The write kept SIGPIPE away only while it ran.
    sigset_t mask;
    // A null set only queries the current mask. SIGPIPE must not stay blocked after the write.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
    sigset_t pending;
    sigpending(&pending);
    // Nothing may be pending either: a SIGPIPE left pending would be delivered later.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(FifoPortTest, SecondOpenReplacesTheOpenPipes) {
    // `--no-ready` leaves no 'E' in the way, so each echo is exactly the byte just written.
    startSim({"--no-ready", "--echo"});
    for (const char* text : {"a", "b"}) {
        // The second open comes without a close. Reading back 'b' shows it replaced the pipes
        // rather than adding to them.
        ASSERT_EQ(OpenUSBDevice(0), 1);
        ASSERT_EQ(WriteData(bytes(text), 1), 1);
        uint8_t got = 0;
        ASSERT_EQ(ReadData(&got, 1), 1);
        EXPECT_EQ(got, text[0]);
    }
}

// Why an open failed, as the C++ side tells it and the log says it, for each
// way a machine can be missing.
TEST_F(FifoPortTest, FailedOpenNamesItsCause) {
    using morvane::OpenError;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        OpenError error;
        std::string logged;  // a part of the one log line
    };
    // FIFOs are made but no simulator is started, so nothing holds their other ends.
    auto mkPipes = [this] {
        fs::create_directory(dir_);
        ASSERT_EQ(::mkfifo((dir_ / "PIPE00").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((dir_ / "PIPE01").c_str(), 0600), 0);
    };
    const Case cases[] = {
        {"no directory", [] {}, OpenError::NotFound, "no machine simulator runs at "},
        {"pipes left behind, nothing reads them", mkPipes, OpenError::NotFound, "no machine simulator runs at "},
        {"pipes this user may not open",
         [&] {
             mkPipes();
             // With no permission bits, opening either FIFO fails with a permission error.
             fs::permissions(dir_ / "PIPE00", fs::perms::none);
             fs::permissions(dir_ / "PIPE01", fs::perms::none);
         },
         OpenError::PermissionDenied, "no permission to open "},
        {"another program holds the machine",
         [this] {
             startSim({});
             // `O_NONBLOCK` lets the read side of the FIFO open without waiting for a writer. The
             // exclusive `flock` then stands for another program holding the machine, which the
             // library reports as Busy.
             holder_ = ::open((dir_ / "PIPE01").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_EQ(::flock(holder_, LOCK_EX | LOCK_NB), 0);
         },
         OpenError::Busy, "is in use by another program"},
    };
    // Each case checks that a failed open writes exactly one log line, that this line is
    // `describe` of the stored report, and that the port stays Closed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        morvane::setLogHandler([&log](const std::string& line) { log.push_back(line); });
        c.arrange();
        {
            NoFileOverride asAnyUser;
            EXPECT_EQ(OpenUSBDevice(0), 0);
        }
        const morvane::OpenReport report = morvane::lastOpenReport();
        EXPECT_EQ(report.error, c.error);
        EXPECT_TRUE(report.simulator);
        EXPECT_EQ(report.deviceDir, dir_.string());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], morvane::describe(report));
        EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
        EXPECT_EQ(morvane::portState(), morvane::PortState::Closed);
        // The handler captures `log` by reference and `log` dies at the end of the iteration, so
        // the handler is removed before it would dangle.
        morvane::setLogHandler(nullptr);
        EXPECT_EQ(CloseUSBDevice(0), 1);
        // The lock, the simulator and the directory are dropped, so the next case's `arrange`
        // starts from nothing.
        if (holder_ >= 0) ::close(holder_);
        holder_ = -1;
        sim_.stop();
        fs::remove_all(dir_);
    }
}

// A good open stores `None` as its error, and the state goes Open, then Closed after close.
TEST_F(FifoPortTest, SuccessfulOpenReportsNoCause) {
    startSim({});
    ASSERT_EQ(OpenUSBDevice(0), 1);
    EXPECT_EQ(morvane::lastOpenReport().error, morvane::OpenError::None);
    EXPECT_EQ(morvane::portState(), morvane::PortState::Open);
    EXPECT_EQ(CloseUSBDevice(0), 1);
    EXPECT_EQ(morvane::portState(), morvane::PortState::Closed);
}

// What the ready wait and the port state say for each way the simulator
// behaves, and whether the port opens again afterwards.
TEST_F(FifoPortTest, ReadyWaitAndPortStateFollowTheMachine) {
    using morvane::PortState;
    using morvane::ReadyWait;
    // `bound` caps `waitForReady`; `then` runs after that wait; `after` is the state expected
    // next; `reopens` says whether a new open succeeds.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::chrono::milliseconds bound;
        ReadyWait wait;
        // After the wait: what happens to the machine, then the state seen.
        std::function<void(SimProcess&)> then;
        PortState after;
        bool reopens;
    };
    const Case cases[] = {
        {"answers at once", {}, std::chrono::milliseconds(2000), ReadyWait::Ready, nullptr, PortState::Open, true},
        {"answers late",
         {"--ready-delay", "400"},
         std::chrono::milliseconds(3000),
         ReadyWait::Ready,
         nullptr,
         PortState::Open,
         true},
        {"never answers",
         {"--silent"},
         std::chrono::milliseconds(300),
         ReadyWait::TimedOut,
         nullptr,
         PortState::Open,
         true},
        // The delay lets the open finish before the machine goes.
        {"exits after 'E'",
         {"--ready-delay", "200", "--vanish-after", "0"},
         std::chrono::milliseconds(2000),
         ReadyWait::Ready,
         [](SimProcess& sim) {
             ASSERT_TRUE(sim.waitFor("vanished"));
             ASSERT_TRUE(sim.waitExit());
         },
         PortState::Lost,
         false},
        {"stopped",
         {},
         std::chrono::milliseconds(2000),
         ReadyWait::Ready,
         [](SimProcess& sim) { sim.stop(); },
         PortState::Lost,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        morvane::setLogHandler([&log](const std::string& line) { log.push_back(line); });
        startSim(c.options);
        // On failure, the report's description is printed with the assertion.
        ASSERT_EQ(OpenUSBDevice(0), 1) << morvane::describe(morvane::lastOpenReport());
        EXPECT_EQ(morvane::waitForReady(c.bound), c.wait);
        if (c.then) c.then(sim_);
        EXPECT_EQ(morvane::portState(), c.after);
        // A lost port stays Lost on every query. Transfers fail, and `waitForReady` returns Lost
        // without using its 5 s.
        if (c.after == PortState::Lost) {
            // Said once, however often asked; transfers fail without waiting.
            EXPECT_EQ(morvane::portState(), PortState::Lost);
            uint8_t b = 0;
            EXPECT_EQ(ReadData(&b, 1), 0);
            EXPECT_EQ(WriteData(&b, 1), 0);
            EXPECT_EQ(morvane::waitForReady(std::chrono::milliseconds(5000)), ReadyWait::Lost);
            ASSERT_EQ(log.size(), 1u);
            // `rfind(prefix, 0) == 0` tests that the single log line starts with the prefix.
            EXPECT_EQ(log[0].rfind("the machine has gone: ", 0), 0u) << log[0];
        }
        // After a TimedOut wait the simulator still runs, so the open works. In the Lost cases it
        // is gone, so the open fails.
        EXPECT_EQ(OpenUSBDevice(0) == 1, c.reopens);
        morvane::setLogHandler(nullptr);
        EXPECT_EQ(CloseUSBDevice(0), 1);
        EXPECT_EQ(morvane::portState(), PortState::Closed);
        sim_.stop();
    }
}

// A new simulator in the same directory takes the port from Lost back to Open through a plain
// open.
TEST_F(FifoPortTest, StoppedMachineRestartedOpensAgain) {
    startSim({});
    ASSERT_EQ(OpenUSBDevice(0), 1);
    ASSERT_EQ(morvane::waitForReady(std::chrono::milliseconds(2000)), morvane::ReadyWait::Ready);
    sim_.stop();
    EXPECT_EQ(morvane::portState(), morvane::PortState::Lost);
    startSim({});
    ASSERT_EQ(OpenUSBDevice(0), 1);
    EXPECT_EQ(morvane::waitForReady(std::chrono::milliseconds(2000)), morvane::ReadyWait::Ready);
    EXPECT_EQ(morvane::portState(), morvane::PortState::Open);
}

TEST_F(FifoPortTest, MachineGoingAwayEndsTheReadyWaitEarly) {
    startSim({"--silent"});
    ASSERT_EQ(OpenUSBDevice(0), 1);
    // Waiting for "connected" makes sure the simulator holds the pipes before the other thread
    // stops it.
    ASSERT_TRUE(sim_.waitFor("connected"));
    // The stop runs on another thread while this one blocks in `waitForReady`. `sim_` is not
    // touched here again until after `join`.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sim_.stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // The bound is 20 s, but Lost must arrive soon after the stop at about 200 ms.
    EXPECT_EQ(morvane::waitForReady(std::chrono::seconds(20)), morvane::ReadyWait::Lost);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    stopper.join();
}

TEST_F(FifoPortTest, CancelledReadyWaitEndsEarly) {
    startSim({"--silent"});
    ASSERT_EQ(OpenUSBDevice(0), 1);
    // `waitForReady` is given this flag and ends with Cancelled once it turns true, well before
    // its 20 s bound.
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(morvane::waitForReady(std::chrono::seconds(20), &cancel), morvane::ReadyWait::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    canceller.join();
    EXPECT_EQ(morvane::portState(), morvane::PortState::Open);  // cancelling leaves the port as it is
}

}  // namespace

namespace {

// Bytes the host writes just before it closes the port reach the machine:
// the simulator takes what is in PIPE00 before it looks at the hang-up.
TEST_F(FifoPortTest, BytesWrittenJustBeforeTheCloseAreRecorded) {
    // 300 bytes of 'a'..'z' repeating: i = 26 gives 'a' again, and the block ends with 'n'.
    std::string block;
    for (int i = 0; i < 300; ++i) block += static_cast<char>('a' + i % 26);
    // Ten runs, because losing the last bytes would depend on timing.
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        // The old record is removed, so each run compares only its own bytes.
        fs::remove(root_ / "record");
        startSim({"--once", "--record", (root_ / "record").string()});
        openReady();
        ASSERT_EQ(WriteData(bytes(block.c_str()), static_cast<int32_t>(block.size())), 1);
        ASSERT_EQ(CloseUSBDevice(0), 1);
        // The simulator ends by itself after the host closes, so the record file is complete
        // before it is read.
        ASSERT_TRUE(sim_.waitExit());
        EXPECT_EQ(recorded(), block);
        sim_.stop();
    }
}

}  // namespace
