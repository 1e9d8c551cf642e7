#pragma once

#include "dictation/status_icon_state.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class DesktopAppearance;
class QPainter;
class QTimer;

// Turns a StatusIconState into the tray icon's image and animates the moving states with a
// 20 frames-a-second timer. The glyphs sit in a 24 × 16 point box with y growing upwards.
class StatusIconAnimator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)

public:
    using Now = std::function<double()>; // seconds on a monotonic clock

    explicit StatusIconAnimator(DesktopAppearance *appearance = nullptr, QObject *parent = nullptr);

    QImage image() const { return m_image; }
    StatusIconState state() const { return m_state; }
    bool isAnimating() const;
    bool isGreeting() const { return m_helloRunning; }

    void setState(StatusIconState state);
    void playHello();

    // Draws one glyph; false (and nothing drawn) without an active painter.
    static bool drawIcon(QPainter *painter, StatusIconState state, double t);
    static double listeningEnvelope(double t);

    // Test seams: the clock and the length of the hello.
    void setNow(Now now) { m_now = std::move(now); }
    void setHelloDuration(std::chrono::milliseconds duration) { m_helloDuration = duration; }

signals:
    void imageChanged();

private:
    QImage makeIconImage(StatusIconState state, double t) const;
    void publish(StatusIconState state, double t);
    void startFrameTimer(bool helloFrames);
    void stopFrameTimer();
    void finishHello(StatusIconState returnTo);
    bool reduceMotion() const;

    QPointer<DesktopAppearance> m_appearance;
    QImage m_image;
    QTimer *m_timer = nullptr;
    double m_start = 0;
    StatusIconState m_state = StatusIconState::idle;
    bool m_helloRunning = false;
    quint64 m_helloGeneration = 0;
    Now m_now;
    std::chrono::milliseconds m_helloDuration{2100};
};
