// The Settings pane with the real settings file in a temporary home: on its own, with doubles of
// what it asks of dictation and of the community service, and against a real controller where what
// is checked is how dictation takes the pane's calls.
#include "cleanup/cloud_key_check.h"
#include "community/analytics_identity_store.h"
#include "core/ui/palette.h"
#include "dashboard/settings/api_key_field_model.h"
#include "dashboard/ui/settings_cards.h"
#include "dashboard/ui/settings_pane.h"
#include "platform/login_item.h"
#include "platform/platform_services.h"
#include "settings/settings_coding.h"
#include "settings/settings_save_status.h"
#include "settings/storage_notices.h"
#include "settings/usage_counters.h"
#include "shell/app_assembly.h"
#include "speech/model_preparation_status.h"
#include "speech/speech_model_catalog.h"
#include "speech/speech_model_downloader.h"
#include "support/controller_harness.h"
#include "support/fake_permission_probe.h"
#include "support/fake_secret_store.h"
#include "support/file_bytes.h"
#include "support/settings_pane_rig.h"
#include "support/ui/choice_fit.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/layout_audit.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// One permission of each answer, and a settings program that opens.
void answerOneOfEach(FakePermissionProbe &probe)
{
    // Each status leads to a different control on the permissions card: undetermined to "Grant…",
    // denied to "Open Settings" and granted to "Granted". One answer of each therefore covers the
    // three in a single pane.
    probe.answers = {{Permission::microphone, PermissionStatus::undetermined},
                     {Permission::accessibility, PermissionStatus::denied},
                     {Permission::inputMonitoring, PermissionStatus::granted}};
    probe.link = {QStringLiteral("settings-program"),
                  {},
                  QStringLiteral("Turn on assistive technologies in your desktop's accessibility settings.")};
}

// A desktop without a settings program for permissions.
void withoutSettingsProgram(FakePermissionProbe &probe)
{
    // Only the program is cleared, so the explanation set by answerOneOfEach stays and can be
    // shown instead. Call this after the Pane is built, because its constructor fills in the link.
    probe.link.program.clear();
    probe.opens = false;
}

// Reads the file anew on each call, so a test sees what was written and not what the pane holds. A
// missing or unreadable file gives an empty object, whose values read as false, zero or an empty
// string.
QJsonObject settingsFile(const QString &folder)
{
    return QJsonDocument::fromJson(fileContents(folder + QStringLiteral("/settings.json"))).object();
}

// Picks an entry the way a user does. setCurrentIndex alone does not emit activated, so the signal
// is sent by hand after the index is set. If the text is missing, QVERIFY2 marks the test failed
// and leaves this helper only; the calling test runs on.
void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Lists the entries in menu order, so one comparison checks the texts, their order and their
// number.
QStringList itemTexts(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

} // namespace

// Tests of the pane and its cards. Pane is enough where the settings, the file and the doubles
// tell the result; Fixture is used where a real controller must take the call, as for the hotkey,
// speech models and cloud keys. Both write to a temporary data folder, and most checks read
// settings.json back from it. Work that finishes later is awaited with waitFor; where nothing
// should happen, settle runs before the check.
class SettingsPaneTest : public QObject {
    Q_OBJECT

private:
    // The pane on its own.
    struct Pane {
        // The probe is answered and put into the services before the pane is made, since the pane
        // receives the services in its constructor. The height of 2400 leaves room for the cards
        // below one another.
        explicit Pane(Settings settings = ControllerHarness::defaultSettings())
            : rig(std::move(settings))
        {
            answerOneOfEach(probe);
            services.permissionProbe = &probe;
            pane = std::make_unique<SettingsPane>(rig.parts(), &appearance, services);
            pane->resize(720, 2400);
        }
        // The pane was given the rig's parts and the addresses of the appearance and the probe, so
        // it must go first. Members are destroyed in reverse order, which already does this; the
        // explicit reset keeps it so if the fields are ever reordered.
        ~Pane() { pane.reset(); }
        QString folder() const { return rig.dataFolder(); }
        // The values in memory, as opposed to those settingsFile reads from disk. The two differ
        // after a save that failed.
        const Settings &settings() const { return rig.settings.settings(); }

        SettingsPaneRig rig;
        FixedAppearance appearance;
        FakePermissionProbe probe;
        SettingsPaneServices services;
        std::unique_ptr<SettingsPane> pane;
    };

    // The pane on the program's access to a real controller.
    struct Fixture {
        // A test may pass its own source of speech models, as the failed download test does with a
        // real downloader.
        explicit Fixture(Settings settings = ControllerHarness::defaultSettings(),
                         std::shared_ptr<SpeechModelSource> models = {})
            : harness(settings, std::move(models))
        {
            answerOneOfEach(probe);
            services.permissionProbe = &probe;
            // The parts come from the harness's assembly, so a change made in the pane reaches the
            // same controller that the test questions through harness.
            pane = std::make_unique<SettingsPane>(harness.assembly().settingsPaneParts(), &appearance, services);
            pane->resize(720, 2400);
        }
        // As in Pane, the widget goes before the harness, appearance and probe it was built on.
        ~Fixture() { pane.reset(); }
        QString folder() const { return harness.dataFolder(); }

        ControllerHarness harness;
        FixedAppearance appearance;
        FakePermissionProbe probe;
        SettingsPaneServices services;
        std::unique_ptr<SettingsPane> pane;
    };

private slots:
    // Qt Test runs the slot ending in _data first to fill a table, then calls the test of the same
    // name once for each row.
    void dictationSwitchesWriteTheFile_data();
    void dictationSwitchesWriteTheFile();
    void flippingBackAndForthSavesEveryTime();
    void copyToClipboardRecordsAFreshChoice();
    void hotkeyMenuUsesTheController();
    void hotkeyMenuMarksKeysNoDesktopShortcutCanBe();
    void maxTakeLengthAndLoginItem();
    void changesSurviveARestart();
    void failedSaveIsShown();
    void anUnwritableDataFolderIsToldBeforeAnyChange();

    void speechEngineMenuAndPreparation();
    void failedDownloadDetailsNameTheFileAndFolder();
    void languageMenuMarksUnsupportedCodes();

    void choosingACloudProviderWithoutKey();
    void theOnDeviceProviderIsShownUnavailable();
    void providerBlocks_data();
    void providerBlocks();
    void disabledOverridesLookDisabled();
    void perAppOverridesStoreAutomaticToo();
    void keyFieldSequence();
    void failedCheckShowsTheStoredKey();
    void focusLossNeverRemovesASavedKey();
    void modelOverridePausesTheProvider();
    void unreachableKeyringIsShown_data();
    void unreachableKeyringIsShown();

    void permissionRowsFollowTheWatch();
    void permissionWithoutSettingsProgramExplains();

    void privacySwitchesAndLeaderboardRows();
    void nicknameSave();

    void cardsFollowTheScheme_data();
    void cardsFollowTheScheme();
};

// Pairs the label a user sees on a switch with the key it must change in settings.json.
void SettingsPaneTest::dictationSwitchesWriteTheFile_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    QTest::newRow("sounds") << "Sounds"
                            << "soundFeedback";
    QTest::newRow("paste") << "Paste automatically"
                           << "autoPaste";
    QTest::newRow("vscode") << "Prepare VS Code accessibility"
                            << "prepareVSCodeAccessibility";
    QTest::newRow("live") << "Show words as you speak"
                          << "liveTranscript";
    QTest::newRow("login") << "Start when you log in"
                           << "launchAtLogin";
}

