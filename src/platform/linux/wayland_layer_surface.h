#pragma once

#include "platform/overlay_surface.h"

#include <memory>

struct wl_proxy;
class WaylandClient;

// The overlay surface of a wlroots compositor (zwlr_layer_shell_v1): a layer surface on the
// overlay layer, anchored bottom right, without keyboard interactivity, so showing it never
// moves the focus away from the application being dictated into. Main thread.
class WaylandLayerSurface final : public OverlaySurface {
public:
    // Absent when the compositor offers no layer shell.
    static std::unique_ptr<WaylandLayerSurface> create(WaylandClient &client);
    ~WaylandLayerSurface() override;

    bool show(QSize size, QMargins margins) override;
    void present(const QImage &frame) override;
    void setAcceptsPointer(bool accepts) override;
    void hide() override;
    bool isShown() const override { return m_layerSurface != nullptr; }

private:
    explicit WaylandLayerSurface(WaylandClient &client)
        : m_client(client)
    {
    }
    void applyInputRegion();

    static void onConfigure(void *data, wl_proxy *layerSurface, uint32_t serial, uint32_t width, uint32_t height);
    static void onClosed(void *data, wl_proxy *layerSurface);

    WaylandClient &m_client;
    wl_proxy *m_compositor = nullptr;
    wl_proxy *m_shm = nullptr;
    wl_proxy *m_layerShell = nullptr;
    wl_proxy *m_surface = nullptr;
    wl_proxy *m_layerSurface = nullptr;
    QSize m_size;
    QMargins m_margins;
    bool m_configured = false;
    bool m_acceptsPointer = false;
};
