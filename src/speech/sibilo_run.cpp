/*
 * Ends a child process in two steps: terminate() at once, then SIGKILL through m_sendSignal if it
 * is still running after m_killDelay. The lock covers only the flag and the copy of the pointer;
 * the process itself is called outside it.
 */
#include "speech/sibilo_run.h"

#include <QTimer>

#include <csignal>

SibiloRun::SibiloRun(QProcess *process, std::chrono::milliseconds killDelay, SignalSender sendSignal)
    : m_process(process)
    , m_killDelay(killDelay)
    , m_sendSignal(sendSignal ? std::move(sendSignal)
                              : SignalSender([](pid_t pid, int sig) { return ::kill(pid, sig); }))
{
}

bool SibiloRun::isStopped() const
{
    std::lock_guard guard(m_lock);
    return m_stopped;
}

void SibiloRun::stop()
{
    QPointer<QProcess> process;
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
        process = m_process;
    }
    if (!process)
        return;
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    // The process object is the timer's context: once it is gone, so is the check.
    QTimer::singleShot(m_killDelay, process.data(), [process, send = m_sendSignal] {
        if (process && process->state() != QProcess::NotRunning) {
            const auto pid = static_cast<pid_t>(process->processId());
            // processId() is 0 when nothing runs, and kill() with 0 would signal the caller's own
            // process group.
            if (pid > 0)
                send(pid, SIGKILL);
        }
    });
}