void SettingsPaneTest::dictationSwitchesWriteTheFile()
{
    QFETCH(QString, label);
    QFETCH(QString, key);
    Pane f;
    SettingsSwitch *toggle = f.pane->dictationCard()->switchFor(label);
    QVERIFY(toggle);
    // The starting state is read, not assumed, so the test holds whatever the default of each
    // switch is.
    const bool before = toggle->isChecked();
    toggle->click();
    QCOMPARE(toggle->isChecked(), !before);
    // Reading the key back from the file ties the label to its key: a switch wired to another
    // setting would leave this one unchanged.
    QCOMPARE(settingsFile(f.folder()).value(key).toBool(), !before);
    QVERIFY(f.pane->saveFailureBanner()->isHidden());
}

// A save must not be skipped because the value is again the one the pane started with.
void SettingsPaneTest::flippingBackAndForthSavesEveryTime()
{
    Pane f;
    SettingsSwitch *toggle = f.pane->dictationCard()->switchFor(QStringLiteral("Sounds"));
    const QString path = f.folder() + QStringLiteral("/settings.json");
    toggle->click();
    // With the file removed between the clicks, its presence afterwards can only come from the
    // second save.
    QVERIFY(QFile::remove(path));
    toggle->click();
    // Back to the first value, and written all the same.
    QVERIFY(QFile::exists(path));
    // Sounds starts on, so the first click stores false and the second true. A missing key would
    // read as false and fail here.
    QCOMPARE(settingsFile(f.folder()).value(QStringLiteral("soundFeedback")).toBool(), true);
}

// Turning the copy on makes a new id each time, and turning it off drops the id. Two separate
// decisions to copy can so be told apart.
void SettingsPaneTest::copyToClipboardRecordsAFreshChoice()
{
    Pane f;
    SettingsSwitch *toggle = f.pane->dictationCard()->switchFor(QStringLiteral("Copy finished dictation to clipboard"));
    toggle->click();
    const auto first = f.settings().clipboardCopyChoiceID;
    QVERIFY(first);
    toggle->click();
    // While the copy is off there is no id at all, not an old one kept for later.
    QVERIFY(!f.settings().clipboardCopyChoiceID);
    QVERIFY(!settingsFile(f.folder()).value(QStringLiteral("copyToClipboard")).toBool());
    toggle->click();
    const auto second = f.settings().clipboardCopyChoiceID;
    QVERIFY(second && *second != *first);
    // The decision has a file of its own besides settings.json, and the id in it must be the
    // latest one, not the first.
    const QJsonObject choice
        = QJsonDocument::fromJson(fileContents(f.folder() + QStringLiteral("/clipboard-copy-choice.json"))).object();
    QCOMPARE(choice.value(QStringLiteral("enabled")).toBool(), true);
    QCOMPARE(QUuid(choice.value(QStringLiteral("id")).toString()), *second);
    // This third file holds nothing but the bare JSON value.
    QCOMPARE(fileContents(f.folder() + QStringLiteral("/clipboard-copy-preference.json")), QByteArray("true"));
}

// The hotkey goes through the controller, because a change must also reach the key being listened
// for, not just the file.
void SettingsPaneTest::hotkeyMenuUsesTheController()
{
    Fixture f;
    QComboBox *picker = f.pane->dictationCard()->hotkeyPicker();
    QCOMPARE(picker->count(), 14);
    QCOMPARE(picker->currentText(), QStringLiteral("Right Ctrl"));
    QVERIFY2(choiceThatDoesNotFit(picker).isEmpty(), qPrintable(choiceThatDoesNotFit(picker)));
    const QString path = f.folder() + QStringLiteral("/settings.json");
    // The file is removed first, so that if choosing the current key did save, the file would be
    // back.
    QFile::remove(path);
    choose(picker, QStringLiteral("Right Ctrl"));
    QVERIFY2(!QFile::exists(path), "choosing the key already set saves nothing");

    // Listening starts before the change to check that a new key is taken over on the fly: after
    // F8 is chosen, listening goes on and the harness reports the code of F8.
    QVERIFY(f.harness->startListening());
    choose(picker, QStringLiteral("F8"));
    QCOMPARE(settingsFile(f.folder()).value(QStringLiteral("hotkey")).toString(), QStringLiteral("f8"));
    QVERIFY(f.harness->isListening());
    QCOMPARE(f.harness.hotkeyCode(), hotkeyKeyCode(Hotkey::f8));
}

// Where the key is the desktop's global shortcut (Plasma on Wayland), a modifier alone is still
// offered, marked as no desktop shortcut, with why and what works instead.
void SettingsPaneTest::hotkeyMenuMarksKeysNoDesktopShortcutCanBe()
{
    // These capabilities belong to one object shared by the whole process. Without the guard
    // below, later tests would see a Wayland desktop with the shortcuts portal.
    PlatformServices &platform = PlatformServices::live();
    const DesktopCapabilities saved = platform.capabilities;
    const auto restore = qScopeGuard([&] { platform.capabilities = saved; });
    // Both values are set before the fixture exists, so its menu is built under them. The guard is
    // declared before the fixture too and so restores them after the fixture is gone.
    platform.capabilities.session = DesktopCapabilities::Session::wayland;
    platform.capabilities.globalShortcutsPortal = true;
    Fixture f;
    QComboBox *picker = f.pane->dictationCard()->hotkeyPicker();
    QCOMPARE(picker->count(), 14);
    QCOMPARE(picker->currentText(), QStringLiteral("Right Ctrl \u2014 not a desktop shortcut here"));
    const int rightControl = picker->currentIndex();
    // The tooltip carries the advice: it names the F5–F12 range as what works instead.
    QVERIFY(picker->itemData(rightControl, Qt::ToolTipRole).toString().contains(QStringLiteral("F5\u2013F12")));
    const int f9 = picker->findText(QStringLiteral("F9"));
    QVERIFY(f9 >= 0);
    // F9 can be a desktop shortcut, so it has neither the mark in its label nor a tooltip.
    QVERIFY(picker->itemData(f9, Qt::ToolTipRole).toString().isEmpty());
    // Whether an entry can be chosen is a property of its item in the model, so the test has to
    // reach through to it. The marked key must stay selectable.
    auto *items = qobject_cast<QStandardItemModel *>(picker->model());
    QVERIFY(items && items->item(rightControl)->isEnabled());
}

