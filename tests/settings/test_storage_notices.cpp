// What the user is told about the data folder at start, with real files in a temporary data
// folder: a damaged or oversized store file is kept aside byte for byte and told once with where
// its copy is, a damaged settings file the same, and a folder that cannot be written is told.
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/settings.h"
#include "settings/snippet_store.h"
#include "settings/storage_notices.h"
#include "settings/store_file.h"
#include "settings/style_store.h"
#include "settings/usage_counters.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stores as start-up makes them, each reading its file from `folder`.
void startStores(const QString &folder)
{
    ProfileStore profile(folder);
    DictionaryStore dictionary(folder);
    SnippetStore snippets(folder);
    StyleStore styles(folder);
    HistoryStore history(folder);
    UsageCounters counters(folder);
    // The history is read on a worker; what it found is told on this thread.
    history.waitUntilLoaded();
    QCoreApplication::processEvents();
}

QStringList copiesOf(const QString &folder, const QString &fileName)
{
    return QDir(folder).entryList({fileName + QStringLiteral(".unreadable-*")}, QDir::Files);
}

// A file of `size` bytes whose contents never get read (a hole, so it costs no disk).
void putLargeFile(const QString &path, qint64 size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.resize(size));
}

// Valid JSON of the store's shape, `size` bytes or a little more.
QByteArray validOfSize(const QString &fileName, qint64 size)
{
    QByteArray bytes;
    if (fileName == QLatin1String("dictionary.json")) {
        bytes = "[";
        for (int i = 0; bytes.size() < size; ++i)
            bytes += (i ? "," : "") + QByteArray(R"({"word":"Word)") + QByteArray::number(i) + R"(","aliases":[]})";
        bytes += "]";
    } else if (fileName == QLatin1String("snippets.json")) {
        bytes = "[";
        for (int i = 0; bytes.size() < size; ++i)
            bytes += (i ? "," : "") + QByteArray(R"({"trigger":"t)") + QByteArray::number(i) + R"(","expansion":")"
                + QByteArray(200, 'x') + R"("})";
        bytes += "]";
    } else {
        bytes = "{";
        for (int i = 0; bytes.size() < size; ++i)
            bytes += (i ? "," : "") + QByteArray("\"App ") + QByteArray::number(i) + "\":\"code\"";
        bytes += "}";
    }
    return bytes;
}

} // namespace

class TestStorageNotices : public QObject {
    Q_OBJECT

private slots:
    void init() { StorageNotices::instance().reset(); }

