/*
 * Checks how a ProfileStore turns a stored Profile into prompt text and a word list, and how it
 * reads and writes profile.json in the directory it is given. The table-driven tests take their
 * rows from the slot of the same name ending in _data. Tests that need a store build it on a fresh
 * temporary directory, so no state passes between rows. The file tests place bytes on disk before
 * constructing the store, because the profile is expected to reflect them from then on.
 */
#include "settings/profile_store.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString closing = QStringLiteral("Always use these exact name spellings. When in doubt about a word, consider "
                                       "the user's industry and role for context.");
// The two leading newlines are part of the expected value, so the context begins with a blank line
// when appended to other text.
const QString heading = QStringLiteral("\n\nPERSONAL CONTEXT \u2014");

// Decodes successfully despite the unknown key "extra" and the empty homeNames and
// additionalContext: a key must be present, but its value may be empty. The strict decoding rows
// edit this text by exact substring, so its spacing and key order matter to them.
const QByteArray fullFile = R"({"name":"Ana","occupation":"nurse","industry":"health","workNames":["Bo"],)"
                            R"("homeNames":[],"technicalTerms":["ECG"],"communicationStyle":"brief",)"
                            R"("additionalContext":"","extra":42})";

} // namespace

class TestProfileStore : public QObject {
    Q_OBJECT

private slots:
    void emptiness_data()
    {
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<bool>("empty");
        QTest::newRow("nothing") << Profile{} << true;
        // Emptiness is judged on the raw value: spaces are not trimmed, and a list holding one
        // empty string counts as content.
        QTest::newRow("name of spaces") << Profile{.name = "  "} << false;
        QTest::newRow("one empty technical term") << Profile{.technicalTerms = {""}} << false;
        QTest::newRow("only additional context") << Profile{.additionalContext = "x"} << false;
    }
    void emptiness()
    {
        QFETCH(Profile, profile);
        QFETCH(bool, empty);
        QCOMPARE(profile.isEmpty(), empty);
    }

    void promptContext_data()
    {
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<QStringList>("lines"); // without heading and closing line
        QTest::newRow("only additional context")
            << Profile{.additionalContext = "Likes cats"} << QStringList{"Additional context: Likes cats"};
        QTest::newRow("only industry") << Profile{.industry = "finance"}
                                       << QStringList{"They work in the finance industry."};
        QTest::newRow("only occupation") << Profile{.occupation = "engineer"}
                                         << QStringList{"They work as a engineer."};
        // With both fields set, the industry moves into brackets after the occupation; the
        // separate industry sentence appears when there is no occupation.
        QTest::newRow("occupation and industry") << Profile{.occupation = "nurse", .industry = "health"}
                                                 << QStringList{"They work as a nurse (health industry)."};
        QTest::newRow("name and occupation") << Profile{.name = "Ana", .occupation = "nurse"}
                                             << QStringList{"The user's name is Ana. They work as a nurse."};
        // The name is inserted untrimmed: one space from the sentence plus two from the name gives
        // three before the full stop.
        QTest::newRow("name of spaces") << Profile{.name = "  "} << QStringList{"The user's name is   ."};
        QTest::newRow("home names only") << Profile{.homeNames = {"Mia", "Leo"}}
                                         << QStringList{"Names they frequently mention:", "  - Home: Mia, Leo"};
        QTest::newRow("empty list element keeps its separator")
            << Profile{.technicalTerms = {"", "k8s"}} << QStringList{"Technical terms to spell correctly: , k8s"};
        // These initializers are positional, so reordering the fields of Profile would put values
        // in the wrong places. The text fields and lists are mostly of the same types, so the
        // compiler may not notice.
        QTest::newRow("everything") << Profile{"Ana Lu", "nurse", "health", {"Bo", "Cy"},
                                               {"Mia"},  {"ECG"}, "brief",  "on call"}
                                    << QStringList{"The user's name is Ana Lu. They work as a nurse (health industry).",
                                                   "Names they frequently mention:",
                                                   "  - Work: Bo, Cy",
                                                   "  - Home: Mia",
                                                   "Technical terms to spell correctly: ECG",
                                                   "Communication style preference: brief",
                                                   "Additional context: on call"};
    }
    void promptContext()
    {
        QFETCH(Profile, profile);
        QFETCH(QStringList, lines);
        // Declared before the store so that the directory outlives it; locals are destroyed in
        // reverse order.
        QTemporaryDir dir;
        ProfileStore store(dir.path());
        store.setProfile(profile);
        // Newlines go between the parts and not after the last. One expected line thus gives
        // heading, newline, line, newline, closing.
        QCOMPARE(store.promptContext(), (QStringList{heading} + lines + QStringList{closing}).join('\n'));
    }

    void emptyProfileGivesNoContext()
    {
        QTemporaryDir dir;
        ProfileStore store(dir.path());
        QCOMPARE(store.promptContext(), QString());
    }

