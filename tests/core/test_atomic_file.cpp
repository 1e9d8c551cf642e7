#include "core/atomic_file.h"
#include "support/file_size_limit.h"

#include <QtTest>

#include <sys/stat.h>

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
        QFile::setPermissions(root.filePath("shared"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           | QFile::ReadGroup | QFile::ExeGroup);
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
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
