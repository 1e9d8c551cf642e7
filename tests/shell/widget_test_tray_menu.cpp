#include "dictation/app_controller.h"
#include "shell/ui/status_icon_animator.h"
#include "shell/ui/tray_menu.h"
#include "support/temporary_home.h"
#include "support/ui/menu_entries.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

} // namespace

class TestTrayMenu : public QObject {
    Q_OBJECT

private:
    TemporaryHome m_home;

private slots:
    void entriesFollowTheController()
    {
        Settings settings;
        settings.hotkey = Hotkey::f9;
        AppController controller(settings, AppControllerServices{});
        StatusIconAnimator icon;
        QStringList opened;
        int onboarding = 0;
        TrayMenu tray(controller, icon, [&] { ++onboarding; }, [&](const QString &id) { opened << id; });
        QMenu *menu = tray.menu();
        tray.rebuild();

        const QStringList items = texts(menu);
        QCOMPARE(items.value(0), QStringLiteral("Dictation is off"));
        QCOMPARE(items.value(1), QStringLiteral("Check Setup & Permissions below"));
        QVERIFY(items.contains(QStringLiteral("Turn On Dictation")));
        QVERIFY(items.contains(QStringLiteral("Pause for 1 hour")));
        QVERIFY(items.contains(QStringLiteral("Hotkey \u2014 F9")));
        QVERIFY(items.contains(QStringLiteral("Model \u2014 Manage in Settings")));
        QVERIFY(items.contains(QStringLiteral("Cleanup \u2014 None \u2014 raw transcript")));
        QVERIFY(!items.contains(QStringLiteral("Review results / Copy\u2026")));
        QCOMPARE(items.last(), QStringLiteral("Quit Vantelo"));
        QVERIFY(items.indexOf(QStringLiteral("Open Dashboard\u2026")) < items.indexOf(QStringLiteral("Setup & Permissions\u2026")));

        // The hotkey submenu checks the current key and changes it through the controller.
        QMenu *hotkeys = menuEntry(menu, QStringLiteral("Hotkey \u2014 F9"))->menu();
        QVERIFY(menuEntry(hotkeys, QStringLiteral("F9"))->isChecked());
        QVERIFY(menuEntry(hotkeys, QStringLiteral("Right Ctrl  (default)")));
        menuEntry(hotkeys, QStringLiteral("F10"))->trigger();
        QCOMPARE(controller.settings().hotkey, Hotkey::f10);

        menuEntry(menu, QStringLiteral("Open Dashboard\u2026"))->trigger();
        menuEntry(menu, QStringLiteral("Setup & Permissions\u2026"))->trigger();
        QCOMPARE(opened, QStringList{QStringLiteral("dashboard")});
        QCOMPARE(onboarding, 1);

        // Pausing swaps the entry and hides "Turn On Dictation"; rebuilding does not pile up submenus.
        menuEntry(menu, QStringLiteral("Pause for 1 hour"))->trigger();
        tray.rebuild();
        tray.rebuild();
        QVERIFY(texts(menu).contains(QStringLiteral("Resume")));
        QVERIFY(!texts(menu).contains(QStringLiteral("Turn On Dictation")));
        QCOMPARE(texts(menu).value(1), QStringLiteral("Hotkey ignored while paused"));
        const auto submenus = menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(submenus.size() <= 4);
    }
};

QTEST_MAIN(TestTrayMenu)
#include "widget_test_tray_menu.moc"
