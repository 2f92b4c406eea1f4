/*
 * Turns termination signals into a Qt signal emitted from the event loop. The handler writes one
 * byte to a pipe, the notifier wakes on it, and OnNotified emits for each byte read. The pipe is
 * global because a signal handler gets no object, which is why one instance at most may exist.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array HandledSignals{SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler may only do async-signal-safe work, so it writes the signal number
// into the pipe and the event loop reads it from there.
int g_pipe[2] = {-1, -1};

void OnSignal(int signalNumber) {
    // The interrupted code may be about to check errno, which write can change.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void SetHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    Q_ASSERT_X(g_pipe[0] < 0, "TerminationSignals", "only one object may exist at a time");
    // Non-blocking at both ends: a full pipe cannot stall the handler, and OnNotified's loop ends
    // once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("TerminationSignals: cannot create the signal pipe");
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    _notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::OnNotified);
    for (const int signalNumber : HandledSignals) {
        SetHandler(signalNumber, &OnSignal);
    }
}

TerminationSignals::~TerminationSignals() {
    if (g_pipe[0] < 0) {
        return;
    }
    // Default handling returns before the pipe closes, so a later signal does not write to a
    // closed descriptor.
    for (const int signalNumber : HandledSignals) {
        SetHandler(signalNumber, SIG_DFL);
    }
    delete _notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::OnNotified() {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        Q_EMIT TerminationRequested(byte);
    }
}
