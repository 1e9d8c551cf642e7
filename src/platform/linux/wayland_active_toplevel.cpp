/*
 * Tracks which window the compositor reports as activated and makes its application id readable
 * from any thread. Compositor events fill a table keyed by window handle through onToplevel,
 * onAppId and onState. onDone and onClosed then call publish, which scans the table and copies the
 * result into one mutex-guarded string that appId returns. follow has to succeed first; until
 * publish finds an activated window, that string is empty.
 */
#include "platform/linux/wayland_active_toplevel.h"

#include "platform/linux/wayland_client.h"

#include <QMutex>

#include <wayland-client.h>
#include <wlr-foreign-toplevel-management-unstable-v1-client.h>

namespace {

// Guards activeAppId, the one value shared between threads; the window table is touched only from
// the event callbacks.
QMutex activeMutex;
QString activeAppId;

} // namespace

bool WaylandActiveToplevel::follow(WaylandClient &client)
{
    // Stays null after a failed attempt, so a later call tries again; once set, further calls
    // return true without binding twice.
    static WaylandActiveToplevel *instance = nullptr;
    if (instance)
        return true;
    if (!client.hasGlobal(zwlr_foreign_toplevel_manager_v1_interface.name))
        return false;
    auto *manager = reinterpret_cast<zwlr_foreign_toplevel_manager_v1 *>(
        client.bind(&zwlr_foreign_toplevel_manager_v1_interface, 1));
    if (!manager)
        return false;
    // Lives as long as the connection: the compositor keeps reporting windows to it.
    instance = new WaylandActiveToplevel(manager);
    // Sends the bind request now. The windows are reported later, so appId can still be empty when
    // this returns true.
    client.flush();
    return true;
}

QString WaylandActiveToplevel::appId()
{
    const QMutexLocker lock(&activeMutex);
    return activeAppId;
}

WaylandActiveToplevel::WaylandActiveToplevel(zwlr_foreign_toplevel_manager_v1 *manager)
    : m_manager(manager)
{
    static const zwlr_foreign_toplevel_manager_v1_listener listener{&onToplevel, &onFinished};
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
}

void WaylandActiveToplevel::publish()
{
    // Starts empty, so that losing the last activated window clears the old id instead of keeping
    // it.
    QString appId;
    for (const Toplevel &toplevel : std::as_const(m_toplevels)) {
        if (toplevel.activated)
            appId = toplevel.appId;
    }
    const QMutexLocker lock(&activeMutex);
    activeAppId = appId;
}

void WaylandActiveToplevel::onToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *,
                                       zwlr_foreign_toplevel_handle_v1 *handle)
{
    auto *self = static_cast<WaylandActiveToplevel *>(data);
    // The entries follow the protocol's event order, and the table is static because libwayland
    // keeps only a pointer to it. The manager is bound at version 1, so the later parent event
    // does not arrive.
    static const zwlr_foreign_toplevel_handle_v1_listener listener{
        [](void *, zwlr_foreign_toplevel_handle_v1 *, const char *) {}, // title
        &onAppId,
        [](void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}, // output_enter
        [](void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}, // output_leave
        &onState,
        &onDone,
        &onClosed,
    };
    self->m_toplevels.insert(handle, {});
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, self);
}

void WaylandActiveToplevel::onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *manager)
{
    auto *self = static_cast<WaylandActiveToplevel *>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->m_manager = nullptr;
}

void WaylandActiveToplevel::onAppId(void *data, zwlr_foreign_toplevel_handle_v1 *handle, const char *appId)
{
    static_cast<WaylandActiveToplevel *>(data)->m_toplevels[handle].appId = QString::fromUtf8(appId);
}

void WaylandActiveToplevel::onState(void *data, zwlr_foreign_toplevel_handle_v1 *handle, wl_array *state)
{
    // Each event carries the full set of states, so a window whose list lacks the activated value
    // is inactive again. The array size is in bytes: 8 bytes hold two states.
    bool activated = false;
    const auto *values = static_cast<const uint32_t *>(state->data);
    for (size_t i = 0; i < state->size / sizeof(uint32_t); ++i)
        activated = activated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    static_cast<WaylandActiveToplevel *>(data)->m_toplevels[handle].activated = activated;
}

void WaylandActiveToplevel::onDone(void *data, zwlr_foreign_toplevel_handle_v1 *)
{
    // A window's changes come as one batch ended by "done".
    static_cast<WaylandActiveToplevel *>(data)->publish();
}

void WaylandActiveToplevel::onClosed(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
{
    auto *self = static_cast<WaylandActiveToplevel *>(data);
    // Removed before publish, so that a closed window can no longer supply the active id.
    self->m_toplevels.remove(handle);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    self->publish();
}
