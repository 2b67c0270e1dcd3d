/*
 * Turns SIGTERM, SIGINT and SIGHUP into stopRequested on the Qt event loop. The handler sets a
 * flag and writes one byte into one end of a socket pair, whose other end a socket notifier
 * watches. The pair and the flag are global and shared by every listener, so requested() also
 * reports a signal that came before the listener was made.
 */
#include "platform/stop_requests.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// The handler may only note the request and wake the event loop.
std::atomic<bool> g_requested{false};
// The handler writes into g_wake[0]; the notifier reads g_wake[1].
int g_wake[2] = {-1, -1};

void onStopSignal(int)
{
    g_requested = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wake[0], &byte, 1);
}

class SignalStopRequests : public StopRequests
{
public:
    explicit SignalStopRequests(QObject *parent)
        : StopRequests(parent)
    {
        // The pair is made once per process and reused by later listeners; when it cannot be made
        // no handler is installed, and the signals keep their default action.
        if (g_wake[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_wake) != 0)
            return;
        for (const int end : g_wake)
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        m_notifier = new QSocketNotifier(g_wake[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[16];
            // All waiting bytes are drained, so several signals before the loop runs give a single
            // stopRequested.
            while (::read(g_wake[1], bytes, sizeof bytes) > 0) {
            }
            emit stopRequested();
        });
        struct sigaction action = {};
        action.sa_handler = &onStopSignal;
        sigemptyset(&action.sa_mask);
        // System calls broken off by one of these signals are restarted rather than failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }

    ~SignalStopRequests() override
    {
        // From here on a stop ends the process as it would without a listener.
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::signal(signal, SIG_DFL);
    }

    bool requested() const override { return g_requested; }

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace

std::unique_ptr<StopRequests> listenForStopRequests(QObject *parent)
{
    return std::make_unique<SignalStopRequests>(parent);
}

} // namespace platform
