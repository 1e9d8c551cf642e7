/*
 * Checks how StyleStore maps application names to styles and keeps them in styles.json, through
 * its public calls and the bytes on disk. Tests of stored data put the file in a temporary folder
 * before they construct the store, because the expected map must be in place right after
 * construction. Three starting points are told apart: no file gives the built-in map, a decodable
 * file replaces it entirely, and an undecodable one gives the built-in map while its bytes
 * survive.
 */
#include "settings/style_store.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestStyleStore : public QObject {
    Q_OBJECT

private slots:
    void builtInMap()
    {
        const StyleStore::StyleMap map = StyleStore::defaultMap();
        QCOMPARE(map.size(), 23);
        QMap<QString, int> perStyle;
        // Iterating a QMap yields its values, so this checks that each style text converts to a
        // Settings::Style and tallies them. The tallies below add up to the map's size: 8 + 4 + 6
        // + 5 = 23.
        for (const QString &style : map) {
            QVERIFY2(fromRaw<Settings::Style>(style).has_value(), qPrintable(style));
            ++perStyle[style];
        }
        QCOMPARE(perStyle, (QMap<QString, int>{{"code", 8}, {"email", 4}, {"casual", 6}, {"default", 5}}));
        QCOMPARE(map.value("code"), QStringLiteral("code"));
        QCOMPARE(map.value("com.slack.Slack"), QStringLiteral("casual"));
        QCOMPARE(map.value("org.mozilla.Thunderbird"), QStringLiteral("email"));
        QCOMPARE(map.value("firefox"), QStringLiteral("default"));
    }

    void firstStartUsesTheBuiltInMapWithoutWriting()
    {
        QTemporaryDir dir;
        StyleStore store(dir.path());
        QCOMPARE(store.map(), StyleStore::defaultMap());
        // The fallback passed here is formal, so casual can only have come from the map.
        QCOMPARE(store.styleFor("com.slack.Slack", Settings::Style::formal), Settings::Style::casual);
        QVERIFY(!QFile::exists(dir.filePath("styles.json")));

        // The first change writes the whole built-in map together with it.
        QSignalSpy spy(&store, &StyleStore::mapChanged);
        StyleStore::StyleMap map = store.map();
        map.insert("org.kde.kwrite", "formal");
        store.setMap(map);
        QCOMPARE(spy.size(), 1);
        const QJsonObject written = QJsonDocument::fromJson(fileContents(dir.filePath("styles.json"))).object();
        QCOMPARE(written.size(), 24);
        QCOMPARE(written.value("org.kde.kwrite").toString(), QStringLiteral("formal"));
        QCOMPARE(written.value("code").toString(), QStringLiteral("code"));
        QCOMPARE(StyleStore(dir.path()).map(), map);
    }

    void lookup_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("app");
        QTest::addColumn<Settings::Style>("expected");
        const QByteArray file = R"({"org.gnome.Terminal":"code","Mail":"emial","code":"formal"})";
        QTest::newRow("stored style") << file << "code" << Settings::Style::formal;
        // "emial" converts to no Settings::Style, so the caller's fallback is returned although
        // the entry exists.
        QTest::newRow("unknown value falls back") << file << "Mail" << Settings::Style::casual;
        QTest::newRow("no entry falls back") << file << "firefox" << Settings::Style::casual;
        QTest::newRow("part of a name does not match") << file << "org.gnome" << Settings::Style::casual;
        QTest::newRow("letter case matters") << file << "Code" << Settings::Style::casual;
        // The built-in map would give the style code here; casual shows that an empty object
        // counts as a valid, empty map.
        QTest::newRow("empty object: no per-app styles") << QByteArray("{}") << "code" << Settings::Style::casual;
    }
    void lookup()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, app);
        QFETCH(Settings::Style, expected);
        QTemporaryDir dir;
        putFile(dir.filePath("styles.json"), file);
        StyleStore store(dir.path());
        QCOMPARE(store.styleFor(app, Settings::Style::casual), expected);
    }

    void decodedFileReplacesTheBuiltInMapAndKeepsUnknownValues()
    {
        QTemporaryDir dir;
        putFile(dir.filePath("styles.json"), R"({"Mail":"emial"})");
        StyleStore store(dir.path());
        QCOMPARE(store.map(), (StyleStore::StyleMap{{"Mail", "emial"}}));
        StyleStore::StyleMap map = store.map();
        map.insert("code", "code");
        store.setMap(map);
        // Compared byte for byte: compact JSON, "Mail" ahead of "code" because uppercase letters
        // sort before lowercase, and the unknown value written back unchanged.
        QCOMPARE(fileContents(dir.filePath("styles.json")), QByteArray(R"({"Mail":"emial","code":"code"})"));
    }

    void undecodableFileGivesTheBuiltInMapAndIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One value that is not text rejects the whole file, including the valid entry beside it.
        QTest::newRow("a number value") << QByteArray(R"({"code":"code","x":3})");
        QTest::newRow("null value") << QByteArray(R"({"code":null})");
        QTest::newRow("an array") << QByteArray(R"(["code"])");
        QTest::newRow("truncated") << QByteArray("{");
    }
    void undecodableFileGivesTheBuiltInMapAndIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        putFile(dir.filePath("styles.json"), bytes);
        StyleStore store(dir.path());
        QCOMPARE(store.map(), StyleStore::defaultMap());
        QCOMPARE(fileContents(dir.filePath("styles.json")), bytes);
        // Loading left the damaged bytes in place; this save must move them to a new name before
        // it writes styles.json, or they would be lost.
        store.save();
        const QStringList aside = QDir(dir.path()).entryList({"styles.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileContents(dir.filePath(aside.first())), bytes);
    }
};

QTEST_GUILESS_MAIN(TestStyleStore)
#include "test_style_store.moc"
