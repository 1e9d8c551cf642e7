// Whole takes into GNOME's terminal on a real headless GNOME Shell 43 Wayland session: F9 is a
// custom shortcut carried out by gsd-media-keys, audio comes from the session's microphone, the
// terminal's screen says over AT-SPI that it is a terminal (not that it is editable) and is a
// destination all the same: the takes are pasted with Ctrl+Shift+V typed through the
// RemoteDesktop portal into a program reading in the terminal, which writes what it got to a
// file. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/gnome_shortcut_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_terminal.h"

#include <QtTest>

class GnomeTestTerminalTake : public QObject {
    Q_OBJECT

    GnomeShortcutTake m_take; // before the session's temporary home: it keeps the session's settings
    DesktopTakeSession m_session;

private slots:
    void initTestCase()
    {
        if (!TestTerminal::available(TestTerminal::gnomeTerminal))
            QSKIP("GNOME's terminal is not installed (scripts/install-deps --test)");
        if (!m_session.start(DesktopTakeSession::gnome,
                             {.destination = DictationMechanisms::Destination::accessibilityBus}))
            return;
        QVERIFY2(m_take.setUp(qEnvironmentVariable("VANTELO_DICTATION_STEP")), qPrintable(m_take.error()));
    }

    void shortcutTakesArePastedIntoTheTerminal()
    {
        TestTerminal terminal(TestTerminal::gnomeTerminal);
        QVERIFY2(terminal.start(), qPrintable(terminal.log()));
        const pid_t pid = pid_t(terminal.windowProcessId());
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{pid}, 15000);
        std::optional<DestinationFocus> focus;
        QTRY_VERIFY_WITH_TIMEOUT((focus = DestinationProbes::live().probeFocus(qint32(pid))), 10000);
        QCOMPARE(focus->role, QStringLiteral("terminal"));

        DesktopTakeController app(Hotkey::f9);
        app.speech->setSegments({QStringLiteral(" Waiting for approval.")});
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());
        m_take.approveFirstPaste(controller, pid);
        QCOMPARE(terminal.received(), QString());

        app.speech->setSegments({QStringLiteral(" Hello from the terminal.")});
        m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(terminal.waitForReceived(QStringLiteral("Hello from the terminal.")), qPrintable(terminal.log()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);

        app.speech->setSegments({QStringLiteral(" And again.")});
        m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(terminal.waitForReceived(QStringLiteral("Hello from the terminal. And again.")),
                 qPrintable(terminal.log()));
        QVERIFY(!controller.lastError());

        const QStringList texts = app.savedHistory(m_session.home().dataFolder());
        QVERIFY2(texts.contains(QStringLiteral("Hello from the terminal."))
                     && texts.contains(QStringLiteral("And again.")),
                 qPrintable(texts.join(QLatin1String(" | "))));

        // No key was left down: a plain key reaches the program afterwards, Ctrl and Shift released.
        QTest::qWait(500);
        QVERIFY(m_take.keys().tap('x'));
        QVERIFY2(terminal.waitForReceived(QStringLiteral("Hello from the terminal. And again.x")),
                 qPrintable(terminal.log()));
    }
};

QTEST_MAIN(GnomeTestTerminalTake)
#include "gnome_test_terminal_take.moc"