    void aDamagedFileIsKeptAsideAndToldOnce_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("whatStartsOver");
        QTest::newRow("history") << "history.json" << QByteArray("[{\"id\":") << "your history starts empty";
        QTest::newRow("daily words") << "stats.json" << QByteArray("{\"2024-03-14\":\"many\"}") << "daily word counts";
        QTest::newRow("dictionary") << "dictionary.json" << QByteArray("[{\"word\":1}]")
                                    << "your dictionary starts empty";
        QTest::newRow("snippets") << "snippets.json" << QByteArray("\xff\xfe garbage") << "your snippets start empty";
        QTest::newRow("profile") << "profile.json" << QByteArray("[]") << "Know Me profile";
        QTest::newRow("styles") << "styles.json" << QByteArray("{\"Slack\":3}") << "built-in ones";
        QTest::newRow("usage counters") << "usage_counters.json" << QByteArray("{") << "usage counts";
    }
    void aDamagedFileIsKeptAsideAndToldOnce()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, whatStartsOver);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        putFile(path, bytes);

        startStores(dir.path());
        const QList<StorageNotices::DamagedFile> told = StorageNotices::instance().damaged();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().fileName, fileName);
        QVERIFY(!told.first().tooLarge);
        // The copy is named, beside the file, with the very bytes that could not be read; the
        // file itself is untouched until the part is changed.
        const QStringList copies = copiesOf(dir.path(), fileName);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(told.first().keptAs, dir.filePath(copies.first()));
        QCOMPARE(fileContents(told.first().keptAs), bytes);
        QCOMPARE(fileContents(path), bytes);
        const QString text = StorageNotices::describe(told.first());
        QVERIFY2(text.startsWith(fileName + QStringLiteral(" could not be read")), qPrintable(text));
        QVERIFY2(text.contains(whatStartsOver), qPrintable(text));
        QVERIFY2(text.contains(told.first().keptAs), qPrintable(text));

        // The next start finds the same file with its copy beside it: nothing new to tell.
        StorageNotices::instance().reset();
        startStores(dir.path());
        QVERIFY(StorageNotices::instance().damaged().isEmpty());
        QCOMPARE(copiesOf(dir.path(), fileName).size(), 1);
    }

    void goodAndMissingFilesTellNothing()
    {
        QTemporaryDir dir;
        startStores(dir.path()); // nothing there
        {
            DictionaryStore dictionary(dir.path());
            dictionary.add(QStringLiteral("Kubernetes"));
            ProfileStore profile(dir.path());
            profile.setProfile(Profile{.name = QStringLiteral("Ana")});
        }
        startStores(dir.path());
        QVERIFY(StorageNotices::instance().damaged().isEmpty());
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.unreadable-*")}).isEmpty());
    }

    // Files far beyond what Vantelo writes are not read, but kept aside and told like damage;
    // one of the largest size read is still read.
    void aFileBeyondItsLimitIsNotRead_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("dictionary") << "dictionary.json";
        QTest::newRow("snippets") << "snippets.json";
        QTest::newRow("styles") << "styles.json";
    }
    void aFileBeyondItsLimitIsNotRead()
    {
        QFETCH(QString, fileName);
        const qint64 limit = StoreFile::sizeLimit(fileName);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);

        const QByteArray largestRead = validOfSize(fileName, limit - 4096);
        QVERIFY(largestRead.size() <= limit);
        putFile(path, largestRead);
        startStores(dir.path());
        QVERIFY(StorageNotices::instance().damaged().isEmpty());
        {
            DictionaryStore dictionary(dir.path());
            SnippetStore snippets(dir.path());
            StyleStore styles(dir.path());
            const qsizetype read = fileName == QLatin1String("dictionary.json") ? dictionary.entries().size()
                : fileName == QLatin1String("snippets.json")                    ? snippets.snippets().size()
                                                                                : styles.map().size();
            QVERIFY(read > 1000);
        }

        putLargeFile(path, limit + 1);
        startStores(dir.path());
        const QList<StorageNotices::DamagedFile> told = StorageNotices::instance().damaged();
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().tooLarge);
        QCOMPARE(told.first().size, limit + 1);
        QCOMPARE(QFileInfo(told.first().keptAs).size(), limit + 1);
        QCOMPARE(fileContents(told.first().keptAs), fileContents(path));
        QVERIFY(
            StorageNotices::describe(told.first()).contains(QStringLiteral("far larger than any file Vantelo writes")));
    }

    // A named pipe at a store's name would hold the start for ever, a link to a device would be
    // read for ever: neither is read. Each is moved aside at once and told, and its part starts
    // empty; the store's next write makes a file of its own at the name.
    void whatIsNoFileIsMovedAsideAndTold_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kind"); // "fifo", "folder" or the device a link names
        QTest::addColumn<QString>("whatStartsOver");
        QTest::newRow("dictionary: link to /dev/zero") << "dictionary.json"
                                                       << "/dev/zero"
                                                       << "your dictionary starts empty";
        QTest::newRow("styles: link to /dev/urandom") << "styles.json"
                                                      << "/dev/urandom"
                                                      << "built-in ones";
        QTest::newRow("usage counters: named pipe") << "usage_counters.json"
                                                    << "fifo"
                                                    << "usage counts";
        QTest::newRow("history: named pipe") << "history.json"
                                             << "fifo"
                                             << "your history starts empty";
        QTest::newRow("snippets: folder") << "snippets.json"
                                          << "folder"
                                          << "your snippets start empty";
        QTest::newRow("profile: link to /dev/zero") << "profile.json"
                                                    << "/dev/zero"
                                                    << "Know Me profile";
        QTest::newRow("daily words: named pipe") << "stats.json"
                                                 << "fifo"
                                                 << "daily word counts";
        QTest::newRow("settings: named pipe") << "settings.json"
                                              << "fifo"
                                              << "default settings";
        QTest::newRow("settings: link to /dev/zero") << "settings.json"
                                                     << "/dev/zero"
                                                     << "default settings";
    }
    void whatIsNoFileIsMovedAsideAndTold()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, kind);
        QFETCH(QString, whatStartsOver);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        else
            QVERIFY(QFile::link(kind, path));
        const bool settings = fileName == QLatin1String("settings.json");

        if (settings)
            QVERIFY(!Settings::load(dir.path()).didOnboard);
        else
            startStores(dir.path());
        const QList<StorageNotices::DamagedFile> told = StorageNotices::instance().damaged();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().fileName, fileName);
        QVERIFY(told.first().notAFile);
        QCOMPARE(StorageNotices::isSettings(told.first()), settings);
        // Moved whole, under the name the notice gives; the name is free again.
        QCOMPARE(told.first().keptAs,
                 dir.filePath(fileName + QStringLiteral(".unreadable-"))
                     + told.first().keptAs.section(QStringLiteral(".unreadable-"), 1));
        const QFileInfo kept(told.first().keptAs);
        if (kind == QLatin1String("folder"))
            QVERIFY(QFileInfo::exists(told.first().keptAs + QStringLiteral("/inside")));
        else if (struct stat entry{}; kind == QLatin1String("fifo"))
            QVERIFY(::lstat(QFile::encodeName(kept.filePath()).constData(), &entry) == 0 && S_ISFIFO(entry.st_mode));
        else
            QCOMPARE(kept.symLinkTarget(), kind);
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
        const QString text = StorageNotices::describe(told.first());
        QVERIFY2(text.startsWith(fileName + QStringLiteral(" is not a file Vantelo can read")), qPrintable(text));
        QVERIFY2(text.contains(whatStartsOver), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("moved aside as ") + told.first().keptAs), qPrintable(text));

        // The next start finds nothing there, and tells nothing.
        StorageNotices::instance().reset();
        if (settings)
            Settings::load(dir.path());
        else
            startStores(dir.path());
        QVERIFY(StorageNotices::instance().damaged().isEmpty());
    }

    void theLimitsLieFarAboveWhatVanteloWrites()
    {
        // A full history: 500 dictations of five minutes each, cleaned-up text beside the raw.
        QTemporaryDir dir;
        {
            HistoryStore history(dir.path());
            const QString fiveMinutes = QStringList(750, QStringLiteral("words")).join(QLatin1Char(' '));
            for (int i = 0; i < 500; ++i)
                history.add(QStringLiteral("org.gnome.TextEditor"), fiveMinutes, 750, QDateTime::currentDateTime());
            history.flush();
        }
        const qint64 written = QFileInfo(dir.filePath(QStringLiteral("history.json"))).size();
        QVERIFY(written > 1'000'000);
        QVERIFY2(written * 4 < StoreFile::sizeLimit(QStringLiteral("history.json")),
                 qPrintable(QString::number(written)));
        HistoryStore reread(dir.path());
        reread.waitUntilLoaded();
        QCOMPARE(reread.entries().size(), 500);
        QVERIFY(StorageNotices::instance().damaged().isEmpty());
    }

    void aDamagedSettingsFileIsToldWithItsCopy()
    {
        QTemporaryDir dir;
        const QByteArray bytes("{\"didOnboard\": tru");
        putFile(dir.filePath(QStringLiteral("settings.json")), bytes);
        const Settings loaded = Settings::load(dir.path());
        QVERIFY(!loaded.didOnboard);
        const QList<StorageNotices::DamagedFile> told = StorageNotices::instance().damaged();
        QCOMPARE(told.size(), 1);
        QVERIFY(StorageNotices::isSettings(told.first()));
        QCOMPARE(fileContents(told.first().keptAs), bytes);
        QVERIFY(StorageNotices::describe(told.first()).contains(QStringLiteral("default settings")));
        // Found again at the next start, it is not told again.
        StorageNotices::instance().reset();
        Settings::load(dir.path());
        QVERIFY(StorageNotices::instance().damaged().isEmpty());
    }

    void dismissedFilesAreNotToldAgain()
    {
        QTemporaryDir dir;
        putFile(dir.filePath(QStringLiteral("dictionary.json")), "oops");
        putFile(dir.filePath(QStringLiteral("snippets.json")), "oops");
        startStores(dir.path());
        QCOMPARE(StorageNotices::instance().damaged().size(), 2);
        // Another store of the same file made later in the run does not bring it back.
        StorageNotices::instance().dismissDamaged(QStringLiteral("dictionary.json"));
        QCOMPARE(StorageNotices::instance().damaged().size(), 1);
        QCOMPARE(StorageNotices::instance().damaged().first().fileName, QStringLiteral("snippets.json"));
        StorageNotices::instance().dismissAllDamaged();
        DictionaryStore again(dir.path());
        QVERIFY(StorageNotices::instance().damaged().isEmpty());
    }

    void aFolderThatCannotBeWrittenIsTold()
    {
        QTemporaryDir dir;
        StorageNotices &notices = StorageNotices::instance();
        notices.checkWritable(dir.path());
        QVERIFY(notices.unwritableFolder().isEmpty());
        // Gone, or not the user's to write.
        notices.checkWritable(dir.filePath(QStringLiteral("missing")));
        QCOMPARE(notices.unwritableFolder(), dir.filePath(QStringLiteral("missing")));
        if (::geteuid() == 0)
            QSKIP("the superuser writes a read-only folder all the same");
        const QString folder = dir.filePath(QStringLiteral("Vantelo"));
        QVERIFY(QDir().mkpath(folder));
        putFile(folder + QStringLiteral("/dictionary.json"), "oops");
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        notices.checkWritable(folder);
        QCOMPARE(notices.unwritableFolder(), folder);
        QVERIFY(notices.unwritableText(folder).contains(folder));
        // The damaged file cannot be copied there: told, with nothing claimed kept.
        DictionaryStore dictionary(folder);
        QCOMPARE(notices.damaged().size(), 1);
        QVERIFY(notices.damaged().first().keptAs.isEmpty());
        QVERIFY(StorageNotices::describe(notices.damaged().first())
                    .contains(QStringLiteral("no copy of it could be made")));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
};

QTEST_GUILESS_MAIN(TestStorageNotices)
#include "test_storage_notices.moc"