void SettingsPaneTest::maxTakeLengthAndLoginItem()
{
    Pane f;
    QComboBox *picker = f.pane->dictationCard()->maxTakeLengthPicker();
    QCOMPARE(itemTexts(picker), (QStringList{"1 minute", "2 minutes", "5 minutes", "10 minutes"}));
    QCOMPARE(picker->currentText(), QStringLiteral("5 minutes"));
    choose(picker, QStringLiteral("1 minute"));
    // The menu speaks in minutes and the file in seconds, so "1 minute" is stored as 60.
    QCOMPARE(settingsFile(f.folder()).value(QStringLiteral("maxRecordingSeconds")).toDouble(), 60.0);

    SettingsSwitch *login = f.pane->dictationCard()->switchFor(QStringLiteral("Start when you log in"));
    QVERIFY(login->isChecked());
    login->click();
    // The switch acts on the system at once: off removes the autostart entry, and on, just below,
    // writes it again.
    QVERIFY(!QFile::exists(LoginItem::autostartFilePath()));
    login->click();
    QVERIFY(QFile::exists(LoginItem::autostartFilePath()));
    // switchFor gives null for a label the card does not have, and this one is not offered here.
    QVERIFY(!f.pane->dictationCard()->switchFor(QStringLiteral("Show in Dock")));
}

// Changes one setting after another on four of the cards, then loads the file afresh as the next
// start would.
void SettingsPaneTest::changesSurviveARestart()
{
    QString folder;
    Settings expected;
    {
        Settings start = ControllerHarness::defaultSettings();
        start.loginItemMigrated = true; // a one-time migration on load, not a setting of the pane
        Fixture f(start);
        folder = f.folder();
        f.pane->dictationCard()->switchFor(QStringLiteral("Sounds"))->click();
        choose(f.pane->dictationCard()->maxTakeLengthPicker(), QStringLiteral("10 minutes"));
        choose(f.pane->transcriptionCard()->languagePicker(), QStringLiteral("German"));
        f.pane->privacyCard()->echoSwitch()->click();
        f.pane->privacyCard()->updatesSwitch()->click();
        choose(f.pane->aiCleanupCard()->providerPicker(), QStringLiteral("Ollama (local)"));
        choose(f.pane->aiCleanupCard()->defaultModePicker(), QStringLiteral("AI Prompt"));
        expected = f.harness->settings();
        // The load happens while the fixture is alive, because the temporary data folder belongs
        // to its harness.
        const Settings reloaded = Settings::load(folder);
        // Both sides go through the same encoding and are compared key by key, so a failure names
        // the setting that was lost.
        const QJsonObject a = QJsonDocument::fromJson(SettingsCoding::encode(reloaded)).object();
        const QJsonObject b = QJsonDocument::fromJson(SettingsCoding::encode(expected)).object();
        for (const QString &key : b.keys())
            QVERIFY2(a.value(key) == b.value(key), qPrintable(key));
        // The comparison above would also pass if a choice had changed nothing, so the chosen
        // values are checked by themselves: 10 minutes is 600 seconds, and German is "de".
        QCOMPARE(reloaded.maxRecordingSeconds, 600.0);
        QCOMPARE(reloaded.language, QStringLiteral("de"));
        QCOMPARE(reloaded.backend(), Backend::ollama);
        QCOMPARE(reloaded.rewriteMode, RewriteMode::aiPrompt);
        // These three switches start on, and the test clicked each once.
        QVERIFY(!reloaded.soundFeedback && !reloaded.echoInsertedText && !reloaded.automaticUpdates);
    }
}

// Three clicks on one switch: the first turns sounds off and is saved, the second turns them on
// and cannot be saved, the third turns them off and is saved again.
void SettingsPaneTest::failedSaveIsShown()
{
    Pane f;
    const QString folder = f.folder();
    f.pane->dictationCard()->switchFor(QStringLiteral("Sounds"))->click();
    // A folder where the file should be: no write can replace it, whoever runs the test.
    const QString path = folder + QStringLiteral("/settings.json");
    // The saved contents are kept so they can be put back after the blocked write, as if the old
    // file had simply stayed in place.
    const QByteArray kept = fileContents(path);
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    f.pane->dictationCard()->switchFor(QStringLiteral("Sounds"))->click();
    // The folder is removed before the checks, so the file can be read again and the next click
    // has somewhere to write.
    QVERIFY(QDir().rmdir(path));
    putFile(path, kept);
    // The change stands for this run, and the user is told it was not kept.
    QCOMPARE(f.settings().soundFeedback, true);
    QVERIFY(f.pane->saveFailureBanner()->isVisibleTo(f.pane.get()));
    QVERIFY(f.pane->saveFailureBanner()->text().contains(QStringLiteral("could not be saved")));
    // The file still holds the value of the first click, although the setting in memory has moved
    // on.
    QCOMPARE(settingsFile(folder).value(QStringLiteral("soundFeedback")).toBool(), false);
    // The next save that succeeds takes the banner away without any action by the user.
    f.pane->dictationCard()->switchFor(QStringLiteral("Sounds"))->click();
    QVERIFY(f.pane->saveFailureBanner()->isHidden());
}

// The warning about the data folder must appear without a change having been tried and failed
// first.
void SettingsPaneTest::anUnwritableDataFolderIsToldBeforeAnyChange()
{
    Pane f;
    QVERIFY(f.pane->saveFailureBanner()->isHidden());
    // A folder that is gone, or read-only, cannot be written, whoever runs the test.
    const QString gone = f.folder() + QStringLiteral("/gone");
    // The subfolder is never created. The notices are one object for the whole process, and the
    // open pane reacts to them directly.
    StorageNotices::instance().checkWritable(gone);
    QVERIFY(f.pane->saveFailureBanner()->isVisibleTo(f.pane.get()));
    QCOMPARE(f.pane->saveFailureBanner()->text(),
             QStringLiteral("Changes cannot be saved: the data folder %1 cannot be written. They apply until Vantelo "
                            "quits; make the folder writable and start Vantelo again to keep them.")
                 .arg(gone));
    // A check of the writable folder withdraws the notice. It also leaves the shared object
    // without one for the tests that follow.
    StorageNotices::instance().checkWritable(f.folder());
    QVERIFY(f.pane->saveFailureBanner()->isHidden());
}

// Follows a model from choice to ready, then asks for an engine the menu does not offer.
void SettingsPaneTest::speechEngineMenuAndPreparation()
{
    Fixture f;
    TranscriptionCard *card = f.pane->transcriptionCard();
    QComboBox *picker = card->speechModelPicker();
    // The experimental engine does not run on Linux and is not offered.
    QCOMPARE(itemTexts(picker),
             (QStringList{"base.en", "Tiny — 78 MB", "Small — 488 MB", "Medium — 1.5 GB", "Large v3 turbo — 1.6 GB"}));
    // The model in the default settings is not one of the listed engines, so it gets an entry of
    // its own at the top, under its raw name.
    QCOMPARE(picker->currentIndex(), 0);
    QVERIFY(card->statusRow()->isHidden());

    choose(picker, QStringLiteral("Tiny — 78 MB"));
    QVERIFY(card->statusRow()->isVisibleTo(card));
    // The preparing text must stand there as soon as the choice is made, before the event loop has
    // run; only readiness is waited for.
    QCOMPARE(card->statusText()->text(), ModelPreparationStatus::preparingText());
    QVERIFY(
        ControllerHarness::waitFor([&] { return card->statusText()->text() == ModelPreparationStatus::readyText(); }));
    QCOMPARE(settingsFile(f.folder()).value(QStringLiteral("whisperModel")).toString(), QStringLiteral("tiny"));
    QCOMPARE(picker->currentText(), QStringLiteral("Tiny — 78 MB"));
    // The extra entry for base.en goes once another model is set, which takes the menu from five
    // entries to four.
    QCOMPARE(picker->count(), 4);

    // Asked for all the same (a stored setting, the tray), it is refused: red status, details,
    // no retry, no Beta line.
    f.harness->modelPreparation().begin(QStringLiteral("sibilo"), f.harness->modelSelection());
    // The refusal is reported later, so the test waits for the details row before it reads the
    // status.
    QVERIFY(ControllerHarness::waitFor([&] { return card->detailsRow()->isVisibleTo(card); }));
    QCOMPARE(card->statusText()->text(), QStringLiteral("Model unavailable"));
    QVERIFY(!card->detailsText()->text().isEmpty());
    QVERIFY(!card->retryButton()->isVisibleTo(card));
    QVERIFY(card->betaRow()->isHidden());
    // A refused engine must not replace the model that works.
    QCOMPARE(f.harness->settings().whisperModel, QStringLiteral("tiny"));
}

