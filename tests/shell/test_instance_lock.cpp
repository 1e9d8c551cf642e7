// One Vantelo per user, and where it listens for the next launch: the private runtime folder it
// chooses (never a name in a folder others can write), the lock held for the process's life and
// a second launch that waits for a first one still starting, hands over or takes over.
#include "dictation_step/dictation_step_client.h"
#include "dictation_step/runtime_folder.h"
#include "shell/instance_channel.h"
#include "shell/instance_lock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <random>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets (or with a null value unsets) an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QByteArray fileContentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A raw connection to the instance socket, as any program of the user can make one.
int connectToInstance()
{
    const std::string path = dictationStepSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `bytes` whole; how many went before the other end stopped taking them.
qint64 sendAll(int fd, const QByteArray &bytes)
{
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += n;
    }
    return sent;
}

} // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    QString session() const { return m_root.filePath(QStringLiteral("session")); }
    QString temporary() const { return m_root.filePath(QStringLiteral("tmp")); }
    QString fallback() const { return temporary() + QStringLiteral("/vantelo-") + QString::number(::getuid()); }
    QString cache() const { return m_root.filePath(QStringLiteral("cache")); }
    QString record() const { return cache() + QStringLiteral("/vantelo/runtime-folder"); }

    // A private folder of this user's own that stands in for the fallback: beside it, named after
    // it with six characters no one can guess, and named in the user's cache folder.
    bool isStandIn(const QString &folder) const
    {
        struct stat info {};
        const QString prefix = fallback() + QLatin1Char('-');
        return folder.startsWith(prefix) && folder.size() == prefix.size() + 6
            && ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
            && info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700
            && modeOf(cache() + QStringLiteral("/vantelo")) == 0700 && modeOf(record()) == 0600;
    }

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(session()));
        QVERIFY(QDir().mkpath(temporary()));
        QVERIFY(QFile::setPermissions(session(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void theFolderIsPrivateOrNone_data()
    {
        QTest::addColumn<QString>("sessionFolder"); // XDG_RUNTIME_DIR: "unset", "private", "open", "link"
        QTest::addColumn<QString>("fallbackBefore"); // what stands at the fallback's name: "", "open", "link", "file"
        QTest::addColumn<QString>("chosen"); // "session", "fallback" or "stand-in"
        QTest::newRow("the session's private folder") << "private"
                                                      << ""
                                                      << "session";
        QTest::newRow("no session folder") << "unset"
                                           << ""
                                           << "fallback";
        QTest::newRow("a session folder others can enter") << "open"
                                                           << ""
                                                           << "fallback";
        QTest::newRow("a session folder that is a link") << "link"
                                                         << ""
                                                         << "fallback";
        QTest::newRow("the user's own folder, opened up, is narrowed") << "unset"
                                                                       << "open"
                                                                       << "fallback";
        QTest::newRow("a link at the fallback's name is refused") << "unset"
                                                                  << "link"
                                                                  << "stand-in";
        QTest::newRow("a file at the fallback's name is refused") << "unset"
                                                                  << "file"
                                                                  << "stand-in";
    }
    void theFolderIsPrivateOrNone()
    {
        QFETCH(QString, sessionFolder);
        QFETCH(QString, fallbackBefore);
        QFETCH(QString, chosen);
        QByteArray runtime = QFile::encodeName(session());
        if (sessionFolder == QLatin1String("unset"))
            runtime = QByteArray();
        if (sessionFolder == QLatin1String("open"))
            QVERIFY(QFile::setPermissions(session(),
                                          QFile::permissions(session()) | QFile::ReadOther | QFile::ExeOther
                                              | QFile::WriteGroup | QFile::ReadGroup | QFile::ExeGroup));
        if (sessionFolder == QLatin1String("link")) {
            runtime = QFile::encodeName(m_root.filePath(QStringLiteral("session-link")));
            QVERIFY(QFile::link(session(), QString::fromLocal8Bit(runtime)));
        }
        // Someone's own folder the link points to: it looks private, but the name is not ours.
        const QString elsewhere = m_root.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        if (fallbackBefore == QLatin1String("open")) {
            QVERIFY(QDir().mkpath(fallback()));
            QVERIFY(::chmod(QFile::encodeName(fallback()).constData(), 0755) == 0);
        } else if (fallbackBefore == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, fallback()));
        } else if (fallbackBefore == QLatin1String("file")) {
            QFile file(fallback());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", runtime);
        const ScopedEnvironment temporaryVariable("TMPDIR", QFile::encodeName(temporary()) + "/");
        const ScopedEnvironment cacheVariable("XDG_CACHE_HOME", QFile::encodeName(cache()));

        // The step program looks without making anything.
        const QString looked = QString::fromStdString(privateRuntimeFolder(false));
        const QString made = QString::fromStdString(privateRuntimeFolder(true));
        QString expected;
        if (chosen == QLatin1String("session"))
            expected = session();
        else if (chosen == QLatin1String("fallback"))
            expected = fallback();
        if (chosen == QLatin1String("stand-in")) {
            QVERIFY2(isStandIn(made), qPrintable(made));
            // The step program finds it from now on.
            QCOMPARE(QString::fromStdString(privateRuntimeFolder(false)), made);
        } else {
            QCOMPARE(made, expected);
        }
        if (chosen == QLatin1String("session"))
            QCOMPARE(looked, expected);
        else
            QVERIFY(looked.isEmpty()); // missing, or not yet narrowed, or refused
        if (chosen == QLatin1String("fallback"))
            QCOMPARE(modeOf(fallback()), mode_t(0700));
        // What was refused is left as it was, and nothing was made through a link.
        if (fallbackBefore == QLatin1String("link"))
            QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // The step program and the app agree on the socket, and it lies inside that folder only.
        const QString socket = QString::fromStdString(dictationStepSocketPath());
        QCOMPARE(socket, made.isEmpty() ? QString() : made + QStringLiteral("/app.vantelo.reopen"));
        QCOMPARE(InstanceChannel::socketName(), socket);
        QCOMPARE(InstanceLock::path().isEmpty(), made.isEmpty());
    }

    // Another local user who makes "vantelo-<uid>" first cannot keep Vantelo from starting: a
    // stand-in is made, named in the user's own cache folder, where the step program finds it.
    void aFolderPlantedByAnotherUserGetsAStandIn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("closed") << 0700;
        QTest::newRow("open to all") << 01777;
    }
    void aFolderPlantedByAnotherUserGetsAStandIn()
    {
        QFETCH(int, mode);
        if (::geteuid() != 0)
            QSKIP("only the superuser can give a folder to another user here");
        QVERIFY(QDir().mkpath(fallback()));
        QVERIFY(::chmod(QFile::encodeName(fallback()).constData(), mode_t(mode)) == 0);
        QVERIFY(::chown(QFile::encodeName(fallback()).constData(), 65534, 65534) == 0);
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QByteArray());
        const ScopedEnvironment temporaryVariable("TMPDIR", QFile::encodeName(temporary()));
        const ScopedEnvironment cacheVariable("XDG_CACHE_HOME", QFile::encodeName(cache()));

        QVERIFY(privateRuntimeFolder(false).empty());
        // Starts at the same moment agree on one stand-in.
        QList<QFuture<RuntimeFolder>> starts;
        for (int i = 0; i < 8; ++i)
            starts.append(QtConcurrent::run([] { return findRuntimeFolder(true); }));
        const RuntimeFolder found = starts.first().result();
        for (const QFuture<RuntimeFolder> &start : starts)
            QCOMPARE(start.result().path, found.path);
        QCOMPARE(QDir(temporary()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
        const QString standIn = QString::fromStdString(found.path);
        QVERIFY2(isStandIn(standIn), qPrintable(standIn));
        QCOMPARE(QString::fromStdString(found.refused), fallback());
        QCOMPARE(QString::fromStdString(found.record), record());
        QCOMPARE(fileContentsOf(record()), QFile::encodeName(standIn) + "\n");
        // The planted folder is left as it was.
        struct stat planted {};
        QVERIFY(::lstat(QFile::encodeName(fallback()).constData(), &planted) == 0);
        QCOMPARE(planted.st_uid, uid_t(65534));
        QCOMPARE(planted.st_mode & 07777, mode_t(mode));

        // The same one from now on, for the app, its lock and the step program.
        QCOMPARE(QString::fromStdString(privateRuntimeFolder(true)), standIn);
        QCOMPARE(QString::fromStdString(privateRuntimeFolder(false)), standIn);
        QCOMPARE(InstanceLock::path(), standIn + QStringLiteral("/app.vantelo.lock"));
        QCOMPARE(InstanceChannel::socketName(), standIn + QStringLiteral("/app.vantelo.reopen"));
        {
            DictationCommandChannel commands;
            InstanceChannel channel(commands);
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("is not a private folder of this user.*instead")));
            QVERIFY(channel.listen());
            QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
            auto sent = QtConcurrent::run([] { return InstanceChannel::send("reopen\n"); });
            QTRY_COMPARE(reopens.size(), 1);
            QVERIFY(sent.result());
        }

        // A record that names what is not a private folder of this user's is not followed.
        QVERIFY(QDir(standIn).removeRecursively());
        QVERIFY(privateRuntimeFolder(false).empty());
        QFile named(record());
        QVERIFY(named.open(QIODevice::WriteOnly | QIODevice::Truncate));
        named.write(QFile::encodeName(fallback()) + "\n");
        named.close();
        QVERIFY(privateRuntimeFolder(false).empty());
        // A new one gets a name of its own.
        const QString next = QString::fromStdString(privateRuntimeFolder(true));
        QVERIFY2(isStandIn(next), qPrintable(next));
        QVERIFY(next != standIn);
    }

    void aFolderOfSomeoneElseIsRefused()
    {
        // Owned by this user, so asked on behalf of another one: the owner check is what refuses.
        QVERIFY(isPrivateFolder(session().toStdString(), ::getuid(), false));
        QVERIFY(!isPrivateFolder(session().toStdString(), ::getuid() + 1, true));
        QVERIFY(!isPrivateFolder("relative/folder", ::getuid(), true));
    }

    void withoutAPrivateFolderNothingListensAndNoLockIsTaken()
    {
        QFile file(fallback());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QByteArray());
        const ScopedEnvironment temporaryVariable("TMPDIR", QFile::encodeName(temporary()));
        // No cache folder to note a stand-in in either.
        const ScopedEnvironment cacheVariable("XDG_CACHE_HOME", QByteArray());
        const ScopedEnvironment homeVariable("HOME", QByteArray());
        InstanceChannel channel;
        QVERIFY(!channel.listen());
        QVERIFY(!sendToRunningInstance("reopen\n"));
        InstanceLock lock;
        int asked = 0;
        QCOMPARE(lock.claim([&] { return ++asked > 0; }, std::chrono::milliseconds(100)),
                 InstanceLock::Claim::noFolder);
        QCOMPARE(asked, 0);
        QVERIFY(!lock.held());
        // Only the file that stood there is in the folder: no socket or lock went elsewhere.
        QCOMPARE(QDir(temporary()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QFileInfo(fallback()).fileName()});
    }

    void oneHolderAtATime()
    {
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(session()));
        auto first = std::make_unique<InstanceLock>();
        QVERIFY(first->tryAcquire());
        QCOMPARE(modeOf(InstanceLock::path()), mode_t(0600));
        InstanceLock second;
        QVERIFY(!second.tryAcquire());
        // Ended (a crash lets go the same way), the next launch is the instance.
        first.reset();
        QVERIFY(second.tryAcquire());
        QVERIFY(second.held());
    }

    void aSecondLaunchHandsOverOnceTheFirstListens()
    {
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(session()));
        InstanceLock first;
        QVERIFY(first.tryAcquire());
        // The first is still starting: nobody answers until its channel listens.
        InstanceLock second;
        int tries = 0;
        const auto handOver = [&] {
            ++tries;
            return InstanceChannel::send("reopen\n");
        };
        QCOMPARE(second.claim(handOver, std::chrono::milliseconds(300)), InstanceLock::Claim::noAnswer);
        QVERIFY(tries > 1);
        QVERIFY(!second.held());

        DictationCommandChannel commands;
        InstanceChannel channel(commands);
        QVERIFY(channel.listen());
        QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
        QCOMPARE(second.claim(handOver, std::chrono::seconds(30)), InstanceLock::Claim::handedOver);
        QVERIFY(!second.held());
        QTRY_COMPARE(reopens.size(), 1);
    }

    // A line with no end is not kept in memory: past a few hundred bytes the connection goes.
    void anEndlessLineIsCutOff()
    {
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(session()));
        DictationCommandChannel commands;
        InstanceChannel channel(commands);
        QVERIFY(channel.listen());
        QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
        QSignalSpy steps(&commands, &DictationCommandChannel::received);
        const int fd = connectToInstance();
        QVERIFY(fd >= 0);
        const QByteArray endless(64 * 1024 * 1024, 'x');
        auto sending = QtConcurrent::run([fd, &endless] { return sendAll(fd, endless); });
        QTRY_VERIFY_WITH_TIMEOUT(sending.isFinished(), 60000);
        ::close(fd);
        // The socket's own buffers take some; the rest was refused.
        QVERIFY2(sending.result() < 8 * 1024 * 1024, qPrintable(QString::number(sending.result())));
        QTest::qWait(100);
        QCOMPARE(reopens.size(), 0);
        QCOMPARE(steps.size(), 0);
    }

    // A caller that connects and says nothing is let go after a few seconds, and shows nothing.
    void aSilentCallerIsLetGo()
    {
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(session()));
        DictationCommandChannel commands;
        InstanceChannel channel(commands);
        QVERIFY(channel.listen());
        QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
        const int fd = connectToInstance();
        QVERIFY(fd >= 0);
        auto waiting = QtConcurrent::run([fd] {
            const timeval patience{20, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            char byte = 0;
            return ::recv(fd, &byte, 1, 0); // 0 once the other end closes
        });
        QTRY_VERIFY_WITH_TIMEOUT(waiting.isFinished(), 30000);
        ::close(fd);
        QCOMPARE(waiting.result(), ssize_t(0));
        QCOMPARE(reopens.size(), 0);
    }

    // Random bytes, empty connections and lines that are no command show no window and take no
    // step; a well-formed command still does, after them.
    void onlyAWellFormedCommandIsHeard()
    {
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(session()));
        DictationCommandChannel commands;
        InstanceChannel channel(commands);
        QVERIFY(channel.listen());
        QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
        QSignalSpy steps(&commands, &DictationCommandChannel::received);
        auto callers = QtConcurrent::run([] {
            std::mt19937 random(50);
            int connected = 0;
            for (int i = 0; i < 200; ++i) {
                QByteArray bytes(int(random() % 300), Qt::Uninitialized);
                for (char &c : bytes)
                    c = char(random());
                if (i % 3 == 0)
                    bytes += '\n';
                if (i % 50 == 0)
                    bytes = i % 100 ? QByteArray("reopen please\n") : QByteArray();
                const int fd = connectToInstance();
                if (fd < 0)
                    continue;
                ++connected;
                sendAll(fd, bytes);
                ::close(fd);
            }
            return connected;
        });
        QTRY_VERIFY_WITH_TIMEOUT(callers.isFinished(), 60000);
        QCOMPARE(callers.result(), 200);
        QTest::qWait(500);
        QCOMPARE(reopens.size(), 0);
        QCOMPARE(steps.size(), 0);

        auto reopen = QtConcurrent::run([] { return InstanceChannel::send("reopen\n"); });
        QTRY_COMPARE(reopens.size(), 1);
        QVERIFY(reopen.result());
        auto step = QtConcurrent::run([] { return sendToRunningInstance("dictation toggle\n"); });
        QTRY_COMPARE(steps.size(), 1);
        QVERIFY(step.result());
    }

    // A second launch passes on the activation token the desktop gave it, which the running one
    // needs to come to the front; a line that only looks like it shows nothing.
    void theReopenLineCarriesTheLaunchToken()
    {
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(session()));
        {
            const ScopedEnvironment wayland("XDG_ACTIVATION_TOKEN", "wayland-token");
            const ScopedEnvironment x11("DESKTOP_STARTUP_ID", "gnome-shell/Vantelo/2-0-host_TIME1234");
            QCOMPARE(InstanceChannel::launchActivationToken(), QByteArray("wayland-token"));
        }
        {
            const ScopedEnvironment wayland("XDG_ACTIVATION_TOKEN", QByteArray());
            const ScopedEnvironment x11("DESKTOP_STARTUP_ID", "gnome-shell/Vantelo/2-0-host_TIME1234");
            QCOMPARE(InstanceChannel::launchActivationToken(), QByteArray("gnome-shell/Vantelo/2-0-host_TIME1234"));
        }
        {
            const ScopedEnvironment wayland("XDG_ACTIVATION_TOKEN", "two words");
            const ScopedEnvironment x11("DESKTOP_STARTUP_ID", QByteArray());
            QCOMPARE(InstanceChannel::launchActivationToken(), QByteArray());
        }
        QCOMPARE(InstanceChannel::reopenLine({}), QByteArray("reopen\n"));
        QCOMPARE(InstanceChannel::reopenLine("a b"), QByteArray("reopen\n"));
        QCOMPARE(InstanceChannel::reopenLine(QByteArray(201, 'x')), QByteArray("reopen\n"));

        DictationCommandChannel commands;
        InstanceChannel channel(commands);
        QVERIFY(channel.listen());
        QSignalSpy reopens(&channel, &InstanceChannel::reopenRequested);
        const QByteArray longest(InstanceChannel::activationTokenLimit, 'k');
        const QList<QByteArray> lines{
            "reopen token=\n",
            "reopen token=a\tb\n",
            "reopen token=" + QByteArray(201, 'x') + '\n',
            "reopen token=\xc3\xa9\n",
            "reopen  token=abc\n",
            InstanceChannel::reopenLine("7a1b_TIME99"),
            InstanceChannel::reopenLine(longest),
            InstanceChannel::reopenLine({}),
        };
        for (const QByteArray &line : lines) {
            auto sent = QtConcurrent::run([line] { return InstanceChannel::send(line); });
            QTRY_VERIFY(sent.isFinished());
            QVERIFY(sent.result());
        }
        QTRY_COMPARE(reopens.size(), 3);
        QTest::qWait(200);
        QCOMPARE(reopens.size(), 3);
        QList<QByteArray> tokens;
        for (const QList<QVariant> &reopen : std::as_const(reopens))
            tokens << reopen[0].toByteArray();
        std::sort(tokens.begin(), tokens.end());
        QCOMPARE(tokens, (QList<QByteArray>{QByteArray(), QByteArray("7a1b_TIME99"), longest}));
    }

    void aSecondLaunchTakesOverWhenTheFirstEndsWhileItWaits()
    {
        const ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(session()));
        auto first = std::make_unique<InstanceLock>();
        QVERIFY(first->tryAcquire());
        InstanceLock second;
        int tries = 0;
        // The first ends without ever answering, as a start that failed does.
        const auto handOver = [&] {
            if (++tries == 3)
                first.reset();
            return false;
        };
        QCOMPARE(second.claim(handOver, std::chrono::seconds(30)), InstanceLock::Claim::acquired);
        QVERIFY(second.held());
        QCOMPARE(tries, 3);
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "test_instance_lock.moc"
