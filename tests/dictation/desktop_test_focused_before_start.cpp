// An editor focused before Vantelo starts: no focus event of it has reached Vantelo, so the
// field is found from what the accessibility bus says at the press. The field sits in a view
// that hands its focus to it (as editors' views do), and Qt says the view is focused too; the
// field inside is the destination. Two takes in a row go in with one space between them, and
// history keeps each transcript as it was. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "dictation/dictation_destination.h"
#include "dictation/take_log.h"
#include "platform/linux/linux_platform.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"
#include "support/desktop/held_key_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_sound_server.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/x11_windows.h"
#include "support/fake_secret_store.h"
#include "support/gated_speech_engine.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QtTest>

class DesktopTestFocusedBeforeStart : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    std::unique_ptr<TestTextField> m_editor;

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        QVERIFY2(TestSoundServer::useTheRunsServer(), TestSoundServer::lastFailure().constData());
        // Focused first, and only then does Vantelo start following the desktop.
        m_editor = std::make_unique<TestTextField>();
        QVERIFY(m_editor->show({QStringLiteral("--in-view")}));
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::isFrontmost(m_editor->processId()), 10000);
        QTest::qWait(500);
        installLinuxPlatformServices();
    }

    void cleanupTestCase()
    {
        m_editor.reset();
        QVERIFY2(TestSoundServer::useTheSessionsServer(), TestSoundServer::lastFailure().constData());
    }

    void theFieldIsVerifiedFromWhatTheBusSaysAtThePress()
    {
        const DictationDestination destination
            = DictationDestination::capture().resolveFocusAtPress(DestinationProbes::live());
        QVERIFY2(destination.focus, qPrintable(TakeLog::verdict(destination)));
        QVERIFY(destination.focus->isVerifiedTextField());
        QVERIFY(destination.checkAtRelease(DestinationProbes::live()).release
                == DictationDestination::ReleaseCheck::matched());
    }

    void twoTakesInARowAreSpacedApart()
    {
        auto speech = std::make_shared<ScriptedSpeechEngine>();
        AppControllerServices services;
        services.platform = PlatformServices::live();
        services.secretStore = std::make_shared<FakeSecretStore>();
        services.speechEngine = speech;
        services.speechModels = std::make_shared<InstantModelSource>();
        Settings settings = ControllerHarness::defaultSettings();
        settings.hotkey = Hotkey::rightControl;
        AppAssembly assembly(settings, std::move(services));
        AppController &controller = assembly.controller();
        QVERIFY(controller.startListening());

        speech->setSegments({QStringLiteral(" The thdesi")});
        HeldKeyTake::speakTone(controller, 1.2);
        QVERIFY2(m_editor->waitForText(QStringLiteral("The thdesi"), 10000), qPrintable(m_editor->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);

        speech->setSegments({QStringLiteral(" Rition goes on.")});
        HeldKeyTake::speakTone(controller, 1.2);
        QVERIFY2(m_editor->waitForText(QStringLiteral("The thdesi Rition goes on."), 10000),
                 qPrintable(m_editor->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QVERIFY(!controller.lastError());

        QStringList texts;
        for (const auto &entry : assembly.historyStore().entries())
            texts << entry.text;
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("Rition goes on."), QStringLiteral("The thdesi")}));
        QCOMPARE(controller.lastTranscript(), std::optional<QString>(QStringLiteral("Rition goes on.")));
    }
};

QTEST_MAIN(DesktopTestFocusedBeforeStart)
#include "desktop_test_focused_before_start.moc"