// After a failed download the details say plainly what failed, which file to place and where,
// across the card's width, as the welcome window does.
void SettingsPaneTest::failedDownloadDetailsNameTheFileAndFolder()
{
    // Listening briefly lets the system pick a free port. The server is closed at the end of the
    // block, so connections to that port are then refused and the download fails without any
    // outside network.
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    // A catalogue with one small entry. Its file name and its size of 4096 must reappear in the
    // instructions below, which shows that they are taken from the catalogue and not fixed in the
    // text.
    const SpeechModelCatalog catalog(
        {{QStringLiteral("small"), QStringLiteral("ggml-small.bin"), 4096, QString(64, QLatin1Char('0'))}});
    QTemporaryDir models;
    auto downloader = std::make_shared<SpeechModelDownloader>(
        models.path(), catalog, QUrl(QStringLiteral("http://127.0.0.1:%1/models/").arg(port)));
    Fixture f(ControllerHarness::defaultSettings(), downloader);
    // The pane is shown because the last check needs a real layout: the width of the details text.
    f.pane->show();
    TranscriptionCard *card = f.pane->transcriptionCard();
    // The expected message has to be announced before the download begins. Qt Test also fails the
    // test if it never arrives, so this checks the log line as well.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^model small load failed")));
    f.harness->modelPreparation().begin(QStringLiteral("small"), f.harness->modelSelection());
    // The retry button marks the end of the attempt. The limit is raised to 20000 because a real
    // downloader is at work here and not a double.
    QVERIFY(ControllerHarness::waitFor([&] { return card->retryButton()->isVisibleTo(card); }, 20000));
    const QStringList lines = card->detailsText()->text().split(QLatin1Char('\n'));
    // The details hold one statement to a line: what failed, which file to fetch, where to put it
    // and the technical cause.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0),
             QStringLiteral("The Small engine could not be downloaded: this computer cannot reach the "
                            "download server."));
    QCOMPARE(lines.at(1),
             QStringLiteral("Have the file? Put ggml-small.bin (exactly 4096 bytes) in this folder, then "
                            "choose Try again:"));
    // The folder is a subfolder named after the model, written with the separators of the
    // platform.
    QCOMPARE(lines.at(2), QDir::toNativeSeparators(models.path() + QStringLiteral("/whisper-small")));
    QVERIFY(
        lines.at(3).startsWith(QStringLiteral("What happened: The speech model \"small\" could not be downloaded")));
    // Not a narrow column beside a label.
    QTRY_VERIFY(card->detailsText()->width() > 500);
}

// A stored code that the menu does not know stays visible, marked as unsupported, until another is
// chosen.
void SettingsPaneTest::languageMenuMarksUnsupportedCodes()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.language = QStringLiteral("auto");
    Pane f(settings);
    QComboBox *picker = f.pane->transcriptionCard()->languagePicker();
    // The marked entry stands above the 99 languages, which makes 100 and moves English to index
    // 1.
    QCOMPARE(picker->count(), 100);
    QCOMPARE(picker->itemText(0), QStringLiteral("auto (unsupported — choose another)"));
    QCOMPARE(picker->currentIndex(), 0);
    QCOMPARE(picker->itemText(1), QStringLiteral("English"));
    choose(picker, QStringLiteral("French"));
    QCOMPARE(settingsFile(f.folder()).value(QStringLiteral("language")).toString(), QStringLiteral("fr"));
    // With French set there is nothing left to mark: the extra entry is gone and the count is back
    // to 99.
    QCOMPARE(picker->count(), 99);
    QCOMPARE(picker->currentText(), QStringLiteral("French"));
}

// Without a key the provider is paused, not dropped: the menu goes on showing it, and the file
// remembers it for when a key arrives.
void SettingsPaneTest::choosingACloudProviderWithoutKey()
{
    Fixture f;
    AiCleanupCard *card = f.pane->aiCleanupCard();
    QCOMPARE(card->providerPicker()->currentText(), QStringLiteral("Off"));
    choose(card->providerPicker(), QStringLiteral("OpenAI"));
    // The missing key is found out only after the choice, so the test waits for the reason of the
    // pause to be set.
    QVERIFY(ControllerHarness::waitFor([&] { return f.harness->settings().pausedCloudReason.has_value(); }));
    ControllerHarness::settle();
    // The active backend is off by now, but the picker must still show what the user chose and not
    // jump back to Off.
    QCOMPARE(card->providerPicker()->currentText(), QStringLiteral("OpenAI"));
    QVERIFY(card->cloudBlock()->isVisibleTo(card));
    const QStringList captions = card->visibleCaptions();
    QVERIFY(captions.contains(
        QStringLiteral("AI cleanup is off until this key and model check succeeds. Raw dictation still works.")));
    QVERIFY(captions.contains(QStringLiteral("Enter an API key to enable AI cleanup. Raw dictation remains on.")));
    QVERIFY(std::any_of(captions.cbegin(), captions.cend(), [](const QString &text) {
        return text.startsWith(QStringLiteral("API key missing")) || text.contains(QStringLiteral("OpenAI"));
    }));
    // A paused provider cleans nothing up, so the modes that depend on cleanup are disabled too.
    QVERIFY(!card->defaultModePicker()->isEnabled());
    QVERIFY(!card->perAppGroup()->isEnabled());
    // Choosing a provider and then pausing it is one change by the user and counts once.
    QCOMPARE(f.harness.usageCounters().count(UsageEvent::cleanupBackendChanged), 1);
    QCOMPARE(settingsFile(f.folder()).value(QStringLiteral("pausedCloudBackend")).toString(), QStringLiteral("openai"));
    // With no key entered there is nothing to check.
    QVERIFY(!card->checkButton()->isEnabled());
}

