// Whole takes on a real GNOME Shell 43 Wayland session (headless, with xdg-desktop-portal-gnome):
// F9 is a custom shortcut that gsd-media-keys carries out by running `vantelo-dictation-step
// toggle`, tapped on the shell's own keyboard; audio comes from the session's microphone; the
// text goes on the clipboard through the shell's Xwayland (mutter has no clipboard-manager
// protocol, and a Wayland client may set the clipboard only while it has the focus) and is
// pasted with Ctrl+V typed through the RemoteDesktop portal, whose approval is asked at the first
// paste and given in its dialog. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/gnome_shortcut_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"

#include <QtTest>

#include <xkbcommon/xkbcommon-keysyms.h>

class GnomeTestTake : public QObject {
    Q_OBJECT

    GnomeShortcutTake m_take; // before the session's temporary home: it keeps the session's settings
    DesktopTakeSession m_session;

private slots:
    void initTestCase()
    {
        // What GNOME 43 offers, and what was chosen for it.
        using M = DictationMechanisms;
        if (!m_session.start(DesktopTakeSession::gnome,
                             {.destination = M::Destination::accessibilityBus,
                              .paste = M::Paste::remoteDesktopPortal,
                              .clipboard = M::Clipboard::xwaylandSelection,
                              .hud = M::HUD::notification}))
            return;
        QVERIFY2(m_take.setUp(qEnvironmentVariable("VANTELO_DICTATION_STEP")), qPrintable(m_take.error()));
    }

    void shortcutTakesArePastedIntoAQtEditor()
    {
        TestTextField field;
        QVERIFY(field.show({QStringLiteral("--title"), QStringLiteral("GNOME editor")}));
        const pid_t editor = pid_t(field.processId());
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{editor}, 15000);

        // Something the user copied in the editor itself (a Wayland application) before dictating.
        QVERIFY(m_take.type(QStringLiteral("earlier clipboard")));
        QVERIFY2(field.waitForText(QStringLiteral("earlier clipboard"), 10000), qPrintable(field.text()));
        QVERIFY(m_take.control('a'));
        QVERIFY(m_take.control('c'));
        QVERIFY(m_take.keys().tap(XKB_KEY_BackSpace));
        QVERIFY2(field.waitForText(QString(), 10000), qPrintable(field.text()));

        DesktopTakeController app(Hotkey::f9);
        app.speech->setSegments({QStringLiteral(" Waiting for approval.")});
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());

        // The first paste after start asks the desktop whether Vantelo may type; that result
        // waits in Review results, and the approval given in the dialog serves the next ones.
        m_take.approveFirstPaste(controller, editor);
        QVERIFY2(field.waitForText(QString(), 1000), qPrintable(field.text()));

        app.speech->setSegments({QStringLiteral(" Hello from GNOME.")});
        const auto active = m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(field.waitForText(QStringLiteral("Hello from GNOME."), 15000), qPrintable(app.describe(field)));
        QVERIFY2(
            AtspiTestReader::onlyActive(active, editor),
            qPrintable(
                QStringLiteral("active besides editor %1: %2").arg(editor).arg(AtspiTestReader::describe(active))));
        QVERIFY(!controller.lastError());

        // history.json holds the pasted text.
        const QStringList texts = app.savedHistory(m_session.home().dataFolder());
        QVERIFY2(texts.contains(field.text()), qPrintable(texts.join(QLatin1String(" | "))));

        // The clipboard holds what the user had copied again: pasting it adds it to the text.
        // No key was left down either: a plain key types itself afterwards.
        QTest::qWait(500);
        QVERIFY(m_take.control('v'));
        QVERIFY2(field.waitForText(QStringLiteral("Hello from GNOME.earlier clipboard"), 10000),
                 qPrintable(field.text()));
        QVERIFY(m_take.keys().tap('x'));
        QVERIFY2(field.waitForText(QStringLiteral("Hello from GNOME.earlier clipboardx"), 10000),
                 qPrintable(field.text()));
        QCOMPARE(AtspiTestReader::activeWindowProcesses(), QList<pid_t>{editor});
    }
};

QTEST_MAIN(GnomeTestTake)
#include "gnome_test_take.moc"
