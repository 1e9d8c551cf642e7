/*
 * Runs Orca as a child process and turns its debug log into lists of utterances and focus moves.
 * Log bytes travel from the terminal through the drain thread into m_received, which readLines()
 * empties into m_lines on the calling thread; the queries and waits read those lines from a given
 * index on. m_receivedLock guards only that hand-over, so m_partial and m_lines belong to the
 * calling thread. start() is meant for one call per object, and stop() ends Orca, the thread and a
 * speech server that appeared meanwhile, in that order.
 */
#include "support/desktop/orca_session.h"

#include "platform/linux/x11_connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <X11/extensions/XTest.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

const QLatin1String kSpeechPrefix("SPEECH OUTPUT: '");
const QLatin1String kFocusPrefix("Changing locusOfFocus from ");

// One step of a wait: handles pending events for up to 20 ms, or sleeps that long when there is no
// application whose events could be handled.
void turn()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    else
        QThread::msleep(20);
}

// The utterance of a "SPEECH OUTPUT: 'text' {voice}" line, or of "SPEECH OUTPUT: 'text'".
QString utteranceOf(const QString &line)
{
    const qsizetype at = line.indexOf(kSpeechPrefix);
    if (at < 0)
        return {};
    QString rest = line.mid(at + kSpeechPrefix.size());
    // The closing quote is sought from the right, so apostrophes inside the text survive: "'Don't
    // save' {voice}" gives "Don't save". With no closing quote, as when the utterance itself holds
    // a line break, the rest of the line is returned.
    qsizetype end = rest.lastIndexOf(QLatin1String("' {"));
    if (end < 0)
        end = rest.lastIndexOf(QLatin1String("'{"));
    if (end < 0)
        end = rest.lastIndexOf(QLatin1Char('\''));
    return end < 0 ? rest : rest.left(end);
}

// The new focus of a "Changing locusOfFocus from A to B. Notify: …" line.
QString newFocusOf(const QString &line)
{
    const qsizetype at = line.indexOf(kFocusPrefix);
    if (at < 0)
        return {};
    QString rest = line.mid(at + kFocusPrefix.size());
    const qsizetype notify = rest.lastIndexOf(QLatin1String(". Notify:"));
    if (notify >= 0)
        rest.truncate(notify);
    // The bracket is part of the search because the old object's name may itself contain " to ":
    // "[button | Go to page] to [frame | Main]" gives "[frame | Main]", not "page] to [frame |
    // Main]".
    const qsizetype to = rest.indexOf(QLatin1String("] to "));
    if (to >= 0)
        return rest.mid(to + 5);
    // For an old focus printed without brackets: "None to [frame | Main]" gives "[frame | Main]".
    const qsizetype plain = rest.indexOf(QLatin1String(" to "));
    return plain < 0 ? rest : rest.mid(plain + 4);
}

// The speech server of this session (Orca's speech library starts one), from its pid file.
pid_t speechServer()
{
    QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR")
               + QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const pid_t pid = pid_t(file.readAll().trimmed().toLongLong(&ok));
    // Signal 0 delivers nothing and only tests whether the process can be signalled, so a pid file
    // left by a process that is gone gives -1.
    return ok && pid > 0 && kill(pid, 0) == 0 ? pid : -1;
}

} // namespace

OrcaSession::OrcaSession() = default;

OrcaSession::~OrcaSession()
{
    // Has to come first: the drain thread writes into the folder removed below, and destroying a
    // std::thread that is still joinable would terminate the program.
    stop();
    // VANTELO_KEEP_ORCA_LOG=1 keeps Orca's whole log for a look at a failure.
    if (!m_folder.isEmpty() && qEnvironmentVariableIsEmpty("VANTELO_KEEP_ORCA_LOG"))
        QDir(m_folder).removeRecursively();
    else if (!m_folder.isEmpty())
        fprintf(stderr, "Orca's log is kept in %s\n", qPrintable(m_folder));
}

