// The Settings pane with a real screen reader (Orca) in the session, used by keys alone as a blind
// user does: a menu's entry is chosen by listening (open, arrow, hear the entry, Return), and opening
// the pane tells no focus on anything the user did not move to. What Orca speaks and where it puts
// its focus are read from its debug log.
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/settings_cards.h"
#include "dashboard/ui/settings_pane.h"
#include "support/controller_harness.h"
#include "support/desktop/atspi_event_log.h"
#include "support/desktop/orca_session.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

OrcaSession *g_orca = nullptr;

// Room for Orca's Python and the program's answers on a machine with every core busy.
constexpr int kSpoken = 30000;

struct OpenDashboard {
    ControllerHarness h;
    FixedAppearance appearance;
    std::unique_ptr<DashboardView> view;

    explicit OpenDashboard(DashboardPane pane)
    {
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return true; };
        view = std::make_unique<DashboardView>(HarnessDashboard::sources(h), std::move(services));
        view->state().selectPane(pane);
        view->show();
        view->activateWindow();
    }

    SettingsPane *settings() const
    {
        return view->currentPane() ? view->currentPane()->findChild<SettingsPane *>() : nullptr;
    }
};

// Orca's name for a focused object is "[role | name]".
QString orcaObject(const QString &role, const QString &name)
{
    return QStringLiteral("[%1 | %2]").arg(role, name);
}

} // namespace

class DesktopTestSettingsWithOrca : public QObject {
    Q_OBJECT

