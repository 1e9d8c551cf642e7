#pragma once

#include <QMargins>
#include <QSize>

class QImage;

// A surface on the desktop's overlay layer, beside every window, that never takes the keyboard
// focus (on Wayland a layer-shell surface). It sits in the bottom-right corner of the output, at
// `margins` from its right and bottom edges, and shows the frames it is given. Main thread.
class OverlaySurface {
public:
    virtual ~OverlaySurface() = default;

    // Shows the surface at this size (logical pixels), or resizes it.
    virtual bool show(QSize size, QMargins margins) = 0;
    // The next frame, at the surface's size times `scale` (device pixels), premultiplied ARGB.
    virtual void present(const QImage &frame) = 0;
    // Whether pointer clicks reach the surface (else they go to what lies below).
    virtual void setAcceptsPointer(bool accepts) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
};
