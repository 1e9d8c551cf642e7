// A Plasma user's first day with the push-to-talk key, on a real KDE Plasma 5.27 session: the
// first start with Right Ctrl (no desktop shortcut can be a modifier alone) files Vantelo's "Push
// to talk" without a key, and Vantelo does not claim to be ready; F9 chosen in Vantelo while it
// runs becomes the desktop's key and a take held on it lands; a later change to F10 moves the key
// (F9 no longer dictates, every text names F10); a key another shortcut holds is said so; and a
// key the user gives the shortcut in the desktop's settings (the call System Settings makes to
// KWin's shortcut service) wins over Vantelo's choice, and Vantelo says so.
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "platform/push_to_talk_key_naming.h"
#include "shell/menu_content_model.h"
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

constexpr int keyF9 = 67;
constexpr int keyF10 = 68;
constexpr int keyF12 = 88;
constexpr int qtKeyF9 = 0x01000038;
constexpr int qtKeyF10 = 0x01000039;
constexpr int qtKeyF11 = 0x0100003a;
constexpr int qtKeyF12 = 0x0100003b;

QStringList actionId()
{
    return {PortalGlobalShortcutsKeySource::sessionToken, PortalGlobalShortcutsKeySource::shortcutId, QString(),
            QString()};
}

QDBusMessage shortcutServiceCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                          QStringLiteral("org.kde.KGlobalAccel"), method);
}

// The keys KWin's shortcut service holds for Vantelo's push-to-talk shortcut.
QList<int> boundKeys()
{
    QDBusMessage call = shortcutServiceCall(QStringLiteral("shortcut"));
    call << actionId();
    const QDBusReply<QList<int>> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    QList<int> keys = reply.isValid() ? reply.value() : QList<int>();
    keys.removeAll(0);
    return keys;
}

// Whether anyone holds a key in KWin's shortcut service (KWin's own shortcuts included).
bool keyIsTaken(int qtKey)
{
    QDBusMessage call = shortcutServiceCall(QStringLiteral("action"));
    call << qtKey;
    const QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    return reply.isValid() && !reply.value().isEmpty();
}

