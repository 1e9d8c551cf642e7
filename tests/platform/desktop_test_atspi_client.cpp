// The accessibility switch as the paste checks read it: followed from the bus launcher's
// change signal instead of asked for each time, yet never behind the desktop.
#include "platform/linux/atspi_client.h"

#include <QProcess>
#include <QtTest>

namespace {

// Another program turns the switch, as the desktop's settings would.
bool setFromElsewhere(bool enabled)
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                QStringLiteral("variant:boolean:%1").arg(enabled ? QStringLiteral("true") : QStringLiteral("false"))});
    return send.waitForFinished(5000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}

} // namespace

class DesktopTestAtspiClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!setFromElsewhere(true))
            QSKIP("no accessibility bus launcher in this session");
        QVERIFY(AtspiClient::isEnabled());
    }

    void cleanupTestCase() { setFromElsewhere(true); }

    void theFollowedSwitchKeepsUpWithTheDesktop()
    {
        AtspiClient::shared().followEnabled();
        QVERIFY(AtspiClient::isEnabled());

        // Changes made by another program arrive by signal.
        QVERIFY(setFromElsewhere(false));
        QTRY_VERIFY_WITH_TIMEOUT(!AtspiClient::isEnabled(), 5000);
        QVERIFY(setFromElsewhere(true));
        QTRY_VERIFY_WITH_TIMEOUT(AtspiClient::isEnabled(), 5000);

        // Our own change shows at once, before its signal comes back.
        QVERIFY(AtspiClient::setEnabled(false));
        QVERIFY(!AtspiClient::isEnabled());
        QVERIFY(AtspiClient::setEnabled(true));
        QVERIFY(AtspiClient::isEnabled());

        // Following twice changes nothing.
        AtspiClient::shared().followEnabled();
        QVERIFY(AtspiClient::isEnabled());
    }
};

QTEST_GUILESS_MAIN(DesktopTestAtspiClient)
#include "desktop_test_atspi_client.moc"
