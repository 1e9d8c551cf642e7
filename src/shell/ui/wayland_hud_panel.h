#pragma once

#include "dictation/hud/hud_panel.h"

#include <QImage>
#include <QObject>
#include <QRegion>
#include <QTimer>

#include <memory>

class Clock;
class DesktopAppearance;
class HUDPanelWindow;
class OverlaySurface;

// The status pill on a compositor with an overlay layer (Wayland layer shell): the pill window
// lays out, animates and paints as everywhere, but is never mapped as a window of its own (a
// Wayland compositor would focus it); its frames are shown on an overlay surface instead.
class WaylandHUDPanel final : public QObject, public HUDPanel {
    Q_OBJECT

public:
    WaylandHUDPanel(std::unique_ptr<HUDPanelWindow> window, std::unique_ptr<OverlaySurface> surface);
    ~WaylandHUDPanel() override;

    void place(const HUDControllerState &state, int width) override;
    void setClickThrough(bool clickThrough) override;
    void raiseWithoutActivating() override;
    void animateIn(const HUDControllerState &state) override;
    bool reduceMotion() const override;
    void fadeOut(std::function<void()> completion) override;
    void withdraw() override;
    void tell(const QString &notice) override;

    HUDPanelWindow *window() const { return m_window.get(); }

    // The pill of this desktop: on an overlay surface where the platform offers one, in the
    // desktop's notifications where any window would take the focus, else its own window.
    static HUDPanelFactory factory(DesktopAppearance *appearance, Clock &clock);

protected:
    // Follows what the pill repaints: those areas, and only they, go into the next frame.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One frame at the next turn of the event loop, however many changes ask for it.
    void requestFrame(bool whole);
    void present();

    std::unique_ptr<HUDPanelWindow> m_window;
    std::unique_ptr<OverlaySurface> m_surface;
    QTimer m_frames; // only while the pill slides or fades: then every frame differs
    QImage m_frame; // the pill as last presented
    QRegion m_dirty; // what changed since, in window coordinates
    bool m_wholeFrame = true;
    bool m_framePending = false;
    bool m_rendering = false;
};
