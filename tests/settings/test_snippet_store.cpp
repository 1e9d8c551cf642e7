/*
 * Runs a SnippetStore against real temporary folders, checking the list it holds, the
 * snippets.json it writes and the transcripts it matches. Each test makes its own folder and
 * store, so nothing carries over. Matching cases are loaded with setSnippets, which lets them hold
 * equal triggers that add would fold into one. The loading tests put the file in place before
 * constructing the store, and then look at both the list and the bytes on disk.
 */
#include "settings/snippet_store.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Pairs = QList<QPair<QString, QString>>;

} // namespace

// Qt Test runs each private slot as a test; one whose name ends in _data fills the rows for the
// slot of the same name.
class TestSnippetStore : public QObject {
    Q_OBJECT

private slots:
    // The trimmed, lower-cased trigger is the key: "My Address  \t" and " MY ADDRESS" both become
    // "my address", so the second add changes that entry's expansion and keeps its id and
    // position.
    void addNormalisesAndReplacesInPlace()
    {
        QTemporaryDir dir;
        SnippetStore store(dir.path());
        store.add(QStringLiteral("My Address  \t"), QStringLiteral("1 Main St"));
        store.add(QStringLiteral("sig"), QStringLiteral("Ana"));
        QCOMPARE(store.snippets().first().trigger, QStringLiteral("my address"));
        const QUuid id = store.snippets().first().id;

        // Attached after the first two adds, so it counts the replacement alone: one signal, not a
        // removal followed by an insertion.
        QSignalSpy spy(&store, &SnippetStore::snippetsChanged);
        store.add(QStringLiteral(" MY ADDRESS"), QStringLiteral("  2 Side Rd\n"));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(store.snippets().size(), 2);
        QCOMPARE(store.snippets().first().id, id);
        QCOMPARE(store.snippets().first().trigger, QStringLiteral("my address"));
        QCOMPARE(store.snippets().first().expansion, QStringLiteral("  2 Side Rd\n")); // stored as passed
        QCOMPARE(store.snippets().last().trigger, QStringLiteral("sig"));
    }

