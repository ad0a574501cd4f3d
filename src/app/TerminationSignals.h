// The desktop program's answer to being told to end by a signal (SIGTERM from
// a session that logs out or a `kill`, SIGHUP from a closed terminal, SIGINT
// from Ctrl-C): the signal is turned into a Qt signal on the window thread,
// where the program can stop a run the way the cancel button does and quit
// once the run has cleaned up. The handler only writes the signal's number
// into a socket pair (what a handler may safely do); a QSocketNotifier reads
// it. The same signal a second time ends the program at once, for a clean-up
// that does not come to an end.
#pragma once

#include <QObject>
#include <csignal>
#include <iterator>

class QSocketNotifier;

class CTerminationSignals : public QObject {
    Q_OBJECT
public:
    // The signals that end the program this way.
    static constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM};

    // Takes over the signals; one object at a time in a process.
    explicit CTerminationSignals(QObject* parent = nullptr);
    // Gives them back to what handled them before.
    ~CTerminationSignals() override;

signals:
    // On the window thread, once per signal received.
    void arrived(int signal);

private slots:
    void OnReadable();

private:
    int m_fds[2] = {-1, -1};  // written by the handler, read here
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_old[std::size(kSignals)] = {};
};
