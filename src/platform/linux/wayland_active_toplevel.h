#pragma once

#include <QHash>
#include <QString>

struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;
class WaylandClient;

// The application id of the window the compositor has activated, from its foreign-toplevel
// protocol (wlroots compositors): the same identity an X11 window gives in its desktop-file
// property, where the process alone only gives a program name. Events arrive on the main
// thread; the id can be read from any thread.
class WaylandActiveToplevel {
public:
    // Starts following the compositor's windows (main thread, once); false where the
    // compositor does not offer the protocol.
    static bool follow(WaylandClient &client);
    // The activated window's application id; empty when unknown or nothing is active.
    static QString appId();

private:
    struct Toplevel {
        QString appId;
        bool activated = false;
    };
    explicit WaylandActiveToplevel(zwlr_foreign_toplevel_manager_v1 *manager);
    void publish();

    static void onToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *manager,
                           zwlr_foreign_toplevel_handle_v1 *handle);
    static void onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *manager);
    static void onAppId(void *data, zwlr_foreign_toplevel_handle_v1 *handle, const char *appId);
    static void onState(void *data, zwlr_foreign_toplevel_handle_v1 *handle, struct wl_array *state);
    static void onDone(void *data, zwlr_foreign_toplevel_handle_v1 *handle);
    static void onClosed(void *data, zwlr_foreign_toplevel_handle_v1 *handle);

    zwlr_foreign_toplevel_manager_v1 *m_manager;
    QHash<zwlr_foreign_toplevel_handle_v1 *, Toplevel> m_toplevels;
};
