#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstdint>

struct wl_display;
struct wl_interface;
struct wl_proxy;
struct wl_registry;
struct wl_seat;
class QSocketNotifier;

// Our own connection to the Wayland compositor, beside the toolkit's, for the protocols the
// toolkit does not speak (virtual keyboard, clipboard manager, layer shell). It lists the
// compositor's globals once at start and dispatches events from the event loop. Main thread.
class WaylandClient : public QObject {
    Q_OBJECT

public:
    // The connection of this process; null outside a Wayland session or when the compositor
    // does not answer.
    static WaylandClient *shared();

    ~WaylandClient() override;

    wl_display *display() const { return m_display; }
    wl_seat *seat() const { return m_seat; }

    bool hasGlobal(const char *interface) const;
    // Binds the global of that interface at min(its version, `version`); null when absent.
    wl_proxy *bind(const wl_interface *interface, uint32_t version);

    // Sends what is queued and waits until the compositor has handled it; false when the
    // connection is broken.
    bool roundtrip();
    void flush();

private:
    WaylandClient() = default;
    bool connectToCompositor();
    void dispatch();

    struct Global {
        uint32_t name = 0;
        QByteArray interface;
        uint32_t version = 0;
    };

    static void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void onGlobalRemove(void *data, wl_registry *registry, uint32_t name);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    QList<Global> m_globals;
    QSocketNotifier *m_notifier = nullptr;
};
