// SIGTERM, SIGHUP and SIGINT turned into a Qt signal (see TerminationSignals.h): the
// handler writes the signal's number into a socket pair; the window thread reads it.

#include "app/TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the handler may touch: plain values of the process, set before the
// handler is installed.
int g_writeFd = -1;
volatile sig_atomic_t g_received[NSIG] = {};

extern "C" void OnTerminationSignal(int signal) {
    if (signal > 0 && signal < NSIG) {
        // Told twice: the clean-up is not waited for any longer.
        if (g_received[signal]) ::_exit(128 + signal);
        g_received[signal] = 1;
    }
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (g_writeFd >= 0) (void)!::write(g_writeFd, &number, 1);
    errno = savedErrno;
}

}  // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0) return;
    for (int s = 0; s < NSIG; ++s) g_received[s] = 0;
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CTerminationSignals::OnReadable);
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &m_old[i]);
}

CTerminationSignals::~CTerminationSignals() {
    if (m_fds[0] < 0) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &m_old[i], nullptr);
    g_writeFd = -1;
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void CTerminationSignals::OnReadable() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(m_fds[1], numbers, sizeof numbers);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) emit arrived(numbers[i]);
    }
}