// No on-device language model exists here: the entry says so, gives the reason and cannot be
// chosen; settings that name it still load and read as what they are.
void SettingsPaneTest::theOnDeviceProviderIsShownUnavailable()
{
    const QString label = QStringLiteral("On-device (experimental) \u2014 not available here");
    // Runs once with the setting off, where the entry is merely listed, and once with it on, where
    // it is also the current choice.
    for (const bool stored : {false, true}) {
        Settings settings = ControllerHarness::defaultSettings();
        settings.onDeviceRewrite = stored;
        Fixture f(settings);
        QComboBox *picker = f.pane->aiCleanupCard()->providerPicker();
        const int index = picker->findText(label);
        QVERIFY2(index >= 0, qPrintable(itemTexts(picker).join(QLatin1Char('|'))));
        auto *items = qobject_cast<QStandardItemModel *>(picker->model());
        QVERIFY(items);
        // Disabling the item stops the user from choosing it, while the pane can still make it
        // current for settings that name it.
        QVERIFY(!items->item(index)->isEnabled());
        QVERIFY(picker->itemData(index, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("Linux has no on-device language model")));
        // A stored choice is shown under its full label, including the note that it is not
        // available, and is not silently turned into Off.
        QCOMPARE(picker->currentText(), stored ? label : QStringLiteral("Off"));
        QCOMPARE(f.harness->settings().backend(), stored ? Backend::onDevice : Backend::none);
    }
}

// Each row expects one of the three blocks to be visible and the other two hidden.
void SettingsPaneTest::providerBlocks_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<bool>("ollama");
    QTest::addColumn<bool>("off");
    QTest::newRow("ollama") << "Ollama (local)" << false << true << false;
    QTest::newRow("off") << "Off" << false << false << true;
    QTest::newRow("groq") << "Groq" << true << false << false;
}

void SettingsPaneTest::providerBlocks()
{
    QFETCH(QString, choice);
    QFETCH(bool, cloud);
    QFETCH(bool, ollama);
    QFETCH(bool, off);
    Settings settings = ControllerHarness::defaultSettings();
    // Starting from Ollama makes the first row a choice of the provider already set, whose block
    // must stay. The other two rows switch away from it.
    settings.setBackend(Backend::ollama);
    Fixture f(settings);
    AiCleanupCard *card = f.pane->aiCleanupCard();
    choose(card->providerPicker(), choice);
    ControllerHarness::settle();
    QCOMPARE(card->cloudBlock()->isVisibleTo(card), cloud);
    QCOMPARE(card->ollamaRow()->isVisibleTo(card), ollama);
    QCOMPARE(card->offRow()->isVisibleTo(card), off);
}

// With cleanup off the per-app overrides cannot be used, and they look it: their title is
// drawn fainter than enabled text.
void SettingsPaneTest::disabledOverridesLookDisabled()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.setBackend(Backend::none);
    Pane f(settings);
    QToolButton *toggle = f.pane->aiCleanupCard()->perAppToggle();
    QVERIFY(!toggle->isEnabled());
    // Both colours come from the same palette, so the test compares what the button would use in
    // each state without having to enable it.
    const QPalette palette = toggle->palette();
    const QColor enabled = palette.color(QPalette::Active, QPalette::ButtonText);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::ButtonText);
    QVERIFY2(disabled != enabled, qPrintable(disabled.name()));
    // A slight difference would not be noticed, so the disabled text must have less than half the
    // contrast: if enabled text had a ratio of 12, disabled text would need to be below 6.
    QVERIFY(LayoutAudit::contrastRatio(disabled, Palette::cardFillLight())
            < LayoutAudit::contrastRatio(enabled, Palette::cardFillLight()) / 2);
}

// Automatic is stored as a choice of its own, not by removing the entry for the app.
void SettingsPaneTest::perAppOverridesStoreAutomaticToo()
{
    Settings settings = ControllerHarness::defaultSettings();
    // Ollama needs no API key, so cleanup is on at once and the overrides can be used.
    settings.setBackend(Backend::ollama);
    Fixture f(settings);
    AiCleanupCard *card = f.pane->aiCleanupCard();
    QVERIFY(card->perAppGroup()->isEnabled());
    // The pickers are behind this toggle, so it has to be opened before one can be visible.
    card->perAppToggle()->click();
    QComboBox *slack = card->perAppPicker(QStringLiteral("com.slack.Slack"));
    QVERIFY(slack && slack->isVisibleTo(card));
    // An app without a stored override reads as Automatic.
    QCOMPARE(slack->currentText(), QStringLiteral("Automatic"));
    choose(slack, QStringLiteral("AI Prompt"));
    QCOMPARE(settingsFile(f.folder())
                 .value(QStringLiteral("appRewriteModes"))
                 .toObject()
                 .value(QStringLiteral("com.slack.Slack"))
                 .toString(),
             QStringLiteral("aiPrompt"));
    // Going back to Automatic overwrites "aiPrompt" with "automatic"; the key stays in the file.
    choose(slack, QStringLiteral("Automatic"));
    QCOMPARE(settingsFile(f.folder())
                 .value(QStringLiteral("appRewriteModes"))
                 .toObject()
                 .value(QStringLiteral("com.slack.Slack"))
                 .toString(),
             QStringLiteral("automatic"));
}

// Follows a key through the field: the saved key appears, typing leaves it in force, Return has
// the new one checked and stored, and leaving the field untouched starts nothing.
void SettingsPaneTest::keyFieldSequence()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.setBackend(Backend::openai);
    Fixture f(settings);
    // The key is in the store before the pane is shown. It reaches the field later, so the test
    // waits for its text.
    f.harness.keys.insert(Backend::openai, QStringLiteral("sk-old"));
    f.pane->show();
    AiCleanupCard *card = f.pane->aiCleanupCard();
    QVERIFY(ControllerHarness::waitFor([&] { return card->apiKeyField()->text() == QStringLiteral("sk-old"); }));
    QVERIFY(card->visibleCaptions().contains(
        QStringLiteral("To remove the saved key, clear this field and press Return, or choose Remove.")));

    // Typing into the active provider's field keeps cleanup on.
    QLineEdit *field = card->apiKeyField();
    field->setFocus();
    // The text now differs from the saved key. A half-typed key must not switch off a provider
    // that works.
    QTest::keyClicks(field, QStringLiteral("x"));
    QCOMPARE(f.harness->settings().backend(), Backend::openai);
    QCOMPARE(f.harness->cloudKeys().cloudStatusMessage(),
             QStringLiteral("Your saved key stays active until the new key is checked."));

    // Return hands the new key over; accepted, it is stored and cleanup stays on.
    field->setText(QString());
    // The field is emptied and retyped as a user would do it, and nothing is sent until Return is
    // pressed.
    QTest::keyClicks(field, QStringLiteral("sk-new"));
    QTest::keyClick(field, Qt::Key_Return);
    // Both conditions are needed: "not checking" is also true before the check has begun, and the
    // count alone does not say that the check has ended.
    QVERIFY(
        ControllerHarness::waitFor([&] { return !f.harness->cloudKeys().cloudChecking() && f.harness.checks == 1; }));
    // The key counts as saved only once it is in the store, which is waited for separately from
    // the check.
    QVERIFY(
        ControllerHarness::waitFor([&] { return f.harness.keys.value(Backend::openai) == QStringLiteral("sk-new"); }));
    QCOMPARE(f.harness->settings().backend(), Backend::openai);
    QCOMPARE(f.harness->cloudKeys().cloudStatusMessage(), QStringLiteral("Key and model accepted — AI cleanup on."));
    // The field model now takes the new key as the saved one. That is why leaving the field, just
    // below, finds nothing to hand over.
    QCOMPARE(f.pane->apiKeyField().loaded(), QStringLiteral("sk-new"));

    // Leaving the field unchanged does nothing.
    const int checks = f.harness.checks;
    // The focus change is reported to the model directly, so the test does not depend on window
    // activation.
    f.pane->apiKeyField().focusChanged(false);
    ControllerHarness::settle();
    QCOMPARE(f.harness.checks, checks);
}

