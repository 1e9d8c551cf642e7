/*
 * Opens a separate Wayland connection, records the globals the compositor announces and delivers
 * later events to their listeners from the Qt event loop. shared connects on first use;
 * connectToCompositor waits for the list of globals before it binds the seat, and hasGlobal and
 * bind then search that list. Requests are only queued until a flush, roundtrip or dispatch sends
 * them.
 */
#include "platform/linux/wayland_client.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <poll.h>

WaylandClient *WaylandClient::shared()
{
    // The initializer runs once, so a failed connection is remembered as null and not tried again.
    static WaylandClient *client = [] {
        auto *created = new WaylandClient;
        if (!created->connectToCompositor()) {
            delete created;
            return static_cast<WaylandClient *>(nullptr);
        }
        return created;
    }();
    return client;
}

WaylandClient::~WaylandClient()
{
    // The notifier goes first because it watches the descriptor that the disconnect closes; the
    // proxies must go before their display.
    delete m_notifier;
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
}

void WaylandClient::onGlobal(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    static_cast<WaylandClient *>(data)->m_globals.append({name, QByteArray(interface), version});
}

void WaylandClient::onGlobalRemove(void *data, wl_registry *, uint32_t name)
{
    auto *self = static_cast<WaylandClient *>(data);
    self->m_globals.removeIf([name](const Global &global) { return global.name == name; });
}

bool WaylandClient::connectToCompositor()
{
    // Checked first because wl_display_connect falls back to a default socket name when neither
    // variable is set.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return false;
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return false;
    static const wl_registry_listener listener = {&WaylandClient::onGlobal, &WaylandClient::onGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // The globals arrive during this roundtrip; without it the list would be empty and the seat
    // bind would return null.
    if (wl_display_roundtrip(m_display) < 0)
        return false;
    m_seat = static_cast<wl_seat *>(static_cast<void *>(bind(&wl_seat_interface, 1)));

    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { dispatch(); });
    // Delivers the first events of the seat, and fails if the compositor answered the bind with a
    // protocol error.
    return wl_display_roundtrip(m_display) >= 0;
}

bool WaylandClient::hasGlobal(const char *interface) const
{
    for (const Global &global : m_globals) {
        if (global.interface == interface)
            return true;
    }
    return false;
}

wl_proxy *WaylandClient::bind(const wl_interface *interface, uint32_t version)
{
    for (const Global &global : m_globals) {
        if (global.interface == interface->name) {
            // Asking for more than was announced is a protocol error: wanting version 4 where 3 is
            // offered binds 3.
            void *bound = wl_registry_bind(m_registry, global.name, interface, std::min(version, global.version));
            return static_cast<wl_proxy *>(bound);
        }
    }
    return nullptr;
}

bool WaylandClient::roundtrip()
{
    return m_display && wl_display_roundtrip(m_display) >= 0;
}

void WaylandClient::flush()
{
    if (m_display)
        wl_display_flush(m_display);
}

void WaylandClient::dispatch()
{
    // Reads only what is there: a roundtrip may have taken the events the notifier saw.
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    wl_display_flush(m_display);
    // The zero timeout makes this a pure check, so the main thread does not block when the data is
    // already gone.
    pollfd descriptor{wl_display_get_fd(m_display), POLLIN, 0};
    if (poll(&descriptor, 1, 0) > 0 && (descriptor.revents & POLLIN)) {
        if (wl_display_read_events(m_display) < 0) {
            // The compositor went away: stop listening to a dead socket.
            m_notifier->setEnabled(false);
            return;
        }
    } else {
        // A successful prepare_read must be paired with a read or a cancel, or other readers of
        // the display would wait forever.
        wl_display_cancel_read(m_display);
    }
    // read_events only queues the events; the listeners run here.
    wl_display_dispatch_pending(m_display);
}
