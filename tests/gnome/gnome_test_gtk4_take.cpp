// A whole take into a GTK 4 editor on a real headless GNOME Shell 43 Wayland session: F9 is a
// custom shortcut carried out by gsd-media-keys, audio comes from the session's microphone, the
// destination is verified over AT-SPI in a toolkit that marks nothing below its windows as
// showing, and the text is pasted into the GTK 4 text view with Ctrl+V typed through the
// RemoteDesktop portal once its dialog approved it. The shortcut's keyboard stays open all along,
// so the shell has a keyboard and the GTK 4 window stays active as on a user's desktop. Only
// speech recognition is scripted.
#include "dictation/app_controller.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/gnome_shortcut_take.h"
#include "support/desktop/gtk4_test_editor.h"
#include "support/desktop/test_microphone.h"

#include <QtTest>

class GnomeTestGtk4Take : public QObject {
    Q_OBJECT

    GnomeShortcutTake m_take; // before the session's temporary home: it keeps the session's settings
    DesktopTakeSession m_session;

private slots:
    void initTestCase()
    {
        if (!m_session.start(DesktopTakeSession::gnome,
                             {.destination = DictationMechanisms::Destination::accessibilityBus},
                             DesktopTakeSession::gtk4Editor))
            return;
        QVERIFY2(m_take.setUp(qEnvironmentVariable("VANTELO_DICTATION_STEP")), qPrintable(m_take.error()));
    }

    void shortcutTakesArePastedIntoAGtk4TextView()
    {
        Gtk4TestEditor editor;
        QVERIFY2(editor.show(), qPrintable(editor.log()));
        const pid_t pid = pid_t(editor.processId());
        QTRY_VERIFY_WITH_TIMEOUT(editor.isActive(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(AtspiTestReader::activeWindowProcesses() == QList<pid_t>{pid}, 15000);

        DesktopTakeController app(Hotkey::f9);
        app.speech->setSegments({QStringLiteral(" Waiting for approval.")});
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());

        // The first paste after start asks the desktop whether Vantelo may type; that result
        // waits in Review results, and the approval given in the dialog serves the next take.
        m_take.approveFirstPaste(controller, pid);
        QTRY_VERIFY_WITH_TIMEOUT(editor.isActive(), 15000);
        QVERIFY2(editor.waitForText(QString(), 1000), qPrintable(editor.text()));

        app.speech->setSegments({QStringLiteral(" Hello from GTK four on GNOME.")});
        m_take.speak(controller, TestMicrophone::tone(1.2), 1700);
        const QString take = QStringLiteral("Hello from GTK four on GNOME.");
        QVERIFY2(editor.waitForText(take, 15000), qPrintable(app.describe(editor)));
        QVERIFY(!controller.lastError());
        QVERIFY2(editor.changedFields().isEmpty(), qPrintable(editor.changedFields().join(' ')));

        // history.json holds the pasted text.
        const QStringList texts = app.savedHistory(m_session.home().dataFolder());
        QVERIFY2(texts.contains(take), qPrintable(texts.join(QLatin1String(" | "))));

        // No key was left down: a plain key types itself after the take, Ctrl and Shift released.
        QTest::qWait(500);
        QVERIFY(m_take.keys().tap('x'));
        QVERIFY2(editor.waitForText(take + QLatin1Char('x'), 10000), qPrintable(editor.text()));
        QVERIFY(editor.isActive());
    }
};

QTEST_MAIN(GnomeTestGtk4Take)
#include "gnome_test_gtk4_take.moc"
