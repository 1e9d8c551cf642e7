#pragma once

#include "dictation/hud/hud_controller_state.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class Clock;

// The glyph the pill draws at its left; the view morphs between two of them.
enum class HUDShape {
    wave,
    coil,
    flat,
    tick,
    broken,
};

// The observable state behind the status pill: the state shown, the elapsed recording time,
// the texts the dictation controller writes and a sliding history of smoothed input levels.
class HUDModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString liveTail READ liveTail WRITE setLiveTail NOTIFY liveTailChanged)
    Q_PROPERTY(QString modeLabel READ modeLabel WRITE setModeLabel NOTIFY modeLabelChanged)

public:
    static constexpr int historyLength = 150;
    // 1 − e^(−0.0167/0.07): one frame of an exponential follower with a 70 ms time constant.
    static constexpr double smoothingFactor = 0.21224758178235192;
    static constexpr int elapsedTickMs = 250;

    explicit HUDModel(Clock &clock, QObject *parent = nullptr);

    const HUDControllerState &state() const { return m_state; }
    double elapsed() const { return m_elapsed; }
    QString liveTail() const { return m_liveTail; }
    void setLiveTail(const QString &text);
    QString modeLabel() const { return m_modeLabel; }
    void setModeLabel(const QString &label);

    double maxSeconds = 300.0;
    bool showChip = true;

    const QVector<double> &history() const { return m_history; }
    double smoothed() const { return m_smoothed; }
    QDateTime started() const { return m_started; }
    HUDShape fromShape() const { return m_fromShape; }
    HUDShape toShape() const { return m_toShape; }
    QDateTime morphStart() const { return m_morphStart; }
    bool isTimerRunning() const { return m_timer.isActive(); }

    void pushLevel(double level);
    // Called by the HUD controller only.
    void apply(const HUDControllerState &state);

    static HUDShape shapeFor(HUDControllerState::Kind kind);

signals:
    void stateChanged();
    void elapsedChanged();
    void liveTailChanged();
    void modeLabelChanged();
    void levelsChanged();
    void shapeChanged();

private:
    void tick();

    Clock &m_clock;
    HUDControllerState m_state;
    double m_elapsed = 0;
    QString m_liveTail;
    QString m_modeLabel = QStringLiteral("Raw transcript");
    QVector<double> m_history;
    double m_smoothed = 0;
    QDateTime m_started;
    QTimer m_timer;
    HUDShape m_fromShape = HUDShape::flat;
    HUDShape m_toShape = HUDShape::flat;
    QDateTime m_morphStart;
};
