#pragma once

#include <QPointer>
#include <QProcess>

#include <chrono>
#include <functional>
#include <mutex>

#include <sys/types.h>

// One running process of the experimental engine. Stopping asks the process to terminate
// and kills it (signal 9) when it is still running after a grace period.
class SibiloRun {
public:
    using SignalSender = std::function<int(pid_t, int)>;

    explicit SibiloRun(QProcess *process, std::chrono::milliseconds killDelay = std::chrono::seconds(1),
                       SignalSender sendSignal = {});

    bool isStopped() const;
    // Idempotent; reports nothing. Call on the thread that owns the process.
    void stop();

private:
    mutable std::mutex m_lock;
    bool m_stopped = false;
    QPointer<QProcess> m_process;
    std::chrono::milliseconds m_killDelay;
    SignalSender m_sendSignal;
};
