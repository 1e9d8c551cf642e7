#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

// What screen readers are told of a progress bar we draw ourselves: a progress bar whose value is
// the percentage done. The value is published a couple of times a second at most, however often
// the drawing moves, so a download does not flood the accessibility bus.
class OBAccessibleProgress : public QObject {
    Q_OBJECT

public:
    // The interval between two published values.
    static constexpr int intervalMs = 500;

    explicit OBAccessibleProgress(QWidget *bar);
    void setFraction(double fraction);
    // The value screen readers were last told, in percent.
    int publishedPercent() const { return m_published; }

private:
    void publish();

    QWidget *m_bar;
    QTimer m_timer;
    int m_percent = 0;
    int m_published = 0;
};
