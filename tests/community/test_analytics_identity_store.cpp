/*
 * Exercises the store that keeps a device id and display name in analytics_identity.json, and the
 * two free functions that rewrite old handles and clean typed nicknames. The store tests work in a
 * temporary folder: they plant a file where needed, build a store on the folder, then compare what
 * the store answers with what the file holds. A file has to be planted before the store is built,
 * because loading, rewriting and setting a bad file aside are expected with no further call than
 * identity(). The function tests are tables of input and expected text and touch no file.
 */
#include "community/analytics_identity_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestAnalyticsIdentityStore : public QObject {
    Q_OBJECT

    static QJsonObject readFile(const QString &folder)
    {
        QFile file(folder + QStringLiteral("/analytics_identity.json"));
        // A missing file gives an empty object, and so do bytes that are not a JSON object, so a
        // caller sees empty values and its own compare fails.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    static void writeFile(const QString &folder, const QByteArray &bytes)
    {
        QFile file(folder + QStringLiteral("/analytics_identity.json"));
        // On failure QVERIFY records the error and returns from this helper alone; the calling
        // test goes on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private slots:
    void firstStartMakesAndWritesAnIdentity()
    {
        QTemporaryDir dir;
        AnalyticsIdentityStore store(dir.path());
        const AnalyticsIdentity identity = store.identity();
        // Upper-case hex in groups of 8, 4, 4, 4 and 12 with four hyphens, 36 characters in all
        // and without braces.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(identity.deviceId)
                    .hasMatch());
        // Two capitalised words and a number from 1000 to 9999, joined without spaces, as in
        // CalmOtter4821.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z][a-z]+[A-Z][a-z]+[1-9][0-9]{3}$"))
                    .match(identity.displayName)
                    .hasMatch());
        const QJsonObject stored = readFile(dir.path());
        QCOMPARE(stored.value(QStringLiteral("deviceId")).toString(), identity.deviceId);
        QCOMPARE(stored.value(QStringLiteral("displayName")).toString(), identity.displayName);

        // A second store on the same folder stands for the next start: it has to read the file
        // back, not draw a new identity.
        AnalyticsIdentityStore again(dir.path());
        QCOMPARE(again.identity(), identity);
    }

    void oldFormHandlesAreRewrittenOnLoad()
    {
        QTemporaryDir dir;
        // The id is kept although ABC does not have the generated form, and the unknown key does
        // no harm. Only the name changes, and the new name has to reach the file without a call to
        // setIdentity().
        writeFile(dir.path(), R"({"deviceId":"ABC","displayName":"Calm Otter 42","extra":1})");
        AnalyticsIdentityStore store(dir.path());
        QCOMPARE(store.identity().deviceId, QStringLiteral("ABC"));
        QCOMPARE(store.identity().displayName, QStringLiteral("CalmOtter42"));
        QCOMPARE(readFile(dir.path()).value(QStringLiteral("displayName")).toString(), QStringLiteral("CalmOtter42"));
    }

    void migrateLegacyDisplayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The one row that changes: two capitalised words and a two-digit number without a leading
        // zero, parted by single spaces. The rows below each break one part of that pattern, or
        // have the new form already, and must come back untouched.
        QTest::newRow("old form") << "Quiet Falcon 42"
                                  << "QuietFalcon42";
        QTest::newRow("leading zero") << "Calm Otter 042"
                                      << "Calm Otter 042";
        QTest::newRow("sign") << "Calm Otter +42"
                              << "Calm Otter +42";
        QTest::newRow("one digit") << "Calm Otter 7"
                                   << "Calm Otter 7";
        QTest::newRow("three digits") << "Calm Otter 100"
                                      << "Calm Otter 100";
        QTest::newRow("lower case") << "calm Otter 42"
                                    << "calm Otter 42";
        QTest::newRow("two spaces") << "Calm  Otter 42"
                                    << "Calm  Otter 42";
        QTest::newRow("trailing space") << "Calm Otter 42 "
                                        << "Calm Otter 42 ";
        QTest::newRow("current form") << "CalmOtter4821"
                                      << "CalmOtter4821";
    }

    void migrateLegacyDisplayName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        QCOMPARE(::migrateLegacyDisplayName(name), expected);
    }

    void sanitizedNickname_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected"); // empty: no value
        // Removing the tab leaves three spaces between the words; the run shrinks to one and the
        // ends are trimmed.
        QTest::newRow("runs of spaces") << QStringLiteral("  Ann \t  Lee  ") << QStringLiteral("Ann Lee");
        // Control characters are removed before blanks are joined, so a tab alone between two
        // words leaves no space behind.
        QTest::newRow("tab is removed") << QStringLiteral("Ann\tLee") << QStringLiteral("AnnLee");
        QTest::newRow("line feed is removed") << QStringLiteral("Ann\nLee") << QStringLiteral("AnnLee");
        QTest::newRow("only blanks") << QStringLiteral(" \t\n  ") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("format characters") << QStringLiteral("An\u00ADn\u200E") << QStringLiteral("Ann");
        QTest::newRow("no-break and ideographic spaces")
            << QStringLiteral("Ann\u00A0\u3000Lee") << QStringLiteral("Ann Lee");
        // The limit is 40 characters, and longer input is cut, not refused.
        QTest::newRow("45 letters") << QString(45, QLatin1Char('a')) << QString(40, QLatin1Char('a'));
        // The cut comes after the trimming: of these 43 characters the first 40 end in the space,
        // and it stays.
        QTest::newRow("space at 40") << QString(39, QLatin1Char('a')) + QStringLiteral(" bcd")
                                     << QString(39, QLatin1Char('a')) + QStringLiteral(" ");
        // Length is counted in visible characters: each e with its accent is two code units, so 80
        // units remain. In the emoji row below, 12 families become 48 single people, and 40 of
        // them make ten families.
        QTest::newRow("combining marks count once")
            << QStringLiteral("e\u0301").repeated(45) << QStringLiteral("e\u0301").repeated(40);
        // The joiners go in step 1, so the family falls apart into its four people.
        QTest::newRow("joined emoji fall apart")
            << QStringLiteral("👨\u200D👩\u200D👧\u200D👦").repeated(12) << QStringLiteral("👨👩👧👦").repeated(10);
    }
    void sanitizedNickname()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        const std::optional<QString> cleaned = ::sanitizedNickname(raw);
        QCOMPARE(cleaned.value_or(QString()), expected);
        // Tells no value from an empty string, which the compare above treats alike.
        QCOMPARE(cleaned.has_value(), !expected.isEmpty());
    }

    void unusableFileGivesANewIdentityAndIsKeptAside()
    {
        QTemporaryDir dir;
        // A file without a display name is unusable as a whole; its id is not carried over.
        writeFile(dir.path(), R"({"deviceId":"ABC"})");
        AnalyticsIdentityStore store(dir.path());
        QVERIFY(store.identity().deviceId != QStringLiteral("ABC"));
        QCOMPARE(readFile(dir.path()).value(QStringLiteral("deviceId")).toString(), store.identity().deviceId);
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("analytics_identity.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
    }

    void damagedFilesGiveANewIdentity_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("not json") << QByteArray("{deviceId: ABC") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("array") << QByteArray(R"(["ABC","Name"])") << false;
        QTest::newRow("number id") << QByteArray(R"({"deviceId":7,"displayName":"Name"})") << false;
        QTest::newRow("null name") << QByteArray(R"({"deviceId":"ABC","displayName":null})") << false;
        QTest::newRow("no read access") << QByteArray(R"({"deviceId":"ABC","displayName":"Name"})") << true;
    }
    void damagedFilesGiveANewIdentity()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, unreadable);
        // Root ignores permission bits, so the store would read this well-formed file and rightly
        // keep ABC.
        if (unreadable && ::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        writeFile(dir.path(), bytes);
        const QString path = dir.filePath(QStringLiteral("analytics_identity.json"));
        if (unreadable)
            QFile::setPermissions(path, QFileDevice::WriteOwner);
        AnalyticsIdentityStore store(dir.path());
        QVERIFY(store.identity().deviceId != QStringLiteral("ABC"));
        QCOMPARE(store.identity().deviceId.size(), 36);
        // Without read permission readFile() would return an empty object and the compare below
        // would fail.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readFile(dir.path()).value(QStringLiteral("deviceId")).toString(), store.identity().deviceId);
        // The old file is kept beside it: its id may still be needed to delete the server's record.
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("analytics_identity.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        // The file set aside may still have the write-only mode it was given above.
        QFile::setPermissions(kept.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
    }

    void assigningPublishesAndWrites()
    {
        QTemporaryDir dir;
        AnalyticsIdentityStore store(dir.path());
        int changes = 0;
        connect(&store, &AnalyticsIdentityStore::identityChanged, this, [&] { ++changes; });
        AnalyticsIdentity renamed = store.identity();
        renamed.displayName = QStringLiteral("Ann Lee");
        store.setIdentity(renamed);
        store.setIdentity(renamed);
        // Assigning an equal identity still emits, so the two calls count as two changes.
        QCOMPARE(changes, 2);
        QCOMPARE(readFile(dir.path()).value(QStringLiteral("displayName")).toString(), QStringLiteral("Ann Lee"));
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsIdentityStore)
#include "test_analytics_identity_store.moc"
