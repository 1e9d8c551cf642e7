#pragma once

#include "core/ui/accessible_announcement.h"
#include "dictation/hud/hud_controller_state.h"
#include "dictation/hud/hud_model.h"
#include "dictation/hud/hud_presentation.h"
#include "platform/hotkey.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

class Clock;
class DesktopAppearance;
class PermissionProbe;
class QPainter;
class QPushButton;
class QTimer;
class QVariantAnimation;

// The content of the status pill: a capsule 38 high whose width follows the state, with the
// held key's chip, the glyph, the rewrite mode, a status text, an action button for errors and a
// thin progress line along its bottom edge. It redraws from the HUD model it observes.
class HUDView : public QWidget {
    Q_OBJECT

public:
    using State = HUDControllerState;
    using HUDError = HUDControllerState::HUDError;

    using Ink = HUDPresentation::Ink;
    using StatusText = HUDPresentation::StatusText;

    // What the glyph is drawn from: the model's levels and shapes, the appearance and "now".
    struct GlyphInputs {
        QVector<double> history;
        double smoothed = 0;
        HUDShape fromShape = HUDShape::flat;
        HUDShape toShape = HUDShape::flat;
        QDateTime morphStart;
        State::Kind state = State::Kind::hidden;
        bool dark = false;
        bool reduceMotion = false;
        QDateTime now;
    };

    // Where each item of the pill sits, in the view's coordinates; empty rectangles are absent.
    struct Layout {
        QRectF capsule;
        QRectF chip;
        QRectF glyph;
        QRectF modeLabel;
        QRectF status;
        QRectF button;
        std::optional<StatusText> statusText;
    };

    // Without an appearance the view is light with motion on; without a probe the microphone
    // action uses the desktop's live one.
    HUDView(HUDModel &model, DesktopAppearance *appearance, Clock &clock, QWidget *parent = nullptr);
    ~HUDView() override;

    bool isDark() const;
    bool reduceMotion() const;

    // The width the pill is heading for, and the width drawn right now (it springs between).
    int pillWidth() const { return m_model.state().width(); }
    double displayedWidth() const { return m_displayedWidth; }
    // The capsule as drawn now, in the view's coordinates (never wider than the view).
    QRectF capsuleRect() const;
    // Without a compositor nothing shows through the window: the capsule is drawn opaque (its
    // window is cut to the capsule's shape instead).
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return m_translucent; }
    double progressFraction() const { return m_progress; }
    double progressOpacity() const { return m_progressOpacity; }
    // How often the glyph is redrawn in the current state, in milliseconds; 0: only on changes.
    int frameInterval() const;
    // Whether the glyph is being redrawn on a timer right now.
    bool isRedrawing() const;
    QPushButton *actionButton() const { return m_button; }

    Layout layout() const;
    QString accessibilityAnnouncement() const { return HUDPresentation::accessibilityAnnouncement(m_model.state()); }
    void performErrorAction(HUDError error);
    // Says `notice` once, after the state's own words, while the pill keeps showing its state.
    void tell(const QString &notice);
    void setPermissionProbe(PermissionProbe *probe) { m_permissionProbe = probe; }

    // The glyph of the current model at time t (seconds since 2001-01-01 UTC) in a W × H area.
    void drawGlyph(QPainter &painter, double width, double height, double t) const;
    GlyphInputs glyphInputs() const;

    static void drawGlyph(QPainter &painter, double width, double height, double t, const GlyphInputs &inputs);
    static QColor glyphStrokeColor(HUDShape toShape, bool dark);
    static QColor accent(bool dark);
    static QColor inkColor(Ink ink, bool dark);

signals:
    // The microphone action found no settings program: this explains what to do instead.
    void settingsExplanationShown(const QString &text);
    // The drawn capsule changed size (its width springs between states).
    void capsuleChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void onStateChanged();
    // Repaints the glyph's area only.
    void updateGlyph();
    void updateFrameTimer();
    void updateButton();
    void announceState();
    void animateProgress();
    void drawChip(QPainter &painter, const QRectF &rect) const;
    void drawStillGlyph(QPainter &painter, const QRectF &rect, double t) const;
    void drawProgress(QPainter &painter, const QRectF &capsule) const;

    HUDModel &m_model;
    QPointer<DesktopAppearance> m_appearance;
    Clock &m_clock;
    PermissionProbe *m_permissionProbe = nullptr;
    QPushButton *m_button = nullptr;
    QTimer *m_frameTimer = nullptr;
    bool m_paintedRecording = false; // for the key-latency timeline: the first recording frame
    QVariantAnimation *m_widthAnimation = nullptr;
    QVariantAnimation *m_progressAnimation = nullptr;
    QVariantAnimation *m_progressFade = nullptr;
    std::optional<State> m_announcedState;
    double m_displayedWidth = 172;
    bool m_translucent = true;
    double m_progress = 0;
    double m_progressOpacity = 0;
};
