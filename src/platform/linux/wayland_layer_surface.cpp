/*
 * Shows an image in a corner of the screen as a layer-shell overlay. create binds the globals,
 * show builds or adjusts the surface and waits for the compositor's configure, and present then
 * draws frames. m_configured links the steps: onConfigure sets it, hide clears it, and present
 * does nothing without it. Each frame gets its own shared memory, which releaseFrame frees once
 * the compositor is done with it.
 */
#include "platform/linux/wayland_layer_surface.h"

#include "platform/linux/wayland_client.h"

#include <QImage>

#include <wayland-client.h>
#include <wlr-layer-shell-unstable-v1-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

wl_surface *asSurface(wl_proxy *proxy)
{
    return reinterpret_cast<wl_surface *>(proxy);
}

zwlr_layer_surface_v1 *asLayerSurface(wl_proxy *proxy)
{
    return reinterpret_cast<zwlr_layer_surface_v1 *>(proxy);
}

// One frame's pixels in shared memory; freed when the compositor releases the buffer.
struct ShmFrame {
    wl_buffer *buffer = nullptr;
    void *pixels = nullptr;
    size_t size = 0;
};

// Receives the ShmFrame as listener data and frees the buffer, the mapping and the record
// together, so nothing may keep a pointer to the frame after presenting it.
void releaseFrame(void *data, wl_buffer *buffer)
{
    auto *frame = static_cast<ShmFrame *>(data);
    wl_buffer_destroy(buffer);
    munmap(frame->pixels, frame->size);
    delete frame;
}

const wl_buffer_listener bufferListener{&releaseFrame};

} // namespace

std::unique_ptr<WaylandLayerSurface> WaylandLayerSurface::create(WaylandClient &client)
{
    if (!client.hasGlobal(zwlr_layer_shell_v1_interface.name) || !client.hasGlobal(wl_shm_interface.name)
        || !client.hasGlobal(wl_compositor_interface.name))
        return nullptr;
    std::unique_ptr<WaylandLayerSurface> surface(new WaylandLayerSurface(client));
    // The surface inherits this version, and present needs at least 3 for the buffer scale.
    surface->m_compositor = client.bind(&wl_compositor_interface, 4);
    surface->m_shm = client.bind(&wl_shm_interface, 1);
    surface->m_layerShell = client.bind(&zwlr_layer_shell_v1_interface, 1);
    // Whatever was bound before a failure is released by the destructor.
    if (!surface->m_compositor || !surface->m_shm || !surface->m_layerShell)
        return nullptr;
    return surface;
}

WaylandLayerSurface::~WaylandLayerSurface()
{
    // The surface has to go before the shell and compositor objects it was made from.
    hide();
    for (wl_proxy *proxy : {m_layerShell, m_shm, m_compositor}) {
        if (proxy)
            wl_proxy_destroy(proxy);
    }
    m_client.flush();
}

void WaylandLayerSurface::onConfigure(void *data, wl_proxy *layerSurface, uint32_t serial, uint32_t, uint32_t)
{
    auto *self = static_cast<WaylandLayerSurface *>(data);
    // The configure must be acknowledged before a buffer is committed. The size it suggests is
    // ignored; the one given to show stays in force.
    zwlr_layer_surface_v1_ack_configure(asLayerSurface(layerSurface), serial);
    self->m_configured = true;
}

void WaylandLayerSurface::onClosed(void *data, wl_proxy *)
{
    // The compositor took the surface away (its output went): build it anew on the next show.
    static_cast<WaylandLayerSurface *>(data)->hide();
}

