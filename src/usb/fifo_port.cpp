// Platform layer for a machine simulator: a directory whose PIPE00 (host to
// machine) and PIPE01 (machine to host) are FIFOs.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "port.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll().
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Keeps SIGPIPE from this thread while a write runs, so that a machine that
// went away makes the write fail with EPIPE instead of ending the process.
// A SIGPIPE raised by the write is consumed; the rest of the process keeps
// its own signal handling.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &oldSet_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard() {
        if (raised_ && !wasPending_) {
            timespec zero{};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {}
        }
        pthread_sigmask(SIG_SETMASK, &oldSet_, nullptr);
    }
    void raised() { raised_ = true; }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t pipeSet_{};
    sigset_t oldSet_{};
    bool wasPending_ = false;
    bool raised_ = false;
};

class FifoPort final : public Port {
public:
    FifoPort(int readFd, int writeFd, std::chrono::milliseconds timeout)
        : readFd_(readFd), writeFd_(writeFd), timeout_(timeout) {}
    ~FifoPort() override {
        if (readFd_ >= 0) ::close(readFd_);
        if (writeFd_ >= 0) ::close(writeFd_);
    }
    bool readOpen() const override { return readFd_ >= 0; }
    bool writeOpen() const override { return writeFd_ >= 0; }

    long read(uint8_t* buffer, std::size_t count, std::chrono::milliseconds bound) override {
        // Every turn of the loop either returns or waits in poll() for what
        // is left of the bound, and the deadline is checked before the next
        // turn: the read ends within the bound whatever the pipe does.
        const Clock::time_point deadline = Clock::now() + bound;
        for (;;) {
            ssize_t n = ::read(readFd_, buffer, count);
            if (n > 0) return static_cast<long>(n);
            if (n < 0 && errno != EINTR && errno != EAGAIN) return -1;
            if (Clock::now() >= deadline) return -1;
            if (n < 0 && errno == EINTR) continue;
            // Nothing yet (EAGAIN), or end of file: no writer. Before the
            // machine has connected the FIFO reports no hang-up, so wait for
            // data or a hang-up.
            pollfd p{readFd_, POLLIN, 0};
            int r = ::poll(&p, 1, msLeft(deadline));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return -1;
            if (n == 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return -1;
        }
    }

    bool write(const uint8_t* data, std::size_t count) override {
        const Clock::time_point deadline = Clock::now() + timeout_;
        SigpipeGuard guard;
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(writeFd_, data + done, count - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EPIPE) {
                guard.raised();
                return false;
            }
            if (n < 0 && errno != EAGAIN) return false;
            pollfd p{writeFd_, POLLOUT, 0};
            int r = ::poll(&p, 1, msLeft(deadline));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            // POLLERR: the machine's read end is gone; the next write says
            // EPIPE. Any other wake-up is retried until the deadline.
            if (Clock::now() >= deadline) return false;
        }
        return true;
    }

    // The machine holds PIPE00 open for reading and PIPE01 for writing while
    // it runs: once it has gone, the write end reports an error and the
    // read end a hang-up with nothing left to read.
    bool present() override {
        pollfd p[2] = {{readFd_, POLLIN, 0}, {writeFd_, POLLOUT, 0}};
        if (::poll(p, 2, 0) < 0) return true;
        if (p[1].revents & POLLERR) return false;
        return !((p[0].revents & POLLHUP) && !(p[0].revents & POLLIN));
    }

    std::chrono::milliseconds timeout() const override { return timeout_; }

private:
    int readFd_;
    int writeFd_;
    std::chrono::milliseconds timeout_;
};

// True when the open descriptor is a FIFO; closes it otherwise.
bool isFifo(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) return true;
    ::close(fd);
    return false;
}

}  // namespace

std::unique_ptr<Port> openFifoPort(const PortConfig& config, OpenReport& report) {
    const std::string readPath = config.deviceDir + "/PIPE01";
    const std::string writePath = config.deviceDir + "/PIPE00";
    auto fail = [&report](OpenError error, const std::string& node, int err) {
        if (report.error != OpenError::None) return;  // the first cause counts
        report.error = error;
        report.node = node;
        if (err) report.systemMessage = std::strerror(err);
    };
    auto errorOf = [](int err) {
        if (err == EACCES || err == EPERM) return OpenError::PermissionDenied;
        if (err == ENOENT || err == ENOTDIR) return OpenError::NotFound;
        return OpenError::Failed;
    };
    struct stat readSt {
    }, writeSt{};
    const bool readThere = ::stat(readPath.c_str(), &readSt) == 0;
    const int readErr = errno;
    const bool writeThere = ::stat(writePath.c_str(), &writeSt) == 0;
    if (!readThere && !writeThere) {
        fail(errorOf(readErr), readPath, readErr);
        return nullptr;  // no machine at all
    }
    // Only FIFOs behave like the machine's pipes: a regular file or a device
    // such as /dev/null reads as an endless end of file and takes every
    // write, so such a directory is no machine.
    if (readThere && !S_ISFIFO(readSt.st_mode)) {
        fail(OpenError::NotFound, readPath, 0);
        return nullptr;
    }
    if (writeThere && !S_ISFIFO(writeSt.st_mode)) {
        fail(OpenError::NotFound, writePath, 0);
        return nullptr;
    }

    // The read end opens at once without blocking, whether or not the
    // machine is there yet; the write end opens only when the machine reads,
    // so it is retried until the deadline. Each end is checked again once
    // open, in case the name was replaced in between.
    int readFd = ::open(readPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readFd < 0) {
        const int err = errno;
        fail(errorOf(err), readPath, err);
    } else if (!isFifo(readFd)) {
        fail(OpenError::NotFound, readPath, 0);
        return nullptr;
    } else if (::flock(readFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        // Another program has the machine: reading here would take its bytes.
        ::close(readFd);
        fail(OpenError::Busy, readPath, 0);
        return nullptr;
    }
    int writeFd = -1;
    const Clock::time_point deadline = Clock::now() + config.timeout;
    for (;;) {
        writeFd = ::open(writePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writeFd >= 0 || (errno != ENXIO && errno != EINTR) || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (writeFd < 0) {
        const int err = errno;
        // ENXIO: the pipes are there but nothing reads them, no simulator runs.
        fail(err == ENXIO ? OpenError::NotFound : errorOf(err), writePath, err == ENXIO ? 0 : err);
    } else if (!isFifo(writeFd)) {
        if (readFd >= 0) ::close(readFd);
        fail(OpenError::NotFound, writePath, 0);
        return nullptr;
    }
    return std::make_unique<FifoPort>(readFd, writeFd, config.timeout);
}

}  // namespace morvane
