/*
 * Drives StoreFile and DataFolder on real files, checking the JSON bytes, the permission bits and
 * what becomes of a file that cannot be used. The main path is a read followed by a write: read
 * hands the parsed value to a decoder callback, and a parse failure or a refusal marks the path as
 * pending. The next write then keeps the old bytes under an .unreadable- name before its own take
 * their place. The mark belongs to the path, not to one StoreFile object, so the tests use
 * separate temporary folders.
 */
#include "settings/data_folder.h"
#include "settings/store_file.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Returns bare names, so callers join them to the folder before reading. The wildcard covers the
// part of the name that differs from copy to copy.
QStringList keptAside(const QString &folder, const QString &name)
{
    return QDir(folder).entryList({name + QStringLiteral(".unreadable-*")}, QDir::Files);
}

// Masking with 0777 drops the file type bits and leaves the permissions. A failed stat gives -1,
// which no real mode equals.
int mode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// A decoder that never refuses, so a failed read must come from the file itself.
bool acceptAnything(const QJsonValue &)
{
    return true;
}

} // namespace

class TestStoreFile : public QObject {
    Q_OBJECT

private slots:
    // defaultPath only works out the name, and storageDirectory creates the folder, open to its
    // owner alone. The variable holds for the whole process, so it is unset again for the tests
    // that follow.
    void dataFolderFollowsXdgDataHome()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        QCOMPARE(DataFolder::defaultPath(), home.path() + QStringLiteral("/Vantelo"));
        QVERIFY(!QFileInfo::exists(DataFolder::defaultPath()));
        const QString folder = DataFolder::storageDirectory();
        QCOMPARE(folder, home.path() + QStringLiteral("/Vantelo"));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(mode(folder), 0700);
        qunsetenv("XDG_DATA_HOME");
    }

    void writesCompactJsonPrivateToTheUser_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << QByteArray(R"({"a":1})");
        QTest::newRow("array") << QJsonValue(QJsonArray{"x", QJsonArray{}, QJsonObject{}})
                               << QByteArray(R"(["x",[],{}])");
        // A QJsonDocument holds only an array or an object at the top, so bare values need
        // handling of their own. This null must also read back as a value, not as an absent file.
        QTest::newRow("bare null") << QJsonValue(QJsonValue::Null) << QByteArray("null");
        QTest::newRow("bare true") << QJsonValue(true) << QByteArray("true");
        QTest::newRow("bare string") << QJsonValue("a\"b") << QByteArray("\"a\\\"b\"");
    }
    void writesCompactJsonPrivateToTheUser()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        // Neither "deep" nor "Vantelo" exists yet, so write has to create both levels.
        const QString folder = dir.filePath(QStringLiteral("deep/Vantelo"));
        StoreFile file(folder, QStringLiteral("x.json"));
        QVERIFY(file.write(value));
        QCOMPARE(fileContents(file.path()), bytes);
        QCOMPARE(mode(file.path()), 0600);
        QCOMPARE(mode(folder), 0700);

        QJsonValue read;
        // read succeeds only if the callback returns true; the callback is also the way the value
        // gets out.
        QVERIFY(file.read([&](const QJsonValue &json) {
            read = json;
            return true;
        }));
        QCOMPARE(read, value);
    }

    // Absent and damaged both make read return false, but only damage sets the pending mark.
    // Without that difference a first start would try to keep a file that was never there.
    void missingFileReadsAsAbsentAndIsNotKeptAside()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Vantelo"));
        StoreFile file(folder, QStringLiteral("x.json"));
        QVERIFY(!file.read(acceptAnything));
        QVERIFY(QFileInfo(folder).isDir()); // the first read brings the folder into being
        QCOMPARE(mode(folder), 0700);
        QVERIFY(!file.keepsAsidePending());
        QVERIFY(file.write(QJsonArray{}));
        QVERIFY(keptAside(folder, QStringLiteral("x.json")).isEmpty());
    }

    void unusableFileIsKeptAsideBeforeTheFirstOverwrite_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The decoder's answer. Where it is true, the failure must come from parsing: "1 2" has a
        // second value after a complete one, and an empty file counts as damaged, not absent.
        QTest::addColumn<bool>("decoderAccepts");
        QTest::newRow("truncated JSON") << QByteArray("{") << true;
        QTest::newRow("not JSON") << QByteArray("hello") << true;
        QTest::newRow("two bare values") << QByteArray("1 2") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("decoder rejects") << QByteArray(R"({"a":1})") << false;
    }
    void unusableFileIsKeptAsideBeforeTheFirstOverwrite()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decoderAccepts);
        QTemporaryDir dir;
        StoreFile file(dir.path(), QStringLiteral("x.json"));
        putFile(file.path(), bytes);

        QVERIFY(!file.read([&](const QJsonValue &) { return decoderAccepts; }));
        QVERIFY(file.keepsAsidePending());
        // Reading alone never touches the file.
        QCOMPARE(fileContents(file.path()), bytes);
        // No copy exists yet either: read only sets the mark, and the write below acts on it.
        QVERIFY(keptAside(dir.path(), QStringLiteral("x.json")).isEmpty());

        QVERIFY(file.write(QJsonArray{1}));
        QCOMPARE(fileContents(file.path()), QByteArray("[1]"));
        const QStringList aside = keptAside(dir.path(), QStringLiteral("x.json"));
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileContents(dir.filePath(aside.first())), bytes);

        // Only the first overwrite keeps the old file; later writes just replace ours.
        QVERIFY(file.write(QJsonArray{2}));
        QCOMPARE(keptAside(dir.path(), QStringLiteral("x.json")).size(), 1);
    }

    // Each round damages the same path anew and uses a fresh StoreFile. The rounds run back to
    // back, so the copies need different names even with hardly any time between them.
    void secondUnreadableFileDoesNotReplaceTheFirstKeptAside()
    {
        QTemporaryDir dir;
        for (int round = 1; round <= 2; ++round) {
            StoreFile file(dir.path(), QStringLiteral("x.json"));
            putFile(file.path(), "bad " + QByteArray::number(round));
            QVERIFY(!file.read(acceptAnything));
            QVERIFY(file.write(QJsonArray{}));
        }
        const QStringList aside = keptAside(dir.path(), QStringLiteral("x.json"));
        QCOMPARE(aside.size(), 2);
        QSet<QByteArray> kept;
        for (const QString &name : aside)
            kept.insert(fileContents(dir.filePath(name)));
        // Comparing sets leaves the order of the names out of it. The outer parentheses stop the
        // macro from splitting its arguments at the comma inside the braces.
        QCOMPARE(kept, (QSet<QByteArray>{"bad 1", "bad 2"}));
    }

    // The reader is a temporary, gone at the end of its statement, yet the mark remains for the
    // next writer. The "/./" spelling must resolve to the same path, and the write clears the mark
    // for later objects too.
    void aLaterWriterOfTheSamePathKeepsTheFileAsideToo()
    {
        QTemporaryDir dir;
        putFile(dir.filePath("x.json"), "oops");
        QVERIFY(!StoreFile(dir.path(), QStringLiteral("x.json")).read(acceptAnything));
        StoreFile writer(dir.path() + QStringLiteral("/./"), QStringLiteral("x.json"));
        QVERIFY(writer.keepsAsidePending());
        QVERIFY(writer.write(QJsonArray{}));
        const QStringList aside = keptAside(dir.path(), QStringLiteral("x.json"));
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileContents(dir.filePath(aside.first())), QByteArray("oops"));
        QVERIFY(!StoreFile(dir.path(), QStringLiteral("x.json")).keepsAsidePending());
    }

    // The folder is created whenever a write finds it missing, not just the first time.
    void deletedFolderComesBackAtTheNextWrite()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Vantelo"));
        StoreFile file(folder, QStringLiteral("x.json"));
        QVERIFY(file.write(QJsonObject{}));
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(file.write(QJsonObject{{"k", "v"}}));
        QCOMPARE(fileContents(file.path()), QByteArray(R"({"k":"v"})"));
    }

    // Only the marked temporary files of a killed write go; the user's own copies beside the data
    // files stay, whatever their names look like.
    void staleTemporaryFilesOfAKilledWriteAreRemoved()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const auto plant = [](const QString &path) { putFile(path, QByteArray("[1]")); };
        // Near misses that must stay: "stats.json.Ab3xZ9" has a six-character ending but no
        // marker, and the last name has the marker but only five characters after it.
        const QStringList kept{"history.json",
                               "history.json.backup",
                               "settings.json.old123",
                               "notes.json.bak001",
                               "stats.json.Ab3xZ9",
                               "history.json.unreadable-20240314T120000Z",
                               "history.json.vantelo-tmp-Ab3xZ"};
        for (const QString &name : kept)
            plant(dir.filePath(name));
        plant(dir.filePath("history.json.vantelo-tmp-Ab3xZ9"));
        plant(dir.filePath(".settings.json.vantelo-tmp-000000"));
        // A folder and a link with fitting names stay as well, since only plain files are removed.
        // The link's target must also survive.
        QVERIFY(QDir(dir.path()).mkdir("profile.json.vantelo-tmp-Qq1234"));
        plant(elsewhere.filePath("target"));
        QVERIFY(QFile::link(elsewhere.filePath("target"), dir.filePath("styles.json.vantelo-tmp-Zz9999")));

        // The two removed are the plain files with the marker and six characters, one of them with
        // a leading dot. The listing below leaves out dot files, so this count is what vouches for
        // that one.
        QCOMPARE(DataFolder::removeStaleTemporaryFiles(dir.path()), 2);
        QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        left.sort();
        QStringList expected = kept + QStringList{"profile.json.vantelo-tmp-Qq1234", "styles.json.vantelo-tmp-Zz9999"};
        expected.sort();
        QCOMPARE(left, expected);
        for (const QString &name : kept)
            QCOMPARE(fileContents(dir.filePath(name)), QByteArray("[1]"));
        QVERIFY(QFile::exists(elsewhere.filePath("target")));
    }

    void failedWriteLeavesTheOldFileIntact()
    {
        QTemporaryDir dir;
        StoreFile file(dir.path(), QStringLiteral("x.json"));
        QVERIFY(file.write(QJsonArray{1}));
        // A write that cannot land (the folder is gone and a plain file stands in its way).
        StoreFile blocked(dir.filePath(QStringLiteral("x.json")), QStringLiteral("y.json"));
        // The folder of this store is itself the plain file x.json, so y.json cannot be created in
        // it. write reports that by returning false, and must not clear the obstacle away to make
        // room.
        QVERIFY(!blocked.write(QJsonArray{2}));
        QCOMPARE(fileContents(file.path()), QByteArray("[1]"));
    }
};

// Needs only a QCoreApplication, as these tests touch nothing but files and the environment.
QTEST_GUILESS_MAIN(TestStoreFile)
#include "test_store_file.moc"
