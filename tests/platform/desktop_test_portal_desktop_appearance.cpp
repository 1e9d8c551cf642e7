#include "platform/linux/portal_desktop_appearance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

// The settings interface of a desktop portal, as far as the appearance reads it: answers Read
// from a table and announces changes with SettingChanged.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Keyed as "group/key". The test fills it before moving the object; afterwards only the
    // portal's thread touches it, so it needs no lock.
    QMap<QString, QVariant> values;

public slots:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        // An unknown key answers an unsigned 0 instead of a D-Bus error.
        const QVariant value = values.value(group + QLatin1Char('/') + key, QVariant::fromValue(0u));
        // Read replies with a variant inside a variant, while SettingChanged below carries a
        // single layer.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

    // Sends SettingChanged from the portal's own connection (as a separate program would).
    void change(const QString &group, const QString &key, const QVariant &value)
    {
        // Stored before the signal goes out, so a Read prompted by the signal already gets the new
        // value.
        values[group + QLatin1Char('/') + key] = value;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        // Looks up the existing connection by name, so serve() must have run first.
        QDBusConnection(QStringLiteral("fake-portal")).send(signal);
    }

    // Serves on a connection of its own, from its own thread, so that the app's blocking reads
    // are answered.
    void serve()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        // The object is exported before the name is claimed, so whoever sees the name finds the
        // object there.
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
};

} // namespace

class DesktopTestPortalDesktopAppearance : public QObject {
    Q_OBJECT

private slots:
    // A scheme or motion change in the desktop's settings reaches the app while it runs.
    void followsLiveChanges()
    {
        QThread thread;
        thread.start();
        auto *portal = new FakePortalSettings;
        // The test expects 2 to read as not dark and 1, sent later, as dark.
        portal->values[QStringLiteral("org.freedesktop.appearance/color-scheme")] = QVariant::fromValue(2u);
        portal->values[QStringLiteral("org.gnome.desktop.interface/enable-animations")] = true;
        portal->moveToThread(&thread);
        // Blocks until the portal is registered. The object must already be on the other thread,
        // since a blocking call to one's own thread deadlocks.
        QMetaObject::invokeMethod(portal, &FakePortalSettings::serve, Qt::BlockingQueuedConnection);
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.portal.Desktop")));

        {
            // The inner scope destroys the appearance while the portal is still being served.
            PortalDesktopAppearance appearance;
            QVERIFY(!appearance.isDark());
            QVERIFY(!appearance.reduceMotion());
            QSignalSpy changed(&appearance, &DesktopAppearance::changed);
            QMetaObject::invokeMethod(portal, [portal] {
                portal->change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                               QVariant::fromValue(1u));
            });
            QTRY_VERIFY_WITH_TIMEOUT(appearance.isDark(), 3000);
            // One changed setting must give exactly one signal; the second change brings the total
            // to 2.
            QCOMPARE(changed.size(), 1);
            QMetaObject::invokeMethod(portal, [portal] {
                portal->change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                               false);
            });
            QTRY_VERIFY_WITH_TIMEOUT(appearance.reduceMotion(), 3000);
            QCOMPARE(changed.size(), 2);
        }
        // Runs on the portal's own thread while its event loop still turns, and blocks so that the
        // object is gone before quit().
        QMetaObject::invokeMethod(
            portal,
            [portal] {
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
                delete portal;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        // A QThread must have finished before it is destroyed.
        thread.wait();
    }
};

QTEST_MAIN(DesktopTestPortalDesktopAppearance)
#include "desktop_test_portal_desktop_appearance.moc"
