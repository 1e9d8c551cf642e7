/*
 * Runs a helper process that listens on the accessibility bus and turns its text output into a
 * searchable log. start() launches it and waits for its READY line; from then on readLines() sorts
 * each complete line into events or notes. Output arrives only while the event loop turns, so the
 * waiting functions process events between looks at the log.
 */
#include "support/desktop/atspi_event_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>

AtspiEventLog::AtspiEventLog(QObject *parent)
    : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &AtspiEventLog::readLines);
    // The helper's error output goes straight to the test's own, leaving standard output for the
    // line protocol.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

AtspiEventLog::~AtspiEventLog()
{
    if (m_process.state() != QProcess::NotRunning) {
        // End of input asks the helper to finish by itself; it is killed only if it is still
        // running after 3 seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool AtspiEventLog::start(qint64 pid, const QStringList &eventTypes)
{
    m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo_test_atspi_events"),
                    QStringList{QString::number(pid)} + eventTypes);
    if (!m_process.waitForStarted(10000))
        return false;
    QElapsedTimer timer;
    timer.start();
    // Stops early if the helper exits, instead of waiting out the 20 seconds.
    while (!m_ready && m_process.state() == QProcess::Running && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return m_ready;
}

void AtspiEventLog::readLines()
{
    // A read may end in the middle of a line; the rest stays in m_partial until its newline comes,
    // so UTF-8 characters are never decoded in halves.
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        if (line == QLatin1String("READY")) {
            m_ready = true;
            continue;
        }
        if (line.startsWith(QLatin1String("NOTE "))) {
            m_notes.append(line.mid(5));
            continue;
        }
        if (!line.startsWith(QLatin1String("EVENT ")))
            continue;
        // Tabs separate the fields because names may hold spaces. An empty value after the last
        // tab still counts as the fifth field.
        const QStringList fields = line.mid(6).split(QLatin1Char('\t'));
        if (fields.size() < 5)
            continue;
        m_events.append(Event{fields[0], fields[1].toInt(), fields[2], fields[3], fields[4]});
    }
}

bool AtspiEventLog::waitFor(const std::function<bool(const Event &)> &match, int timeoutMs,
                            const std::function<void()> &meanwhile)
{
    QElapsedTimer timer;
    timer.start();
    // Lets the first poke happen at once: 0 - (-1000) is already over 500.
    qint64 lastPoke = -1000;
    while (timer.elapsed() < timeoutMs) {
        // Scans from the oldest event each time, so call clear() first when only new events should
        // match.
        for (const Event &event : std::as_const(m_events)) {
            if (match(event))
                return true;
        }
        if (meanwhile && timer.elapsed() - lastPoke >= 500) {
            lastPoke = timer.elapsed();
            meanwhile();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return false;
}

bool AtspiEventLog::isAnnouncement(const Event &event)
{
    // A detail of 1 means the state was gained; a notification that disappears does not count.
    return event.type == QLatin1String("object:state-changed:showing") && event.detail1 == 1
        && event.role == QLatin1String("notification");
}

QStringList AtspiEventLog::announcements() const
{
    QStringList texts;
    for (const Event &event : m_events) {
        if (isAnnouncement(event))
            texts << event.name;
    }
    return texts;
}

bool AtspiEventLog::waitForAnnouncement(const QString &text, int timeoutMs)
{
    return waitFor([&](const Event &event) { return isAnnouncement(event) && event.name == text; }, timeoutMs);
}

QString AtspiEventLog::describe() const
{
    QStringList lines;
    // Role and name are filled in by one call, so a percent sign in the role cannot be taken for a
    // placeholder.
    for (const Event &event : m_events)
        lines << QStringLiteral("%1 %2 %3 \"%4\"").arg(event.type).arg(event.detail1).arg(event.role, event.name);
    for (const QString &note : m_notes)
        lines << QStringLiteral("note: ") + note;
    return lines.isEmpty() ? QStringLiteral("nothing came") : lines.join(QLatin1String("; "));
}
