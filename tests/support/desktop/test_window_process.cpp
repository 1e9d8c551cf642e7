/*
 * Turns the standard output of a child process into state that a test can wait for. readLines()
 * does all the parsing: it keeps the latest text, the process id and the remaining lines. It runs
 * on the readyRead signal and from the wait loops, which also keep this process's own events
 * going.
 */
#include "support/desktop/test_window_process.h"

#include "platform/linux/atspi_frontmost_application.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

TestWindowProcess::TestWindowProcess(int stopTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_stopTimeoutMs(stopTimeoutMs)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &TestWindowProcess::readLines);
}

TestWindowProcess::~TestWindowProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(m_stopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

void TestWindowProcess::readLines()
{
    // A line still lacking its newline stays in the buffer until the rest arrives.
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("TEXT ")) {
            m_text = QString::fromUtf8(QByteArray::fromBase64(line.mid(5)));
            continue;
        }
        // trimmed() removes the space after "TEXT" when the payload is empty, so an emptied field
        // arrives in this form.
        if (line == "TEXT") {
            m_text.clear();
            continue;
        }
        if (line.startsWith("READY "))
            m_pid = line.mid(6).toLongLong();
        // READY lines are stored too, since waitForLine() searches this list.
        m_lines << line;
    }
}

bool TestWindowProcess::waitForLine(const QByteArray &prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Lines are not used up by a match: an earlier one satisfies a later wait at once unless
        // forgetLine() removed it.
        for (const QByteArray &line : std::as_const(m_lines)) {
            if (line.startsWith(prefix))
                return true;
        }
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_process.waitForReadyRead(20);
        readLines();
    }
    return false;
}

bool TestWindowProcess::waitForText(const QString &expected, int timeoutMs)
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

bool TestWindowProcess::isFrontmost() const
{
    const auto front = atspiFrontmostApplication();
    return front && front->processID == m_pid;
}
