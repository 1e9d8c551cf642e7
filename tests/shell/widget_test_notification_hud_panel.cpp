// The status pill told through the desktop's notifications (GNOME, where any window of ours would
// take the focus): against a double of the notification server on a private bus. One
// notification follows the take, replaced in place and never duplicated, even when the states
// come faster than the server answers, and it is closed when the pill would hide.
#include "dictation/app_controller.h"
#include "dictation/hud/hud_controller_state.h"
#include "platform/desktop_notifier.h"
#include "shell/ui/notification_hud_panel.h"
#include "support/private_bus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QtTest>

namespace {

class NotificationServerDouble : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServerDouble(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }

    struct Shown {
        uint replaces = 0;
        QString summary;
        QVariantMap hints;
    };
    QList<Shown> notifies;
    QList<uint> closed;
    uint nextId = 40;

public slots:
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &,
                const QStringList &, const QVariantMap &hints, int)
    {
        notifies.append({replaces, summary, hints});
        return replaces != 0 ? replaces : ++nextId;
    }
    void CloseNotification(uint id) { closed.append(id); }
};

} // namespace

class WidgetTestNotificationHUDPanel : public QObject {
    Q_OBJECT

private slots:
    void oneNotificationFollowsTheTakeAndGoesWithThePill()
    {
        PrivateBus bus;
        QVERIFY(bus.isValid());
        QObject server;
        auto *double_ = new NotificationServerDouble(&server);
        QDBusConnection serverConnection = bus.connect(QStringLiteral("server"));
        QVERIFY(serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
        QVERIFY(serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications")));

        auto notifier = std::make_unique<DesktopNotifier>(QStringLiteral("Vantelo"), QStringLiteral("app.vantelo"),
                                                          bus.connect(QStringLiteral("client")));
        DesktopNotifier *raw = notifier.get();
        NotificationHUDPanel panel(std::move(notifier));

        // Two states at once: the second waits for the first's id and replaces it.
        panel.place(HUDControllerState::recording(Hotkey::f9), 340);
        panel.place(HUDControllerState::transcribing(), 172);
        QTRY_COMPARE(double_->notifies.size(), 2);
        QCOMPARE(double_->notifies[0].replaces, 0u);
        QCOMPARE(double_->notifies[0].summary, QStringLiteral("Dictation on — listening."));
        QVERIFY(double_->notifies[0].hints.value(QStringLiteral("transient")).toBool());
        QCOMPARE(double_->notifies[0].hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("app.vantelo"));
        QCOMPARE(double_->notifies[1].replaces, 41u);
        QCOMPARE(double_->notifies[1].summary, QStringLiteral("Transcribing."));
        QTRY_COMPARE(raw->shownId(), 41u);

        // The same words are not sent again; the outcome is.
        panel.place(HUDControllerState::transcribing(), 172);
        panel.place(HUDControllerState::result(QStringLiteral("Pasted into Text Editor.")), 420);
        QTRY_COMPARE(double_->notifies.size(), 3);
        QCOMPARE(double_->notifies[2].summary, QStringLiteral("Pasted into Text Editor."));
        QCOMPARE(panel.shownText(), QStringLiteral("Pasted into Text Editor."));

        bool faded = false;
        panel.fadeOut([&] { faded = true; });
        QVERIFY(faded);
        QVERIFY(panel.reduceMotion());
        panel.withdraw();
        QTRY_COMPARE(double_->closed, QList<uint>{41u});
        QVERIFY(panel.shownText().isEmpty());

        // A pill that hides before the server answered still leaves nothing behind.
        panel.place(HUDControllerState::tooShort(), 244);
        panel.withdraw();
        QTRY_COMPARE(double_->closed.size(), 2);
        QCOMPARE(double_->notifies.constLast().replaces, 0u);
        QCOMPARE(double_->closed.constLast(), 42u);
    }

    // A notice told while a take goes on (an earlier take's words left waiting) joins the
    // state's words in the one notification, and the next state replaces both; a microphone that
    // gave nothing is told as the take's end, with where to look.
    void aNoticeJoinsTheStateUntilTheNextOne()
    {
        PrivateBus bus;
        QVERIFY(bus.isValid());
        QObject server;
        auto *double_ = new NotificationServerDouble(&server);
        QDBusConnection serverConnection = bus.connect(QStringLiteral("server"));
        QVERIFY(serverConnection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
        QVERIFY(serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications")));
        NotificationHUDPanel panel(std::make_unique<DesktopNotifier>(
            QStringLiteral("Vantelo"), QStringLiteral("app.vantelo"), bus.connect(QStringLiteral("client"))));

        panel.place(HUDControllerState::recording(Hotkey::f9), 340);
        panel.tell(AppController::overtakenText());
        QTRY_COMPARE(double_->notifies.size(), 2);
        QCOMPARE(double_->notifies[1].summary,
                 QStringLiteral("Dictation on — listening. Earlier take waiting in Review results."));
        QCOMPARE(double_->notifies[1].replaces,
                 double_->notifies[0].replaces == 0 ? 41u : double_->notifies[0].replaces);
        panel.place(HUDControllerState::failure(HUDControllerState::HUDError::microphone, AppController::noSoundText()),
                    330);
        QTRY_COMPARE(double_->notifies.size(), 3);
        QVERIFY2(double_->notifies[2].summary.startsWith(QStringLiteral("No sound from the microphone")),
                 qPrintable(double_->notifies[2].summary));
        QVERIFY(double_->notifies[2].summary.contains(QStringLiteral("Sound settings")));
        panel.withdraw();
    }

    // No notification server: nothing blocks and nothing breaks.
    void withoutAServerThePillStaysQuiet()
    {
        PrivateBus bus;
        QVERIFY(bus.isValid());
        auto notifier = std::make_unique<DesktopNotifier>(QStringLiteral("Vantelo"), QString(),
                                                          bus.connect(QStringLiteral("lonely")));
        DesktopNotifier *raw = notifier.get();
        QSignalSpy shown(raw, &DesktopNotifier::shown);
        NotificationHUDPanel panel(std::move(notifier));
        panel.place(HUDControllerState::recording(Hotkey::f9), 340);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toUInt(), 0u);
        panel.withdraw();
    }
};

QTEST_MAIN(WidgetTestNotificationHUDPanel)
#include "widget_test_notification_hud_panel.moc"
