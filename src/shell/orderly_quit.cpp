#include "shell/orderly_quit.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

VNT_LOGGING_CATEGORY(lcQuit, "quit")

namespace {

constexpr char kBegin = 'B'; // the event loop returned: the limit runs from now
constexpr char kDone = 'D'; // the program ends on its own: the watcher goes
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> s_writeFd = -1;
std::atomic<int> s_exitCode = 0;

// Async-signal-safe: one write to a pipe, errno kept for the interrupted code.
void onSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    if (const int fd = s_writeFd.load(); fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

OrderlyQuit::OrderlyQuit(std::chrono::milliseconds limit)
    : m_limit(limit)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        qCWarning(lcQuit, "no pipe for the quit signals: %s", std::strerror(errno));
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // A full pipe (a storm of signals) must not block the handler; one byte is news enough.
    ::fcntl(m_writeFd, F_SETFL, ::fcntl(m_writeFd, F_GETFL) | O_NONBLOCK);
    s_writeFd = m_writeFd;
    m_watcher = std::thread([fd = m_readFd, limit = m_limit] { watch(fd, limit); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

OrderlyQuit::~OrderlyQuit()
{
    if (m_readFd < 0)
        return;
    // The watcher keeps its deadline through the rest of the exit; the process's end ends it.
    // Its pipe stays open for it, and for late signals, which it already counts.
    if (m_coverProcessExit && m_begun != std::chrono::steady_clock::time_point{}) {
        m_watcher.detach();
        return;
    }
    // Late signals end the process the default way: nothing is left to do in order.
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    s_writeFd = -1;
    send(kDone);
    m_watcher.join();
    ::close(m_readFd);
    ::close(m_writeFd);
}

void OrderlyQuit::send(char byte)
{
    if (m_writeFd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(m_writeFd, &byte, 1);
    }
}

void OrderlyQuit::begin()
{
    if (m_begun != std::chrono::steady_clock::time_point{})
        return;
    m_begun = std::chrono::steady_clock::now();
    send(kBegin);
}

std::chrono::milliseconds OrderlyQuit::remaining() const
{
    const auto spent
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_begun);
    return std::max(std::chrono::milliseconds(0), m_limit - spent);
}

int OrderlyQuit::run(const std::function<int()> &loop, const FinishWork &finishWork,
                     const std::function<void()> &tearDown)
{
    const int code = loop();
    s_exitCode = code;
    begin();
    if (finishWork)
        finishWork(m_begun + m_limit * finishWorkShare / 10);
    tearDown();
    // A worker blocked in I/O would keep the application's end (which waits for the global
    // pool) from ever coming; what mattered has been written by now.
    if (!QThreadPool::globalInstance()->waitForDone(int(remaining().count()))) {
        qCWarning(lcQuit, "a worker thread is still busy after %lld ms; quitting without it",
                  static_cast<long long>(m_limit.count()));
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    return code;
}

void OrderlyQuit::watch(int readFd, std::chrono::milliseconds limit)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (true) {
        int timeout = -1;
        if (deadline) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = int(std::max<long long>(0, left.count()));
        }
        pollfd watched{readFd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            // Nothing below can be trusted to end any more (a hung main thread, a stuck worker).
            std::fprintf(stderr, "vantelo: quitting took longer than %lld ms; ending now\n",
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            ::_exit(s_exitCode.load());
        }
        char byte = 0;
        if (ready < 0 || ::read(readFd, &byte, 1) != 1)
            return;
        if (byte == kDone)
            return;
        const bool first = !deadline;
        if (first)
            deadline = std::chrono::steady_clock::now() + limit;
        if (byte == kBegin || !first)
            continue;
        qCInfo(lcQuit, "signal %d received: quitting", int(byte));
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
    }
}
