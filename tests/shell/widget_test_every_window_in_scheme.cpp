// Every window, popup, menu and dialog the program opens, in the light and the dark scheme: each
// is drawn on a ground of its scheme and every text on it reads, at its default and minimum size
// (the layout audit's scheme check). With VANTELO_SCREENSHOTS set, each is kept as a picture.
#include "cleanup/rewrite_recovery_issue.h"
#include "cleanup/ui/rewrite_recovery_view.h"
#include "core/ui/app_scheme.h"
#include "core/ui/choice_menu.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dictation/dictation_activity.h"
#include "dictation/ui/pending_results_view.h"
#include "dictation/ui/status_icon_animator.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_services.h"
#include "meetings/ui/meeting_import_dialog.h"
#include "meetings/ui/meetings_view.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/callout_bubble.h"
#include "onboarding/ui/know_me_interview_sheet.h"
#include "onboarding/ui/onboarding_window.h"
#include "shell/app_assembly.h"
#include "shell/ui/app_scheme_follow.h"
#include "shell/ui/tray_menu.h"
#include "support/controller_harness.h"
#include "support/fake_permission_probe.h"
#include "support/scripted_model_source.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"
#include "support/ui/layout_audit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <QVBoxLayout>

namespace {

using LayoutAudit::Scheme;

// Lets layout, style changes and deletions take effect before a window is looked at.
void settle()
{
    // Handling an event can post further ones, such as a new layout after a style change, so
    // several passes are made.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    // processEvents can leave objects handed to deleteLater waiting. They are deleted here, so
    // that a closed sheet is not found again as a child of its window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// On a real X server (the test run in a desktop session with QT_QPA_PLATFORM=xcb) the picture is
// what the screen shows, window frame and all.
void keep(QWidget *window, const QString &name)
{
    // Without the variable no picture is taken, and the scheme checks run just the same.
    const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    const QString file = dir + QStringLiteral("/scheme-") + name + QStringLiteral(".png");
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->screen()) {
        // The grab copies what is on the screen, so a window lying on top would end up in the
        // picture.
        window->raise();
        QTest::qWait(300); // the window manager and the server draw it
        const QRect frame = window->frameGeometry();
        // Window 0 stands for the whole screen, from which the frame's rectangle is cut. The grab
        // at the end of this function renders the widget alone, without the frame.
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(file);
        return;
    }
    window->grab().save(file);
}

// Results waiting in the results window, one of them long.
Settings withoutAutoPaste()
{
    Settings settings = ControllerHarness::defaultSettings();
    // A take that is not pasted stays among the pending results, which gives the results window
    // something to show.
    settings.autoPaste = false;
    return settings;
}

} // namespace

// Runs through the program's windows once for each scheme, with harness objects in place of the
// real services. A last test changes the scheme while windows are open.
class WidgetTestEveryWindowInScheme : public QObject {
    Q_OBJECT

    FixedAppearance m_appearance;
    // The name and the scheme belong to the current data row. everyWindow sets both before its
    // first audit, and state() and audit() read them.
    QString m_name;
    Scheme m_scheme = Scheme::light;

    // Tells the two runs apart: "results" becomes "results-dark", and its picture
    // "scheme-results-dark.png".
    QString state(const QString &what) const { return what + QLatin1Char('-') + m_name; }

