// Runs tools/morvane-sim as a separate process for the tests and follows the
// events it prints, one line each.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { stop(); }

    // Starts the simulator on dir with extra options; true once it listens.
    bool start(const std::string& dir, const std::vector<std::string>& options) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        std::vector<std::string> args{MORVANE_SIM_PATH};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        return waitFor("listening " + dir);
    }

    // Waits (at most 10 s, so a broken test cannot hang) until the simulator
    // has printed this event line.
    bool waitFor(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
                std::string got = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (got == line) return true;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[256];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Waits for the simulator to end by itself; true when it has.
    bool waitExit() {
        if (pid_ < 0) return true;
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            ::usleep(10000);
        }
        return false;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// A fresh directory for one test's machine, removed afterwards. The library
// is pointed at it, with short waits.
struct MachineDir {
    MachineDir() {
        char tmpl[] = "/tmp/morvane-test-XXXXXX";
        if (mkdtemp(tmpl)) root = tmpl;
        dir = root / "machine";
        setenv("MORVANE_USB_DEVICE", dir.c_str(), 1);
        setenv("MORVANE_USB_TIMEOUT_MS", "100", 1);
    }
    ~MachineDir() {
        if (!root.empty()) std::filesystem::remove_all(root);
        unsetenv("MORVANE_USB_DEVICE");
        unsetenv("MORVANE_USB_TIMEOUT_MS");
    }
    MachineDir(const MachineDir&) = delete;
    MachineDir& operator=(const MachineDir&) = delete;

    std::filesystem::path root;
    std::filesystem::path dir;
};
