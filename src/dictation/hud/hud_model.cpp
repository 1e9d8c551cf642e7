/*
 * Holds what the pill displays and signals each change to its observers. apply() takes a new
 * state, starts a morph if the glyph differs and runs the elapsed-time timer only while recording;
 * pushLevel() feeds the waveform independently of the state.
 */
#include "dictation/hud/hud_model.h"

#include "core/clock.h"


HUDModel::HUDModel(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_history(historyLength, 0.0)
    , m_started(clock.now())
    , m_morphStart(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
{
    m_timer.setInterval(elapsedTickMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HUDModel::tick);
}

void HUDModel::setLiveTail(const QString &text)
{
    m_liveTail = text;
    emit liveTailChanged();
}

void HUDModel::setModeLabel(const QString &label)
{
    m_modeLabel = label;
    emit modeLabelChanged();
}

void HUDModel::pushLevel(double level)
{
    // Moves a fixed share of the way to the new level: from 0, two levels of 1 give 0.21, then
    // 0.38.
    m_smoothed = m_smoothed + (level - m_smoothed) * smoothingFactor;
    // Dropping one sample for each one added keeps the length the constructor set.
    m_history.removeFirst();
    m_history.append(m_smoothed);
    emit levelsChanged();
}

HUDShape HUDModel::shapeFor(HUDControllerState::Kind kind)
{
    switch (kind) {
    case HUDControllerState::Kind::recording:
        return HUDShape::wave;
    case HUDControllerState::Kind::result:
        return HUDShape::tick;
    case HUDControllerState::Kind::error:
        return HUDShape::broken;
    case HUDControllerState::Kind::transcribing:
        return HUDShape::coil;
    case HUDControllerState::Kind::hidden:
    case HUDControllerState::Kind::cleaning:
    case HUDControllerState::Kind::tooShort:
        break;
    }
    return HUDShape::flat;
}

void HUDModel::apply(const HUDControllerState &state)
{
    const HUDShape target = shapeFor(state.kind);
    // States that share a glyph, such as cleaning and tooShort, do not restart the morph.
    if (target != m_toShape) {
        // A morph that starts before the previous one ends begins from the previous target.
        m_fromShape = m_toShape;
        m_toShape = target;
        m_morphStart = m_clock.now();
        emit shapeChanged();
    }
    // Set after shapeChanged, so a slot directly connected to that signal still reads the previous
    // state.
    m_state = state;
    emit stateChanged();

    // Applying recording again restarts the count from zero; leaving it keeps the last elapsed
    // value.
    if (state.kind == HUDControllerState::Kind::recording) {
        m_started = m_clock.now();
        m_elapsed = 0;
        emit elapsedChanged();
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

void HUDModel::tick()
{
    // Measured from the start rather than summed from ticks, so late ticks add no drift.
    m_elapsed = m_started.msecsTo(m_clock.now()) / 1000.0;
    emit elapsedChanged();
}