bool OrcaSession::start(int timeoutMs)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("orca"));
    if (program.isEmpty()) {
        m_why = QStringLiteral("Orca is not installed (scripts/install-deps --test installs it)");
        return false;
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folderTemplate[] = "/tmp/vantelo-orca-XXXXXX";
    if (!mkdtemp(folderTemplate)) {
        m_why = QStringLiteral("no temporary folder for Orca's log");
        return false;
    }
    m_folder = QString::fromLocal8Bit(folderTemplate);
    m_debugFile = m_folder + QStringLiteral("/orca-debug.log");

    // The terminal Orca writes its log to, raw (no line-end translation).
    m_terminal = posix_openpt(O_RDWR | O_NOCTTY);
    // Descriptors opened before a failure stay in the members, and stop() closes them from the
    // destructor.
    if (m_terminal < 0 || grantpt(m_terminal) != 0 || unlockpt(m_terminal) != 0) {
        m_why = QStringLiteral("no terminal for Orca's log");
        return false;
    }
    const QByteArray terminalPath = ptsname(m_terminal);
    m_terminalEnd = open(terminalPath.constData(), O_RDWR | O_NOCTTY);
    termios mode{};
    if (m_terminalEnd < 0 || tcgetattr(m_terminalEnd, &mode) != 0) {
        m_why = QStringLiteral("no terminal for Orca's log");
        return false;
    }
    cfmakeraw(&mode);
    tcsetattr(m_terminalEnd, TCSANOW, &mode);
    // The child inherits neither descriptor; Orca opens the terminal itself by the path in its
    // --debug-file argument.
    fcntl(m_terminal, F_SETFD, FD_CLOEXEC);
    fcntl(m_terminalEnd, F_SETFD, FD_CLOEXEC);
    // Started before Orca, so the log is read from its first line and a full terminal buffer does
    // not block Orca's writes.
    m_drainer = std::thread([this] { drain(); });

    m_speechServerBefore = speechServer();
    // Run by its interpreter, so that its process is not named "orca": Orca refuses to start
    // while another process of that name runs for this user anywhere on the machine (another
    // test session, say), and such a session's Orca does not see this one either. One that is
    // named so (a user's own screen reader) is waited for a while.
    QByteArray interpreter;
    {
        QFile script(program);
        if (script.open(QIODevice::ReadOnly)) {
            const QByteArray first = script.readLine().trimmed();
            if (first.startsWith("#!"))
                interpreter = first.mid(2).trimmed().split(' ').value(0);
        }
    }
    // A first line "#!/usr/bin/python3 -E" gives "/usr/bin/python3", which is then run with the
    // script as its argument. For "#!/usr/bin/env python3" the first word is env, not the
    // interpreter, so the script is started directly.
    const bool byInterpreter = !interpreter.isEmpty() && !interpreter.endsWith("/env");
    const QByteArray programBytes = program.toLocal8Bit();
    const QByteArray debugArg = QByteArrayLiteral("--debug-file=") + terminalPath;
    const QByteArray outputFile = (m_folder + QStringLiteral("/orca-output.log")).toLocal8Bit();

    QElapsedTimer timer;
    timer.start();
    // Each pass spawns Orca once and watches it until it is ready, has ended or the time is up.
    // Only an exit whose output says "already running" leads to another pass, and the passes share
    // one timeoutMs.
    while (timer.elapsed() < timeoutMs) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Truncated on each pass, so the message of an earlier attempt is not taken for that of
        // this one.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        char *byInterpreterArgv[]
            = {const_cast<char *>(interpreter.constData()), const_cast<char *>(programBytes.constData()),
               const_cast<char *>(debugArg.constData()), nullptr};
        char *directArgv[]
            = {const_cast<char *>(programBytes.constData()), const_cast<char *>(debugArg.constData()), nullptr};
        const int failed = byInterpreter
            ? posix_spawn(&m_pid, interpreter.constData(), &actions, nullptr, byInterpreterArgv, environ)
            : posix_spawn(&m_pid, programBytes.constData(), &actions, nullptr, directArgv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number instead of setting errno. The pid is unspecified
        // after a failure, so it is reset before stop() could signal it.
        if (failed) {
            m_pid = -1;
            m_why = QStringLiteral("Orca did not start: %1").arg(QString::fromLocal8Bit(strerror(failed)));
            return false;
        }

        // Orca says so once its speech is up and it listens to the desktop.
        bool ended = false;
        while (!ended && timer.elapsed() < timeoutMs) {
            readLines();
            for (const QString &line : std::as_const(m_lines)) {
                if (utteranceOf(line).contains(QLatin1String("Screen reader on")))
                    return true;
            }
            int status = 0;
            // This also reaps an Orca that has ended; its number may then be reused, so m_pid must
            // not keep it.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                ended = true;
                break;
            }
            turn();
        }
        // The time ran out with Orca still alive; it is stopped below.
        if (!ended)
            break;
        QFile output(QString::fromLocal8Bit(outputFile));
        output.open(QIODevice::ReadOnly);
        const QString said = QString::fromLocal8Bit(output.readAll().right(2000));
        m_why = QStringLiteral("Orca ended before it was ready: %1").arg(said);
        if (!said.contains(QLatin1String("already running")))
            return false;
        const qint64 pause = timer.elapsed() + 2000;
        while (timer.elapsed() < pause)
            turn();
    }
    // Time ran out after an attempt had ended, so there is no process to stop and m_why already
    // holds what Orca printed.
    if (m_pid <= 0)
        return false;
    m_why = QStringLiteral("Orca did not say it was on within %1 ms").arg(timeoutMs);
    stop();
    return false;
}