// A key that fails its check must leave the saved key alone, and the field must go back to that
// key.
void SettingsPaneTest::failedCheckShowsTheStoredKey()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.setBackend(Backend::anthropic);
    Fixture f(settings);
    f.harness.keys.insert(Backend::anthropic, QStringLiteral("sk-good"));
    f.pane->show();
    ApiKeyFieldModel &model = f.pane->apiKeyField();
    QVERIFY(ControllerHarness::waitFor([&] { return model.loaded() == QStringLiteral("sk-good"); }));
    // Set before the commit, so that the one check this test causes gets the answer "invalid key".
    f.harness.checkReplies = {RewriteFailure::invalidKey};
    model.setDraft(QStringLiteral("sk-typo"));
    // Draft and commit go to the model directly; the line edit is checked at the end to show that
    // it follows.
    model.commit();
    QVERIFY(
        ControllerHarness::waitFor([&] { return !f.harness->cloudKeys().cloudChecking() && f.harness.checks == 1; }));
    // The rejected draft was never stored: the field shows the stored key again.
    QVERIFY(ControllerHarness::waitFor([&] { return model.draft() == QStringLiteral("sk-good"); }));
    QCOMPARE(model.loaded(), QStringLiteral("sk-good"));
    QCOMPARE(f.pane->aiCleanupCard()->apiKeyField()->text(), QStringLiteral("sk-good"));
    QCOMPARE(f.harness.keys.value(Backend::anthropic), QStringLiteral("sk-good"));
}

// Emptying the field and leaving it may be an accident, so the key stays until the user presses
// Return or chooses Remove.
void SettingsPaneTest::focusLossNeverRemovesASavedKey()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.setBackend(Backend::groq);
    Fixture f(settings);
    f.harness.keys.insert(Backend::groq, QStringLiteral("gsk-saved"));
    f.pane->show();
    ApiKeyFieldModel &model = f.pane->apiKeyField();
    AiCleanupCard *card = f.pane->aiCleanupCard();
    QVERIFY(ControllerHarness::waitFor([&] { return model.loaded() == QStringLiteral("gsk-saved"); }));

    model.setDraft(QString());
    model.focusChanged(false);
    // Nothing is expected to happen, so there is no condition to wait for. The event loop gets
    // several turns in which a wrong removal could show itself.
    ControllerHarness::settle(5);
    QVERIFY(f.harness.keys.contains(Backend::groq));
    // The empty field is remembered as an unconfirmed removal, which brings up the caption that
    // explains how to confirm it.
    QVERIFY(model.removalPending());
    QVERIFY(card->visibleCaptions().contains(
        QStringLiteral("The saved key is kept. Press Return or choose Remove to delete it.")));

    // Return on the emptied field is the explicit removal.
    emit card->apiKeyField()->returnPressed();
    QVERIFY(ControllerHarness::waitFor([&] { return !f.harness.keys.contains(Backend::groq); }));
    QVERIFY(ControllerHarness::waitFor([&] {
        return f.harness->cloudKeys().cloudStatusMessage()
            == QStringLiteral("API key removed. Enter a new key to enable AI cleanup; raw dictation remains on.");
    }));
    // Nothing is saved any more, so the model forgets the key, and the Remove button has nothing
    // left to act on.
    QVERIFY(model.loaded().isEmpty());
    QVERIFY(card->removeButton()->isHidden());
}

// A key is accepted together with a model, so changing the model puts the provider on hold until
// the pair has been checked.
void SettingsPaneTest::modelOverridePausesTheProvider()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.setBackend(Backend::openrouter);
    Fixture f(settings);
    f.harness.keys.insert(Backend::openrouter, QStringLiteral("or-key"));
    AiCleanupCard *card = f.pane->aiCleanupCard();
    // With no override, the empty field shows the provider's default model as its placeholder.
    QCOMPARE(card->modelField()->placeholderText(), QStringLiteral("google/gemma-4-31b-it"));
    // One typed letter is enough: the override is saved as "m" and the pause follows without
    // Return or a loss of focus.
    QTest::keyClicks(card->modelField(), QStringLiteral("m"));
    ControllerHarness::settle();
    // The active backend becomes none while the provider moves to the paused field, so the choice
    // is kept although cleanup is off.
    QCOMPARE(f.harness->settings().backend(), Backend::none);
    QCOMPARE(f.harness->settings().pausedCloudBackend, std::optional<Backend>(Backend::openrouter));
    QCOMPARE(f.harness->cloudKeys().cloudStatusMessage(),
             QStringLiteral("Enter the complete API key to check it. Raw dictation remains on."));
    const QJsonObject file = settingsFile(f.folder());
    QCOMPARE(file.value(QStringLiteral("cleanupModelOverride")).toString(), QStringLiteral("m"));
    QCOMPARE(file.value(QStringLiteral("pausedCloudBackend")).toString(), QStringLiteral("openrouter"));
    // The picker shows the paused provider, not Off, as it does when the key is missing.
    QCOMPARE(card->providerPicker()->currentText(), QStringLiteral("OpenRouter"));
}

void SettingsPaneTest::unreachableKeyringIsShown_data()
{
    // The status travels through the table as an int and is cast back to the enum in the test.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("caption");
    QTest::newRow("no service") << int(SecretStore::Status::unavailable) << "No keyring answered";
    QTest::newRow("locked") << int(SecretStore::Status::failed) << "The keyring is locked or refused access";
}

void SettingsPaneTest::unreachableKeyringIsShown()
{
    QFETCH(int, status);
    QFETCH(QString, caption);
    Settings settings = ControllerHarness::defaultSettings();
    settings.setBackend(Backend::openai);
    Pane f(settings);
    auto store = std::make_shared<FakeSecretStore>();
    store->forcedStatus = SecretStore::Status(status);
    // The failing keyring is put in before the pane is shown, so the first reading already meets
    // it.
    f.rig.cleanup.keyring = store;
    // A key does exist behind the keyring. The empty field at the end therefore shows that the
    // failure was respected, not that there was nothing to find.
    f.rig.cleanup.keys.insert(Backend::openai, QStringLiteral("sk-unread"));
    SettingsPane &pane = *f.pane;
    pane.show();
    AiCleanupCard *card = pane.aiCleanupCard();
    // Any state other than reading means that the answer has arrived, whichever failure it is.
    QVERIFY(
        ControllerHarness::waitFor([&] { return pane.apiKeyField().keyring() != ApiKeyFieldModel::Keyring::reading; }));
    const QStringList captions = card->visibleCaptions();
    // The captions are matched by their beginning, because the text that follows it is not what
    // sets the two failures apart.
    QVERIFY2(
        std::any_of(captions.cbegin(), captions.cend(), [&](const QString &text) { return text.startsWith(caption); }),
        qPrintable(captions.join(" | ")));
    // With the keyring out of reach a key could be neither read nor kept, so typing and checking
    // are both disabled.
    QVERIFY(!card->apiKeyField()->isEnabled());
    QVERIFY(!card->checkButton()->isEnabled());
    // What the keyring could not be asked for is not shown as if it had been read.
    QVERIFY(card->apiKeyField()->text().isEmpty());
}

