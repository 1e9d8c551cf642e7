// A whole take into a GTK 4 editor on a real KDE Plasma 5.27 Wayland session: the portal's
// global shortcut held and let go on KWin's keyboard, speech into the session's microphone, the
// destination verified over AT-SPI in a toolkit that marks nothing below its windows as showing,
// and the text pasted through the RemoteDesktop portal into the GTK 4 text view, but not into its
// password entry. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/gtk4_test_editor.h"
#include "support/desktop/kde_shortcut_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/wayland_clipboard.h"

#include <QtTest>

class KdeTestGtk4Take : public QObject {
    Q_OBJECT

    DesktopTakeSession m_session;
    KdeShortcutTake m_take;

private slots:
    void initTestCase()
    {
        if (!m_session.start(DesktopTakeSession::kde,
                             {.destination = DictationMechanisms::Destination::accessibilityBus},
                             DesktopTakeSession::gtk4Editor))
            return;
        QVERIFY2(m_take.start(), qPrintable(m_take.error()));
    }

    void heldShortcutTakesArePastedIntoAGtk4EditorButNotItsPasswordEntry()
    {
        QVERIFY(WaylandClipboard::setText("Earlier clipboard"));
        QTRY_COMPARE(WaylandClipboard::text(), QByteArray("Earlier clipboard"));

        Gtk4TestEditor editor;
        QVERIFY2(editor.show(), qPrintable(editor.log()));
        QTRY_VERIFY_WITH_TIMEOUT(editor.isFrontmost(), 15000);

        DesktopTakeController app(Hotkey::f9);
        app.speech->setSegments({QStringLiteral(" Hello from GTK four.")});
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 10000);

        m_take.speak(controller, editor, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(app.pasted(editor, QStringLiteral("Hello from GTK four."), "Earlier clipboard"),
                 qPrintable(app.describe(editor)));

        // Right behind the first take's full stop, the second goes in with a space.
        app.speech->setSegments({QStringLiteral(" And again.")});
        m_take.speak(controller, editor, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(app.pasted(editor, QStringLiteral("Hello from GTK four. And again."), "Earlier clipboard"),
                 qPrintable(app.describe(editor)));
        QVERIFY(editor.isFrontmost());
        QVERIFY(!controller.lastError());

        const auto entries = app.assembly().historyStore().entries();
        QCOMPARE(entries.size(), 2);
        QStringList texts{entries[0].text, entries[1].text};
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("And again."), QStringLiteral("Hello from GTK four.")}));

        // With the editor's password entry focused, the take waits in Review results and is
        // pasted nowhere.
        QVERIFY(editor.focus(QStringLiteral("password")));
        app.speech->setSegments({QStringLiteral(" Not a password.")});
        m_take.speak(controller, editor, TestMicrophone::tone(1.2), 1700);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.lifecycle().pending.isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isWorking(), 5000);
        QCOMPARE(controller.lifecycle().pending[0].text, QStringLiteral("Not a password."));
        QVERIFY(!controller.lifecycle().pending[0].completed);
        QTest::qWait(500);
        QCOMPARE(editor.text(), QStringLiteral("Hello from GTK four. And again."));
        QVERIFY2(editor.changedFields().isEmpty(), qPrintable(editor.changedFields().join(' ')));
        QCOMPARE(app.assembly().historyStore().entries().size(), 2);
    }
};

QTEST_MAIN(KdeTestGtk4Take)
#include "kde_test_gtk4_take.moc"