    // The picture is taken before the check, so a window that fails still leaves one to look at.
    void audit(QWidget *window, const QString &what)
    {
        settle();
        keep(window, state(what));
        VERIFY_SCHEME(window, state(what), m_scheme);
    }

private slots:
    // Runs before each test function and data row, so that dates and numbers have the same form
    // and width on every machine.
    void init() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void everyWindow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void everyWindow()
    {
        QFETCH(bool, dark);
        // The appearance is filled in before changed() is emitted, so that whoever hears the
        // signal reads this row's scheme. The windows below are created after that.
        m_appearance.dark = dark;
        m_appearance.reduce = true;
        m_name = dark ? QStringLiteral("dark") : QStringLiteral("light");
        m_scheme = dark ? Scheme::dark : Scheme::light;
        AppScheme::follow(&m_appearance);
        emit m_appearance.changed();

        ControllerHarness h(withoutAutoPaste());
        QVERIFY(h->startListening());
        // The sentence has 33 characters with its trailing space; 30 of them less the last space
        // make a take of 989 characters. It has to be set before dictate() to be the text of that
        // take.
        h.speech->setDefaultText(QStringLiteral("A long take that goes on and on. ").repeated(30).trimmed());
        h.dictate(1.0);

        // The results window, with a long take.
        {
            PendingResultsView results(h->activity());
            results.resize(results.sizeHint());
            results.show();
            QVERIFY(QTest::qWaitForWindowExposed(&results));
            audit(&results, QStringLiteral("results"));
        }

        // The tray's menu, which the dashboard's "Vantelo menu" opens too.
        StatusIconAnimator icon(&m_appearance);
        // Declared before the dashboard, which is given a pointer to its menu: locals are
        // destroyed in reverse order, so the menu outlives its user.
        TrayMenu tray(
            h.assembly().trayMenuSources(), icon, [] {}, [](const QString &) {});
        tray.rebuild();
        tray.menu()->popup(QPoint(200, 200));
        QVERIFY(QTest::qWaitForWindowExposed(tray.menu()));
        audit(tray.menu(), QStringLiteral("tray-menu"));
        // An open popup takes mouse and keyboard input, which the windows that follow need.
        tray.menu()->hide();

        // The dashboard's panes, a menu's drop-down list, its sheets and its confirmation.
        DashboardView::Services services;
        services.appearance = &m_appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayMenu = tray.menu();
        services.hosted = HarnessDashboard::standardViews(h);
        services.trayIconVisible = [] { return true; };
        DashboardView dashboard(HarnessDashboard::sources(h), std::move(services));
        dashboard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dashboard));
        const QList<std::pair<DashboardPane, QString>> panes{
            {DashboardPane::home, QStringLiteral("home")},
            {DashboardPane::history, QStringLiteral("history")},
            {DashboardPane::personalize, QStringLiteral("personalize")},
            {DashboardPane::leaderboard, QStringLiteral("leaderboard")},
            {DashboardPane::meetings, QStringLiteral("meetings")},
            {DashboardPane::settings, QStringLiteral("settings")}};
        // Settings comes last and therefore stays selected while the drop-down list and the sheets
        // are opened.
        for (const auto &[pane, name] : panes) {
            dashboard.state().selectPane(pane);
            settle();
            audit(&dashboard, QStringLiteral("dashboard-") + name);
        }
        auto *menu = dashboard.findChild<ChoiceMenu *>();
        QVERIFY(menu);
        menu->showPopup();
        // The list is shown in a top-level window of its own, so auditing the dashboard would miss
        // it; window() climbs from the view to that popup.
        QWidget *list = menu->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        audit(list, QStringLiteral("choice-list"));
        menu->hidePopup();

        dashboard.state().setShowFeedback(true);
        settle();
        QWidget *sheet = QApplication::activeModalWidget();
        // The sheet need not be reported as the active modal widget. The fallback goes through the
        // dashboard's dialogs and keeps the last visible one, passing over those that exist but
        // are hidden.
        if (!sheet) {
            for (QDialog *dialog : dashboard.findChildren<QDialog *>())
                if (dialog->isVisible())
                    sheet = dialog;
        }
        QVERIFY(sheet);
        audit(sheet, QStringLiteral("feedback-sheet"));
        dashboard.state().setShowFeedback(false);
        settle();

        QStringList confirmationFaults;
        QString shot;
        // Set up before the confirmation is asked for, so that the box is answered even if the
        // call that opens it does not return until then. The lambda uses locals by reference; the
        // wait below keeps them alive while the box is open.
        QTimer::singleShot(100, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            keep(box, state(QStringLiteral("delete-history")));
            // The faults are only collected here, since a failing QVERIFY would return from the
            // lambda and not from the test.
            confirmationFaults = LayoutAudit::schemeFaults(box, m_scheme);
            // Cancel closes the box without agreeing to the deletion, and the wait below then sees
            // the flag go back to false.
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QStringLiteral("Cancel"))
                    button->click();
        });
        dashboard.state().setShowDeleteHistory(true);
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard.state().showDeleteHistory(), 3000);
        // Each fault is printed first, because the QVERIFY after the loop could only say that the
        // list was not empty.
        for (const QString &fault : std::as_const(confirmationFaults))
            qWarning().noquote() << state(QStringLiteral("delete-history")) + QStringLiteral(": ") + fault;
        QVERIFY(confirmationFaults.isEmpty());
        dashboard.close();

        // The meetings window's consent sheet and import dialog.
        QTemporaryDir defaults;
        MeetingsViewServices meetingServices;
        // The window's defaults go to a temporary folder, so that neither the user's own settings
        // nor an earlier run change what is shown.
        meetingServices.defaultsPath = defaults.filePath(QStringLiteral("defaults.conf"));
        MeetingsView meetings(h.controller().meetingOperations(), h.meetingStore(), &m_appearance, meetingServices);
        meetings.resize(1000, 720);
        meetings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&meetings));
        audit(&meetings, QStringLiteral("meetings"));
        // The consent dialog is reached through the button, as a user would, and closed again by
        // reject() without consent being given.
        QTest::mouseClick(meetings.findChild<QAbstractButton *>(QStringLiteral("recordMeeting")), Qt::LeftButton);
        settle();
        QVERIFY(meetings.consentDialog());
        QVERIFY(QTest::qWaitForWindowExposed(meetings.consentDialog()));
        audit(meetings.consentDialog(), QStringLiteral("consent"));
        meetings.consentDialog()->reject();
        settle();

        QTemporaryDir music;
        // Two recordings and a text file, each of 327,680 zero bytes, fill the list together with
        // a subfolder.
        for (const char *name : {"Stand-up 17 December.wav", "Design review.m4a", "notes.txt"}) {
            QFile file(music.filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(320 * 1024, '\0'));
        }
        QVERIFY(QDir(music.path()).mkdir(QStringLiteral("Older meetings")));
        MeetingImportDialog import(&meetings);
        import.setDirectory(music.path());
        import.show();
        QVERIFY(QTest::qWaitForWindowExposed(&import));
        // The folder's listing arrives from the toolkit's own thread.
        auto *listing = import.findChild<QFileSystemModel *>();
        QVERIFY(listing);
        // The two recordings and the subfolder make 3 rows, and the text file a fourth if the
        // dialog lists it. Waiting for exactly 4 would tie the test to that choice.
        QTRY_VERIFY(listing->rowCount(listing->index(music.path())) >= 3);
        audit(&import, QStringLiteral("import"));
        import.reject();

        // The first-run window at each of its steps, and its Know Me sheet.
        {
            // A first start: no engine yet, and its download waits until let go.
            auto models = std::make_shared<ScriptedModelSource>();
            // Held before the harness gets the source, so that the download cannot finish before
            // the engine step has been audited in its earlier states.
            models->setHolding(true);
            Settings fresh = ControllerHarness::defaultSettings();
            fresh.didOnboard = false;
            // A second harness with first-run settings; the outer one stays as it is and serves
            // the windows after this block.
            ControllerHarness first(fresh, models);
            FakePermissionProbe probe;
            probe.grantAll();
            OnboardingWindow::Hooks hooks;
            hooks.permissions = &probe;
            hooks.appearance = &m_appearance;
            OnboardingWindow welcome(first.assembly().onboardingAccess(), hooks);
            welcome.show();
            QVERIFY(QTest::qWaitForWindowExposed(&welcome));
            audit(&welcome, QStringLiteral("onboarding-introduction"));
            welcome.flow().forward();
            // The step is confirmed before each of these audits, or a window that had not moved on
            // would pass under the next step's name. The cast gives both sides of QCOMPARE the
            // same type.
            QCOMPARE(welcome.flow().step(), int(OnboardingFlow::permissions));
            audit(&welcome, QStringLiteral("onboarding-permissions"));
            welcome.flow().forward();
            QCOMPARE(welcome.flow().step(), int(OnboardingFlow::speechEngine));
            audit(&welcome, QStringLiteral("onboarding-engine"));
            // Moves the harness's clock on by 1.5 seconds without waiting that long. The download
            // is still held, so this audit sees it under way.
            first.clock.advance(std::chrono::milliseconds(1500));
            settle();
            audit(&welcome, QStringLiteral("onboarding-engine-downloading"));
            // The condition also does work: each time it is evaluated it lets the oldest held
            // request go, so requests made one after another get through as well. It gives up
            // after 20 seconds.
            QVERIFY(ControllerHarness::waitFor(
                [&] {
                    models->releaseOldest();
                    return welcome.flow().downloadDone();
                },
                20000));
            audit(&welcome, QStringLiteral("onboarding-engine-ready"));
            welcome.flow().forward();
            QCOMPARE(welcome.flow().step(), int(OnboardingFlow::tryIt));
            audit(&welcome, QStringLiteral("onboarding-try-it"));
            // Leads to the last state without a dictation being made in this window.
            welcome.flow().skipTryIt();
            audit(&welcome, QStringLiteral("onboarding-first-words"));
            welcome.hide();
        }
        {
            // Uses the stores of the outer harness, since the first-run one ended with the block
            // above.
            KnowMeInterviewSheet knowMe(h.profileStore(), h.dictionaryStore(), h.usageCounters(), dark);
            knowMe.show();
            QVERIFY(QTest::qWaitForWindowExposed(&knowMe));
            audit(&knowMe, QStringLiteral("know-me"));
        }

        // The callout by the tray icon and the cleanup's recovery panel.
        CalloutBubble bubble(40);
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        audit(&bubble, QStringLiteral("callout"));

        QWidget recovery;
        // The recovery view is a panel rather than a window, so a plain widget of fixed size
        // stands in as its ground. That widget owns the layout and the view and deletes both.
        recovery.setFixedSize(560, 400);
        auto *layout = new QVBoxLayout(&recovery);
        layout->addWidget(new RewriteRecoveryView(
            RewriteRecoveryIssue{{}, Backend::openai, RewriteFailure::invalidKey, true}, QString(),
            [](const auto &, const auto &) {}, [] {}, &recovery));
        recovery.show();
        QVERIFY(QTest::qWaitForWindowExposed(&recovery));
        audit(&recovery, QStringLiteral("recovery"));
    }

    // A change of the desktop's scheme reaches windows and menus that are already open.
    void aSchemeChangeReachesOpenWindows()
    {
        FixedAppearance appearance;
        AppScheme::follow(&appearance);
        // Brings the application back to light: the last row of everyWindow left it dark.
        emit appearance.changed();
        ControllerHarness h(withoutAutoPaste());
        QVERIFY(h->startListening());
        h.dictate(1.0);
        PendingResultsView results(h->activity());
        results.show();
        QVERIFY(QTest::qWaitForWindowExposed(&results));
        StatusIconAnimator icon(&appearance);
        TrayMenu tray(
            h.assembly().trayMenuSources(), icon, [] {}, [](const QString &) {});
        tray.rebuild();
        tray.menu()->popup(QPoint(200, 200));
        QVERIFY(QTest::qWaitForWindowExposed(tray.menu()));
        settle();
        // The starting point: the results window must be drawn in light first, or passing in dark
        // would not prove a change.
        QCOMPARE(LayoutAudit::schemeFaults(&results, Scheme::light), QStringList());

        // Nothing is reopened and the tray menu is not rebuilt after this, so the signal alone has
        // to recolour what is on screen.
        appearance.dark = true;
        emit appearance.changed();
        settle();
        // Character 10 is a line break. Joined this way, the faults themselves stand in the
        // failure message; no faults give an empty string.
        QCOMPARE(LayoutAudit::schemeFaults(&results, Scheme::dark).join(QLatin1Char(10)), QString());
        QCOMPARE(LayoutAudit::schemeFaults(tray.menu(), Scheme::dark), QStringList());
        tray.menu()->hide();
    }
};

// Real widgets are shown here, so this main creates a full application object instead of the
// guiless one.
QTEST_MAIN(WidgetTestEveryWindowInScheme)
#include "widget_test_every_window_in_scheme.moc"
