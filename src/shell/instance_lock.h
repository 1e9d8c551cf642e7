#pragma once

#include <QString>

#include <chrono>
#include <functional>

// One Vantelo per user: an exclusive lock on "app.vantelo.lock" in the user's private runtime
// folder, held from before any file of the data folder is read until the process ends (the
// system lets go of it however the process ends, a crash included).
class InstanceLock {
public:
    enum class Claim {
        acquired, // this process is the instance
        handedOver, // another instance holds the lock and was asked to show itself
        noAnswer, // another instance holds the lock but never answered in time
        noFolder, // there is no private runtime folder to hold the lock in
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // One attempt, without waiting: true when this object now holds the lock.
    bool tryAcquire();
    bool held() const { return m_fd >= 0; }

    // Takes the lock, or hands over to the instance that holds it: that one may still be
    // starting and not listen yet, so `handOver` (which asks the running instance to show
    // itself and answers whether it did) is tried again until `patience` runs out. When the
    // other instance ends meanwhile, the lock is this process's.
    Claim claim(const std::function<bool()> &handOver, std::chrono::milliseconds patience);

    // Where the lock lives (empty without a private runtime folder).
    static QString path();

private:
    int m_fd = -1;
};
