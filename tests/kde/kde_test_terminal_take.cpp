// Whole takes into Konsole on a real KDE Plasma 5.27 Wayland session, Konsole focused before
// Vantelo starts: no focus event of it has reached Vantelo, so its terminal is found from what
// the accessibility bus says at the press, below the panes that say they are focused as well.
// The terminal says it is a terminal, not that it is editable; it is a destination all the
// same, and the takes are pasted with Ctrl+Shift+V typed through the RemoteDesktop portal into
// a program reading in it, which writes what it got to a file. Only speech recognition is
// scripted.
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "platform/linux/atspi_frontmost_application.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/kde_shortcut_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_terminal.h"

#include <QtTest>

namespace {

bool inFront(qint64 processID)
{
    const auto front = atspiFrontmostApplication();
    return front && front->processID == processID;
}

} // namespace

class KdeTestTerminalTake : public QObject {
    Q_OBJECT

    std::unique_ptr<TestTerminal> m_konsole;
    DesktopTakeSession m_session;
    KdeShortcutTake m_take;

private slots:
    void initTestCase()
    {
        if (!TestTerminal::available(TestTerminal::konsole))
            QSKIP("Konsole is not installed (scripts/install-deps --test)");
        // In front with its terminal focused before this process follows any focus event.
        m_konsole = std::make_unique<TestTerminal>(TestTerminal::konsole);
        // Without echo: F9, held on KWin's test keyboard, reaches the terminal as well, and its
        // keys on the screen would stand before the caret.
        QVERIFY2(m_konsole->start(false), qPrintable(m_konsole->log()));
        QTRY_VERIFY_WITH_TIMEOUT(inFront(m_konsole->windowProcessId()), 20000);
        if (!m_session.start(DesktopTakeSession::kde,
                             {.destination = DictationMechanisms::Destination::accessibilityBus,
                              .paste = DictationMechanisms::Paste::remoteDesktopPortal}))
            return;
        QVERIFY2(m_take.start(), qPrintable(m_take.error()));
    }

    void cleanupTestCase() { m_konsole.reset(); }

    void takesArePastedIntoKonsoleFocusedBeforeTheStart()
    {
        const qint64 konsole = m_konsole->windowProcessId();
        QVERIFY(inFront(konsole));
        std::optional<DestinationFocus> focus;
        QTRY_VERIFY_WITH_TIMEOUT((focus = DestinationProbes::live().probeFocus(qint32(konsole))), 10000);
        QCOMPARE(focus->role, QStringLiteral("terminal"));

        DesktopTakeController app(Hotkey::f9);
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 10000);

        app.speech->setSegments({QStringLiteral(" Hello from Konsole.")});
        m_take.speak(controller, konsole, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(m_konsole->waitForReceived(QStringLiteral("Hello from Konsole.")), qPrintable(m_konsole->log()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);

        app.speech->setSegments({QStringLiteral(" And again.")});
        m_take.speak(controller, konsole, TestMicrophone::tone(1.2), 1700);
        // Nothing shows on the screen: there is no word before the caret, and no space.
        QVERIFY2(m_konsole->waitForReceived(QStringLiteral("Hello from Konsole.And again.")),
                 qPrintable(m_konsole->log()));
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QVERIFY(inFront(konsole));
        QVERIFY(!controller.lastError());

        const auto entries = app.assembly().historyStore().entries();
        QStringList texts;
        for (const auto &entry : entries)
            texts << entry.text;
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("And again."), QStringLiteral("Hello from Konsole.")}));
    }
};

QTEST_MAIN(KdeTestTerminalTake)
#include "kde_test_terminal_take.moc"