    // A trigger that trims to nothing is dropped before any save, which the missing file proves.
    // An empty expansion is allowed.
    void blankTriggerIsIgnoredWithoutWriting()
    {
        QTemporaryDir dir;
        SnippetStore store(dir.path());
        store.add(QStringLiteral(" \t"), QStringLiteral("x"));
        QVERIFY(store.snippets().isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("snippets.json")));
        store.add(QStringLiteral("empty expansion"), QString());
        QCOMPARE(store.snippets().size(), 1);
    }

    void removeKeepsOrderAndAlwaysWrites()
    {
        QTemporaryDir dir;
        SnippetStore store(dir.path());
        store.add("a", "1");
        store.add("b", "2");
        store.add("c", "3");
        store.remove(store.snippets()[1].id);
        QCOMPARE(store.snippets().size(), 2);
        QCOMPARE(store.snippets().last().trigger, QStringLiteral("c"));
        // With the file gone, its return shows that remove saves even when the id matches no
        // snippet.
        QFile::remove(dir.filePath("snippets.json"));
        store.remove(QUuid::createUuid());
        QVERIFY(QFile::exists(dir.filePath("snippets.json")));
    }

    // A trigger must open the text, after spaces and tabs are trimmed, and must not run on into a
    // letter, digit or combining mark. Case in the text does not matter.
    void match_data()
    {
        QTest::addColumn<Pairs>("snippets");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // null: no match
        const Pairs sig{{"sig", "SIG"}};
        QTest::newRow("exact") << sig << "sig"
                               << "SIG";
        QTest::newRow("capitalised") << sig << "Sig"
                                     << "SIG";
        QTest::newRow("upper case with spaces") << sig << "  SIG \t"
                                                << "SIG";
        QTest::newRow("full stop after") << sig << "sig."
                                         << "SIG";
        QTest::newRow("comma and more words") << sig << "sig, please"
                                              << "SIG";
        QTest::newRow("space and more words") << sig << "sig please"
                                              << "SIG";
        QTest::newRow("letter after") << sig << "signature" << QString();
        QTest::newRow("digit after") << sig << "sig2" << QString();
        QTest::newRow("non-latin letter after") << sig << "sig\u00e9" << QString();
        QTest::newRow("only later in the text") << sig << "my sig" << QString();
        // The newline stays in the text but ends the trigger like punctuation, so this still
        // matches. In the next row it comes first, and the text no longer opens with "sig".
        QTest::newRow("line break is not trimmed") << sig << "sig\n"
                                                   << "SIG";
        QTest::newRow("leading line break blocks") << sig << "\nsig" << QString();
        const Pairs addresses{{"my address", "short"}, {"my address home", "long"}};
        // Both triggers fit here, each followed by a space; the longer wins although it is listed
        // second.
        QTest::newRow("longer trigger wins") << addresses << "my address home please"
                                             << "long";
        QTest::newRow("shorter trigger with comma") << addresses << "my address, please"
                                                    << "short";
        const Pairs prefixFirst{{"go", "prefix"}, {"go on", "whole"}};
        // "go" is listed first and also fits, being followed by a space, yet the trigger equal to
        // the whole text is taken.
        QTest::newRow("exact pass beats a shorter prefix") << prefixFirst << "Go on"
                                                           << "whole";
        const Pairs sameLength{{"ab", "first"}, {"ab", "second"}};
        QTest::newRow("equal triggers: list order") << sameLength << "ab!"
                                                    << "first";
        const Pairs accented{{"caf\u00e9", "coffee"}};
        // The stored trigger has one code point for the accented letter, the text has E plus
        // U+0301. They must compare equal after lower-casing, which a plain code unit comparison
        // would miss.
        QTest::newRow("canonically equal transcript") << accented << "CAFE\u0301."
                                                      << "coffee";
        // The accent belongs to the "e" before it, so the text's word is not "cafe".
        QTest::newRow("combining mark is not a boundary") << Pairs{{"cafe", "x"}} << "cafe\u0301" << QString();
        QTest::newRow("emoji after trigger") << sig << "sig \U0001F44D"
                                             << "SIG";
    }
    void match()
    {
        QFETCH(Pairs, snippets);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        SnippetStore store(dir.path());
        QList<Snippet> list;
        for (const auto &[trigger, expansion] : snippets)
            list.append(Snippet{QUuid::createUuid(), trigger, expansion});
        store.setSnippets(list);
        const std::optional<QString> result = store.match(text);
        // A null expected string means no match, while an empty one would mean a match with an
        // empty expansion. The other branch compares whole optionals, so a missing result fails
        // the test without being dereferenced.
        if (expected.isNull())
            QVERIFY2(!result, qPrintable(result.value_or(QString())));
        else
            QCOMPARE(result, std::optional<QString>(expected));
    }

    void noSnippetsNoMatch()
    {
        QTemporaryDir dir;
        SnippetStore store(dir.path());
        QVERIFY(!store.match(QString()));
        QVERIFY(!store.match(QStringLiteral("sig")));
    }

    // Loading does not normalise as add does. The stored "SIG" can never equal the lower-cased
    // "sig", while "ok" still matches "OK!". The unknown key "x" does not spoil its entry.
    void handEditedTriggersAreReadAsStored()
    {
        QTemporaryDir dir;
        putFile(
            dir.filePath("snippets.json"),
            R"([{"trigger":"SIG","expansion":"upper"},{"trigger":"","expansion":"empty"},{"trigger":"ok","expansion":"yes","x":1}])");
        SnippetStore store(dir.path());
        QCOMPARE(store.snippets().size(), 3);
        QCOMPARE(store.snippets().first().trigger, QStringLiteral("SIG"));
        QVERIFY(!store.match(QStringLiteral("SIG"))); // the transcript is lower-cased only
        QVERIFY(!store.match(QStringLiteral(". hello"))); // an empty trigger never fires
        QVERIFY(!store.match(QString()));
        QCOMPARE(store.match(QStringLiteral("OK!")), std::optional<QString>(QStringLiteral("yes")));
    }

    // The ids are left out of the file, keys come in alphabetical order, and the newline is
    // written as an escape. The inner scope destroys the first store before the bytes are checked
    // and read again.
    void fileFormatAndReload()
    {
        QTemporaryDir dir;
        {
            SnippetStore store(dir.path());
            store.add(QStringLiteral("My Address"), QStringLiteral("1 Main St\nTown"));
            store.add(QStringLiteral("sig"), QString());
        }
        QCOMPARE(
            fileContents(dir.filePath("snippets.json")),
            QByteArray(R"([{"expansion":"1 Main St\nTown","trigger":"my address"},{"expansion":"","trigger":"sig"}])"));
        SnippetStore again(dir.path());
        QCOMPARE(again.snippets().size(), 2);
        QCOMPARE(again.snippets().first().expansion, QStringLiteral("1 Main St\nTown"));
    }

    void strictDecodingStartsEmptyAndKeepsTheFileAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not an array") << QByteArray(R"({"trigger":"a","expansion":"b"})");
        // The first entry is good, but one bad entry rejects the whole list.
        QTest::newRow("expansion missing") << QByteArray(R"([{"trigger":"a","expansion":"b"},{"trigger":"c"}])");
        QTest::newRow("trigger a number") << QByteArray(R"([{"trigger":1,"expansion":"b"}])");
        QTest::newRow("bare null") << QByteArray("null");
        QTest::newRow("truncated") << QByteArray("[{");
    }
    void strictDecodingStartsEmptyAndKeepsTheFileAside()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        putFile(dir.filePath("snippets.json"), bytes);
        SnippetStore store(dir.path());
        QVERIFY(store.snippets().isEmpty());
        QCOMPARE(fileContents(dir.filePath("snippets.json")), bytes);
        // This write replaces the unusable file, so its old bytes must by now exist in exactly one
        // copy under another name.
        store.add(QStringLiteral("x"), QStringLiteral("y"));
        const QStringList aside = QDir(dir.path()).entryList({"snippets.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileContents(dir.filePath(aside.first())), bytes);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include must follow because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSnippetStore)
#include "test_snippet_store.moc"
