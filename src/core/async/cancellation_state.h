#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;
class QThread;

namespace Async::detail {

// The shared state behind a CancellationSource and its tokens.
class CancellationState : public std::enable_shared_from_this<CancellationState> {
public:
    struct Callback {
        std::function<void()> function;
        std::atomic<bool> active{true};
    };

    CancellationState();
    ~CancellationState();
    CancellationState(const CancellationState &) = delete;
    CancellationState &operator=(const CancellationState &) = delete;

    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // Marks the state cancelled (once). On the owning thread the callbacks run before this
    // returns; from any other thread they are posted to the owning thread.
    void cancel();

    // Adds a callback; returns 0 when the state is already cancelled (the callback is then
    // not stored and the caller runs it itself).
    std::uint64_t add(std::function<void()> callback);
    void remove(std::uint64_t id);

    // Keeps a registration on a parent token alive as long as this state lives.
    void setParentLink(std::function<void()> unlink);

private:
    void runCallbacks();

    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<Callback>> m_callbacks;
    std::function<void()> m_unlinkParent;
    QThread *m_owner = nullptr;
    QPointer<QObject> m_context;
};

} // namespace Async::detail
