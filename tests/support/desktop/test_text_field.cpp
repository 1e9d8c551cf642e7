#include "test_text_field.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

TestTextField::TestTextField(QObject *parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &TestTextField::readLines);
}

TestTextField::~TestTextField()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

QString TestTextField::helperPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo_test_text_field");
}

void TestTextField::readLines()
{
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("TEXT "))
            m_text = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
        else if (line == "TEXT")
            m_text.clear();
        else if (line.startsWith("READY "))
            m_pid = line.mid(6).toLongLong();
        m_lines << line;
    }
}

bool TestTextField::waitForLine(const QByteArray &prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const QByteArray &line : m_lines) {
            if (line.startsWith(prefix))
                return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForReadyRead(20);
        readLines();
    }
    return false;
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
    while (reader.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        reader.waitForFinished(20);
    }
    QList<QByteArray> values;
    const QList<QByteArray> lines = reader.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("DATA ")) {
            const QList<QByteArray> parts = line.split(' ');
            values << QByteArray::fromBase64(parts.value(2));
        }
    }
    return values;
}

bool TestTextField::waitForText(const QString &expected, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        readLines();
        if (m_text == expected)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForReadyRead(20);
    }
    readLines();
    return m_text == expected;
}