// Permissions reach the card in three ways: by asking when it is built, by polling while the pane
// is visible, and by reports handed in from outside. A report also starts the hotkey listening if
// it is neither running nor paused.
void SettingsPaneTest::permissionRowsFollowTheWatch()
{
    Pane f;
    PermissionsCard *card = f.pane->permissionsCard();
    // Before any report the system is asked directly.
    QCOMPARE(card->controlText(Permission::microphone), QStringLiteral("Grant…"));
    QCOMPARE(card->controlText(Permission::accessibility), QStringLiteral("Open Settings"));
    QCOMPARE(card->controlText(Permission::inputMonitoring), QStringLiteral("Granted"));

    FakePushToTalkListening &listening = f.rig.listening;
    // Turned off before the pane is shown, so the start that follows can be put down to the watch.
    listening.listening = false;
    f.pane->show();
    QVERIFY(f.pane->isWatchingPermissions());
    QVERIFY(ControllerHarness::waitFor([&] { return listening.isListening(); }));
    QCOMPARE(listening.starts, 1);
    // An undetermined permission can still be asked for, so this button sends a request. The
    // denied one, just below, opens the settings program instead.
    card->actionButton(Permission::microphone)->click();
    QCOMPARE(f.probe.requests, QList<Permission>{Permission::microphone});
    card->actionButton(Permission::accessibility)->click();
    QCOMPARE(f.probe.opened, QList<Permission>{Permission::accessibility});

    // The answer changes behind the pane's back, as when the user grants it elsewhere. Moving the
    // fake clock on by a second brings the next poll without a real wait.
    f.probe.answers[Permission::microphone] = PermissionStatus::granted;
    f.rig.clock.advance(std::chrono::milliseconds(1000));
    QVERIFY(ControllerHarness::waitFor(
        [&] { return card->controlText(Permission::microphone) == QStringLiteral("Granted"); }));
    // Already listening: a report starts nothing more.
    QCOMPARE(listening.starts, 1);

    // Hiding ends the polling, so from here on the reports are handed in through
    // permissionsChanged.
    f.pane->hide();
    QVERIFY(!f.pane->isWatchingPermissions());
    // Paused: a report updates the card but does not start listening.
    listening.paused = QDateTime::currentDateTime().addSecs(600);
    listening.listening = false;
    f.probe.answers[Permission::accessibility] = PermissionStatus::granted;
    f.pane->permissionsChanged(f.probe.answers);
    // A pause holds back listening only; the card must still show the new permission.
    QCOMPARE(card->controlText(Permission::accessibility), QStringLiteral("Granted"));
    QVERIFY(!listening.isListening());
    QCOMPARE(listening.starts, 1);
    // No longer paused: the next report brings the key to life.
    listening.paused.reset();
    f.pane->permissionsChanged(f.probe.answers);
    QVERIFY(listening.isListening());
    // The first start came with the watch and the second with the report after the pause. The two
    // reports in between added none.
    QCOMPARE(listening.starts, 2);
}

void SettingsPaneTest::permissionWithoutSettingsProgramExplains()
{
    Pane f;
    // Comes after the Pane, whose constructor would otherwise set the program again.
    withoutSettingsProgram(f.probe);
    f.pane->show();
    f.pane->permissionsCard()->actionButton(Permission::accessibility)->click();
    // With nothing to open, the click must put an explanation on screen. It is found by its object
    // name among the pane's children.
    auto *box = f.pane->findChild<QWidget *>(QStringLiteral("permissionExplanation"));
    QVERIFY(box);
}

// Walks sharing through its whole life: on, a failed update, a cancelled and a confirmed deletion,
// on again, off, and a deletion while it is off. The upload count runs through it and must go up
// only where something is meant to be sent.
void SettingsPaneTest::privacySwitchesAndLeaderboardRows()
{
    Pane f;
    PrivacyCard *card = f.pane->privacyCard();
    QVERIFY(card->versionLabel()->text().startsWith(QStringLiteral("You're on v")));
    // Sharing is off in the defaults: the nickname is hidden, deletion stays offered (data sent
    // earlier may still be on the service).
    QVERIFY(card->nicknameRow()->isHidden());
    QVERIFY(card->deleteRow()->isVisibleTo(card));
    card->sharingSwitch()->click();
    QVERIFY(ControllerHarness::waitFor([&] { return f.rig.leaderboard.uploads == 1; }));
    // Turning sharing on uploads but does not fetch the leaderboard.
    QCOMPARE(f.rig.leaderboard.loads, 0);
    QVERIFY(settingsFile(f.folder()).value(QStringLiteral("shareAnalytics")).toBool());
    QVERIFY(card->nicknameRow()->isVisibleTo(card));
    QVERIFY(card->deleteRow()->isVisibleTo(card));
    QVERIFY(card->statusRow()->isHidden());

    // An error brings the status row into view, and with it the button to try again.
    f.rig.leaderboard.setError(QStringLiteral("Couldn’t update the leaderboard. Check your connection and try again."));
    QVERIFY(card->statusRow()->isVisibleTo(card));
    // A retry both uploads and loads. The load is waited for here, and the upload is counted
    // further down.
    card->tryAgainButton()->click();
    QVERIFY(ControllerHarness::waitFor([&] { return f.rig.leaderboard.loads == 1; }));

    // Deleting asks first; cancelling sends nothing.
    card->deleteRemoteButton()->click();
    // The question does not block: click returns while the box is open, which is what lets the
    // test answer it.
    QVERIFY(card->deletionConfirmation());
    card->deletionConfirmation()->button(QMessageBox::Cancel)->click();
    // Gives a deletion sent by mistake the time to arrive before the count is checked.
    ControllerHarness::settle();
    QCOMPARE(f.rig.leaderboard.deletions, 0);
    card->deleteRemoteButton()->click();
    QVERIFY(card->deletionConfirmation());
    // The confirming button is found by its text, and the result is checked before it is used, so
    // a renamed button fails the test instead of crashing it.
    const QList<QAbstractButton *> answers = card->deletionConfirmation()->buttons();
    const auto remove
        = std::find_if(answers.begin(), answers.end(), [](QAbstractButton *b) { return b->text() == "Delete"; });
    QVERIFY(remove != answers.end());
    (*remove)->click();
    // The request and the message about it arrive separately, so each is waited for.
    QVERIFY(ControllerHarness::waitFor([&] { return f.rig.leaderboard.deletions == 1; }));
    QVERIFY(ControllerHarness::waitFor([&] { return card->deletionText()->isVisibleTo(card); }));
    // Deleting leaves the leaderboard: sharing is off, so no later take uploads the data again.
    QVERIFY(!f.settings().shareAnalytics);
    QVERIFY(!settingsFile(f.folder()).value(QStringLiteral("shareAnalytics")).toBool());
    QVERIFY(!card->sharingSwitch()->isChecked());
    QVERIFY(card->nicknameRow()->isHidden());
    QVERIFY(card->deleteRow()->isVisibleTo(card));
    ControllerHarness::settle();
    QCOMPARE(f.rig.leaderboard.uploads, 2); // turning sharing on, then "Try again"

    // Turning it on again is a new choice, with its one immediate upload.
    card->sharingSwitch()->click();
    QVERIFY(ControllerHarness::waitFor([&] { return f.rig.leaderboard.uploads == 3; }));
    card->sharingSwitch()->click();
    // Turning sharing off hides the nickname and sends nothing, so the count stays at 3 after the
    // event loop has run.
    QVERIFY(card->nicknameRow()->isHidden());
    ControllerHarness::settle();
    QCOMPARE(f.rig.leaderboard.uploads, 3);

    // With sharing off, what was sent before can still be deleted.
    QVERIFY(card->deleteRow()->isVisibleTo(card));
    card->deleteRemoteButton()->click();
    QVERIFY(card->deletionConfirmation());
    for (QAbstractButton *answer : card->deletionConfirmation()->buttons()) {
        if (answer->text() == QStringLiteral("Delete"))
            answer->click();
    }
    // The second deletion goes out although sharing is already off, and it neither turns sharing
    // on nor uploads anything.
    QVERIFY(ControllerHarness::waitFor([&] { return f.rig.leaderboard.deletions == 2; }));
    QVERIFY(!f.settings().shareAnalytics);
    QVERIFY(card->deletionText()->isVisibleTo(card));
    QCOMPARE(f.rig.leaderboard.uploads, 3);

    // The pane does not ask or delete here; it passes the wish on as a signal. The spy has to
    // exist before the click to catch it.
    QSignalSpy history(f.pane.get(), &SettingsPane::deleteHistoryRequested);
    card->deleteHistoryButton()->click();
    QCOMPARE(history.count(), 1);
}

