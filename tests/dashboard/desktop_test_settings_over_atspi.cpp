// The Settings pane as a screen reader meets it over the real AT-SPI bus of the desktop session:
// a switch's "Toggle" action writes the settings file as a click does, and a menu is found by
// the name of its row; the window and its sections carry their roles. The reader runs on a thread of its own, so this
// process keeps answering.
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/settings_cards.h"
#include "dashboard/ui/settings_pane.h"
#include "settings/data_folder.h"
#include "support/controller_harness.h"
#include "support/desktop/atspi_test_reader.h"
#include "support/file_bytes.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

// Runs `work` on a thread of its own while this thread's event loop keeps turning.
template <typename Work>
auto offThread(Work work)
{
    std::atomic<bool> done = false;
    decltype(work()) result{};
    std::thread reader([&] {
        result = work();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    reader.join();
    return result;
}

QJsonObject storedSettings()
{
    return QJsonDocument::fromJson(fileContents(DataFolder::storageDirectory() + QStringLiteral("/settings.json")))
        .object();
}

} // namespace

class DesktopTestSettingsOverAtspi : public QObject {
    Q_OBJECT

private slots:
    void aSwitchToggledOverAtspiWritesTheSettingsFile()
    {
        ControllerHarness h;
        FixedAppearance appearance;
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return true; };
        DashboardView view(HarnessDashboard::sources(h), std::move(services));
        view.state().selectPane(DashboardPane::settings);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ControllerHarness::settle(4);
        QVERIFY(h->settings().autoPaste);
        const pid_t self = getpid();

        // The menu is announced by its row, the switch as one that can be toggled.
        const AtspiTestReader::Found hotkey = offThread(
            [self] { return AtspiTestReader::find(self, QStringLiteral("Hotkey"), QStringLiteral("combo box")); });
        QVERIFY2(hotkey.present, "no combo box named \"Hotkey\" on the bus");
        // Its value is where a screen reader reads a menu's shown entry: its text, and the entry
        // selected in its list while it is closed.
        auto *settingsPane = view.currentPane()->findChild<SettingsPane *>();
        const QString shownKey = settingsPane->dictationCard()->hotkeyPicker()->currentText();
        QCOMPARE(hotkey.text, shownKey);
        QCOMPARE(hotkey.selectedEntry, shownKey);
        QComboBox *maxTake = settingsPane->dictationCard()->maxTakeLengthPicker();
        maxTake->setCurrentIndex((maxTake->currentIndex() + 1) % maxTake->count());
        ControllerHarness::settle(4);
        const QString shownTake = maxTake->currentText();
        const AtspiTestReader::Found take = offThread([self, name = maxTake->accessibleName()] {
            return AtspiTestReader::find(self, name, QStringLiteral("combo box"));
        });
        QVERIFY2(take.present, qPrintable(maxTake->accessibleName()));
        QCOMPARE(take.text, shownTake);
        QCOMPARE(take.selectedEntry, shownTake);
        const AtspiTestReader::Found paste = offThread([self] {
            return AtspiTestReader::find(self, QStringLiteral("Paste automatically"), QStringLiteral("check box"));
        });
        QVERIFY(paste.present);
        QVERIFY(paste.checked);
        QVERIFY2(paste.actions.contains(QStringLiteral("Toggle")), qPrintable(paste.actions.join(',')));

        QVERIFY(offThread([self] {
            return AtspiTestReader::doAction(self, QStringLiteral("Paste automatically"), QStringLiteral("check box"),
                                             QStringLiteral("Toggle"));
        }));
        QTRY_VERIFY_WITH_TIMEOUT(!h->settings().autoPaste, 5000);
        QCOMPARE(storedSettings().value(QStringLiteral("autoPaste")), QJsonValue(false));
        auto *settings = view.currentPane()->findChild<SettingsPane *>();
        QVERIFY(!settings->dictationCard()->switchFor(QStringLiteral("Paste automatically"))->isChecked());
        const AtspiTestReader::Found after = offThread([self] {
            return AtspiTestReader::find(self, QStringLiteral("Paste automatically"), QStringLiteral("check box"));
        });
        QVERIFY(after.present && !after.checked);

        // The window is a frame, not a filler, and each section of the page a panel inside it.
        const QString windowName = view.windowTitle();
        const AtspiTestReader::Found window = offThread(
            [self, windowName] { return AtspiTestReader::find(self, windowName, QStringLiteral("frame")); });
        QVERIFY2(window.present, qPrintable(QStringLiteral("no frame named \"%1\" on the bus").arg(windowName)));
        const QString section = view.findChild<QFrame *>(QStringLiteral("sectionCard"))->accessibleName();
        const AtspiTestReader::Found panel
            = offThread([self, section] { return AtspiTestReader::find(self, section, QStringLiteral("panel")); });
        QVERIFY2(panel.present, qPrintable(QStringLiteral("no panel named \"%1\" on the bus").arg(section)));
    }
};

int main(int argc, char **argv)
{
    // Qt registers with the accessibility bus only when it finds it enabled at start; and the
    // reader's own bus connection is not to be served by this thread's GLib loop.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    DesktopTestSettingsOverAtspi test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_test_settings_over_atspi.moc"
