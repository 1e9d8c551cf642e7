/*
 * Starts a terminal emulator whose shell turns into `cat`, and watches it through two files in a
 * temporary folder: one holds the reader's process id, the other what it received. start()
 * succeeds once both files are there and the reader's parent is known. Later queries read the
 * files or /proc again on each call. The destructor signals the reader first and turns to the
 * terminal's own process only if that does not end.
 */
#include "support/desktop/test_terminal.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

namespace {

QString programOf(TestTerminal::Kind kind)
{
    switch (kind) {
    case TestTerminal::xterm:
        return QStringLiteral("xterm");
    case TestTerminal::gnomeTerminal:
        return QStringLiteral("gnome-terminal");
    case TestTerminal::konsole:
        return QStringLiteral("konsole");
    }
    return {};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 parentOf(qint64 pid)
{
    // /proc/<pid>/stat: "pid (comm) state ppid …"; the command may hold spaces and parentheses.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The last ")" ends the command, whatever it contains. From "812 (my (x) sh) S 640 1" the text
    // after ") " splits into "S", "640", "1", so the parent is fields[1]. An unreadable file gives
    // 0.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

} // namespace

TestTerminal::TestTerminal(Kind kind)
    : m_kind(kind)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

TestTerminal::~TestTerminal()
{
    // For gnome-terminal m_process is only the launcher, so the window is closed by ending the
    // program inside it.
    if (m_readerPid > 0)
        ::kill(pid_t(m_readerPid), SIGTERM);
    // The steps wait 5, 3 and 2 seconds, so a stuck terminal holds the destructor for about 10 s
    // at most.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(5000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

QString TestTerminal::name(Kind kind)
{
    return programOf(kind);
}

bool TestTerminal::available(Kind kind)
{
    return !QStandardPaths::findExecutable(programOf(kind)).isEmpty();
}

bool TestTerminal::start(bool echo)
{
    if (!m_folder.isValid())
        return false;
    const QString received = m_folder.filePath(QStringLiteral("received"));
    const QString pidFile = m_folder.filePath(QStringLiteral("reader.pid"));
    // `cat` takes the shell's process, so its process id is the one written.
    const QString script = QStringLiteral("echo $$ > '%1'; stty -icanon%2; exec cat > '%3'")
                               .arg(pidFile, echo ? QString() : QStringLiteral(" -echo"), received);
    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each case ends with the option after which the terminal takes the rest as the command to
    // run, so `sh -c` must be appended after the switch.
    switch (m_kind) {
    case xterm:
        arguments << QStringLiteral("-xrm")
                  << QStringLiteral(
                         "XTerm*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)")
                  << QStringLiteral("-e");
        break;
    case gnomeTerminal:
        // With --wait the launcher stays until the command ends, so the state of m_process follows
        // the terminal's life.
        arguments << QStringLiteral("--wait") << QStringLiteral("--");
        break;
    case konsole:
        // Qt 5 joins the accessibility bus by itself only while a screen reader runs.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // --separate keeps Konsole from handing the window to a running instance, which would not
        // have the variable set above.
        arguments << QStringLiteral("--separate") << QStringLiteral("-e");
        break;
    }
    arguments << QStringLiteral("sh") << QStringLiteral("-c") << script;
    m_process.setProcessEnvironment(environment);
    m_process.start(programOf(m_kind), arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // A missing or still empty file gives 0 and the loop polls on. The script creates
        // `received` last, so its existence shows that stty has already run.
        m_readerPid = readFile(pidFile).trimmed().toLongLong();
        if (m_readerPid > 0 && QFile::exists(received) && windowProcessId() > 0)
            return true;
        QTest::qWait(100);
    }
    return false;
}

qint64 TestTerminal::windowProcessId() const
{
    // The reader's parent is the process that opened the terminal for it; once the reader is gone
    // the answer is 0.
    return m_readerPid > 0 ? parentOf(m_readerPid) : 0;
}

QString TestTerminal::received() const
{
    return QString::fromUtf8(readFile(m_folder.filePath(QStringLiteral("received"))))
        .remove(QStringLiteral("\x1b[20~"));
}

bool TestTerminal::waitForReceived(const QString &expected, int timeoutMs) const
{
    // The whole text must match, so surplus input ends in a time-out.
    return QTest::qWaitFor([&] { return received() == expected; }, timeoutMs);
}

QString TestTerminal::log() const
{
    // readAll() consumes the output, which is why m_process is mutable; a second call shows only
    // what came since.
    return QStringLiteral("%1: received '%2', output '%3'")
        .arg(programOf(m_kind), received(), QString::fromLocal8Bit(m_process.readAll()));
}
