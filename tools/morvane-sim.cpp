// morvane-sim: plays the carving machine at the end of a MorvaneUsb device
// directory. It creates DIR with the FIFOs PIPE00 (host to machine) and PIPE01
// (machine to host), waits for the host to open the port, sends the ready
// byte 'E', and records what it receives. Options make it slow, answer in
// pieces, stay silent or vanish; see tools/README.md.
//
// Events go to standard output, one line each, as they happen:
//   listening DIR | connected | ready | sent N | received TOTAL |
//   input closed | disconnected | vanished
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

struct Options {
    std::string dir;
    int readyDelayMs = 0;
    bool silent = false;
    bool noReady = false;
    bool echo = false;
    std::string send;
    std::vector<std::size_t> pieces;
    long vanishAfter = -1;       // bytes received before the machine vanishes
    long stopReadingAfter = -1;  // bytes received before it closes its input
    std::string record;
    bool once = false;
};

void usage() {
    std::fputs(
        "usage: morvane-sim [options] DIR\n"
        "  --ready-delay MS        wait MS after the host opens the port before sending 'E'\n"
        "  --silent                never send anything, not even 'E'\n"
        "  --no-ready              do not send 'E' (other answers still go out)\n"
        "  --send TEXT             send TEXT after 'E'\n"
        "  --echo                  send back every byte received\n"
        "  --pieces N,N,...        send each answer in pieces of these sizes, each one\n"
        "                          after the host has read the one before\n"
        "  --vanish-after N        exit once N bytes have been received (0: after 'E')\n"
        "  --stop-reading-after N  close the input pipe once N bytes have been received\n"
        "                          (0: after 'E'); the host's writes then fail\n"
        "  --record FILE           append every received byte to FILE\n"
        "  --once                  exit when the host closes the port\n",
        stderr);
}

void event(const char* fmt, long value = -1) {
    if (value >= 0)
        std::printf("%s %ld\n", fmt, value);
    else
        std::printf("%s\n", fmt);
    std::fflush(stdout);
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--ready-delay") {
            const char* v = next();
            if (!v) return false;
            o.readyDelayMs = std::atoi(v);
        } else if (a == "--silent") {
            o.silent = true;
        } else if (a == "--no-ready") {
            o.noReady = true;
        } else if (a == "--echo") {
            o.echo = true;
        } else if (a == "--send") {
            const char* v = next();
            if (!v) return false;
            o.send = v;
        } else if (a == "--pieces") {
            const char* v = next();
            if (!v) return false;
            std::string s = v;
            std::size_t pos = 0;
            while (pos <= s.size()) {
                std::size_t comma = s.find(',', pos);
                if (comma == std::string::npos) comma = s.size();
                long n = std::atol(s.substr(pos, comma - pos).c_str());
                if (n <= 0) return false;
                o.pieces.push_back(static_cast<std::size_t>(n));
                pos = comma + 1;
            }
        } else if (a == "--vanish-after") {
            const char* v = next();
            if (!v) return false;
            o.vanishAfter = std::atol(v);
        } else if (a == "--stop-reading-after") {
            const char* v = next();
            if (!v) return false;
            o.stopReadingAfter = std::atol(v);
        } else if (a == "--record") {
            const char* v = next();
            if (!v) return false;
            o.record = v;
        } else if (a == "--once") {
            o.once = true;
        } else if (!a.empty() && a[0] != '-' && o.dir.empty()) {
            o.dir = a;
        } else {
            return false;
        }
    }
    return !o.dir.empty();
}

class Machine {
public:
    explicit Machine(Options o) : o_(std::move(o)) {}

    int run() {
        if (!createDirectory()) return 1;
        event(("listening " + o_.dir).c_str());
        while (!g_stop && session() && !o_.once) {}
        removeDirectory();
        return 0;
    }

private:
    std::string path(const char* name) const { return o_.dir + "/" + name; }

    bool createDirectory() {
        if (::mkdir(o_.dir.c_str(), 0755) == 0)
            createdDir_ = true;
        else if (errno != EEXIST) {
            std::perror(o_.dir.c_str());
            return false;
        }
        for (const char* name : {"PIPE00", "PIPE01"}) {
            ::unlink(path(name).c_str());
            if (::mkfifo(path(name).c_str(), 0600) != 0) {
                std::perror(path(name).c_str());
                return false;
            }
        }
        return true;
    }

    void removeDirectory() {
        ::unlink(path("PIPE00").c_str());
        ::unlink(path("PIPE01").c_str());
        if (createdDir_) ::rmdir(o_.dir.c_str());
    }