// Returns whether present may draw. On an existing surface, a changed size or margin is only
// pending and takes effect with the next commit, normally the one in present.
bool WaylandLayerSurface::show(QSize size, QMargins margins)
{
    // A zero width or height would ask the compositor to choose the size, which is a protocol
    // error unless the surface is anchored to both opposite edges.
    if (size.isEmpty())
        return false;
    const bool fresh = !m_layerSurface;
    if (fresh) {
        m_surface = reinterpret_cast<wl_proxy *>(
            wl_compositor_create_surface(reinterpret_cast<wl_compositor *>(m_compositor)));
        // The null output leaves the choice of screen to the compositor.
        m_layerSurface = reinterpret_cast<wl_proxy *>(zwlr_layer_shell_v1_get_layer_surface(
            reinterpret_cast<zwlr_layer_shell_v1 *>(m_layerShell), asSurface(m_surface), nullptr,
            ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vantelo-status"));
        using Configure = void (*)(void *, wl_proxy *, uint32_t, uint32_t, uint32_t);
        using Closed = void (*)(void *, wl_proxy *);
        // The fields stand in the protocol's event order, because libwayland calls them by index.
        static const struct {
            Configure configure;
            Closed closed;
        } listener{&onConfigure, &onClosed};
        wl_proxy_add_listener(
            m_layerSurface, reinterpret_cast<void (**)(void)>(const_cast<void *>(static_cast<const void *>(&listener))),
            this);
        m_configured = false;
        // Anchoring to two edges pins the surface to the lower right corner, so only the right and
        // bottom margins move it.
        zwlr_layer_surface_v1_set_anchor(asLayerSurface(m_layerSurface),
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // Zero keeps keyboard focus in the window the user is working in.
        zwlr_layer_surface_v1_set_keyboard_interactivity(asLayerSurface(m_layerSurface), 0);
        // Zero reserves no screen space, so other windows are not pushed aside.
        zwlr_layer_surface_v1_set_exclusive_zone(asLayerSurface(m_layerSurface), 0);
    }
    if (fresh || size != m_size || margins != m_margins) {
        m_size = size;
        m_margins = margins;
        zwlr_layer_surface_v1_set_size(asLayerSurface(m_layerSurface), uint32_t(size.width()), uint32_t(size.height()));
        // The protocol wants top, right, bottom, left, which is not the order of the QMargins
        // constructor.
        zwlr_layer_surface_v1_set_margin(asLayerSurface(m_layerSurface), margins.top(), margins.right(),
                                         margins.bottom(), margins.left());
    }
    if (fresh) {
        applyInputRegion();
        // The first commit carries no buffer; the compositor answers with the configure.
        wl_surface_commit(asSurface(m_surface));
        // Waits for the configure, so that the first show can already return true. If the
        // compositor closes the surface meanwhile, onClosed hides it and show returns false.
        m_client.roundtrip();
    }
    return m_configured;
}

void WaylandLayerSurface::present(const QImage &frame)
{
    // Attaching a buffer before the first configure is a protocol error.
    if (!m_layerSurface || !m_configured || frame.isNull())
        return;
    const QImage image = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int stride = int(image.bytesPerLine());
    // Four bytes per pixel: an image 300 wide and 100 high has a stride of 1200 and needs 120000
    // bytes.
    const size_t size = size_t(stride) * size_t(image.height());
    const int fd = memfd_create("vantelo-status", MFD_CLOEXEC);
    if (fd < 0)
        return;
    // A new memfd is empty; touching the mapping without this growth would raise SIGBUS.
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return;
    }
    void *pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return;
    }
    std::memcpy(pixels, image.constBits(), size);
    wl_shm_pool *pool = wl_shm_create_pool(reinterpret_cast<wl_shm *>(m_shm), fd, int32_t(size));
    // A fresh record for each frame, so pixels the compositor may still be reading are never
    // overwritten.
    auto *shmFrame = new ShmFrame;
    shmFrame->pixels = pixels;
    shmFrame->size = size;
    // Premultiplied ARGB in the machine's byte order is what ARGB8888 means.
    shmFrame->buffer
        = wl_shm_pool_create_buffer(pool, 0, image.width(), image.height(), stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, and the mapping outlives the descriptor, so both
    // can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(shmFrame->buffer, &bufferListener, shmFrame);

    // The protocol takes whole scales from 1 up: a ratio of 1.5 becomes 2, and a buffer 600 pixels
    // wide then covers 300 units.
    const int scale = std::max(1, qRound(frame.devicePixelRatio()));
    wl_surface_set_buffer_scale(asSurface(m_surface), scale);
    wl_surface_attach(asSurface(m_surface), shmFrame->buffer, 0, 0);
    // Marks everything as changed, whatever the size; without damage the compositor may keep
    // showing old pixels.
    wl_surface_damage(asSurface(m_surface), 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(asSurface(m_surface));
    m_client.flush();
}

void WaylandLayerSurface::setAcceptsPointer(bool accepts)
{
    m_acceptsPointer = accepts;
    // Without a surface the choice is only stored, and show applies it when it builds one.
    if (m_surface) {
        applyInputRegion();
        wl_surface_commit(asSurface(m_surface));
        m_client.flush();
    }
}

void WaylandLayerSurface::applyInputRegion()
{
    if (m_acceptsPointer) {
        // A null region means the whole surface takes input, the opposite of the empty region
        // below.
        wl_surface_set_input_region(asSurface(m_surface), nullptr);
        return;
    }
    // An empty region: clicks pass through to what lies below.
    wl_region *region = wl_compositor_create_region(reinterpret_cast<wl_compositor *>(m_compositor));
    wl_surface_set_input_region(asSurface(m_surface), region);
    // Setting the region copies it, so the object is no longer needed.
    wl_region_destroy(region);
}

void WaylandLayerSurface::hide()
{
    // The layer surface is a role on top of the wl_surface and must be destroyed first.
    if (m_layerSurface)
        zwlr_layer_surface_v1_destroy(asLayerSurface(m_layerSurface));
    if (m_surface)
        wl_surface_destroy(asSurface(m_surface));
    // The null pointers make a second hide harmless and tell the next show to build a new surface.
    m_layerSurface = nullptr;
    m_surface = nullptr;
    m_configured = false;
    m_client.flush();
}
