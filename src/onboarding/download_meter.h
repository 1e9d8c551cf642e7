#pragma once

#include "core/async/task_handle.h"

#include <QObject>
#include <QString>

#include <deque>
#include <limits>

class Clock;

// Turns the raw progress reports of a speech-model download into what the engine step shows:
// sizes or a percentage, a transfer rate, a time-left estimate and a fraction for the bars.
// The download fills at most 90 % of a bar; once the last byte is in, the model still has to
// be loaded, which reports nothing, so the bar then creeps on by itself toward 99.5 %.
// Main thread only. Times are seconds on any monotonic scale the caller chooses.
class DownloadMeter : public QObject {
    Q_OBJECT

public:
    explicit DownloadMeter(Clock &clock, QObject *parent = nullptr);
    ~DownloadMeter() override;

    qint64 received() const { return m_received; }
    qint64 expected() const { return m_expected; }
    QString rateText() const { return m_rateText; }
    QString etaText() const { return m_etaText; }
    bool optimizing() const { return m_optimizing; }
    double creep() const { return m_creep; }
    bool finished() const { return m_finished; }

    void reset();
    void update(qint64 received, qint64 expected, double now);
    void beginOptimizing();
    void finish();
    // Freezes the bar where it is (a failed attempt); the figures stay.
    void stopCreeping();

    double fraction() const;
    double displayFraction() const;
    QString sizeText() const;
    QString percentText() const;

    // One step of the optimizing creep; the creep task takes one every 0.4 s.
    void advanceCreep();

signals:
    void changed();

private:
    struct Sample {
        double t = 0;
        qint64 bytes = 0;
    };

    Clock &m_clock;
    qint64 m_received = 0;
    qint64 m_expected = 0;
    QString m_rateText;
    QString m_etaText;
    bool m_optimizing = false;
    double m_creep = 0;
    TaskHandle m_creepTask;
    bool m_finished = false;
    std::deque<Sample> m_samples;
    double m_lastETAUpdate = -std::numeric_limits<double>::infinity();
};
