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

#include <thread>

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

} // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    QString session() const { return m_root.filePath(QStringLiteral("session")); }
    QString temporary() const { return m_root.filePath(QStringLiteral("tmp")); }
    QString fallback() const { return temporary() + QStringLiteral("/vantelo-") + QString::number(::getuid()); }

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
        QTest::addColumn<QString>("chosen");         // "session", "fallback" or "" (none)
        QTest::newRow("the session's private folder") << "private" << "" << "session";
        QTest::newRow("no session folder") << "unset" << "" << "fallback";
        QTest::newRow("a session folder others can enter") << "open" << "" << "fallback";
        QTest::newRow("a session folder that is a link") << "link" << "" << "fallback";
        QTest::newRow("the user's own folder, opened up, is narrowed") << "unset" << "open" << "fallback";
        QTest::newRow("a link at the fallback's name is refused") << "unset" << "link" << "";
        QTest::newRow("a file at the fallback's name is refused") << "unset" << "file" << "";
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
            QVERIFY(QFile::setPermissions(session(), QFile::permissions(session()) | QFile::ReadOther | QFile::ExeOther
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

        // The step program looks without making anything.
        const QString looked = QString::fromStdString(privateRuntimeFolder(false));
        const QString made = QString::fromStdString(privateRuntimeFolder(true));
        QString expected;
        if (chosen == QLatin1String("session"))
            expected = session();
        else if (chosen == QLatin1String("fallback"))
            expected = fallback();
        QCOMPARE(made, expected);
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
        InstanceChannel channel;
        QVERIFY(!channel.listen());
        QVERIFY(!sendToRunningInstance("reopen\n"));
        InstanceLock lock;
        int asked = 0;
        QCOMPARE(lock.claim([&] { return ++asked > 0; }, std::chrono::milliseconds(100)), InstanceLock::Claim::noFolder);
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