// Three saves in a row: a blank name is refused, a new one is tidied, stored and sent, and an
// unchanged one is ignored.
void SettingsPaneTest::nicknameSave()
{
    Settings settings = ControllerHarness::defaultSettings();
    // Sharing is on from the start, because the nickname row is hidden without it.
    settings.shareAnalytics = true;
    Pane f(settings);
    PrivacyCard *card = f.pane->privacyCard();
    AnalyticsIdentityStore &store = f.rig.identity;
    // Kept as a copy, so the later checks compare with the identity as it was before any save.
    const AnalyticsIdentity before = store.identity();
    QCOMPARE(card->nicknameField()->text(), before.displayName);

    // Spaces alone are no name: the card explains this, and the identity and the counter stay as
    // they were.
    card->nicknameField()->setText(QStringLiteral("   "));
    card->saveLeaderboardName();
    QCOMPARE(card->statusText()->text(), QStringLiteral("Enter a nickname to join the leaderboard."));
    QCOMPARE(store.identity(), before);
    QCOMPARE(f.rig.counters.count(UsageEvent::leaderboardNameChanged), 0);

    // Outer spaces are dropped and inner runs shrink to one, so "  Night   Owl " becomes "Night
    // Owl", in the field as well as in the store.
    card->nicknameField()->setText(QStringLiteral("  Night   Owl "));
    card->saveLeaderboardName();
    QCOMPARE(card->nicknameField()->text(), QStringLiteral("Night Owl"));
    QCOMPARE(store.identity().displayName, QStringLiteral("Night Owl"));
    // A new name must not make a new device of it, or earlier results would no longer belong to
    // the same entry.
    QCOMPARE(store.identity().deviceId, before.deviceId);
    QCOMPARE(f.rig.counters.count(UsageEvent::leaderboardNameChanged), 1);
    QVERIFY(card->statusRow()->isHidden());
    // The load is the step waited for, so the upload count below is read after the first save has
    // run its course.
    QVERIFY(ControllerHarness::waitFor([&] { return f.rig.leaderboard.loads == 1; }));

    // Unchanged without a sync error: nothing is sent again.
    card->saveLeaderboardName();
    ControllerHarness::settle();
    QCOMPARE(f.rig.leaderboard.uploads, 1);
    QCOMPARE(f.rig.counters.count(UsageEvent::leaderboardNameChanged), 1);
}

void SettingsPaneTest::cardsFollowTheScheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Checks in both schemes that the cards repaint when the scheme changes under them, keep their
// size and pass the layout audit.
void SettingsPaneTest::cardsFollowTheScheme()
{
    QFETCH(bool, dark);
    Settings settings = ControllerHarness::defaultSettings();
    settings.shareAnalytics = true;
    // No active backend together with a paused one and its reason puts the cleanup card into its
    // paused state, so the texts for a rejected key are painted and audited as well.
    settings.storedBackend = Backend::none;
    settings.pausedCloudBackend = Backend::openai;
    settings.pausedCloudReason = QStringLiteral("invalidKey");
    Pane f(settings);
    // The appearance goes to the opposite scheme and back, with a signal each time. The colours
    // seen at the end must then come from handling a change, not from how the pane was built.
    f.appearance.dark = !dark;
    emit f.appearance.changed();
    f.appearance.dark = dark;
    emit f.appearance.changed();
    f.pane->resize(660, 2600);
    f.pane->show();
    ControllerHarness::settle(5);
    // Pictures of each card and of the whole pane are saved only when this variable is set.
    const QString folder = qEnvironmentVariable("VANTELO_SCREENSHOTS");
    const QList<QPair<QString, QWidget *>> cards{{"permissions", f.pane->permissionsCard()},
                                                 {"dictation", f.pane->dictationCard()},
                                                 {"transcription", f.pane->transcriptionCard()},
                                                 {"ai-cleanup", f.pane->aiCleanupCard()},
                                                 {"privacy", f.pane->privacyCard()}};
    // The expected card colour in each scheme, compared below with a pixel of each card.
    const QColor fill = dark ? QColor(0x21, 0x1f, 0x1b) : QColor(Qt::white);
    for (const auto &[name, card] : cards) {
        const QImage image = card->grab().toImage();
        // Inside the rounded corner, below the title: the card's own fill.
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 3).rgb(), fill.rgb());
        if (!folder.isEmpty())
            image.save(folder + QStringLiteral("/settings-%1-%2.png").arg(name, dark ? "dark" : "light"));
    }
    if (!folder.isEmpty())
        f.pane->grab().save(folder + QStringLiteral("/settings-pane-%1.png").arg(dark ? "dark" : "light"));

    // The scheme changes colours only: every card keeps its height (light runs first).
    static QHash<QString, int> lightHeights;
    // The table is static, so the heights from the light row are still there when the dark row
    // runs. If the dark row is run alone, there is no height to compare with and the check is
    // passed over.
    for (const auto &[name, card] : cards) {
        if (!dark)
            lightHeights.insert(name, card->height());
        else if (lightHeights.contains(name))
            QVERIFY2(card->height() == lightHeights.value(name),
                     qPrintable(QStringLiteral("%1: %2 px dark, %3 px light")
                                    .arg(name)
                                    .arg(card->height())
                                    .arg(lightHeights.value(name))));
    }
    // A pane, not a window: the dashboard shows it at its column's width and is audited there too.
    LayoutAudit::Options options;
    options.minimumSize = false;
    options.focus = true;
    VERIFY_LAYOUT_WITH(f.pane.get(), QStringLiteral("settings-%1").arg(dark ? "dark" : "light"), options);
}

// The cards are widgets and need a QApplication, which this main creates before it runs the slots.
QTEST_MAIN(SettingsPaneTest)
#include "widget_test_settings_pane.moc"
