// The desktop's colour scheme followed while Vantelo runs on a real GNOME Shell 43 session: the
// user switches Settings → Appearance from Default to Dark and back (the same setting, written
// with gsettings), the desktop's portal announces each change, and the program's windows follow
// both ways without a restart.
#include "core/ui/app_scheme.h"
#include "platform/linux/portal_desktop_appearance.h"
#include "shell/ui/app_scheme_follow.h"

#include <QApplication>
#include <QPalette>
#include <QProcess>
#include <QtTest>

namespace {

bool setColorScheme(const QString &scheme)
{
    QProcess gsettings;
    gsettings.start(
        QStringLiteral("gsettings"),
        {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), scheme});
    return gsettings.waitForFinished(10000) && gsettings.exitStatus() == QProcess::NormalExit
        && gsettings.exitCode() == 0;
}

bool windowsLookDark()
{
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

class GnomeTestAppearance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME"),
                 "run inside scripts/gnome-session");
        QVERIFY(setColorScheme(QStringLiteral("default")));
    }

    void cleanupTestCase() { setColorScheme(QStringLiteral("default")); }

    void darkAndBackToDefaultWhileRunning()
    {
        PortalDesktopAppearance appearance;
        AppScheme::follow(&appearance);
        QTRY_VERIFY_WITH_TIMEOUT(!appearance.isDark(), 5000);
        QVERIFY(!windowsLookDark());

        QVERIFY(setColorScheme(QStringLiteral("prefer-dark")));
        QTRY_VERIFY_WITH_TIMEOUT(appearance.isDark(), 10000);
        QVERIFY(windowsLookDark());

        // Default is GNOME's light scheme ("no preference" to the portal).
        QVERIFY(setColorScheme(QStringLiteral("default")));
        QTRY_VERIFY_WITH_TIMEOUT(!appearance.isDark(), 10000);
        QVERIFY(!windowsLookDark());

        QVERIFY(setColorScheme(QStringLiteral("prefer-light")));
        QVERIFY(setColorScheme(QStringLiteral("prefer-dark")));
        QTRY_VERIFY_WITH_TIMEOUT(appearance.isDark(), 10000);
        QVERIFY(setColorScheme(QStringLiteral("prefer-light")));
        QTRY_VERIFY_WITH_TIMEOUT(!appearance.isDark(), 10000);
        QVERIFY(!windowsLookDark());
    }
};

QTEST_MAIN(GnomeTestAppearance)
#include "gnome_test_appearance.moc"
