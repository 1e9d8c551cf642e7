/*
 * Runs loading and saving of settings against real files in temporary folders, then checks both
 * the returned record and the bytes left on disk. Copying to the clipboard is spread over three
 * files, settings, choice and preference, and a load has to bring them into agreement and apply
 * migrations. Other tests damage the settings file and check that its bytes are kept aside before
 * anything replaces them. Expected warnings are registered just before the call that should print
 * them, so the order of those lines matters.
 */
#include "core/atomic_file.h"
#include "settings/settings.h"
#include "settings/settings_coding.h"
#include "settings/storage_alerts.h"
#include "support/file_size_limit.h"

#include <QtTest>

namespace {

// Stands for a file that does not exist, both when seeding a folder and when reading one back. It
// is not valid JSON, so it cannot be mistaken for contents that a test wrote. In the two output
// columns of the load table it means that the file must be unchanged.
const QByteArray kNone("<none>");
const QString kIdText = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// Built from the text above it. Constants in one source file are initialised in the order they are
// defined, so these two must not be swapped.
const QUuid kId = QUuid::fromString(kIdText);
// This and the next constant are both input and expected output. They are compared byte for byte,
// so they must match the encoder's spacing, member order and upper-case identifier.
const QByteArray kChoiceOn = R"({"version":1,"enabled":true,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})";
const QByteArray kChoiceOff = R"({"version":1,"enabled":false})";

// Files are seeded with a leading space: a file that load rewrites loses it, so the test can
// tell "written" from "left alone".
QByteArray seeded(const QByteArray &bytes)
{
    // JSON allows the leading blank, so the contents still load as usual, while encoded text
    // starts with a brace. The marker passes through unchanged so that it still equals what
    // fileOrNone gives for a missing file.
    return bytes == kNone ? bytes : " " + bytes;
}

QByteArray settingsText(std::function<void(Settings &)> change)
{
    Settings s;
    // Set before the callback runs, so that rows about other things do not set off the login item
    // migration and its write. A row that wants the migration sets it back to false in the
    // callback.
    s.loginItemMigrated = true;
    change(s);
    return SettingsCoding::encode(s);
}

QByteArray copyingOn()
{
    return settingsText([](Settings &s) {
        s.copyToClipboard = true;
        s.clipboardCopyChoiceID = kId;
    });
}

QByteArray fileOrNone(const QString &path)
{
    return AtomicFile::read(path).value_or(kNone);
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the three files as found, whether copying ends up on, and which files must
    // have been rewritten. Where settings are written, the other two files are expected in freshly
    // written form as well, since a save covers all three.
    void loadReconcilesAndMigrates_data()
    {
        QTest::addColumn<QByteArray>("settingsIn");
        QTest::addColumn<QByteArray>("choiceIn");
        QTest::addColumn<QByteArray>("preferenceIn");
        QTest::addColumn<bool>("copying");
        QTest::addColumn<bool>("settingsWritten");
        QTest::addColumn<QByteArray>("choiceOut"); // kNone: left as it was
        QTest::addColumn<QByteArray>("preferenceOut"); // kNone: left as it was

        QTest::newRow("all three agree on copying")
            << copyingOn() << kChoiceOn << QByteArray("true") << true << false << kNone << kNone;
        QTest::newRow("all three agree on not copying")
            << settingsText([](Settings &) {}) << kChoiceOff << QByteArray("false") << false << false << kNone << kNone;
        // Settings and choice agree on copying, but the preference says no and wins. All three
        // files are then rewritten to say off.
        QTest::newRow("preference false turns copying off")
            << copyingOn() << kChoiceOn << QByteArray("false") << false << true << kChoiceOff << QByteArray("false");
        // A missing preference is no veto: settings and choice agree, copying stays on and the
        // preference is created as true.
        QTest::newRow("missing preference is created")
            << copyingOn() << kChoiceOn << kNone << true << true << kChoiceOn << QByteArray("true");
        // The file holds the JSON string "true", not the Boolean. Unlike a missing preference, one
        // that is present but unusable turns copying off.
        QTest::newRow("preference that is not a bare Boolean")
            << copyingOn() << kChoiceOn << QByteArray("\"true\"") << false << true << kChoiceOff << QByteArray("false");
        // Both files say on but with different identifiers, so the choice does not vouch for these
        // settings and copying goes off.
        QTest::newRow("choice with another identifier")
            << copyingOn() << QByteArray(R"({"version":1,"enabled":true,"id":"00000000-0000-0000-0000-000000000001"})")
            << QByteArray("true") << false << true << kChoiceOff << QByteArray("false");
        QTest::newRow("choice of version 2")
            << copyingOn() << QByteArray(R"({"version":2,"enabled":true,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})")
            << QByteArray("true") << false << true << kChoiceOff << QByteArray("false");
        QTest::newRow("choice not enabled")
            << copyingOn() << kChoiceOff << QByteArray("true") << false << true << kChoiceOff << QByteArray("false");
        // A missing choice turns copying off, although a missing preference does not: the choice
        // is what confirms the identifier in the settings.
        QTest::newRow("missing choice file")
            << copyingOn() << kNone << QByteArray("true") << false << true << kChoiceOff << QByteArray("false");
        // An explicit null counts as a no. The next row leaves the member out altogether and, with
        // the same identifier, choice and preference, ends with copying on. Load must therefore
        // tell null from absent here.
        QTest::newRow("copy value null with a matching identifier")
            << QByteArray("{\"loginItemMigrated\":true,\"copyToClipboard\":null,\"clipboardCopyChoiceID\":\""
                          + kIdText.toLatin1() + "\"}")
            << kChoiceOn << QByteArray("true") << false << true << kChoiceOff << QByteArray("false");
        QTest::newRow("no copy member with a matching identifier")
            << QByteArray("{\"loginItemMigrated\":true,\"clipboardCopyChoiceID\":\"" + kIdText.toLatin1() + "\"}")
            << kChoiceOn << QByteArray("true") << true << true << kChoiceOn << QByteArray("true");
        // Copying was on in the older form, with nothing to confirm it. It is switched off, and
        // the choice and preference files are created to match.
        QTest::newRow("older file: copying without identifier or choice")
            << QByteArray(R"({"loginItemMigrated":true,"copyToClipboard":true})") << kNone << kNone << false << true
            << kChoiceOff << QByteArray("false");
        // Choice and preference already hold the right values, but replacing the model name causes
        // a save, and that rewrites them too; they lose their leading blank.
        QTest::newRow("retired speech model")
            << settingsText([](Settings &s) { s.whisperModel = QStringLiteral("large-v3-turbo"); }) << kChoiceOff
            << QByteArray("false") << false << true << kChoiceOff << QByteArray("false");
        QTest::newRow("legacy on-device backend")
            << QByteArray(R"({"loginItemMigrated":true,"backend":"onDevice","copyToClipboard":false})") << kChoiceOff
            << QByteArray("false") << false << true << kChoiceOff << QByteArray("false");
        // With the migration still due, a stored launchAtLogin of false is not kept: the loaded
        // record must have it on, with the migrated flag set.
        QTest::newRow("login item not migrated yet") << settingsText([](Settings &s) {
            s.loginItemMigrated = false;
            s.launchAtLogin = false;
        }) << kChoiceOff << QByteArray("false") << false
                                                     << true << kChoiceOff << QByteArray("false");
        // An existing but empty settings file gets all three files written. With no settings file
        // at all, firstLaunchWritesOnlyTheChoice expects the choice alone.
        QTest::newRow("empty object") << QByteArray("{}") << kNone << kNone << false << true << kChoiceOff
                                      << QByteArray("false");
    }
    void loadReconcilesAndMigrates()
    {
        QFETCH(QByteArray, settingsIn);
        QFETCH(QByteArray, choiceIn);
        QFETCH(QByteArray, preferenceIn);
        QFETCH(bool, copying);
        QFETCH(bool, settingsWritten);
        QFETCH(QByteArray, choiceOut);
        QFETCH(QByteArray, preferenceOut);

        QTemporaryDir folder;
        const QString settingsPath = folder.filePath("settings.json");
        const QString choicePath = folder.filePath("clipboard-copy-choice.json");
        const QString preferencePath = folder.filePath("clipboard-copy-preference.json");
        for (const auto &[path, bytes] :
             {std::pair{settingsPath, settingsIn}, {choicePath, choiceIn}, {preferencePath, preferenceIn}}) {
            // A file marked as missing is not created, so load really meets its absence and not an
            // empty file.
            if (bytes != kNone)
                QVERIFY(AtomicFile::write(path, seeded(bytes)));
        }

        const Settings loaded = Settings::load(folder.path());
        QCOMPARE(loaded.copyToClipboard, copying);
        // Flag and identifier go together. When a veto turns copying off, the identifier from the
        // seeded file must be cleared as well.
        QCOMPARE(loaded.clipboardCopyChoiceID, copying ? std::optional(kId) : std::nullopt);
        QVERIFY(loaded.loginItemMigrated);
        QVERIFY(loaded.launchAtLogin || QByteArray(QTest::currentDataTag()) == "all three agree on copying");
        QVERIFY(loaded.whisperModel != QStringLiteral("large-v3-turbo"));

        // A rewritten file holds exactly the encoding of the returned record. An untouched one
        // still has its original bytes, including the leading blank.
        if (settingsWritten)
            QCOMPARE(fileOrNone(settingsPath), SettingsCoding::encode(loaded));
        else
            QCOMPARE(fileOrNone(settingsPath), seeded(settingsIn));
        QCOMPARE(fileOrNone(choicePath), choiceOut == kNone ? seeded(choiceIn) : choiceOut);
        QCOMPARE(fileOrNone(preferencePath), preferenceOut == kNone ? seeded(preferenceIn) : preferenceOut);

        // After one load the three files agree: the next load writes nothing.
        const QByteArray settingsNow = fileOrNone(settingsPath);
        // Puts the blank back in front of the choice, so a write by the second load would remove
        // it and be noticed. The settings file is already in encoded form; there the check is that
        // its contents stay the same.
        QVERIFY(AtomicFile::write(choicePath, " " + fileOrNone(choicePath)));
        const QByteArray choiceNow = fileOrNone(choicePath);
        // Rows without a write need no second load: their settings file still has its seeded
        // blank, which already shows that it was left alone.
        if (settingsWritten) {
            const Settings again = Settings::load(folder.path());
            QVERIFY(again == loaded);
            QCOMPARE(fileOrNone(settingsPath), settingsNow);
            QCOMPARE(fileOrNone(choicePath), choiceNow);
        }
    }

    // Three old traits in one file, each changed by a single load. The file has no
    // loginItemMigrated member, so it counts as not migrated and launchAtLogin goes from false to
    // true.
    void migrationsChangeTheRecord()
    {
        QTemporaryDir folder;
        QVERIFY(AtomicFile::write(folder.filePath("settings.json"),
                                  R"({"backend":"onDevice","whisperModel":"large-v3-turbo","launchAtLogin":false})"));
        const Settings loaded = Settings::load(folder.path());
        // backend() reports on-device even though the file now stores none: the answer comes from
        // the separate flag.
        QCOMPARE(loaded.backend(), Backend::onDevice);
        QCOMPARE(loaded.whisperModel, QStringLiteral("large-v3-v20240930"));
        QVERIFY(loaded.launchAtLogin);
        QVERIFY(loaded.loginItemMigrated);
        const QByteArray written = *AtomicFile::read(folder.filePath("settings.json"));
        QVERIFY(written.startsWith(R"({"backend":"none","onDeviceRewrite":true,)"));
        QVERIFY(written.contains(R"("whisperModel":"large-v3-v20240930")"));
    }

    // The folder does not exist beforehand, so load has to create it. The settings themselves stay
    // in memory until someone saves; the defaults come back with the login item marked as
    // migrated.
    void firstLaunchWritesOnlyTheChoice()
    {
        QTemporaryDir root;
        const QString folder = root.filePath("Vantelo");
        const Settings loaded = Settings::load(folder);
        Settings expected;
        expected.loginItemMigrated = true;
        QVERIFY(loaded == expected);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"clipboard-copy-choice.json"});
        QCOMPARE(fileOrNone(folder + "/clipboard-copy-choice.json"), kChoiceOff);
    }

    // Shows why a first load already marks the login item as migrated. The user's false is saved
    // together with that mark, so the next load skips the migration and does not switch it on
    // again. Without the mark in the saved file, the false would be overwritten with true.
    void launchAtLoginTurnedOffDuringTheFirstRunStaysOff()
    {
        QTemporaryDir folder;
        Settings firstRun = Settings::load(folder.path());
        firstRun.launchAtLogin = false;
        firstRun.save(folder.path());
        const Settings nextRun = Settings::load(folder.path());
        QVERIFY(!nextRun.launchAtLogin);
        QVERIFY(nextRun.loginItemMigrated);
    }

    // The first two are not JSON at all; the other two parse but are refused by the decoder. In
    // the third, one unknown hotkey also costs the good didOnboard, so the defaults are used
    // throughout.
    void unreadableSettingsAreKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("truncated") << QByteArray("{");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("rejected by the decoder") << QByteArray(R"({"hotkey":"capsLock","didOnboard":true})");
        QTest::newRow("an array") << QByteArray("[]");
    }
    void unreadableSettingsAreKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString path = folder.filePath("settings.json");
        QVERIFY(AtomicFile::write(path, bytes));
        // Gives the preference a value that a full save of the defaults would change to false.
        // That it still reads true after the load shows that no such save took place, while the
        // choice file is written as off.
        QVERIFY(AtomicFile::write(folder.filePath("clipboard-copy-preference.json"), "true"));
        // Must come before the load. It hides the warning from the output and also makes the test
        // fail if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, "settings.json could not be read; using the defaults");
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("settings.json could not be read; kept a copy as settings.json.unreadable-.*"));
        const Settings loaded = Settings::load(folder.path());
        Settings expected;
        expected.loginItemMigrated = true;
        QVERIFY(loaded == expected);
        // The file itself is untouched until the next save; a copy is kept beside it.
        QCOMPARE(fileOrNone(path), bytes);
        QCOMPARE(fileOrNone(folder.filePath("clipboard-copy-preference.json")), QByteArray("true"));
        QCOMPARE(fileOrNone(folder.filePath("clipboard-copy-choice.json")), kChoiceOff);
        const QStringList kept = QDir(folder.path()).entryList({"settings.json.unreadable-*"}, QDir::Files);
        // Checked before first() is used, which needs a list that is not empty.
        QCOMPARE(kept.size(), 1);
        QCOMPARE(fileOrNone(folder.filePath(kept.first())), bytes);

        // The next start finds the same damaged file and does not copy it again.
        QTest::ignoreMessage(QtWarningMsg, "settings.json could not be read; using the defaults");
        Settings::load(folder.path());
        QCOMPARE(QDir(folder.path()).entryList({"settings.json.unreadable-*"}, QDir::Files).size(), 1);

        // Now the damaged file may be replaced, because its copy exists. That copy must still hold
        // the original bytes afterwards.
        loaded.save(folder.path());
        QCOMPARE(fileOrNone(path), SettingsCoding::encode(loaded));
        QCOMPARE(fileOrNone(folder.filePath(kept.first())), bytes);
    }

    void anUnreadableFileThatCannotBeKeptAsideIsNeverOverwritten()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("settings.json");
        // 4001 bytes: a brace and 4000 letters, which is not JSON. The size is what makes copying
        // it fail under the limit of 2000 set below.
        const QByteArray damaged = "{" + QByteArray(4000, 'x');
        QVERIFY(AtomicFile::write(path, damaged));
        // Set up before the load so that a signal sent during loading is counted too. The source
        // is a single shared instance, so the spy counts from this point on.
        QSignalSpy blocked(&StorageAlerts::instance(), &StorageAlerts::writeBlocked);
        // Declared outside the inner block because the record is saved once more after the limit
        // has ended with that block.
        Settings loaded;
        {
            // Large enough for the new settings, too small for a copy of the damaged file.
            FileSizeLimit limit(2000);
            QTest::ignoreMessage(QtWarningMsg, "settings.json could not be read; using the defaults");
            QTest::ignoreMessage(QtWarningMsg, "could not keep the unreadable file settings.json aside");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings.json is not being saved.*"));
            loaded = Settings::load(folder.path());
            // Each save tries the copy again and fails again, so this warning is expected three
            // times, for the load and both saves. The warning that settings are not being saved is
            // expected once, and so is the signal.
            QTest::ignoreMessage(QtWarningMsg, "could not keep the unreadable file settings.json aside");
            loaded.save(folder.path());
            QCOMPARE(fileOrNone(path), damaged);
            QCOMPARE(blocked.size(), 1);
            QTest::ignoreMessage(QtWarningMsg, "could not keep the unreadable file settings.json aside");
            loaded.save(folder.path());
            QCOMPARE(fileOrNone(path), damaged);
            QCOMPARE(blocked.size(), 1); // told once
        }
        // Once the copy can be made, the next save keeps the old file and then replaces it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings.json could not be read; kept a copy as .*"));
        // The same record that was refused twice now goes through: first the damaged bytes are
        // copied, then settings.json is replaced. Nothing had to be loaded again in between.
        loaded.save(folder.path());
        QCOMPARE(fileOrNone(path), SettingsCoding::encode(loaded));
        const QStringList kept = QDir(folder.path()).entryList({"settings.json.unreadable-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(fileOrNone(folder.filePath(kept.first())), damaged);
    }

    // One save keeps the three files in step, first with copying on and then with it off, when the
    // same files are written anew.
    void saveWritesThreeFiles()
    {
        QTemporaryDir folder;
        Settings s;
        s.copyToClipboard = true;
        s.clipboardCopyChoiceID = kId;
        s.save(folder.path());
        QCOMPARE(fileOrNone(folder.filePath("settings.json")), SettingsCoding::encode(s));
        QCOMPARE(fileOrNone(folder.filePath("clipboard-copy-choice.json")), kChoiceOn);
        QCOMPARE(fileOrNone(folder.filePath("clipboard-copy-preference.json")), QByteArray("true"));
        // The settings file must be readable by its owner and closed to group and others, for
        // reading and for writing.
        QFileInfo info(folder.filePath("settings.json"));
        QVERIFY(info.permissions().testFlag(QFile::ReadOwner));
        QCOMPARE(info.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
                 QFile::Permissions());

        s.copyToClipboard = false;
        // The identifier is cleared with the flag, so the choice file is expected to have no id
        // member.
        s.clipboardCopyChoiceID.reset();
        s.save(folder.path());
        QCOMPARE(fileOrNone(folder.filePath("clipboard-copy-choice.json")), kChoiceOff);
        QCOMPARE(fileOrNone(folder.filePath("clipboard-copy-preference.json")), QByteArray("false"));
    }

    void loadClipboardCopyChoiceReturnsOnlyValidChoices()
    {
        QTemporaryDir folder;
        // With no file there is simply no choice; no warning is registered for this call.
        QCOMPARE(Settings::loadClipboardCopyChoice(folder.path()), std::nullopt);
        QVERIFY(AtomicFile::write(folder.filePath("clipboard-copy-choice.json"), kChoiceOn));
        QCOMPARE(Settings::loadClipboardCopyChoice(folder.path()),
                 std::optional(Settings::ClipboardCopyChoice{1, true, kId}));
        // This text can be read, but an enabled choice without an identifier is not valid. It is
        // treated like a damaged file: a warning, a copy kept aside and no choice returned.
        QVERIFY(AtomicFile::write(folder.filePath("clipboard-copy-choice.json"), R"({"version":1,"enabled":true})"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("clipboard-copy-choice.json could not be read; kept a copy.*"));
        QCOMPARE(Settings::loadClipboardCopyChoice(folder.path()), std::nullopt);
    }

    void fileUrlIsInTheDataFolder()
    {
        QTemporaryDir home;
        // Must be set before the path is asked for, so that the data folder is looked up under the
        // temporary directory and not in the real home.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        const QString url = Settings::fileURL();
        QCOMPARE(url, home.filePath("Vantelo/settings.json"));
        // Asking for the path also creates the folder. The value is a plain file path despite the
        // name fileURL, as the comparison above shows.
        QVERIFY(QFileInfo(home.filePath("Vantelo")).isDir());
        Settings s;
        s.didOnboard = true;
        // Without a folder argument, save and load must both land in this data folder; didOnboard
        // is false by default, so reading true proves that they met in the same place.
        s.save();
        QVERIFY(Settings::load().didOnboard);
        // The temporary directory is deleted when the test ends, so the variable must not go on
        // pointing there.
        qunsetenv("XDG_DATA_HOME");
    }
};

// File access and signals need just a core application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
