// Whole takes on a real KDE Plasma 5.27 Wayland session (headless KWin with its desktop portal):
// the push-to-talk key is the portal's global shortcut, held and let go on KWin's keyboard
// (through the portal's remote-desktop keyboard, so the shortcut's Activated and Deactivated come
// from the desktop itself); audio comes from the session's virtual microphone; the text is
// pasted with Ctrl+V typed through the RemoteDesktop portal and the previous clipboard comes back
// through the compositor's clipboard-manager protocol. Only speech recognition is scripted.
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "support/desktop/desktop_take_controller.h"
#include "support/desktop/desktop_take_session.h"
#include "support/desktop/kde_shortcut_take.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/wayland_clipboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QtTest>

namespace {

constexpr int keyA = 30;
constexpr int qtKeyF9 = 0x01000038;

// The keys KWin's global shortcut service holds for Vantelo's push-to-talk shortcut.
QList<int> boundKeys()
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                         QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("shortcut"));
    call << QStringList{PortalGlobalShortcutsKeySource::sessionToken, PortalGlobalShortcutsKeySource::shortcutId,
                        QString(), QString()};
    const QDBusReply<QList<int>> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    return reply.isValid() ? reply.value() : QList<int>();
}

} // namespace

class KdeTestTake : public QObject {
    Q_OBJECT

    DesktopTakeSession m_session;
    KdeShortcutTake m_take;

private slots:
    void initTestCase()
    {
        // What Plasma 5.27 offers, and what was chosen for it.
        using M = DictationMechanisms;
        if (!m_session.start(DesktopTakeSession::kde,
                             {.key = M::Key::globalShortcutsPortal,
                              .destination = M::Destination::accessibilityBus,
                              .paste = M::Paste::remoteDesktopPortal,
                              .clipboard = M::Clipboard::wlrDataControl}))
            return;
        QVERIFY2(m_take.start(), qPrintable(m_take.error()));
    }

    void heldShortcutTakesArePastedIntoAQtEditor()
    {
        QVERIFY(WaylandClipboard::setText("Earlier clipboard"));
        QTRY_COMPARE(WaylandClipboard::text(), QByteArray("Earlier clipboard"));

        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY_WITH_TIMEOUT(field.isFrontmost(), 10000);

        DesktopTakeController app(Hotkey::f9);
        app.speech->setSegments({QStringLiteral(" Hello from Plasma.")});
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());

        // Bound for real: KWin's shortcut service holds F9 for Vantelo, and nothing is left to say.
        QTRY_VERIFY_WITH_TIMEOUT(boundKeys().contains(qtKeyF9), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 5000);

        // The first paste after start pastes, and so does the next one.
        m_take.speak(controller, field, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(app.pasted(field, QStringLiteral("Hello from Plasma."), "Earlier clipboard"),
                 qPrintable(app.describe(field)));

        // Right behind the first take's full stop, the second goes in with a space.
        app.speech->setSegments({QStringLiteral(" And again.")});
        m_take.speak(controller, field, TestMicrophone::tone(1.2), 1700);
        QVERIFY2(app.pasted(field, QStringLiteral("Hello from Plasma. And again."), "Earlier clipboard"),
                 qPrintable(app.describe(field)));
        QVERIFY(field.isFrontmost());

        // No key was left down: no "v" repeats into the field, and a plain key types itself
        // (with Ctrl still down it would select everything instead).
        QTest::qWait(1000);
        QCOMPARE(field.text(), QStringLiteral("Hello from Plasma. And again."));
        QVERIFY(m_take.keys().key(keyA, true));
        QVERIFY(m_take.keys().key(keyA, false));
        QVERIFY2(field.waitForText(QStringLiteral("Hello from Plasma. And again.a"), 5000), qPrintable(field.text()));

        QCOMPARE(app.speech->transcriptions().size(), 2);
        for (const auto &transcription : app.speech->transcriptions())
            QVERIFY(transcription.sampleCount >= std::size_t(1.1 * TestMicrophone::sampleRate));
        const auto entries = app.assembly().historyStore().entries();
        QCOMPARE(entries.size(), 2);
        QStringList texts{entries[0].text, entries[1].text};
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("And again."), QStringLiteral("Hello from Plasma.")}));
        QVERIFY(!controller.lastError());
    }
};

QTEST_MAIN(KdeTestTake)
#include "kde_test_take.moc"
