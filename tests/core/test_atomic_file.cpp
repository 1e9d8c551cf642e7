#include "core/atomic_file.h"
#include "support/file_size_limit.h"

#include <QtTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// A disk that fails to sync: the program's own calls (and Qt's) reach these first.
std::atomic<bool> failingSync = false;

template <typename Function>
int syncOrFail(const char *name, int fd)
{
    if (failingSync) {
        errno = EIO;
        return -1;
    }
    static const auto real = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
    return real(fd);
}

} // namespace

extern "C" int fsync(int fd)
{
    return syncOrFail<int (*)(int)>("fsync", fd);
}

extern "C" int fdatasync(int fd)
{
    return syncOrFail<int (*)(int)>("fdatasync", fd);
}

namespace {
int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}
} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
    void writesPrivateFilesInPrivateFolders()
    {
        QTemporaryDir root;
        const QString folder = root.filePath("a/b/Vantelo");
        const QString path = folder + "/settings.json";
        QVERIFY(AtomicFile::write(path, "{}"));
        QCOMPARE(AtomicFile::read(path), std::optional(QByteArray("{}")));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(root.filePath("a")), 0700);
        // The folder that already existed keeps its mode.
        QCOMPARE(modeOf(root.path()), 0700); // QTemporaryDir's own mode
    }

    void replacesWholeFileAndNarrowsMode()
    {
        QTemporaryDir root;
        const QString path = root.filePath("x.json");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("a much longer old content");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
        }
        QVERIFY(AtomicFile::write(path, "new"));
        QCOMPARE(AtomicFile::read(path), std::optional(QByteArray("new")));
        QCOMPARE(modeOf(path), 0600);
        // No temporary files are left behind.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList{"x.json"});
    }

    void existingFolderKeepsItsMode()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir("shared"));
        QFile::setPermissions(root.filePath("shared"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup);
        QVERIFY(AtomicFile::ensureFolder(root.filePath("shared")));
        QCOMPARE(modeOf(root.filePath("shared")), 0750);
    }

    void failedWriteLeavesOldFile()
    {
        if (::geteuid() == 0)
            QSKIP("root ignores folder permissions");
        QTemporaryDir root;
        const QString path = root.filePath("ro/data.json");
        QVERIFY(AtomicFile::write(path, "old"));
        QFile::setPermissions(root.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(!AtomicFile::write(path, "new"));
        QCOMPARE(AtomicFile::read(path), std::optional(QByteArray("old")));
        QFile::setPermissions(root.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void aWriteCutShortLeavesTheOldFile()
    {
        // The disk fills up (here: a file size limit) after part of the new contents: the write
        // must fail and the old file stay, never be replaced by the truncated new one.
        QTemporaryDir root;
        const QString path = root.filePath("data.json");
        QVERIFY(AtomicFile::write(path, "old"));
        {
            FileSizeLimit limit(2000);
            QVERIFY(!AtomicFile::write(path, QByteArray(4000, 'n')));
        }
        QCOMPARE(AtomicFile::read(path), std::optional(QByteArray("old")));
        QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList{"data.json"});
    }

    // The new contents must be on the disk before they replace the old: a failed sync fails the
    // write, for the data folder's files and for a file the user chose.
    void aFailedSyncFailsTheWriteAndKeepsTheOldFile()
    {
        QTemporaryDir root;
        const QString path = root.filePath("meetings.json");
        QVERIFY(AtomicFile::write(path, "old"));
        const QString chosen = root.filePath("notes.md");
        QVERIFY(!AtomicFile::replace(chosen, "old notes"));
        failingSync = true;
        const bool written = AtomicFile::write(path, "new");
        const std::optional<QString> replaced = AtomicFile::replace(chosen, "new notes");
        failingSync = false;
        QVERIFY(!written);
        QVERIFY(replaced);
        QCOMPARE(*replaced, QString::fromLocal8Bit(std::strerror(EIO)));
        QCOMPARE(AtomicFile::read(path), std::optional(QByteArray("old")));
        QCOMPARE(AtomicFile::read(chosen), std::optional(QByteArray("old notes")));
        QStringList left = QDir(root.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{"meetings.json", "notes.md"}));
    }

    // A data file that is a link to a file elsewhere: the link is replaced by the data file,
    // the file it led to keeps its contents and mode. A file the user chose through a link is
    // the file the link names.
    void linksOutOfTheDataFolderAreNeverWrittenThrough()
    {
        QTemporaryDir data;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath("letter.txt");
        {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Dear reader");
        }
        QVERIFY(
            QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString path = data.filePath("app_stats.json");
        QVERIFY(QFile::link(outside, path));
        QVERIFY(AtomicFile::write(path, "{}"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(AtomicFile::read(path), std::optional(QByteArray("{}")));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(AtomicFile::read(outside), std::optional(QByteArray("Dear reader")));
        QCOMPARE(modeOf(outside), 0644);

        const QString chosen = data.filePath("export.md");
        QVERIFY(QFile::link(outside, chosen));
        QVERIFY(!AtomicFile::replace(chosen, "# Notes"));
        QVERIFY(QFileInfo(chosen).isSymLink());
        QCOMPARE(AtomicFile::read(outside), std::optional(QByteArray("# Notes")));
        QCOMPARE(modeOf(outside), 0644);
    }

    void temporaryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("temporary");
        QTest::newRow("ours") << "history.json.vantelo-tmp-Ab3xZ9" << true;
        QTest::newRow("ours, digits") << "meetings.json.vantelo-tmp-000000" << true;
        QTest::newRow("a backup") << "history.json.backup" << false;
        QTest::newRow("six letters") << "settings.json.AbCdEf" << false;
        QTest::newRow("digits") << "settings.json.old123" << false;
        QTest::newRow("too short") << "history.json.vantelo-tmp-Ab3xZ" << false;
        QTest::newRow("too long") << "history.json.vantelo-tmp-Ab3xZ99" << false;
        QTest::newRow("nothing before") << ".vantelo-tmp-Ab3xZ9" << false;
    }
    void temporaryNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, temporary);
        QCOMPARE(AtomicFile::isTemporaryName(name), temporary);
    }

    void writeFailsWhereAFileBlocksTheFolder()
    {
        QTemporaryDir root;
        QVERIFY(AtomicFile::write(root.filePath("blocker"), "x"));
        QVERIFY(!AtomicFile::write(root.filePath("blocker/data.json"), "new"));
        QVERIFY(!AtomicFile::ensureFolder(root.filePath("blocker/sub")));
    }

    void readOfMissingFileIsAbsent()
    {
        QTemporaryDir root;
        QCOMPARE(AtomicFile::read(root.filePath("missing.json")), std::nullopt);
        QCOMPARE(AtomicFile::read(root.path()), std::nullopt);
    }

    void keepsUnreadableFileAsideOnce()
    {
        QTemporaryDir root;
        const QString path = root.filePath("settings.json");
        QVERIFY(AtomicFile::write(path, "{ broken"));
        const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        const QString kept = AtomicFile::keepAside(path, t);
        QCOMPARE(kept, root.filePath("settings.json.unreadable-20260304-050607"));
        QCOMPARE(AtomicFile::read(kept), std::optional(QByteArray("{ broken")));
        QCOMPARE(modeOf(kept), 0600);
        // The original stays until its owner replaces it.
        QCOMPARE(AtomicFile::read(path), std::optional(QByteArray("{ broken")));
        // The same bad content at the next start is not copied again.
        QCOMPARE(AtomicFile::keepAside(path, t.addSecs(60)), QString());
        // Different bad content in the same second gets its own name.
        QVERIFY(AtomicFile::write(path, "[ also broken"));
        QCOMPARE(AtomicFile::keepAside(path, t), root.filePath("settings.json.unreadable-20260304-050607-2"));
        // Nothing to keep when there is no file.
        QCOMPARE(AtomicFile::keepAside(root.filePath("none.json"), t), QString());
    }

    // What stands at a store's name but is no regular file: a named pipe nobody writes, a link to
    // a device that never ends, a folder. None is read (nor waited on), and keeping it aside moves
    // it off the name, the link as a link.
    void whatIsNoRegularFileIsNeitherReadNorWaitedOn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "/dev/zero";
        QTest::newRow("link to /dev/urandom") << "/dev/urandom";
        QTest::newRow("folder") << "folder";
        QTest::newRow("link to a named pipe") << "link to fifo";
    }
    void whatIsNoRegularFileIsNeitherReadNorWaitedOn()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        const QString path = root.filePath("dictionary.json");
        const QByteArray name = QFile::encodeName(path);
        if (kind == "fifo") {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == "link to fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(root.filePath("pipe")).constData(), 0600) == 0);
            QVERIFY(QFile::link(root.filePath("pipe"), path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(QFile::link(kind, path));
        }
        const AtomicFile::Read read = AtomicFile::readAtMost(path, 1024 * 1024);
        QCOMPARE(read.status, AtomicFile::Read::Status::notAFile);
        QVERIFY(read.bytes.isEmpty());
        QCOMPARE(AtomicFile::read(path), std::nullopt);

        struct stat before {};
        QVERIFY(::lstat(name.constData(), &before) == 0);
        const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        const AtomicFile::KeptAside kept = AtomicFile::keepAsideTelling(path, t);
        QVERIFY(!kept.failed);
        QVERIFY(kept.made);
        QCOMPARE(kept.copy, root.filePath("dictionary.json.unreadable-20260304-050607"));
        struct stat after {};
        QVERIFY(::lstat(name.constData(), &after) != 0); // the name is free for the store's file
        QVERIFY(::lstat(QFile::encodeName(kept.copy).constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino); // the very entry, moved
        if (kind.startsWith('/'))
            QCOMPARE(QFile::symLinkTarget(kept.copy), kind);
        QVERIFY(AtomicFile::write(path, "[]"));
        QCOMPARE(AtomicFile::read(path), std::optional(QByteArray("[]")));
    }

    // A file is read up to its limit and no further: a larger one is refused unread.
    void aFileIsReadUpToItsLimit()
    {
        QTemporaryDir root;
        const QString path = root.filePath("styles.json");
        QVERIFY(AtomicFile::write(path, QByteArray(100, 'x')));
        AtomicFile::Read read = AtomicFile::readAtMost(path, 100);
        QCOMPARE(read.status, AtomicFile::Read::Status::ok);
        QCOMPARE(read.bytes, QByteArray(100, 'x'));
        read = AtomicFile::readAtMost(path, 99);
        QCOMPARE(read.status, AtomicFile::Read::Status::tooLarge);
        QCOMPARE(read.size, 100);
        QVERIFY(read.bytes.isEmpty());
        QCOMPARE(AtomicFile::readAtMost(root.filePath("missing.json"), 100).status, AtomicFile::Read::Status::missing);
        if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            read = AtomicFile::readAtMost(path, 100);
            QCOMPARE(read.status, AtomicFile::Read::Status::unreadable);
            QCOMPARE(read.error, EACCES);
        }
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
