#include "core/async/cancellation_state.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <vector>

namespace Async::detail {

CancellationState::CancellationState()
    : m_owner(QThread::currentThread())
{
}

CancellationState::~CancellationState()
{
    if (m_unlinkParent)
        m_unlinkParent();
    if (m_context) {
        // The context object belongs to the owning thread: delete it there.
        if (QThread::currentThread() == m_context->thread())
            delete m_context.data();
        else
            m_context->deleteLater();
    }
}

void CancellationState::cancel()
{
    if (m_cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    if (QThread::currentThread() == m_owner) {
        runCallbacks();
        return;
    }
    // Another thread cancelled: hand the callbacks to the owning thread's event loop so that
    // they touch main-thread objects only where those objects live.
    QObject *context = nullptr;
    {
        std::lock_guard lock(m_mutex);
        context = m_context.data();
    }
    if (!context) {
        // Created lazily, then moved to the owner, because only now do we know it is needed.
        auto *created = new QObject;
        created->moveToThread(m_owner);
        std::lock_guard lock(m_mutex);
        m_context = created;
        context = created;
    }
    std::weak_ptr<CancellationState> weak = weak_from_this();
    QMetaObject::invokeMethod(
        context,
        [weak] {
            if (auto self = weak.lock())
                self->runCallbacks();
        },
        Qt::QueuedConnection);
}

void CancellationState::runCallbacks()
{
    std::vector<std::shared_ptr<Callback>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.reserve(m_callbacks.size());
        for (auto &[id, callback] : m_callbacks)
            pending.push_back(callback);
    }
    // A callback may resume a coroutine that drops other registrations (or this state's last
    // token); each entry is kept alive here and skipped once its registration is gone.
    auto keepAlive = shared_from_this();
    for (auto &callback : pending) {
        if (callback->active.exchange(false))
            callback->function();
    }
    std::lock_guard lock(m_mutex);
    m_callbacks.clear();
}

std::uint64_t CancellationState::add(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    if (isCancelled())
        return 0;
    auto entry = std::make_shared<Callback>();
    entry->function = std::move(callback);
    const auto id = m_nextId++;
    m_callbacks.emplace(id, std::move(entry));
    return id;
}

void CancellationState::remove(std::uint64_t id)
{
    std::shared_ptr<Callback> entry;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_callbacks.find(id);
        if (it == m_callbacks.end())
            return;
        entry = std::move(it->second);
        m_callbacks.erase(it);
    }
    entry->active.store(false);
}

void CancellationState::setParentLink(std::function<void()> unlink)
{
    m_unlinkParent = std::move(unlink);
}

} // namespace Async::detail
