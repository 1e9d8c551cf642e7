/*
 * Exercises a personal word list that is saved as dictionary.json in a folder handed to its
 * constructor. Each test opens a store on a fresh temporary directory, changes it through add,
 * addWords or remove, and then looks at the entries in memory, at the change signal, or at the
 * file itself. Writes are expected to be finished when the call returns, so the file is inspected
 * with no waiting. The loading tests go the other way: they put bytes in the folder first and
 * construct the store afterwards, since the constructor does the reading.
 */
#include "settings/dictionary_store.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Keeps the store's order and the exact spelling, so a comparison with its result also checks
// order, letter case and leftover white space.
QStringList words(const DictionaryStore &store)
{
    QStringList list;
    for (const DictionaryEntry &entry : store.entries())
        list.append(entry.word);
    return list;
}

// Counts the writes of "dictionary.json" by deleting it after each observed change.
int countWrites(const QString &path, const std::function<void()> &action)
{
    // The file is deleted before the action, so its presence afterwards proves a write. The result
    // is 1 for one write and for several, which makes this a yes or no answer.
    QFile::remove(path);
    action();
    return QFile::exists(path) ? 1 : 0;
}

} // namespace

class TestDictionaryStore : public QObject {
    Q_OBJECT

private slots:
    void addTrimsAndKeepsTheFirstSpelling()
    {
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        QSignalSpy spy(&store, &DictionaryStore::entriesChanged);
        store.add(QStringLiteral(" \tKubernetes  "));
        QCOMPARE(words(store), QStringList{"Kubernetes"});
        // Remembered so that the check after the second add can tell an entry that was kept from
        // one that was replaced by an equal one.
        const QUuid id = store.entries().first().id;

        // The same word in another letter case adds nothing but still writes the file.
        const int writes
            = countWrites(dir.filePath("dictionary.json"), [&] { store.add(QStringLiteral("KUBERNETES")); });
        QCOMPARE(writes, 1);
        QCOMPARE(words(store), QStringList{"Kubernetes"});
        QCOMPARE(store.entries().first().id, id);
        // Only the first add changed the list. The second one wrote the file without a signal, so
        // the two must not be tied together.
        QCOMPARE(spy.size(), 1);
    }

