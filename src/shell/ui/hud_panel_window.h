#pragma once

#include "dictation/hud/hud_panel.h"

#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

class Clock;
class DesktopAppearance;
class HUDView;
class QScreen;
class QVariantAnimation;

// The window of the status pill: frameless, above other windows, never focused, and
// click-through except while an error pill offers its action. It sits 20 from the right and
// 24 above the bottom of the visible area of the screen a take started on.
class HUDPanelWindow : public QWidget, public HUDPanel {
    Q_OBJECT

public:
    HUDPanelWindow(HUDModel &model, DesktopAppearance *appearance, Clock &clock);
    ~HUDPanelWindow() override;

    void place(const HUDControllerState &state, int width) override;
    void setClickThrough(bool clickThrough) override;
    void raiseWithoutActivating() override;
    void animateIn(const HUDControllerState &state) override;
    bool reduceMotion() const override;
    void fadeOut(std::function<void()> completion) override;
    void withdraw() override;
    void tell(const QString &notice) override;

    // The pill's frame in `available` (top-left origin): clamped so that it never leaves the
    // area to the left or above.
    static QRect frameFor(const QRect &available, int width);

    HUDView *view() const { return m_view; }
    QScreen *activeScreen() const { return m_activeScreen; }
    bool isClickThrough() const;
    bool isSliding() const;
    bool isFading() const;
    // Whether it slides or fades (in or out) right now: then every frame of it differs.
    bool isMoving() const;
    // How far the pill has faded in: 0 transparent, 1 opaque.
    double fade() const { return m_fade; }
    // The frame the pill settles in (the slide-in moves it up into this frame).
    QRect restingFrame() const { return m_frame; }

    // Whether the window is see-through around the capsule (a compositor runs) or cut to the
    // capsule's shape (none does). Asked again each time the pill changes.
    bool isTranslucent() const { return m_translucent; }
    // Whether fadeOut() is seen as a fade; otherwise it hides the pill at once.
    bool canFade() const;
    static void setCompositorQuery(std::function<bool()> query);

    // Builds panels for the HUD controller.
    static HUDPanelFactory factory(DesktopAppearance *appearance, Clock &clock);

private:
    QScreen *chooseScreen() const;
    void applyOffset(double offset);
    void updateShape();
    void setFade(double fade);

    HUDView *m_view = nullptr;
    QPointer<DesktopAppearance> m_appearance;
    QPointer<QScreen> m_activeScreen;
    QRect m_frame;
    double m_offset = 0;
    bool m_appearing = false;
    double m_fade = 1;
    QVariantAnimation *m_opacity = nullptr;
    QVariantAnimation *m_slide = nullptr;
    std::function<void()> m_fadeCompletion;
    bool m_translucent = true;
};