// Another application's global shortcut on `qtKey`, as KDE applications register theirs.
bool giveKeyToAnotherApplication(int qtKey)
{
    const QStringList other{QStringLiteral("org.example.Player"), QStringLiteral("play-pause"),
                            QStringLiteral("Player"), QStringLiteral("Play or pause")};
    QDBusMessage registering = shortcutServiceCall(QStringLiteral("doRegister"));
    registering << other;
    QDBusMessage set = shortcutServiceCall(QStringLiteral("setShortcut"));
    set << other << QVariant::fromValue(QList<int>{qtKey}) << uint(0x2 | 0x4); // present, not loaded from the settings
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.call(registering, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage
        && bus.call(set, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage && keyIsTaken(qtKey);
}

// The tray's first two lines, as they stand.
QStringList trayLines(AppController &controller)
{
    MenuSnapshot s;
    s.isListening = controller.isListening();
    s.isRecording = controller.isRecording();
    s.keyProblem = controller.hotkey().unavailableReason();
    s.settings = controller.settings();
    return {MenuContent::statusLine(s), MenuContent::hintLine(s)};
}

} // namespace

class KdeTestKeyChoice : public QObject {
    Q_OBJECT

    DesktopTakeSession m_session;
    KdeShortcutTake m_take;

    // Held for a moment: whether it starts a take (and lets it go again).
    bool startsATake(AppController &controller, int keyCode)
    {
        if (!m_take.keys().key(keyCode, true))
            return false;
        const bool started = QTest::qWaitFor([&] { return controller.isRecording(); }, 1500);
        // Let go, and its run ended before the next.
        return m_take.keys().key(keyCode, false) && QTest::qWaitFor([&] { return !controller.isRecording(); }, 5000)
            && QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000) && started;
    }

private slots:
    void initTestCase()
    {
        using M = DictationMechanisms;
        if (!m_session.start(DesktopTakeSession::kde, {.key = M::Key::globalShortcutsPortal}))
            return;
        QVERIFY2(m_take.start(), qPrintable(m_take.error()));
    }

    void fromTheFirstStartToAWorkingKey()
    {
        QVERIFY(WaylandClipboard::setText("Earlier clipboard"));
        TestTextField field;
        QVERIFY(field.show());
        QTRY_VERIFY_WITH_TIMEOUT(field.isFrontmost(), 10000);

        // The first start, with the default key.
        DesktopTakeController app(Hotkey::rightControl);
        AppController &controller = app.controller();
        QVERIFY(controller.startListening());
        QTRY_VERIFY_WITH_TIMEOUT(!controller.hotkey().unavailableReason().isEmpty(), 15000);
        QVERIFY2(controller.hotkey().unavailableReason().contains(
                     QLatin1String("Right Ctrl alone cannot be a desktop shortcut")),
                 qPrintable(controller.hotkey().unavailableReason()));
        QVERIFY(boundKeys().isEmpty());
        // No key can start a take, and the tray does not pretend one can.
        QStringList lines = trayLines(controller);
        QVERIFY2(lines[0] != QLatin1String("Ready") && !lines[1].startsWith(QLatin1String("Hold ")),
                 qPrintable(lines.join(" / ")));

        // F9 picked in Vantelo while it runs: it becomes the desktop's key, at once.
        controller.hotkeyChanged(Hotkey::f9);
        QTRY_COMPARE_WITH_TIMEOUT(boundKeys(), QList<int>{qtKeyF9}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pushToTalkKeyName(Hotkey::f9), QStringLiteral("F9"), 5000);
        QCOMPARE(trayLines(controller), (QStringList{"Ready", "Hold F9 to dictate"}));

        // Held, it dictates, and the take lands.
        app.speech->setSegments({QStringLiteral(" First words on Plasma.")});
        m_take.speak(controller, field, TestMicrophone::tone(1.2), 1700, keyF9);
        QVERIFY2(app.pasted(field, QStringLiteral("First words on Plasma."), "Earlier clipboard"),
                 qPrintable(app.describe(field)));

        // Changed to F10: F10 dictates, F9 no longer, and the texts name F10.
        controller.hotkeyChanged(Hotkey::f10);
        QTRY_COMPARE_WITH_TIMEOUT(boundKeys(), QList<int>{qtKeyF10}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pushToTalkKeyName(Hotkey::f10), QStringLiteral("F10"), 5000);
        QVERIFY(controller.hotkey().unavailableReason().isEmpty());
        QCOMPARE(trayLines(controller), (QStringList{"Ready", "Hold F10 to dictate"}));
        QVERIFY(PushToTalkKeyNaming::shared().desktopKeyNote().isEmpty());
        QVERIFY(!startsATake(controller, keyF9));
        app.speech->setSegments({QStringLiteral(" Now on F10.")});
        m_take.speak(controller, field, TestMicrophone::tone(1.2), 1700, keyF10);
        QVERIFY2(app.pasted(field, QStringLiteral("First words on Plasma. Now on F10."), "Earlier clipboard"),
                 qPrintable(app.describe(field)));

        // A key another shortcut holds (KWin's own, or here another application's): said so, and
        // nothing claims it dictates.
        QVERIFY(keyIsTaken(qtKeyF11) || giveKeyToAnotherApplication(qtKeyF11));
        controller.hotkeyChanged(Hotkey::f11);
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().contains(
                                     QLatin1String("F11 is already a shortcut of something else")),
                                 10000);
        lines = trayLines(controller);
        QVERIFY2(lines[0] != QLatin1String("Ready") && !lines.join(' ').contains(QLatin1String("F11 to dictate")),
                 qPrintable(lines.join(" / ")));
        QVERIFY(pushToTalkKeyName(Hotkey::f11) != QLatin1String("F11"));
        controller.hotkeyChanged(Hotkey::f10);
        QTRY_COMPARE_WITH_TIMEOUT(boundKeys(), QList<int>{qtKeyF10}, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(controller.hotkey().unavailableReason().isEmpty(), 10000);

        // The user gives "Push to talk" F12 in the desktop's settings: that key wins, and
        // Vantelo says so, also when another key is chosen in Vantelo afterwards.
        QDBusMessage choose = shortcutServiceCall(QStringLiteral("setForeignShortcut"));
        choose << actionId() << QVariant::fromValue(QList<int>{qtKeyF12});
        QCOMPARE(QDBusConnection::sessionBus().call(choose, QDBus::Block, 3000).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE_WITH_TIMEOUT(pushToTalkKeyName(Hotkey::f10), QStringLiteral("F12"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            PushToTalkKeyNaming::shared().desktopKeyNote().contains(QLatin1String("wins over F10")), 10000);
        controller.hotkeyChanged(Hotkey::f9);
        QTRY_VERIFY_WITH_TIMEOUT(PushToTalkKeyNaming::shared().desktopKeyNote().contains(QLatin1String("wins over F9")),
                                 10000);
        const QString note = PushToTalkKeyNaming::shared().desktopKeyNote();
        QVERIFY2(note.startsWith(
                     QLatin1String("F12 is set for Vantelo's \"Push to talk\" in the desktop's shortcut settings")),
                 qPrintable(note));
        QCOMPARE(boundKeys(), QList<int>{qtKeyF12});
        QVERIFY(controller.hotkey().unavailableReason().isEmpty());
        QCOMPARE(trayLines(controller), (QStringList{"Ready", "Hold F12 to dictate"}));
        QVERIFY(startsATake(controller, keyF12));
        QVERIFY(!startsATake(controller, keyF9));
    }
};

QTEST_MAIN(KdeTestKeyChoice)
#include "kde_test_key_choice.moc"
