#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

// A test window run in its own process that tells on standard output what happens to it, one line
// at a time: "READY <pid>" once shown, "TEXT <base64 of UTF-8>" whenever its text changes, and
// lines of its own kind. Ends it when destroyed, closing its input first and killing it where it
// outlasts `stopTimeoutMs`.
class TestWindowProcess : public QObject {
    Q_OBJECT

public:
    ~TestWindowProcess() override;

    qint64 processId() const { return m_pid; }
    QString text() const { return m_text; }
    // Waits until the window's text is `expected`; false on time-out.
    bool waitForText(const QString &expected, int timeoutMs = 5000);
    // Whether the accessibility bus has this window's process as the application in front.
    bool isFrontmost() const;

protected:
    TestWindowProcess(int stopTimeoutMs, QObject *parent);

    // Waits until a line starting with `prefix` came (false when the process ended or on time-out).
    bool waitForLine(const QByteArray &prefix, int timeoutMs);
    // Every line other than TEXT lines, in order.
    const QList<QByteArray> &lines() const { return m_lines; }
    void forgetLine(const QByteArray &line) { m_lines.removeAll(line); }
    void readLines();

    QProcess m_process;

private:
    int m_stopTimeoutMs;
    QString m_text;
    qint64 m_pid = 0;
    QList<QByteArray> m_lines;
};
