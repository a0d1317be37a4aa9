/*
 * Carries termination signals from the handler to the event loop through a pipe. The handler
 * writes the signal number as one byte, a socket notifier on the read end calls drain, and drain
 * emits received once for each byte. The pipe is file-level and shared, created on the first
 * construction; the destructor restores the default handlers but keeps the pipe.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};
constexpr std::array<int, 3> Handled = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onQuitSignal(int number)
{
    // errno is saved and restored because write may change it under the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a pending request; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    // The pipe is non-blocking, so a full pipe fails the handler's write instead of blocking it,
    // and an empty pipe ends drain's loop.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("VO REZARA: no pipe for quit signals");
        return;
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::drain);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them.
    action.sa_flags = SA_RESTART;
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int number : Handled)
        ::sigaction(number, &action, nullptr);
}

void QuitSignals::drain()
{
    unsigned char bytes[16];
    ssize_t n;
    // Reads in batches of up to 16 bytes until the pipe is empty.
    while ((n = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
    }
}