    void namesAndTerms_data()
    {
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<QStringList>("expected");
        // Work names come first, then home names, then technical terms. "Bo" is in both name lists
        // and keeps its first position, so the second occurrence after "Mia" is dropped.
        QTest::newRow("shared name keeps its work position")
            << Profile{.workNames = {"Bo", "Cy"}, .homeNames = {"Mia", "Bo"}, .technicalTerms = {"ECG"}}
            << QStringList{"Bo", "Cy", "Mia", "ECG"};
        QTest::newRow("case differs: both kept")
            << Profile{.workNames = {"bo"}, .homeNames = {"Bo"}} << QStringList{"bo", "Bo"};
        // The name is split at spaces and empty pieces are discarded, leaving "Ana", "Maria" and
        // "Lu". "Lu" is already present from the work names, so just the other two are appended.
        QTest::newRow("three-word name, one piece known")
            << Profile{.name = " Ana  Maria Lu ", .workNames = {"Lu"}} << QStringList{"Lu", "Ana", "Maria"};
        QTest::newRow("tabs do not split a name") << Profile{.name = "Ana\tLu"} << QStringList{"Ana\tLu"};
        // Unlike pieces of the name, list elements are neither trimmed nor discarded when empty;
        // duplicates still collapse, so two empty strings become one.
        QTest::newRow("empty element passes once")
            << Profile{.workNames = {"", ""}, .technicalTerms = {" x"}} << QStringList{"", " x"};
        QTest::newRow("occupation and notes never")
            << Profile{.occupation = "nurse", .additionalContext = "x"} << QStringList{};
    }
    void namesAndTerms()
    {
        QFETCH(Profile, profile);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        ProfileStore store(dir.path());
        store.setProfile(profile);
        QCOMPARE(store.namesAndTerms(), expected);
    }

    void missingFileStaysMissingUntilTheFirstAssignment()
    {
        QTemporaryDir dir;
        ProfileStore store(dir.path());
        QCOMPARE(store.profile(), Profile{});
        QVERIFY(!QFile::exists(dir.filePath("profile.json")));
        // The assigned value equals the current one, yet a file must appear. The comparison is
        // byte for byte, so compact output with alphabetically ordered keys is part of the
        // expectation.
        store.setProfile(Profile{});
        // Clearing writes every key with its empty value; it never deletes the file.
        QCOMPARE(fileContents(dir.filePath("profile.json")),
                 QByteArray(R"({"additionalContext":"","communicationStyle":"","homeNames":[],"industry":"",)"
                            R"("name":"","occupation":"","technicalTerms":[],"workNames":[]})"));
    }

    void loadsAndRoundTripsTheFile()
    {
        QTemporaryDir dir;
        putFile(dir.filePath("profile.json"), fullFile);
        const Profile expected{"Ana", "nurse", "health", {"Bo"}, {}, {"ECG"}, "brief", ""};
        {
            ProfileStore store(dir.path());
            QCOMPARE(store.profile(), expected);
            // Saving without a change rewrites the file from the decoded profile, which is why the
            // unknown key is gone afterwards.
            store.save();
        }
        ProfileStore again(dir.path());
        QCOMPARE(again.profile(), expected);
        QVERIFY(!fileContents(dir.filePath("profile.json")).contains("extra"));
    }

    void strictDecodingFallsBackToTheEmptyProfile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray missing = fullFile;
        // The trailing comma is removed too, so the result remains valid JSON and the missing key
        // is the sole defect. QByteArray::replace leaves the bytes unchanged if the pattern is not
        // found, so these patterns must follow edits to fullFile.
        missing.replace(R"("homeNames":[],)", "");
        QByteArray number = fullFile;
        number.replace(R"("industry":"health")", R"("industry":7)");
        QByteArray nullText = fullFile;
        nullText.replace(R"("industry":"health")", R"("industry":null)");
        QByteArray numberInList = fullFile;
        // One wrong element rejects the whole profile, not just its list: the name and other
        // fields must come back empty as well.
        numberInList.replace(R"("workNames":["Bo"])", R"("workNames":["Bo",1])");
        QTest::newRow("a key missing") << missing;
        QTest::newRow("number where a text belongs") << number;
        QTest::newRow("null where a text belongs") << nullText;
        QTest::newRow("number inside a list") << numberInList;
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("truncated") << QByteArray("{");
    }
    void strictDecodingFallsBackToTheEmptyProfile()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        putFile(dir.filePath("profile.json"), bytes);
        ProfileStore store(dir.path());
        QCOMPARE(store.profile(), Profile{});
        // Loading must leave undecodable bytes in place. They are moved to a separate file at the
        // next assignment, so the user's data survives being replaced.
        QCOMPARE(fileContents(dir.filePath("profile.json")), bytes);

        store.setProfile(Profile{.name = "Ana"});
        const QStringList aside = QDir(dir.path()).entryList({"profile.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileContents(dir.filePath(aside.first())), bytes);
        // A new store reads from disk, which shows that the assignment was written under the
        // normal name.
        QCOMPARE(ProfileStore(dir.path()).profile().name, QStringLiteral("Ana"));
    }

    void signalsOnlyOnChangeButAlwaysSaves()
    {
        QTemporaryDir dir;
        ProfileStore store(dir.path());
        QSignalSpy spy(&store, &ProfileStore::profileChanged);
        store.setProfile(Profile{.name = "Ana"});
        QCOMPARE(spy.size(), 1);
        // Removing the file makes the second write visible: assigning an equal profile emits no
        // signal, but the file must exist again.
        QFile::remove(dir.filePath("profile.json"));
        store.setProfile(Profile{.name = "Ana"});
        QCOMPARE(spy.size(), 1);
        QVERIFY(QFile::exists(dir.filePath("profile.json")));
        // Reads through the meta-object system, so the property name and the Profile metatype are
        // checked along with the value.
        QCOMPARE(store.property("profile").value<Profile>().name, QStringLiteral("Ana"));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// a Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestProfileStore)
#include "test_profile_store.moc"
