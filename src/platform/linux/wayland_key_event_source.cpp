/*
 * Merges two sources of key events into one: the compositor's bindings, which are started each
 * time, and an optional watcher. Events from either are passed on as keyEvent after
 * m_lastMechanism has noted their origin. m_watching is true only while a watcher exists and has
 * started, so the code tests it before using the pointer. The first event from a binding sets
 * m_stepArrived, which silences the watcher's unavailable reason for good.
 */
#include "platform/linux/wayland_key_event_source.h"

#include "platform/compositor_binding_key_source.h"

WaylandKeyEventSource::WaylandKeyEventSource(std::unique_ptr<KeyEventSource> watcher, QObject *parent)
    : KeyEventSource(parent)
    , m_watcher(std::move(watcher))
    , m_bindings(new CompositorBindingKeySource(DictationCommandChannel::shared(), this))
{
    connect(m_bindings, &KeyEventSource::keyEvent, this, [this](int keyCode, Action action) {
        // Set before the signal, so that a slot asking for mechanismName learns where this very
        // event came from.
        m_lastMechanism = m_bindings->mechanismName();
        emit keyEvent(keyCode, action);
    });
    // Qt calls slots in the order they were connected, so the key event itself goes out before the
    // change of reason.
    connect(m_bindings, &KeyEventSource::keyEvent, this, [this] {
        // The exchange lets only the first step through, and the signal follows only if a reason
        // was showing that now disappears.
        if (std::exchange(m_stepArrived, true) || !m_watching || m_watcher->unavailableReason().isEmpty())
            return;
        emit unavailableReasonChanged();
    });
    if (m_watcher) {
        connect(m_watcher.get(), &KeyEventSource::keyEvent, this, [this](int keyCode, Action action) {
            m_lastMechanism = m_watcher->mechanismName();
            emit keyEvent(keyCode, action);
        });
        connect(m_watcher.get(), &KeyEventSource::unavailableReasonChanged, this, [this] {
            if (m_watching && !m_stepArrived)
                emit unavailableReasonChanged();
        });
    }
}

QString WaylandKeyEventSource::unavailableReason() const
{
    if (!m_watching || m_stepArrived)
        return {};
    return m_watcher->unavailableReason();
}

WaylandKeyEventSource::~WaylandKeyEventSource() = default;

bool WaylandKeyEventSource::start(Hotkey key)
{
    // Stopping first lets start be called again with another key.
    stop();
    m_bindings->start(key);
    // The bindings always work, so a watcher that cannot start only narrows the ways in.
    m_watching = m_watcher && m_watcher->start(key);
    return true;
}

void WaylandKeyEventSource::stop()
{
    m_bindings->stop();
    if (m_watcher && m_watching)
        m_watcher->stop();
    m_watching = false;
}

std::optional<bool> WaylandKeyEventSource::isKeyDown(int keyCode) const
{
    const auto bound = m_bindings->isKeyDown(keyCode);
    const auto watched = m_watching ? m_watcher->isKeyDown(keyCode) : std::nullopt;
    // One source reporting the key down is enough: a binding's true beats the watcher's false.
    if (bound == std::optional<bool>(true) || watched == std::optional<bool>(true))
        return true;
    // The watcher knows the physical key; the bindings only what they were told.
    return watched ? watched : bound;
}

bool WaylandKeyEventSource::releaseLatchedKey()
{
    return m_bindings->releaseLatchedKey();
}

QString WaylandKeyEventSource::mechanismName() const
{
    // Before the first event there is no origin to name, so the text lists the active sources,
    // joined by " and ".
    if (!m_lastMechanism.isEmpty())
        return m_lastMechanism;
    return m_watching ? m_bindings->mechanismName() + QStringLiteral(" and ") + m_watcher->mechanismName()
                      : m_bindings->mechanismName();
}