    bool m_orcaUp = false;
    QString m_orcaWhy;

public:
    DesktopTestSettingsWithOrca(bool up, QString why)
        : m_orcaUp(up)
        , m_orcaWhy(std::move(why))
    {
    }

private:
    // Puts the keyboard focus on `widget` and waits until Orca follows it and has spoken `heard`.
    void focusWithOrca(QWidget *widget, const QString &orcaName, const QString &heard)
    {
        const qsizetype from = g_orca->mark();
        widget->setFocus(Qt::OtherFocusReason);
        QVERIFY2(g_orca->waitForFocus(orcaName, from, kSpoken), qPrintable(g_orca->transcriptSince(from)));
        QVERIFY2(g_orca->waitForSpeech(heard, from, kSpoken), qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
    }

    // Opens `menu` with Space, arrows `steps` entries down, listening to each, waits past the time
    // a read used to pull the list back, and chooses with Return. Each key waits until Orca has
    // followed the one before, as a user who listens does.
    void chooseByListening(QComboBox *menu, const QString &name, int steps)
    {
        const int chosen = menu->currentIndex();
        const QString before = menu->currentText();
        QVERIFY2(chosen >= 0, qPrintable(name));
        focusWithOrca(menu, orcaObject(QStringLiteral("combo box"), name), before);
        if (QTest::currentTestFailed())
            return;
        qsizetype from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(menu->view()->isVisible(), 10000);
        // The list opens on the entry the menu shows, and Orca is there.
        QCOMPARE(menu->view()->currentIndex().row(), chosen);
        QVERIFY2(g_orca->waitForFocus(orcaObject(QStringLiteral("list item"), before), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());

        int target = chosen;
        for (int step = 0; step < steps; ++step) {
            ++target;
            while (target < menu->count()
                   && !(menu->model()->flags(menu->model()->index(target, 0)) & Qt::ItemIsEnabled))
                ++target;
            QVERIFY(target < menu->count());
            from = g_orca->mark();
            QVERIFY(OrcaSession::tap("Down"));
            const QString entry = menu->itemText(target);
            QVERIFY2(g_orca->waitForFocus(orcaObject(QStringLiteral("list item"), entry), from, kSpoken)
                         && g_orca->waitForSpeech(entry, from, kSpoken),
                     qPrintable(QStringLiteral("waiting for \"%1\":\n%2").arg(entry, g_orca->transcriptSince(from))));
            QCOMPARE(menu->view()->currentIndex().row(), target);
        }
        // Listening takes a while: the list stays where the user moved it, and Orca neither moves
        // nor says the entry the menu showed before.
        const qsizetype heard = g_orca->mark();
        QTest::qWait(2500);
        QVERIFY(g_orca->waitUntilQuiet());
        QCOMPARE(menu->view()->currentIndex().row(), target);
        QVERIFY2(g_orca->focusChangesSince(heard).isEmpty(), qPrintable(g_orca->transcriptSince(heard)));
        for (const QString &said : g_orca->speechSince(heard))
            QVERIFY2(!said.contains(before), qPrintable(g_orca->transcriptSince(heard)));

        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!menu->view()->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(menu->currentIndex(), target, 10000);
        // Back on the closed menu, which now says the new entry.
        QVERIFY2(g_orca->waitForFocus(orcaObject(QStringLiteral("combo box"), name), from, kSpoken)
                     && g_orca->waitForSpeech(menu->itemText(target), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
    }

private slots:
    void initTestCase()
    {
        if (!m_orcaUp && m_orcaWhy.contains(QLatin1String("not installed")))
            QSKIP(qPrintable(m_orcaWhy));
        QVERIFY2(m_orcaUp, qPrintable(m_orcaWhy));
    }

    void aMenuEntryIsChosenByListening()
    {
        OpenDashboard dashboard(DashboardPane::settings);
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.view->isActiveWindow(), 10000);
        ControllerHarness::settle(4);
        SettingsPane *settings = dashboard.settings();
        QVERIFY(settings);

        QComboBox *maxTake = settings->dictationCard()->maxTakeLengthPicker();
        const double secondsBefore = dashboard.h->settings().maxRecordingSeconds;
        chooseByListening(maxTake, QStringLiteral("Max take length"), 1);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(dashboard.h->settings().maxRecordingSeconds != secondsBefore);
        QCOMPARE(dashboard.h->settings().maxRecordingSeconds, maxTake->currentData().toDouble());

        // A long list, two entries down.
        QComboBox *language = settings->transcriptionCard()->languagePicker();
        chooseByListening(language, QStringLiteral("Language"), 2);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(dashboard.h->settings().language, language->currentData().toString());
    }

    void openingSettingsTellsNoFocusOnClosedMenus()
    {
        OpenDashboard dashboard(DashboardPane::home);
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.view->isActiveWindow(), 10000);
        ControllerHarness::settle(4);
        auto *settingsRow = dashboard.view->findChild<QPushButton *>(QStringLiteral("pane:Settings"));
        QVERIFY(settingsRow);
        focusWithOrca(settingsRow, orcaObject(QStringLiteral("radio button"), QStringLiteral("Settings")),
                      QStringLiteral("Settings"));
        if (QTest::currentTestFailed())
            return;

        AtspiEventLog events;
        QVERIFY(events.start(QCoreApplication::applicationPid(), {QStringLiteral("object:state-changed:focused")}));
        const qsizetype from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.settings() && dashboard.settings()->isVisible(), 10000);
        QTest::qWait(3000);
        QVERIFY(g_orca->waitUntilQuiet());
        // Nothing but the row the user is on was focused, and Orca stayed there.
        for (const AtspiEventLog::Event &event : events.events()) {
            if (event.detail1 == 1)
                QVERIFY2(event.role != QLatin1String("list item"), qPrintable(event.name));
        }
        for (const QString &focus : g_orca->focusChangesSince(from))
            QVERIFY2(focus.contains(QLatin1String("Settings")), qPrintable(g_orca->transcriptSince(from)));
        for (const QString &said : g_orca->speechSince(from))
            QVERIFY2(!said.contains(QLatin1String("collapsed")), qPrintable(g_orca->transcriptSince(from)));

        // Tab walks into the pane, and Orca speaks where each press lands.
        QWidget *last = QApplication::focusWidget();
        for (int press = 0; press < 4; ++press) {
            const qsizetype before = g_orca->mark();
            QVERIFY(OrcaSession::tap("Tab"));
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != last, 10000);
            last = QApplication::focusWidget();
            const QString name
                = last->accessibleName().isEmpty() ? last->property("text").toString() : last->accessibleName();
            QVERIFY2(!name.isEmpty(), qPrintable(last->objectName()));
            QVERIFY2(
                g_orca->waitForFocus(name, before, kSpoken),
                qPrintable(
                    QStringLiteral("Tab to \"%1\" was not followed:\n%2").arg(name, g_orca->transcriptSince(before))));
            QVERIFY2(
                g_orca->waitForSpeech(name, before, kSpoken),
                qPrintable(QStringLiteral("Tab to \"%1\" was silent:\n%2").arg(name, g_orca->transcriptSince(before))));
        }
    }
};

int main(int argc, char **argv)
{
    // Qt registers with the accessibility bus only when it finds it enabled at start.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // The screen reader runs before the program it reads, as on a user's desktop.
    OrcaSession orca;
    const bool up = orca.start();
    g_orca = &orca;
    QApplication app(argc, argv);
    DesktopTestSettingsWithOrca test(up, orca.why());
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_test_settings_with_orca.moc"
