/*
 * Turns termination signals into a normal quit: the signal handler writes a byte to a socket pair,
 * and a notifier on its other end quits from the event loop.
 */
#include "quit_on_signal.h"

#ifndef _WIN32

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tendaro::host {

namespace {
int signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the notifier does the rest.
    [[maybe_unused]] const auto written = ::write(signalFds[0], &byte, 1);
}
} // namespace

void quitOnTerminationSignals()
{
    // Comes before the handlers are installed, so they find an open socket; on failure the signals
    // keep their previous action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        // Takes the byte out, or the notifier would fire again.
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalFds[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace tendaro::host

#else

namespace tendaro::host {
void quitOnTerminationSignals()
{ }
} // namespace tendaro::host

#endif
