#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class QPainter;
class QTimer;

// The confetti over the whole dashboard, drawn from the time since `startedAt`. It only draws:
// clicks pass through it, and the host decides when it is shown and for how long.
class ConfettiBurst : public QWidget {
    Q_OBJECT

public:
    explicit ConfettiBurst(QDateTime startedAt, QWidget *parent = nullptr);

    QDateTime startedAt() const { return m_startedAt; }
    // A new start plays the same throw from the beginning.
    void setStartedAt(const QDateTime &startedAt);
    // Tests fix the time.
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Draws the frame `seconds` after the start into `size`.
    static void paintFrame(QPainter &painter, double seconds, const QSizeF &size);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QDateTime m_startedAt;
    std::function<QDateTime()> m_now;
    QTimer *m_frames;
};