void OrcaSession::drain()
{
    // No Qt object here: the first thread that makes one becomes Qt's main thread.
    const QByteArray keptPath = m_debugFile.toLocal8Bit();
    const int kept = open(keptPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buffer[65536];
    while (!m_stopping) {
        pollfd ready{m_terminal, POLLIN, 0};
        // The 100 ms limit lets the loop look at m_stopping while Orca is silent, so join() in
        // stop() does not wait for more output.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        const ssize_t got = read(m_terminal, buffer, sizeof buffer);
        if (got <= 0)
            continue;
        if (kept >= 0 && write(kept, buffer, size_t(got)) < 0) {
            // The copy on disk is for reading after a failure; the session goes on without it.
        }
        // Taken after the file write, so a slow disk does not keep readLines() waiting.
        const std::lock_guard lock(m_receivedLock);
        m_received.append(buffer, got);
    }
    if (kept >= 0)
        close(kept);
}

void OrcaSession::stop()
{
    const auto endDrainer = [this] {
        // Never set back to false, so a drain thread started afterwards would end at once.
        m_stopping = true;
        if (m_drainer.joinable())
            m_drainer.join();
        for (int *fd : {&m_terminal, &m_terminalEnd}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    };
    // A failed start may have left the thread and the terminal without an Orca. After an earlier
    // stop() both are already gone and this does nothing.
    if (m_pid <= 0) {
        endDrainer();
        return;
    }
    // Orca is ended while the drain thread still reads: with nobody emptying the terminal, Orca
    // could block on a log write instead of shutting down.
    kill(m_pid, SIGTERM);
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) != m_pid) {
        if (timer.elapsed() > 5000) {
            // SIGKILL cannot be caught, so the blocking wait after it is for the kernel to finish,
            // not for Orca to agree.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        QThread::msleep(20);
    }
    m_pid = -1;
    endDrainer();
    // The speech server Orca's library started would linger for seconds after it, past the end
    // of the test session: it is ended by its process id.
    if (const pid_t server = speechServer(); server > 0 && server != m_speechServerBefore) {
        kill(server, SIGTERM);
        // The server is not a child of this process, so waitpid cannot watch it; signal 0 is
        // polled instead, for at most 250 times 20 ms, or 5 seconds.
        for (int wait = 0; wait < 250 && kill(server, 0) == 0; ++wait)
            QThread::msleep(20);
    }
}

QStringList OrcaSession::readLines()
{
    {
        const std::lock_guard lock(m_receivedLock);
        m_partial += m_received;
        m_received.clear();
    }
    qsizetype end;
    // Lines are decoded only once their newline has come, so a UTF-8 character split over two
    // reads is put together first. "SPEECH OUT" stays in m_partial until "PUT: 'OK'\n" completes
    // it.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
    return m_lines;
}

qsizetype OrcaSession::mark()
{
    // Counts complete lines, so a line that has only partly arrived still falls after the mark.
    return readLines().size();
}

QStringList OrcaSession::speechSince(qsizetype since)
{
    QStringList said;
    const QStringList lines = readLines();
    for (qsizetype i = std::max<qsizetype>(0, since); i < lines.size(); ++i) {
        if (lines.at(i).contains(kSpeechPrefix))
            said << utteranceOf(lines.at(i));
    }
    return said;
}

QStringList OrcaSession::focusChangesSince(qsizetype since)
{
    QStringList moves;
    const QStringList lines = readLines();
    for (qsizetype i = std::max<qsizetype>(0, since); i < lines.size(); ++i) {
        if (lines.at(i).contains(kFocusPrefix))
            moves << newFocusOf(lines.at(i));
    }
    return moves;
}

bool OrcaSession::waitForSpeech(const QString &fragment, qsizetype since, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Everything after the mark is looked at again on each turn, so speech that came before this
    // call counts too, and the log is checked once even with a timeout of 0.
    do {
        for (const QString &said : speechSince(since)) {
            if (said.contains(fragment))
                return true;
        }
        turn();
    } while (timer.elapsed() < timeoutMs);
    return false;
}

bool OrcaSession::waitForFocus(const QString &fragment, qsizetype since, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    do {
        for (const QString &focus : focusChangesSince(since)) {
            if (focus.contains(fragment))
                return true;
        }
        turn();
    } while (timer.elapsed() < timeoutMs);
    return false;
}

bool OrcaSession::waitUntilQuiet(int quietMs, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer quiet;
    quiet.start();
    qsizetype spoken = speechSince(0).size();
    while (timer.elapsed() < timeoutMs) {
        const qsizetype now = speechSince(0).size();
        if (now != spoken) {
            spoken = now;
            quiet.restart();
        }
        // Each new utterance restarts the quiet time: with 1500 ms asked for and one spoken at
        // 1000 ms, the earliest success is at 2500 ms.
        if (quiet.elapsed() >= quietMs)
            return true;
        turn();
    }
    return false;
}

QString OrcaSession::transcriptSince(qsizetype since)
{
    QStringList report;
    const QStringList lines = readLines();
    for (qsizetype i = std::max<qsizetype>(0, since); i < lines.size(); ++i) {
        if (lines.at(i).contains(kSpeechPrefix))
            report << QStringLiteral("said: ") + utteranceOf(lines.at(i));
        else if (lines.at(i).contains(kFocusPrefix))
            report << QStringLiteral("focus: ") + newFocusOf(lines.at(i));
    }
    return report.join(QLatin1Char('\n'));
}

bool OrcaSession::tap(const char *keysymName, const QStringList &modifiers)
{
    Display *display = threadX11Display();
    if (!display)
        return false;
    // Gives 0 for an unknown name or one without a key. A key code carries no shift level: "A"
    // finds the same key as "a", so a capital needs "Shift_L" among the modifiers.
    const auto code = [display](const char *name) -> unsigned {
        const KeySym sym = XStringToKeysym(name);
        return sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    };
    QList<unsigned> held;
    for (const QString &modifier : modifiers) {
        const unsigned c = code(modifier.toLatin1().constData());
        if (!c)
            return false;
        held << c;
    }
    // Every code is looked up before the first press, so a name that cannot be resolved returns
    // false without leaving a modifier held down.
    const unsigned key = code(keysymName);
    if (!key)
        return false;
    for (unsigned c : held)
        XTestFakeKeyEvent(display, c, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    // Xlib only queues the events above; this sends them and waits until the server has processed
    // them.
    XSync(display, False);
    return true;
}