    void addIgnoresBlankWordsWithoutWriting_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("empty") << QString();
        // A word that is blank after trimming is dropped before anything is saved, unlike a known
        // word, which still causes a write.
        QTest::newRow("spaces and tabs") << QStringLiteral(" \t ");
    }
    void addIgnoresBlankWordsWithoutWriting()
    {
        QFETCH(QString, word);
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        store.add(word);
        QVERIFY(store.entries().isEmpty());
        QVERIFY(!QFile::exists(dir.filePath("dictionary.json")));
    }

    void lineBreaksAreNotTrimmed()
    {
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        // Trimming covers spaces and tabs only. QString::trimmed would also strip the line feed
        // and fail here.
        store.add(QStringLiteral("word\n"));
        QCOMPARE(words(store), QStringList{"word\n"});
    }

    void aliasMerging_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("union sorted and deduplicated")
            << QStringList{"c", "a"} << QStringList{"b", "a"} << QStringList{"a", "b", "c"};
        // Aliases sort by character code and not alphabetically: B is 0x42 and a is 0x61, so B
        // comes first.
        QTest::newRow("upper case sorts first")
            << QStringList{"b"} << QStringList{"B", "a"} << QStringList{"B", "a", "b"};
        // One spelling uses the single character U+00E9, the other an e followed by the combining
        // accent U+0301. They count as the same alias, and the one already stored is kept.
        QTest::newRow("canonically equal duplicates collapse")
            << QStringList{QString::fromUtf8("caf\u00e9")} << QStringList{QString::fromUtf8("cafe\u0301")}
            << QStringList{QString::fromUtf8("caf\u00e9")};
        // Merging an empty list still normalises what is there: b, a, a becomes a, b.
        QTest::newRow("nothing added still sorts")
            << QStringList{"b", "a", "a"} << QStringList{} << QStringList{"a", "b"};
    }
    void aliasMerging()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        store.add(QStringLiteral("Word"), existing);
        QCOMPARE(store.entries().first().aliases, existing); // a new word keeps its aliases as given
        // The lower-case word matches the stored one, so this call takes the merging path and must
        // leave the first spelling alone.
        store.add(QStringLiteral("word"), added);
        QCOMPARE(store.entries().size(), 1);
        QCOMPARE(store.entries().first().word, QStringLiteral("Word"));
        QCOMPARE(store.entries().first().aliases, expected);
    }

    void caseInsensitiveMatchUsesFullCaseMapping()
    {
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        // Folding only the ASCII letters would leave the capital and the small accented letter
        // different and give more than one entry.
        store.add(QStringLiteral("\u00c9mile"));
        store.add(QStringLiteral("\u00e9mile"));
        store.add(QStringLiteral("e\u0301mile")); // canonically the same as "émile"
        QCOMPARE(store.entries().size(), 1);
    }

    void addWordsAddsEachNewWordOnceUnchanged()
    {
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        store.add(QStringLiteral("Ana"));
        QSignalSpy spy(&store, &DictionaryStore::entriesChanged);
        // Traced in order: "ana" matches Ana, "Bo" is new, "BO" matches the Bo added a moment ago,
        // " Cy " and "" are new, and the last "Bo" is known. Unlike add, this path neither trims
        // nor rejects blank words.
        store.addWords({"ana", "Bo", "BO", " Cy ", "", "Bo"});
        QCOMPARE(words(store), (QStringList{"Ana", "Bo", " Cy ", ""}));
        QCOMPARE(spy.size(), 3); // one assignment (and one write) per added word
        for (const DictionaryEntry &entry : store.entries())
            QVERIFY(entry.aliases.isEmpty());
    }

    void addWordsWritesNothingWhenAllAreKnown()
    {
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        store.add(QStringLiteral("Ana"));
        // Here a known word causes no write, whereas add writes the file even then.
        QCOMPARE(countWrites(dir.filePath("dictionary.json"), [&] { store.addWords({"ANA", "ana"}); }), 0);
    }

    void removeKeepsOrderAndAlwaysWrites()
    {
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        store.addWords({"a", "b", "c"});
        store.remove(store.entries()[1].id);
        QCOMPARE(words(store), (QStringList{"a", "c"}));
        // A random id matches no entry, so the list stays as it is, yet the file is written again.
        QCOMPARE(countWrites(dir.filePath("dictionary.json"), [&] { store.remove(QUuid::createUuid()); }), 1);
        QCOMPARE(words(store), (QStringList{"a", "c"}));
    }

    void promptBlock_data()
    {
        QTest::addColumn<QList<QPair<QString, QStringList>>>("entries");
        QTest::addColumn<QString>("expected");
        const QString heading
            = QStringLiteral("\n\nIMPORTANT \u2014 Personal dictionary. Always use these exact spellings:\n");
        // An empty dictionary gives an empty string without the heading, so a caller can append
        // the result unconditionally.
        QTest::newRow("empty") << QList<QPair<QString, QStringList>>{} << QString();
        QTest::newRow("one word") << QList<QPair<QString, QStringList>>{{"Vantelo", {}}} << heading + "  - \"Vantelo\"";
        // Entries are joined by a line feed with none after the last. Quotes inside a word are
        // copied as they are, so the block is plain text for reading and cannot be parsed back
        // reliably.
        QTest::newRow("aliases and quotes unescaped")
            << QList<QPair<QString, QStringList>>{{"Kubectl", {"cube control", "cube cuddle"}}, {"say \"hi\"", {}}}
            << heading + "  - \"Kubectl\" (may be misheard as: cube control, cube cuddle)\n  - \"say \"hi\"\"";
    }
    void promptBlock()
    {
        using Entries = QList<QPair<QString, QStringList>>;
        QFETCH(Entries, entries);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        DictionaryStore store(dir.path());
        for (const auto &[word, aliases] : entries)
            store.add(word, aliases);
        QCOMPARE(store.promptBlock(), expected);
    }

    void fileFormatAndReload()
    {
        QTemporaryDir dir;
        {
            DictionaryStore store(dir.path());
            store.add(QStringLiteral("Kubectl"), {"cube control"});
            store.add(QStringLiteral("Ana"));
        }
        // The bytes are compact JSON with the keys in alphabetical order and no id, so the spacing
        // and key order are part of what is checked.
        QCOMPARE(fileContents(dir.filePath("dictionary.json")),
                 QByteArray(R"([{"aliases":["cube control"],"word":"Kubectl"},{"aliases":[],"word":"Ana"}])"));
        // Two stores read the same file so that their ids can be compared with each other.
        DictionaryStore first(dir.path());
        DictionaryStore second(dir.path());
        QCOMPARE(words(first), (QStringList{"Kubectl", "Ana"}));
        QCOMPARE(first.entries().first().aliases, QStringList{"cube control"});
        // Identities are per run: every load makes new ones.
        QVERIFY(first.entries().first().id != second.entries().first().id);
    }

    void extraKeysAreIgnored()
    {
        QTemporaryDir dir;
        // The id here is not a valid UUID. The file still loads, because unknown keys are skipped
        // and not checked.
        putFile(dir.filePath("dictionary.json"), R"([{"word":"Ana","aliases":[],"id":"x","note":1}])");
        DictionaryStore store(dir.path());
        QCOMPARE(words(store), QStringList{"Ana"});
    }

    void strictDecodingStartsEmptyAndKeepsTheFileAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not an array") << QByteArray(R"({"word":"Ana","aliases":[]})");
        // One bad element rejects the whole file, so the valid "Ana" before it is not loaded
        // either.
        QTest::newRow("aliases missing") << QByteArray(R"([{"word":"Ana","aliases":[]},{"word":"Bo"}])");
        QTest::newRow("word missing") << QByteArray(R"([{"aliases":[]}])");
        QTest::newRow("alias not a string") << QByteArray(R"([{"word":"Ana","aliases":[1]}])");
        QTest::newRow("word null") << QByteArray(R"([{"word":null,"aliases":[]}])");
        QTest::newRow("element not an object") << QByteArray(R"(["Ana"])");
        QTest::newRow("truncated") << QByteArray("[");
    }
    void strictDecodingStartsEmptyAndKeepsTheFileAside()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        putFile(dir.filePath("dictionary.json"), bytes);
        DictionaryStore store(dir.path());
        QVERIFY(store.entries().isEmpty());
        // Loading alone leaves the damaged file in place. The copy under another name is looked
        // for only after the add below, which has to replace the file.
        QCOMPARE(fileContents(dir.filePath("dictionary.json")), bytes);
        store.add(QStringLiteral("Zed"));
        const QStringList aside = QDir(dir.path()).entryList({"dictionary.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileContents(dir.filePath(aside.first())), bytes);
        // A new store reads the folder again, which shows that the replacement file is valid and
        // holds only the new word.
        QCOMPARE(words(DictionaryStore(dir.path())), QStringList{"Zed"});
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDictionaryStore)
#include "test_dictionary_store.moc"