    void sleepMs(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!g_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Writes all bytes; false when the host has gone.
    bool writeAll(const char* data, std::size_t n) {
        std::size_t done = 0;
        while (done < n && !g_stop) {
            ssize_t w = ::write(out_, data + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{out_, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else {
                return false;
            }
        }
        return done == n;
    }

    // Waits until the host has read everything sent so far.
    bool drained() {
        while (!g_stop) {
            int queued = 0;
            if (::ioctl(out_, FIONREAD, &queued) != 0) return false;
            if (queued == 0) return true;
            pollfd p{out_, 0, 0};
            if (::poll(&p, 1, 2) > 0 && (p.revents & (POLLERR | POLLHUP))) return false;
        }
        return false;
    }

    bool answer(const std::string& bytes) {
        std::size_t pos = 0;
        std::size_t piece = 0;
        while (pos < bytes.size()) {
            std::size_t n = bytes.size() - pos;
            if (piece < o_.pieces.size()) n = std::min(n, o_.pieces[piece++]);
            if (!o_.pieces.empty() && !drained()) return false;
            if (!writeAll(bytes.data() + pos, n)) return false;
            pos += n;
            event("sent", static_cast<long>(n));
        }
        return true;
    }

    // One connection of the host, from its open of the port to its close.
    // false when the machine vanished or was stopped.
    bool session() {
        // The machine's end of PIPE00 stays open from one connection to the
        // next, so that nothing the host writes is lost while the machine
        // notices a reconnection. Opened for reading and writing, it never
        // reports an end of file: a host that goes away shows on PIPE01.
        if (in_ < 0) in_ = ::open(path("PIPE00").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (in_ < 0) return false;
        // The host opens PIPE01 for reading first; until then there is no
        // one to write to.
        while (!g_stop) {
            out_ = ::open(path("PIPE01").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (out_ >= 0 || errno != ENXIO) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (out_ < 0) return endSession(false);
        event("connected");
        bool alive = true;
        if (!o_.silent) {
            sleepMs(o_.readyDelayMs);
            if (!o_.noReady) {
                alive = writeAll("E", 1);
                if (alive) event("ready");
            }
            if (alive && !o_.send.empty()) alive = answer(o_.send);
        }
        long received = 0;
        if (alive && !checkLimits(received)) return endSession(false);
        while (alive && !g_stop) {
            // Watch PIPE01 (an error when the host closes its end) and, while
            // the machine still reads, PIPE00.
            pollfd p[2] = {{out_, 0, 0}, {in_, POLLIN, 0}};
            if (::poll(p, in_ >= 0 ? 2 : 1, 50) <= 0) continue;
            // What the host wrote before it closed the port is still in
            // PIPE00: take all of it before looking at the hang-up.
            const bool hungUp = p[0].revents & (POLLERR | POLLHUP);
            if (in_ >= 0 && (hungUp || (p[1].revents & POLLIN)) && !drainInput(received, alive))
                return endSession(false);
            if (hungUp) break;  // host closed its read end
        }
        return endSession(!g_stop);
    }

    // Reads everything waiting in PIPE00 (it never ends: the machine holds
    // it open for writing too). False when the machine is to vanish now
    // (--vanish-after, or the pipe failed).
    bool drainInput(long& received, bool& alive) {
        for (;;) {
            char buf[4096];
            ssize_t n = ::read(in_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n <= 0) return false;
            received += n;
            if (!o_.record.empty()) {
                if (FILE* f = std::fopen(o_.record.c_str(), "ab")) {
                    std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
                    std::fclose(f);
                }
            }
            event("received", received);
            if (o_.echo && !o_.silent && alive) alive = answer(std::string(buf, static_cast<std::size_t>(n)));
            if (!checkLimits(received)) return false;
            if (in_ < 0) return true;  // --stop-reading-after closed it
        }
    }

    // Applies --vanish-after and --stop-reading-after; false: vanish now.
    bool checkLimits(long received) {
        if (o_.vanishAfter >= 0 && received >= o_.vanishAfter) return false;
        if (in_ >= 0 && o_.stopReadingAfter >= 0 && received >= o_.stopReadingAfter) {
            ::close(in_);
            in_ = -1;
            event("input closed");
        }
        return true;
    }

    bool endSession(bool goOn) {
        if (in_ >= 0 && !goOn) {
            ::close(in_);
            in_ = -1;
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
        event(goOn ? "disconnected" : (g_stop ? "stopped" : "vanished"));
        return goOn;
    }

    Options o_;
    bool createdDir_ = false;
    int in_ = -1;
    int out_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return Machine(options).run();
}
