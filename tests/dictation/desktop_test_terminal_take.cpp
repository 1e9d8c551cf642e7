// Whole takes into terminals on the X11 test session: xterm, which is not on the accessibility
// bus at all, and GNOME's terminal, whose screen says it is a terminal but not that it is
// editable. Each is a destination: the take is pasted with the terminal's paste keys
// (Ctrl+Shift+V) into a program reading in the terminal, which writes what it got to a file.
// Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "dictation/pasteboard.h"
#include "platform/linux/linux_platform.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "support/controller_harness.h"
#include "support/desktop/held_key_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_sound_server.h"
#include "support/desktop/test_terminal.h"
#include "support/desktop/x11_windows.h"
#include "support/fake_secret_store.h"
#include "support/gated_speech_engine.h"
#include "support/scripted_speech_engine.h"
#include "support/temporary_home.h"

#include <QtTest>

Q_DECLARE_METATYPE(TestTerminal::Kind)

class DesktopTestTerminalTake : public QObject {
    Q_OBJECT

    TemporaryHome m_home;

private slots:
    void initTestCase()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        QVERIFY2(TestSoundServer::useTheRunsServer(), TestSoundServer::lastFailure().constData());
        installLinuxPlatformServices();
    }

    void cleanupTestCase()
    {
        QVERIFY2(TestSoundServer::useTheSessionsServer(), TestSoundServer::lastFailure().constData());
    }

    void cleanup() { m_home.clear(); }

    void takesArePastedIntoATerminal_data()
    {
        QTest::addColumn<TestTerminal::Kind>("kind");
        QTest::addColumn<bool>("accessible");
        QTest::addColumn<QString>("bothTakes");
        // xterm tells nothing of its text: the second take follows the first as it is.
        QTest::newRow("xterm") << TestTerminal::xterm << false << "Hello from the terminal.And again.";
        QTest::newRow("GNOME's terminal")
            << TestTerminal::gnomeTerminal << true << "Hello from the terminal. And again.";
    }
    void takesArePastedIntoATerminal()
    {
        QFETCH(TestTerminal::Kind, kind);
        QFETCH(bool, accessible);
        QFETCH(QString, bothTakes);
        if (!TestTerminal::available(kind))
            QSKIP(qPrintable(TestTerminal::name(kind)
                             + QStringLiteral(" is not installed (scripts/install-deps --test)")));

        TestTerminal terminal(kind);
        QVERIFY2(terminal.start(), qPrintable(terminal.log()));
        const qint64 window = terminal.windowProcessId();
        QTRY_VERIFY_WITH_TIMEOUT(X11Windows::isFrontmost(window), 15000);
        const auto front = DestinationProbes::live().frontmostApplication();
        QVERIFY(front);
        QVERIFY2(isTerminalApplication(front->bundleID), qPrintable(front->bundleID.value_or(QStringLiteral("no id"))));
        if (accessible) {
            // What the bus says of the focused element: a terminal, which no terminal calls editable.
            QTRY_VERIFY_WITH_TIMEOUT(DestinationProbes::live().probeFocus(qint32(window)), 10000);
            QCOMPARE(DestinationProbes::live().probeFocus(qint32(window))->role, QStringLiteral("terminal"));
        } else {
            QVERIFY(!DestinationProbes::live().isAccessible(qint32(window)));
        }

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

        speech->setSegments({QStringLiteral(" Hello from the terminal.")});
        HeldKeyTake::speakTone(controller, 1.2);
        QVERIFY2(terminal.waitForReceived(QStringLiteral("Hello from the terminal.")), qPrintable(terminal.log()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);

        speech->setSegments({QStringLiteral(" And again.")});
        HeldKeyTake::speakTone(controller, 1.2);
        QVERIFY2(terminal.waitForReceived(bothTakes), qPrintable(terminal.log()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QVERIFY(X11Windows::isFrontmost(window));
        QVERIFY(!controller.lastError());

        // History keeps each transcript as it was said.
        QStringList texts;
        for (const auto &entry : assembly.historyStore().entries())
            texts << entry.text;
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("And again."), QStringLiteral("Hello from the terminal.")}));
    }
};

QTEST_MAIN(DesktopTestTerminalTake)
#include "desktop_test_terminal_take.moc"
