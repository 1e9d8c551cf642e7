#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

// Runs the helper window with a text field (or a clipboard owner) in its own process and
// follows what it reports. Ends it when destroyed.
class TestTextField : public QObject {
    Q_OBJECT

public:
    explicit TestTextField(QObject *parent = nullptr);
    ~TestTextField() override;

    // Starts the window and waits until it is shown and focused; false on time-out.
    bool show(const QStringList &arguments = {});
    // Starts a process that owns the clipboard with this text and one more type.
    bool ownClipboard(const QString &text, const QString &type, const QByteArray &data);
    // What another process reads from the clipboard for these types.
    static QList<QByteArray> readClipboard(const QStringList &types);

    qint64 processId() const { return m_pid; }
    QString text() const { return m_text; }
    // Waits until the field holds `expected`; false on time-out.
    bool waitForText(const QString &expected, int timeoutMs = 5000);

    static QString helperPath();

private:
    bool waitForLine(const QByteArray &prefix, int timeoutMs);
    void readLines();

    QProcess m_process;
    QString m_text;
    qint64 m_pid = 0;
    QList<QByteArray> m_lines;
};
