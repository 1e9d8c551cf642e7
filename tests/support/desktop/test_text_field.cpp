/*
 * Starts the helper program in one of its modes and waits for the line that tells it is ready,
 * using the line handling of TestWindowProcess. show() and ownClipboard() both run it in
 * m_process, so one object serves one of them at a time. readClipboard() starts a further process
 * and needs no object.
 */
#include "test_text_field.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

TestTextField::TestTextField(QObject *parent)
    : TestWindowProcess(2000, parent)
{
}

QString TestTextField::helperPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo_test_text_field");
}

bool TestTextField::show(const QStringList &arguments)
{
    m_process.start(helperPath(), arguments);
    return m_process.waitForStarted(5000) && waitForLine("READY", 10000);
}

bool TestTextField::ownClipboard(const QString &text, const QString &type, const QByteArray &data)
{
    m_process.start(helperPath(), {QStringLiteral("--own-clipboard"), text, type, QString::fromUtf8(data)});
    return m_process.waitForStarted(5000) && waitForLine("OWNED", 10000);
}

QList<QByteArray> TestTextField::readClipboard(const QStringList &types)
{
    // The reader asks us for the data, so this process must keep serving events meanwhile.
    QProcess reader;
    reader.start(helperPath(), QStringList{QStringLiteral("--print-clipboard")} + types);
    QDeadlineTimer deadline(10000);
    // After 10 s the loop gives up, and whatever was printed by then is parsed.
    while (reader.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        reader.waitForFinished(20);
    }
    QList<QByteArray> values;
    const QList<QByteArray> lines = reader.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("DATA ")) {
            const QList<QByteArray> parts = line.split(' ');
            // "DATA x aGk=" yields "hi"; a line with no third part yields an empty value.
            values << QByteArray::fromBase64(parts.value(2));
        }
    }
    return values;
}
