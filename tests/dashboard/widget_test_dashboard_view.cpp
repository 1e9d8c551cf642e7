/*
 * Drives DashboardView from the outside: each window test fills the stores or runs dictations,
 * shows the view, then reads labels, buttons and counters back through object names. The Dashboard
 * fixture ties a view to either a bare DashboardRig or a full ControllerHarness, with a fake
 * clipboard and a fixed light or dark appearance. Changes reach the widgets through the event
 * loop, so a test acts, calls settle(), and looks its widgets up again before checking them. Times
 * come mostly from the rig's or harness's clock, which keeps day counts and pauses under the
 * test's control. A few tests call static drawing helpers or build a single widget without a
 * dashboard.
 */
#include "community/analytics_client.h"
#include "community/analytics_identity_store.h"
#include "community/ui/csat_view.h"
#include "core/ui/look.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/history_copy_feedback.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/home_pane.h"
#include "dashboard/ui/leaderboard_pane.h"
#include "dashboard/ui/personalize_pane.h"
#include "dashboard/ui/personalize_tabs.h"
#include "dashboard/ui/settings_cards.h"
#include "dashboard/ui/settings_pane.h"
#include "dashboard/ui/small_views.h"
#include "dictation/app_controller.h"
#include "meetings/ui/meetings_view.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/style_store.h"
#include "settings/usage_counters.h"
#include "support/controller_harness.h"
#include "support/dashboard_rig.h"
#include "support/fake_dictation_pasteboard.h"
#include "support/file_size_limit.h"
#include "support/local_http_server.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"
#include "support/ui/layout_audit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

const QLocale english(QStringLiteral("en_US"));

// A dashboard over the stores alone, or over a harness's controller whose dictations it shows,
// with its own clipboard and appearance.
struct Dashboard {
    // Hands on the address of ownPasteboard before that member is constructed. This holds because
    // the delegated constructor merely stores the pointer until its body runs, and by then the
    // members are built in declaration order.
    explicit Dashboard(DashboardRig &r, bool dark = false, DashboardHostedViews hosted = {})
        : Dashboard(r.sources(), &ownPasteboard, dark, std::move(hosted))
    {
    }
    // Uses the harness's own clipboard, so text the controller puts there and text copied from the
    // dashboard land in the same fake and can be compared through h.pasteboard. The fixture's
    // ownPasteboard stays idle in this case.
    explicit Dashboard(ControllerHarness &h, bool dark = false, DashboardHostedViews hosted = {})
        : Dashboard(HarnessDashboard::sources(h), h.pasteboard.get(), dark, std::move(hosted))
    {
    }
    // The services keep the address of the appearance and a lambda holding this, so a Dashboard
    // has to stay where it was built and must not be copied or moved while its view lives. The rig
    // or harness behind the sources must outlive it too, which is why the tests declare that
    // first.
    Dashboard(const DashboardSources &sources, FakeDictationPasteboard *clipboard, bool dark,
              DashboardHostedViews hosted)
        : pasteboard(clipboard)
    {
        // The scheme is set before the view is constructed, so whatever the view draws while being
        // built already has the right colours.
        appearance.dark = dark;
        DashboardView::Services services;
        services.hosted = std::move(hosted);
        services.appearance = &appearance;
        services.pasteboard = clipboard;
        // The answer is read from the field on each call rather than fixed at construction, which
        // lets a test flip trayVisible while the dashboard is open.
        services.trayIconVisible = [this] { return trayVisible; };
        view = std::make_unique<DashboardView>(sources, std::move(services));
    }
    // QVERIFY leaves the enclosing function when it fails, so it needs one that returns void, as
    // this does. Waiting for exposure matters because a window that is not yet on screen may not
    // have laid out or painted its widgets.
    void show()
    {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    // Handling one round of events can post more, such as a redraw that asks for a new layout,
    // hence three passes. Deferred deletions are sent by hand because processEvents() leaves them
    // alone; without that step a widget released with deleteLater() would still turn up in
    // findChild(), and the checks that something is gone would fail.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked of the view each time and not kept, because switching panes or redrawing can replace
    // the widgets. For the same reason a pointer found inside the pane should be looked up again
    // after a change that rebuilds it.
    QWidget *pane() const { return view->currentPane(); }
    QString label(const char *name) const
    {
        auto *found = pane()->findChild<QLabel *>(QString::fromLatin1(name));
        return found ? found->text() : QStringLiteral("<none>");
    }
    // Goes through the state object and not through a sidebar click, so tests of a pane's content
    // do not depend on the sidebar; windowShellAndSidebar covers the click itself.
    void select(DashboardPane p)
    {
        view->state().selectPane(p);
        settle();
    }
    // Audits the state as shown and, with VANTELO_SCREENSHOTS set, saves its picture for review.
    void grab(const QString &name, bool waitForAnimations = false)
    {
        if (waitForAnimations)
            QTest::qWait(400); // let fades and slides finish
        settle();
        const QString state = name + (appearance.dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
        const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS");
        // The picture is saved before the audit, so a state that fails its layout check still
        // leaves an image to look at. QPixmap::save() creates no folders, so the directory named
        // by the variable must exist already.
        if (!dir.isEmpty())
            view->grab().save(dir + QLatin1Char('/') + state + QStringLiteral(".png"));
        LayoutAudit::Options options;
        options.focus = true;
        VERIFY_LAYOUT_WITH(view.get(), state, options);
    }

    // Takes part when the fixture was built from a rig; tests should go through the pasteboard
    // pointer below, which names the clipboard in use in both cases.
    FakeDictationPasteboard ownPasteboard;
    FakeDictationPasteboard *pasteboard;
    FixedAppearance appearance;
    bool trayVisible = true;
    // Declared last so that it is destroyed first: the view holds pointers to the appearance and
    // the clipboard, and both must still exist while it is torn down.
    std::unique_ptr<DashboardView> view;
};

// The word count is passed to the store separately from the text. With no text given, the two
// agree: 3 words make "word word word". With a text given they may differ on purpose, as in
// appSharesAndRecent, where the text "one" is stored as 400 words to get round shares.
void addHistory(HistoryStore &history, const QString &app, qint64 words, const QDateTime &when,
                const QString &text = {})
{
    history.add(app, text.isEmpty() ? QStringLiteral("word ").repeated(int(words)).trimmed() : text, words, when);
}

// Returns the buttons in child order, which windowShellAndSidebar compares with the expected list
// of titles. Buttons without an accessible name are left out, so a sidebar entry that loses its
// name shows up there as a missing title.
QList<QAbstractButton *> sidebarButtons(QWidget *view)
{
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *button :
         view->findChild<QWidget *>(QStringLiteral("sidebar"))->findChildren<QAbstractButton *>()) {
        if (!button->accessibleName().isEmpty())
            buttons << button;
    }
    return buttons;
}

} // namespace

// Tests that need a window build their own stores and view, so they can run alone or in any order.
// The exception is everyStateAsShown, whose dark row compares card heights with those its light
// row recorded.
class WidgetTestDashboardView : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The expected texts are US
    // English, such as the comma in "2,400 words", and would depend on the machine's locale
    // without it.
    void init() { QLocale::setDefault(english); }

    // Checks the frame around the panes: title, minimum size, the order of the sidebar, and that
    // each way of opening a pane or sheet raises its usage counter once. The counters belong to
    // this test's own rig, so they start from nothing and exact values can be compared.
    void windowShellAndSidebar()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        Dashboard d(r);
        d.show();
        QCOMPARE(d.view->windowTitle(), QStringLiteral("Vantelo"));
        // The full minimum where the screen holds it, else the screen's available height.
        QCOMPARE(d.view->minimumSize(),
                 QSize(1000, std::min(768, QGuiApplication::primaryScreen()->availableGeometry().height())));
        QStringList titles;
        for (QAbstractButton *button : sidebarButtons(d.view.get()))
            titles << button->accessibleName();
        QCOMPARE(titles,
                 (QStringList{"Home", "History", "Meetings", "Personalize", "Settings", "Feedback", "Share",
                              "Leaderboard"}));
        // Showing the dashboard counts as opening Home although nothing was clicked.
        QCOMPARE(r.counters.count(UsageEvent::paneHome), 1);
        QCOMPARE(d.pane()->objectName(), QStringLiteral("homePane"));

        // The sidebar switches panes; the leaderboard row shows the selected look.
        d.view->findChild<QAbstractButton *>(QStringLiteral("pane:Leaderboard"))->click();
        d.settle();
        QCOMPARE(d.view->state().pane(), DashboardPane::leaderboard);
        QVERIFY(d.view->findChild<QAbstractButton *>(QStringLiteral("pane:Leaderboard"))->isChecked());
        QCOMPARE(r.counters.count(UsageEvent::paneLeaderboard), 1);

        // Meetings has no scroll view of its own.
        d.select(DashboardPane::meetings);
        // Searched from the view and not from pane(), because the scroll area belongs to the frame
        // around the pane. It has to disappear for Meetings and come back for History.
        QVERIFY(!d.view->findChild<QScrollArea *>(QStringLiteral("paneScroll")));
        d.select(DashboardPane::history);
        QVERIFY(d.view->findChild<QScrollArea *>(QStringLiteral("paneScroll")));
        QCOMPARE(r.counters.count(UsageEvent::paneHistory), 1);

        // Feedback and Share count each press; with no sheet supplied nothing opens.
        d.view->findChild<QAbstractButton *>(QStringLiteral("feedback"))->click();
        d.view->findChild<QAbstractButton *>(QStringLiteral("share"))->click();
        QCOMPARE(r.counters.count(UsageEvent::feedbackOpened), 1);
        QCOMPARE(r.counters.count(UsageEvent::shareOpened), 1);
        // section() with start 1 keeps everything after the first separator, so the text in front
        // of it may change without breaking the test.
        QCOMPARE(
            d.view->findChild<QLabel *>(QStringLiteral("updateStatus"))->text().section(QStringLiteral(" \u00B7 "), 1),
            QStringLiteral("Not verified"));
        QCOMPARE(d.view->findChild<QLabel *>(QStringLiteral("lastCheck"))->text(), QStringLiteral("Never checked"));
    }

    // The rows fit 40 words to the minute: 2,400 words give 60 minutes and 19,200 give 480, or 8
    // hours. The same total is written in two ways, "1h 0m" in the large figure and "1 h 00 m
    // total" under the week, so a change to either format has to be made in its own column.
    void homeStatistics_data()
    {
        QTest::addColumn<QList<qint64>>("wordsPerDay"); // six days ago first, today last
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QString>("subtitleStart");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("weekTotal");
        QTest::newRow("empty") << QList<qint64>{0, 0, 0, 0, 0, 0, 0} << "0m"
                               << "Hold Right Ctrl anywhere"
                               << "0 words|0 takes"
                               << "0 m total";
        // 19 words at 40 a minute are 0.475 minutes, which rounds to 0, so the hint on how to
        // dictate stays although there is already a take. One take is written in the singular, and
        // a single day already counts as a run.
        QTest::newRow("19 words") << QList<qint64>{0, 0, 0, 0, 0, 0, 19} << "0m"
                                  << "Hold Right Ctrl anywhere"
                                  << "19 words|1 take|1 day running"
                                  << "0 m total";
        // 20 words are exactly half a minute and round up to 1. This is the smallest count at
        // which the hint gives way to the line about time not spent typing.
        QTest::newRow("20 words") << QList<qint64>{0, 0, 0, 0, 0, 0, 20} << "1m"
                                  << "Time you didn't spend typing"
                                  << "20 words|1 take|1 day running"
                                  << "1 m total";
        // The dictation lies on the day before and today has none, so no run is shown at all, not
        // even one of zero days. The missing third part of the counts column stands for the absent
        // label.
        QTest::newRow("an hour, no streak") << QList<qint64>{0, 0, 0, 0, 0, 2400, 0} << "1h 0m"
                                            << "Time you didn't spend typing"
                                            << "2,400 words|1 take"
                                            << "1 h 00 m total";
        // 9,600 + 4,800 + 4,800 words make 19,200, or 480 minutes. At eight hours the subtitle
        // changes to speak of a working day, and three days in a row up to today make a run of
        // three.
        QTest::newRow("a working day over three days") << QList<qint64>{0, 0, 0, 0, 9600, 4800, 4800} << "8h 0m"
                                                       << "One working day you didn't spend typing"
                                                       << "19,200 words|3 takes|3 days running"
                                                       << "8 h 00 m total";
    }
    void homeStatistics()
    {
        QFETCH(QList<qint64>, wordsPerDay);
        QFETCH(QString, figure);
        QFETCH(QString, subtitleStart);
        QFETCH(QString, counts);
        QFETCH(QString, weekTotal);
        DashboardRig r(ControllerHarness::defaultSettings());
        HistoryStore &history = r.history;
        // Days are counted back from the rig's clock, so the entries fall on the days the table
        // means whatever the real date is.
        const QDateTime now = r.clock.now();
        for (int i = 0; i < 7; ++i) {
            // A day of zero words adds no entry, since an entry would count as a take and as a day
            // in the run. With i - 6 as the offset, index 0 is six days ago and index 6 is today.
            if (wordsPerDay.at(i) > 0)
                addHistory(history, QStringLiteral("Slack"), wordsPerDay.at(i), now.addDays(i - 6));
        }
        Dashboard d(r);
        d.show();
        QCOMPARE(d.pane()->findChild<QWidget *>(QStringLiteral("timeBackFigure"))->accessibleName(), figure);
        QVERIFY2(d.label("timeBackSubtitle").startsWith(subtitleStart), qPrintable(d.label("timeBackSubtitle")));
        QStringList shown{d.label("wordCount"), d.label("takeCount")};
        if (d.pane()->findChild<QLabel *>(QStringLiteral("streakCount")))
            shown << d.label("streakCount");
        QCOMPARE(shown.join(QLatin1Char('|')), counts);
        QCOMPARE(d.label("weekTotal"), weekTotal);
    }

    // A bar is the day's share of the largest day, scaled to 124: 1 of 2 gives 62. A day without
    // words keeps a stub of 4 percent, 124 × 0.04 = 4.96, and a week with no words at all gives
    // the same stub instead of dividing by zero.
    void weekChartBars()
    {
        QCOMPARE(HomePane::barHeight(3, 3), 124.0);
        QCOMPARE(HomePane::barHeight(0, 3), 4.96);
        QCOMPARE(HomePane::barHeight(0, 0), 4.96);
        QCOMPARE(HomePane::barHeight(1, 2), 62.0);
    }

    // The dashboard is open and empty before anything is dictated, so the words, the recent row
    // and the result can appear only if Home redraws itself when the controller and the history
    // change.
    void homeFollowsNewDictations()
    {
        ControllerHarness h;
        Dashboard d(h);
        d.show();
        QCOMPARE(d.label("firstWordsEmpty"), QStringLiteral("Your first dictation lands here \u2014 and stays."));
        QVERIFY(d.pane()->findChild<QLabel *>(QStringLiteral("recentEmpty")));
        QVERIFY(!d.pane()->findChild<QWidget *>(QStringLiteral("pendingResults")));
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("hello from the first take"));
        h.dictate(1.0);
        d.settle();
        QCOMPARE(d.label("firstWordsText"), QStringLiteral("hello from the first take"));
        QCOMPARE(d.pane()->findChildren<QWidget *>(QStringLiteral("recentRow")).size(), 1);
        QCOMPARE(d.label("wordCount"), QStringLiteral("5 words"));
        // The pasted result stays on Home for this run.
        QWidget *section = d.pane()->findChild<QWidget *>(QStringLiteral("pendingResults"));
        QVERIFY(section);
        auto *title = section->findChild<QToolButton *>(QStringLiteral("pendingTitle"));
        // The title starts with the time of the take, which is left open here;
        // homeResultsAreToldApart checks its form.
        QVERIFY2(title->text().endsWith(QStringLiteral(" \u00B7 hello from the first take")),
                 qPrintable(title->text()));
        auto *status = section->findChild<QLabel *>(QStringLiteral("pendingStatus"));
        QVERIFY(status);
        QVERIFY2(status->text().startsWith(QStringLiteral("Copied or paste dispatched \u00B7 ")),
                 qPrintable(status->text()));
    }

    // Both takes have the same words, so the rows cannot be told apart by text. The test relies on
    // row 1 standing for pending entry 1, and on the id to prove that the right one was dismissed.
    void pendingCopyAndDismissWithTheRealController()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.autoPaste = false;
        ControllerHarness h(settings);
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("same words"));
        h.dictate(1.0);
        h.dictate(1.0);
        // The results are waiting before the dashboard exists, so Home has to draw them from the
        // controller's present state and not from a change it was told about.
        QCOMPARE(h->lifecycle().pending.size(), 2);
        Dashboard d(h);
        d.show();
        auto groups = d.pane()->findChildren<QWidget *>(QStringLiteral("pendingResult"));
        QCOMPARE(groups.size(), 2);
        // Open the second, copy it: the first stays waiting.
        groups.at(1)->findChild<QToolButton *>(QStringLiteral("pendingTitle"))->click();
        d.settle();
        QCOMPARE(groups.at(1)->findChild<QPlainTextEdit *>()->toPlainText(), QStringLiteral("same words"));
        // The id is taken while the result still exists; after the dismissal it is compared with
        // the one that is left.
        const QUuid second = h->lifecycle().pending.at(1).id;
        // The row's buttons have no object name here, so they are found by their text. Renaming
        // "Copy" or "Dismiss" therefore has to be followed in this test.
        QPushButton *copy = nullptr;
        for (QPushButton *b : groups.at(1)->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Copy"))
                copy = b;
        copy->click();
        d.settle();
        QCOMPARE(h.pasteboard->text(), QStringLiteral("same words"));
        QVERIFY(h->lifecycle().pending.at(1).completed);
        // Copying changes the result's state and redraws the section, so the rows are fetched
        // again instead of trusting pointers from before the redraw.
        groups = d.pane()->findChildren<QWidget *>(QStringLiteral("pendingResult"));
        auto *status = groups.at(1)->findChild<QLabel *>(QStringLiteral("pendingStatus"));
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("Copied or paste dispatched \u00B7 Copied \u2014 paste manually"));
        // The open result stays open across the redraw; dismiss it.
        QVERIFY(groups.at(1)->findChild<QPlainTextEdit *>()->isVisibleTo(groups.at(1)));
        for (QPushButton *b : groups.at(1)->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Dismiss"))
                b->click();
        d.settle();
        QCOMPARE(h->lifecycle().pending.size(), 1);
        QVERIFY(h->lifecycle().pending.at(0).id != second);
        QCOMPARE(d.pane()->findChildren<QWidget *>(QStringLiteral("pendingResult")).size(), 1);
    }

    // Results on Home tell themselves apart: each row gives its time and its first words, and
    // what became of it on the line below, in the dashboard's own colours in either scheme.
    void homeResultsAreToldApart()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        const QStringList takes{QStringLiteral("Book the meeting room for Thursday afternoon"),
                                QStringLiteral("Send the invoice to Maria before the end of the month"),
                                QStringLiteral("Remind me to call the dentist after lunch"),
                                QStringLiteral("The build is green again, merging now")};
        for (const QString &take : takes) {
            h.speech->setDefaultText(take);
            h.dictate(1.0);
            // Moves the harness's clock on after each take, so the four results carry different
            // times. The clock does not advance by real waiting, and the test takes no extra time.
            h.clock.advance(std::chrono::minutes(3));
        }
        QCOMPARE(h->lifecycle().pending.size(), qsizetype(4));
        Dashboard d(h, true);
        d.show();
        const QList<QToolButton *> titles = d.pane()->findChildren<QToolButton *>(QStringLiteral("pendingTitle"));
        QCOMPARE(titles.size(), 4);
        QSet<QString> shown;
        // Accepts a 12-hour and a 24-hour clock, for example "9:41 AM · " and "14:05 · ", and
        // insists on the separator before the words.
        const QRegularExpression startsWithTime(QStringLiteral("^\\d{1,2}:\\d{2}( [AP]M)? \u00B7 "));
        for (QToolButton *title : titles) {
            QVERIFY2(startsWithTime.match(title->text()).hasMatch(), qPrintable(title->text()));
            // A title may cut the take short but has to keep at least its first 24 characters,
            // such as "Book the meeting room fo". It is compared with all the takes, so the order
            // of the rows does not matter here.
            QVERIFY2(std::any_of(takes.cbegin(), takes.cend(),
                                 [&](const QString &take) { return title->text().contains(take.left(24)); }),
                     qPrintable(title->text()));
            shown.insert(title->text());
        }
        // The set drops equal titles, so four entries mean that no two rows read the same.
        QCOMPARE(shown.size(), 4);
        for (QToolButton *title : titles)
            title->click();
        d.settle();
        d.grab(QStringLiteral("home-results-open"));
        VERIFY_SCHEME(d.view.get(), QStringLiteral("home-results-open-dark"), LayoutAudit::Scheme::dark);
    }

    // A notice that sends the user to Copy elsewhere points at the row's own Copy beside it.
    void aResultsNoticePointsAtItsOwnCopy()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        r.dictation.keep(
            QStringLiteral("Send the invoice to Maria"),
            QStringLiteral("Raw transcript ready to copy \u2014 focus changed during dictation. Use Copy in "
                           "Review results to paste manually."));
        Dashboard d(r);
        d.show();
        auto *status = d.pane()->findChild<QLabel *>(QStringLiteral("pendingStatus"));
        QVERIFY(status);
        QVERIFY2(!status->text().contains(QStringLiteral("Review results")), qPrintable(status->text()));
        QVERIFY2(status->text().contains(QStringLiteral("Use Copy here to paste manually.")),
                 qPrintable(status->text()));
    }

    void noTrayBanner()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        Dashboard d(r);
        // Set after the view was constructed but before it is shown, so the banner depends on the
        // answer at the time Home is drawn and not on one taken at construction.
        d.trayVisible = false;
        d.show();
        QVERIFY(d.pane()->findChild<QWidget *>(QStringLiteral("noTrayBanner")));
        d.trayVisible = true;
        // Leaving Home and returning makes the pane ask about the tray icon again. The test does
        // not expect the banner to vanish by itself while Home stays open.
        d.select(DashboardPane::history);
        d.select(DashboardPane::home);
        QVERIFY(!d.pane()->findChild<QWidget *>(QStringLiteral("noTrayBanner")));
    }

    // The program's menu, carried by the dashboard (its only home without a tray): the keys shown
    // beside its entries work in the window, on the entry that shows them when pressed.
    void theMenusKeysWorkInTheDashboard()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        QMenu menu;
        int quits = 0;
        int opens = 0;
        QAction *quit = menu.addAction(QStringLiteral("Quit Vantelo"), [&quits] { ++quits; });
        quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        QAction *open = menu.addAction(QStringLiteral("Open Dashboard\u2026"), [&opens] { ++opens; });
        open->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
        FixedAppearance appearance;
        FakeDictationPasteboard pasteboard;
        DashboardView::Services services;
        services.appearance = &appearance;
        services.pasteboard = &pasteboard;
        services.trayMenu = &menu;
        services.trayIconVisible = [] { return false; };
        DashboardView view(r.sources(), std::move(services));
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // The key goes to the widget that has the focus, or to the window if none has, so it takes
        // the same way through the focused control as a real press.
        const auto ctrlQ = [&view] {
            QWidget *focused = QApplication::focusWidget() ? QApplication::focusWidget() : &view;
            QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
        };
        ctrlQ();
        QCOMPARE(quits, 1);
        QCOMPARE(opens, 0);

        // The menu rebuilt (as each opening does): the key finds the new entry; a disabled one
        // is not triggered.
        menu.clear();
        // The new entry adds 10 and not 1, so the total shows which one ran: 1 + 10 = 11, where
        // the old entry would have made it 2. After the entry is disabled, the total has to stay
        // at 11.
        QAction *again = menu.addAction(QStringLiteral("Quit Vantelo"), [&quits] { quits += 10; });
        again->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        ctrlQ();
        QCOMPARE(quits, 11);
        again->setEnabled(false);
        ctrlQ();
        QCOMPARE(quits, 11);
    }

    // A history that cannot be saved is told on Home until a save succeeds.
    void historyUnsavedBanner_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void historyUnsavedBanner()
    {
        QFETCH(bool, dark);
        DashboardRig r(ControllerHarness::defaultSettings());
        Dashboard d(r, dark);
        d.show();
        HistoryStore &history = r.history;
        QVERIFY(!d.pane()->findChild<QWidget *>(QStringLiteral("historyUnsavedBanner")));
        {
            // 900 words of generated text are 4,499 characters, more than the 4,096 bytes allowed,
            // so the save must fail. The inner block ends the limit before the second save, which
            // has to succeed with the same long entry still in the history.
            FileSizeLimit limit(4096);
            addHistory(history, QStringLiteral("firefox"), 900, QDateTime::currentDateTime());
            // Forces the save while the limit is in force; a write put off until later could
            // happen after the block and succeed.
            history.flush();
        }
        QVERIFY(history.saveFailing());
        Dashboard::settle();
        QVERIFY(d.pane()->findChild<QWidget *>(QStringLiteral("historyUnsavedBanner")));
        d.grab(QStringLiteral("home-history-unsaved"));
        // The banner takes room from the pane, so the layout is audited once more at the smallest
        // size the window allows.
        d.view->resize(d.view->minimumSize());
        d.grab(QStringLiteral("home-history-unsaved-minimum"));
        // A further entry gives the store something new to save; this save succeeding is what
        // takes the banner away, without leaving Home.
        addHistory(history, QStringLiteral("firefox"), 2, QDateTime::currentDateTime());
        history.flush();
        QVERIFY(!history.saveFailing());
        Dashboard::settle();
        QVERIFY(!d.pane()->findChild<QWidget *>(QStringLiteral("historyUnsavedBanner")));
    }

    // Why dictation is off shows on Home, in text a keyboard user reaches (the key watch's reason
    // before the last error), and goes when it is on; a pause is not "off".
    void dictationOffShowsWhyOnHome()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        r.dictation.setListening(false);
        r.dictation.setLastError(QStringLiteral("The microphone went away."));
        Dashboard d(r);
        d.show();
        d.settle();
        // Looks the banner up afresh on each call, since it comes and goes between the steps. It
        // gives null when the banner is missing, when its title is missing, or when none of its
        // labels can be reached with Tab, so one check covers all three.
        const auto explanation = [&]() -> QLabel * {
            QWidget *banner = d.pane()->findChild<QWidget *>(QStringLiteral("dictationOffBanner"));
            if (!banner)
                return nullptr;
            QStringList texts;
            QLabel *reachable = nullptr;
            for (QLabel *label : banner->findChildren<QLabel *>()) {
                texts << label->text();
                // The test is on one bit and not on equality, so a label with StrongFocus, which
                // includes TabFocus, is accepted too.
                if (label->focusPolicy() & Qt::TabFocus)
                    reachable = label;
            }
            return texts.contains(QStringLiteral("Dictation is off")) ? reachable : nullptr;
        };
        QVERIFY(explanation());
        QVERIFY(explanation()->text().contains(QStringLiteral("Setup & Permissions")));
        QVERIFY(explanation()->text().startsWith(QStringLiteral("The microphone went away. ")));

        // The last error is still set at this point, so the new opening sentence proves that the
        // reason about the keyboard goes first.
        r.dictation.setHotkeyUnavailableReason(QStringLiteral("No keyboard can be watched."));
        d.settle();
        QVERIFY(explanation()->text().startsWith(QStringLiteral("No keyboard can be watched. ")));

        // Listening is still off here; the pause alone hides the banner. Clearing the pause brings
        // it back with nothing else changed, which shows that the banner follows the present state
        // and is not simply dismissed.
        r.dictation.setPausedUntil(r.clock.now().addSecs(600));
        d.settle();
        QVERIFY(!d.pane()->findChild<QWidget *>(QStringLiteral("dictationOffBanner")));
        r.dictation.setPausedUntil(std::nullopt);
        d.settle();
        QVERIFY(explanation());

        r.dictation.setListening(true);
        d.settle();
        QVERIFY(!d.pane()->findChild<QWidget *>(QStringLiteral("dictationOffBanner")));
    }

    void appSharesAndRecent()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        HistoryStore &history = r.history;
        const QDateTime now = r.clock.now();
        addHistory(history, QStringLiteral("Slack"), 400, now.addSecs(-300), QStringLiteral("one"));
        Dashboard d(r);
        d.show();
        // With a single app there is nothing to compare, so the card is left out until a second
        // one has been used.
        QVERIFY(!d.pane()->findChild<QWidget *>(QStringLiteral("whereYouDictateCard")));
        addHistory(history, QStringLiteral("Firefox"), 300, now.addSecs(-200), QStringLiteral("two"));
        addHistory(history, QStringLiteral("Code"), 200, now.addSecs(-100), QStringLiteral("three"));
        // The words now add up to 400 + 300 + 200 + 50 + 50 = 1,000, so Slack has 40 percent, and
        // its 400 words at 40 a minute make the 10 minutes in the tooltip. Five apps were used but
        // the card holds four rows.
        addHistory(history, QStringLiteral("Files"), 50, now.addSecs(-50), QStringLiteral("four"));
        addHistory(history, QStringLiteral("Terminal"), 50, now,
                   QStringLiteral("five ") + QString(300, QLatin1Char('x')));
        d.settle();
        auto rows = d.pane()->findChildren<QWidget *>(QStringLiteral("appShareRow"));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0)->toolTip(),
                 QStringLiteral("Slack \u2014 40% of your dictation, \u224810m of typing given back"));
        // Five dictations are stored and the three newest are listed, the latest first. That one
        // is long and has no spaces in its tail, so the check looks at its beginning.
        auto recent = d.pane()->findChildren<ElidedLabel *>(QStringLiteral("recentText"));
        QCOMPARE(recent.size(), 3);
        QVERIFY(recent.at(0)->text().startsWith(QStringLiteral("five ")));
        d.pane()->findChild<QAbstractButton *>(QStringLiteral("seeAll"))->click();
        d.settle();
        QCOMPARE(d.view->state().pane(), DashboardPane::history);
    }

    void historyCopyMarkAndCounter()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        HistoryStore &history = r.history;
        Dashboard d(r);
        d.show();
        d.select(DashboardPane::history);
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("emptyMessage"))->text(),
                 QStringLiteral("Hold Right Ctrl anywhere and say hello."));
        QVERIFY(!d.pane()->findChild<QLabel *>(QStringLiteral("historyFootnote")));
        // The settings change while the empty History pane is on screen, so the hint has to follow
        // the new key without the pane being opened again.
        Settings settings = r.settings.settings();
        settings.hotkey = Hotkey::f7;
        r.settings.setSettings(settings);
        d.settle();
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("emptyMessage"))->text(),
                 QStringLiteral("Hold F7 anywhere and say hello."));

        addHistory(history, QStringLiteral("Slack"), 2, r.clock.now(), QStringLiteral("older words"));
        // Both entries carry the same time, because the rig's clock stands still between the two
        // calls. The one added later has to come first all the same, so the order cannot rest on
        // the time alone.
        addHistory(history, QStringLiteral("Slack"), 2, r.clock.now(), QStringLiteral("newer words"));
        d.settle();
        QVERIFY(d.pane()->findChild<QLabel *>(QStringLiteral("historyFootnote")));
        auto rows = d.pane()->findChildren<HistoryRow *>();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0)->findChild<ElidedLabel *>()->text(), QStringLiteral("newer words"));
        d.pasteboard->writeTextFromElsewhere(QStringLiteral("kept"));
        // A copy that the clipboard refuses must change nothing: the text already there stays, the
        // button gets no mark and the counter does not move. The same button is then pressed with
        // writes working, to show that the failure left it usable.
        d.pasteboard->failWrites(true);
        rows.at(1)->copyButton()->click();
        QCOMPARE(d.pasteboard->text(), QStringLiteral("kept"));
        QVERIFY(!rows.at(1)->isCopied());
        QCOMPARE(r.counters.count(UsageEvent::historyCopied), 0);
        d.pasteboard->failWrites(false);
        rows.at(1)->copyButton()->click();
        QCOMPARE(d.pasteboard->text(), QStringLiteral("older words"));
        QVERIFY(rows.at(1)->isCopied());
        QCOMPARE(rows.at(1)->copyButton()->text(), QStringLiteral("Copied"));
        QCOMPARE(r.counters.count(UsageEvent::historyCopied), 1);
        // One row at a time carries the mark, so copying another row takes it away from the first
        // at once and does not wait for its time to run out.
        rows.at(0)->copyButton()->click();
        QVERIFY(rows.at(0)->isCopied() && !rows.at(1)->isCopied());
        d.grab(QStringLiteral("history"));
        // The mark goes by itself. The test polls for up to 2.5 seconds, so it passes as soon as
        // the button reads "Copy" again and does not depend on the exact delay.
        QTRY_VERIFY_WITH_TIMEOUT(!rows.at(0)->isCopied(), 2500);
        QCOMPARE(rows.at(0)->copyButton()->text(), QStringLiteral("Copy"));
    }

    // Builds one row without a dashboard. The limit applies to the text given to the label, before
    // any cutting to the row's width, so a very long dictation does not have to be measured in
    // full: 2,000 characters become 512.
    void historyRowShowsAtMost512Characters()
    {
        HistoryEntry entry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), QStringLiteral("Slack"),
                           QString(2000, QLatin1Char('a')), 1};
        HistoryRow row(entry, false, {}, Look::of(false));
        QCOMPARE(row.findChild<ElidedLabel *>()->text().size(), 512);
    }

    void personalizeDictionaryAndSnippets()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        Dashboard d(r);
        d.show();
        d.select(DashboardPane::personalize);
        QCOMPARE(r.counters.count(UsageEvent::panePersonalize), 1);
        QCOMPARE(r.counters.count(UsageEvent::tabDictionary), 1);
        // Joins the badge numbers of the tabs in the enum's order, so later checks can pick one by
        // position: 0 is the dictionary and 3 is the last tab, which follows the profile.
        auto counts = [&] {
            QStringList shown;
            for (PersonalizeTab tab : allCases<PersonalizeTab>())
                shown << d.pane()
                             ->findChild<QWidget *>(QStringLiteral("tab:") + toRaw(tab))
                             ->findChild<QLabel *>(QStringLiteral("tabCount"))
                             ->text();
            return shown.join(QLatin1Char(','));
        };
        // Read from the store because the styles are not empty at the start; a fixed number here
        // would break when the default set changes.
        const QString styles = QString::number(r.styles.map().size());
        QCOMPARE(counts(), QStringLiteral("0,0,") + styles + QStringLiteral(",0"));
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
                 QStringLiteral("No corrections yet"));

        auto *field = d.pane()->findChild<QLineEdit *>(QStringLiteral("addField"));
        // Typed where the keyboard is: a Return the field leaves alone goes on to the window.
        field->setFocus(Qt::MouseFocusReason);
        // Blanks alone are no word: Return adds nothing, counts nothing and leaves what was typed
        // in the field, where a successful add clears it.
        QTest::keyClicks(field, QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("   "));
        QCOMPARE(r.counters.count(UsageEvent::dictionaryEntryAdded), 0);
        field->setText(QStringLiteral("  Kubernetes "));
        QTest::keyClick(field, Qt::Key_Return);
        d.settle();
        // Added straight to the store, so it has to show up in the open pane but does not raise
        // the counter, which follows what is entered in the pane.
        r.dictionary.add(QStringLiteral("Vantelo"), {QStringLiteral("vantello"), QStringLiteral("ventilo")});
        d.settle();
        field = d.pane()->findChild<QLineEdit *>(QStringLiteral("addField"));
        QVERIFY(field->text().isEmpty());
        field->setText(QStringLiteral("kubernetes")); // merges into the existing word
        QTest::keyClick(field, Qt::Key_Return);
        d.settle();
        QCOMPARE(r.dictionary.entries().size(), 2);
        // Two adds are counted, "Kubernetes" and "kubernetes", although the second one merges. The
        // dictionary also holds two words, but for another reason: the merged word and "Vantelo",
        // which came in through the store.
        QCOMPARE(r.counters.count(UsageEvent::dictionaryEntryAdded), 2);
        auto rows = d.pane()->findChildren<QWidget *>(QStringLiteral("dictionaryRow"));
        QCOMPARE(rows.size(), 2);
        // The first word has no other spellings, so its row leaves the line out instead of showing
        // an empty one.
        QVERIFY(!rows.at(0)->findChild<QLabel *>(QStringLiteral("aliases")));
        QCOMPARE(rows.at(1)->findChild<QLabel *>(QStringLiteral("aliases"))->text(),
                 QStringLiteral("\u21A4 vantello, ventilo"));
        QCOMPARE(counts().section(QLatin1Char(','), 0, 0), QStringLiteral("2"));
        d.grab(QStringLiteral("personalize-dictionary"));
        rows.at(0)->findChild<QPushButton *>(QStringLiteral("removeButton"))->click();
        d.settle();
        QCOMPARE(r.dictionary.entries().size(), 1);
        QCOMPARE(r.dictionary.entries().at(0).word, QStringLiteral("Vantelo"));

        d.pane()->findChild<QAbstractButton *>(QStringLiteral("tab:Snippets"))->click();
        d.settle();
        QCOMPARE(r.counters.count(UsageEvent::tabSnippets), 1);
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("pageSubtitle"))->text(),
                 QStringLiteral("Say the short thing, get the long thing."));
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("emptyMessage"))->text(),
                 QStringLiteral("Try \"my address\". Then just say it."));
        auto *trigger = d.pane()->findChild<QLineEdit *>(QStringLiteral("triggerField"));
        auto *expansion = d.pane()->findChild<QLineEdit *>(QStringLiteral("expansionField"));
        trigger->setText(QStringLiteral("My Address"));
        QTest::keyClick(expansion, Qt::Key_Return); // no expansion yet: nothing happens
        QCOMPARE(trigger->text(), QStringLiteral("My Address"));
        expansion->setText(QStringLiteral("1 Main Street"));
        QTest::keyClick(expansion, Qt::Key_Return);
        d.settle();
        // The add may have rebuilt the page, so both fields are looked up again before typing into
        // them.
        trigger = d.pane()->findChild<QLineEdit *>(QStringLiteral("triggerField"));
        expansion = d.pane()->findChild<QLineEdit *>(QStringLiteral("expansionField"));
        // Differs from the stored trigger in case and by a blank at the end, yet counts as the
        // same one: the snippet is replaced, not doubled. The counter still goes up, and the row
        // shows the trigger as last typed, without the blank.
        trigger->setText(QStringLiteral("my address "));
        expansion->setText(QStringLiteral("2 Side Road"));
        // This second add goes through the button, the first went through Return, so both ways of
        // submitting the row are covered.
        d.pane()->findChild<SnippetAddRow *>()->addButton()->click();
        d.settle();
        QCOMPARE(r.snippets.snippets().size(), 1);
        QCOMPARE(r.snippets.snippets().at(0).expansion, QStringLiteral("2 Side Road"));
        QCOMPARE(r.counters.count(UsageEvent::snippetAdded), 2);
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("trigger"))->text(), QStringLiteral("my address"));
        d.grab(QStringLiteral("personalize-snippets"));

        // One filled profile field raises the last tab's badge from 0 to 1 while another tab is
        // open, so the badges must follow the stores and not the selected page.
        Profile profile = r.profile.profile();
        profile.occupation = QStringLiteral("Nurse");
        r.profile.setProfile(profile);
        d.settle();
        QCOMPARE(counts().section(QLatin1Char(','), 3, 3), QStringLiteral("1"));
    }


    void leaderboardStates()
    {
        LocalHttpServer server;
        QVERIFY(server.listen());
        QByteArray board = R"({"top":[{"displayName":"AmberOtter1203","minutesSaved":4210,"rank":1},
            {"displayName":"QuietFalcon4821","minutesSaved":1260,"rank":2},
            {"displayName":"<b>Bold</b>Heron","minutesSaved":45,"rank":4}],
            "you":{"displayName":"BrightHeron4821","minutesSaved":12,"rank":12,"inTop":false}})";
        int leaderboardStatus = 200;
        // The handler reads board and leaderboardStatus by reference at each request, so assigning
        // to them later changes what the next load receives without a new server. The upload gets
        // an empty JSON object.
        server.setHandler([&](const HttpRequest &request) {
            if (request.path().endsWith(QStringLiteral("api/leaderboard")))
                return HttpResponse::json(board, leaderboardStatus);
            return HttpResponse::json("{}");
        });
        // The harness picks up the service address while it is being built, so the variable has to
        // be set before that and can be removed straight after, which keeps it from reaching other
        // tests.
        qputenv("VANTELO_SERVICE_URL", server.url().toString().toUtf8());
        Settings settings = ControllerHarness::defaultSettings();
        settings.shareAnalytics = false;
        ControllerHarness h(settings);
        qunsetenv("VANTELO_SERVICE_URL");
        Dashboard d(h, false, HarnessDashboard::standardViews(h));
        d.show();
        d.select(DashboardPane::leaderboard);
        d.settle();
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("Sharing is off"));
        // With sharing off, opening the leaderboard must not contact the server at all, not even
        // to read the list.
        QVERIFY(server.requests().isEmpty());
        d.view->activateWindow();
        QApplication::setActiveWindow(d.view.get());
        d.pane()->findChild<QAbstractButton *>(QStringLiteral("emptyAction"))->click();
        d.settle();
        QCOMPARE(d.view->state().pane(), DashboardPane::settings);
        // "Open Settings" means the sharing switch at the foot of Settings: it is shown and focused.
        auto *sharing = d.pane()->findChild<QWidget *>(QStringLiteral("shareAnalytics"));
        QVERIFY(sharing);
        QTRY_COMPARE(QApplication::focusWidget(), sharing);
        auto *scroll = d.view->findChild<QScrollArea *>(QStringLiteral("paneScroll"));
        // Both rectangles are mapped into the window's coordinates before they are compared.
        // contains() asks for the whole switch to be in view, so scrolling to just its edge is not
        // enough.
        const QRect seen(scroll->viewport()->mapTo(d.view.get(), QPoint(0, 0)), scroll->viewport()->size());
        QVERIFY(seen.contains(QRect(sharing->mapTo(d.view.get(), QPoint(0, 0)), sharing->size())));
        if (const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !dir.isEmpty())
            d.view->grab().save(dir + QStringLiteral("/leaderboard-open-settings-light.png"));

        // Turning sharing on while the pane is shown refreshes at once.
        d.select(DashboardPane::leaderboard);
        settings = h->settings();
        settings.shareAnalytics = true;
        h->setSettings(settings);
        d.settle();
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(), QStringLiteral("Loading\u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(d.pane()->findChild<QWidget *>(QStringLiteral("leaderboardBoard")), 5000);
        QVERIFY(!d.view->state().isRefreshingLeaderboard());
        QStringList paths;
        for (const HttpRequest &request : server.requests())
            paths << request.path();
        // The order matters: the user's own figures are uploaded first, so the list that is loaded
        // next can already include them.
        QCOMPARE(paths, (QStringList{"/api/analytics/ingest", "/api/leaderboard"}));
        QVERIFY(server.requests().at(1).target.contains(h.analyticsIdentity().identity().deviceId.toUtf8()));
        auto rows = d.pane()->findChildren<QWidget *>(QStringLiteral("leaderboardRow"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0)->findChild<QLabel *>(QStringLiteral("rank"))->text(), QStringLiteral("\U0001F947"));
        // The third entry has rank 4 and shows "#4", so the label comes from the rank in the data
        // and not from the row's position. The medal is for rank 1.
        QCOMPARE(rows.at(2)->findChild<QLabel *>(QStringLiteral("rank"))->text(), QStringLiteral("#4"));
        // This name contains markup characters. Qt's labels guess rich text by default, so the
        // plain format is what makes "<b>Bold</b>Heron" show as written instead of being rendered.
        QCOMPARE(rows.at(2)->findChild<QLabel *>(QStringLiteral("name"))->textFormat(), Qt::PlainText);
        // 4,210 minutes are 70 × 60 + 10, hence 70 h 10 m.
        QCOMPARE(rows.at(0)->findChild<QLabel *>(QStringLiteral("minutes"))->text(), QStringLiteral("70 h 10 m back"));
        QCOMPARE(d.pane()->findChild<QWidget *>(QStringLiteral("maskedTail"))->property("count").toInt(), 4);
        // The user is at rank 12 and inTop is false, so the entry gets a row of its own apart from
        // the three listed ones.
        QWidget *own = d.pane()->findChild<QWidget *>(QStringLiteral("ownRow"));
        QVERIFY(own);
        QCOMPARE(own->findChild<QLabel *>(QStringLiteral("rank"))->text(), QStringLiteral("#12"));
        QVERIFY(own->findChild<QWidget *>(QStringLiteral("youBadge")));
        d.grab(QStringLiteral("leaderboard"));

        // Inside the top, the own row is highlighted only when rank and name both match.
        board = R"({"top":[{"displayName":"BrightHeron4821","minutesSaved":90,"rank":1},
            {"displayName":"BrightHeron4821","minutesSaved":80,"rank":2}],
            "you":{"displayName":"BrightHeron4821","minutesSaved":80,"rank":2,"inTop":true}})";
        // Going away and coming back makes the pane load again. The check waits for exactly two
        // rows because the earlier board, with its three, may still be showing until the new
        // answer arrives.
        d.select(DashboardPane::home);
        d.select(DashboardPane::leaderboard);
        QTRY_COMPARE_WITH_TIMEOUT(d.pane()->findChildren<QWidget *>(QStringLiteral("leaderboardRow")).size(), 2, 5000);
        rows = d.pane()->findChildren<QWidget *>(QStringLiteral("leaderboardRow"));
        QVERIFY(!rows.at(0)->property("highlighted").toBool());
        QVERIFY(rows.at(1)->property("highlighted").toBool());
        QVERIFY(!d.pane()->findChild<QWidget *>(QStringLiteral("ownRow")));

        // A failed load replaces the board; "Try again" uploads and loads again.
        leaderboardStatus = 500;
        d.select(DashboardPane::home);
        d.select(DashboardPane::leaderboard);
        QTRY_VERIFY_WITH_TIMEOUT(d.pane()->findChild<QLabel *>(QStringLiteral("emptyTitle")), 5000);
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
                 QStringLiteral("Leaderboard unavailable"));
        QCOMPARE(d.pane()->findChild<QLabel *>(QStringLiteral("emptyMessage"))->text(),
                 QStringLiteral("Couldn\u2019t load the leaderboard. Check your connection and try again."));
        leaderboardStatus = 200;
        // Counted just before the press, so the difference is what "Try again" sends: one upload
        // and one load.
        const qsizetype before = server.requests().size();
        d.pane()->findChild<QAbstractButton *>(QStringLiteral("emptyAction"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(d.pane()->findChild<QWidget *>(QStringLiteral("leaderboardBoard")), 5000);
        // The upload may still be on its way when the board's answer is drawn.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), before + 2, 5000);
    }

    // No places take no height. The fade starts at full strength and falls to 0.26 at the last of
    // seven; a single place is both first and last and stays at 1.0, a case that a division by
    // count minus one would not survive. The hairlines depend on the flag: eight places without it
    // have seven lines between them, one place with it has one.
    void maskedTailPlaces()
    {
        MaskedBoardTail none(0, true, Qt::black, Qt::black, true);
        QCOMPARE(none.sizeHint().height() <= 0 || none.height() == 0, true);
        QCOMPARE(MaskedBoardTail::fade(0, 1), 1.0);
        QCOMPARE(MaskedBoardTail::fade(0, 7), 1.0);
        QVERIFY(qAbs(MaskedBoardTail::fade(6, 7) - 0.26) < 1e-9);
        MaskedBoardTail eight(8, false, Qt::black, Qt::black, true);
        QCOMPARE(eight.findChildren<Hairline *>().size(), 7);
        MaskedBoardTail one(1, true, Qt::black, Qt::black, true);
        QCOMPARE(one.findChildren<Hairline *>().size(), 1);
        QCOMPARE(eight.accessibleName(), QStringLiteral("Anonymous entries. Names below the top are hidden."));
    }

    // With reduced motion the time handed to the drawings is fixed at 0, so they keep one shape.
    // For the wave, a width of 220 gives 111 points, which fits a step of 2 with both ends
    // included, and it starts and ends at half the height, 34 / 2 = 17. A width of 0 still gives
    // one point, so code taking the first or last point finds one.
    void decorationsStandStillUnderReducedMotion()
    {
        QCOMPARE(decorationTime(true), 0.0);
        QCOMPARE(RingGlyph::path(22, 22, 0).size(), 126);
        const QList<QPointF> wave = EmptyWave::path(220, 34, 0);
        QCOMPARE(wave.size(), 111);
        QCOMPARE(wave.first().y(), 17.0);
        QVERIFY(qAbs(wave.last().y() - 17.0) < 1e-6);
        QCOMPARE(EmptyWave::path(0, 34, 0).size(), 1);
    }


    void decorationsPauseWhileNobodyWatches()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        Dashboard d(r);
        d.show();
        d.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.view.get()));
        // Gives class names and not a count, so a failed comparison prints which decoration was
        // still running.
        const auto animating = [&] {
            QStringList running;
            for (AnimatedDecoration *decoration : d.view->findChildren<AnimatedDecoration *>())
                if (decoration->isAnimating())
                    running << QString::fromLatin1(decoration->metaObject()->className());
            return running;
        };
        // Makes sure there are decorations and that some are running; otherwise the empty lists
        // further down would prove nothing.
        QVERIFY(!d.view->findChildren<AnimatedDecoration *>().isEmpty());
        QVERIFY(!animating().isEmpty());
        // Another window takes the focus: the dashboard sits behind it, nobody watches it.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Polled, because the loss of focus reaches the dashboard through window events that
        // arrive some time after the other window has become active.
        QTRY_COMPARE(animating(), QStringList());
        d.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.view.get()));
        QTRY_VERIFY(!animating().isEmpty());
        d.view->showMinimized();
        QTRY_COMPARE(animating(), QStringList());
    }

    void hostedSheetsOverlaysAndTheDeleteConfirmation()
    {
        DashboardRig r(ControllerHarness::defaultSettings());
        DashboardHostedViews hosted;
        // Stands in for a real feedback sheet. The dashboard supplies close, and calling it has to
        // reset the state flag and remove the widget. The button is also the connection's context,
        // so the connection ends together with it.
        hosted.feedbackSheet = [](DashboardContext &, std::function<void()> close, QWidget *parent) -> QWidget * {
            auto *done = new QPushButton(QStringLiteral("Done"), parent);
            done->setObjectName(QStringLiteral("hostedDone"));
            QObject::connect(done, &QPushButton::clicked, done, close);
            return done;
        };
        hosted.csatCard = [](DashboardContext &, std::function<void()> close, QWidget *parent) -> QWidget * {
            auto *card = new QPushButton(QStringLiteral("Not now"), parent);
            card->setObjectName(QStringLiteral("hostedCsat"));
            QObject::connect(card, &QPushButton::clicked, card, close);
            return card;
        };
        Dashboard d(r, false, hosted);
        d.show();
        // The second round shows that closing leaves nothing behind: the sheet can be opened
        // again, is built anew and is counted again.
        for (int round = 0; round < 2; ++round) {
            d.view->findChild<QAbstractButton *>(QStringLiteral("feedback"))->click();
            d.settle();
            auto *done = d.view->findChild<QPushButton *>(QStringLiteral("hostedDone"));
            QVERIFY(done);
            QVERIFY(done->window()->isVisible());
            QVERIFY(d.view->state().showFeedback());
            done->click();
            d.settle();
            QVERIFY(!d.view->state().showFeedback());
            QVERIFY(!d.view->findChild<QPushButton *>(QStringLiteral("hostedDone")));
        }
        QCOMPARE(r.counters.count(UsageEvent::feedbackOpened), 2);

        // The satisfaction card: shown once per showing, closed by itself.
        d.view->state().setShowCsat(true);
        d.settle();
        auto *card = d.view->findChild<QPushButton *>(QStringLiteral("hostedCsat"));
        QVERIFY(card && card->isVisible());
        QCOMPARE(r.counters.count(UsageEvent::csatShown), 1);
        // Showing the card already puts off the next one by 86,400 seconds, a full day, before the
        // user has answered or closed it.
        QCOMPARE(r.settings.settings().csatNextPromptAt, std::optional(r.clock.now().addSecs(86400)));
        card->click();
        d.settle();
        QVERIFY(!d.view->state().showCsat());
        QVERIFY(!d.view->findChild<QPushButton *>(QStringLiteral("hostedCsat")));

        // "Delete everything" from the confirmation, as the Settings pane asks for it.
        r.history.add(QStringLiteral("Slack"), QStringLiteral("gone soon"), 2, r.clock.now());
        QString title;
        // The timer is started before the confirmation is asked for, because a modal box may hold
        // up the calling code in its own event loop; the timer then fires inside that loop and
        // presses the button. Starting it afterwards could leave the test waiting on a box that
        // nobody answers.
        QTimer::singleShot(100, [&title] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QStringLiteral("Delete everything"))
                    button->click();
        });
        d.view->state().setShowDeleteHistory(true);
        QTRY_VERIFY_WITH_TIMEOUT(!d.view->state().showDeleteHistory(), 3000);
        QCOMPARE(title, QStringLiteral("Delete every dictation from this computer?"));
        QVERIFY(r.history.entries().isEmpty());
        // The first entry is asked about apart from the list of entries, since Home shows the
        // first words on their own; deleting everything has to remove both.
        QVERIFY(!r.history.firstEntry());
        QCOMPARE(r.counters.count(UsageEvent::historyCleared), 1);
    }


    void theProgramsHostedViewsTakeTheirPlaces()
    {
        ControllerHarness h;
        Dashboard d(h, false, HarnessDashboard::standardViews(h));
        d.show();
        d.select(DashboardPane::settings);
        auto *settings = d.pane()->findChild<SettingsPane *>();
        QVERIFY(settings);
        // One title proves that the hosted Settings pane and the frame around it do not both draw
        // a heading.
        QCOMPARE(d.pane()->findChildren<QLabel *>(QStringLiteral("pageTitle")).size(), 1);
        // "Delete history…" asks the dashboard for its confirmation; cancel it.
        QTimer::singleShot(100, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == QStringLiteral("Cancel"))
                        button->click();
            }
        });
        settings->privacyCard()->deleteHistoryButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!d.view->state().showDeleteHistory(), 3000);
        // Cancelling closes the confirmation just as deleting does, so the counter is what tells
        // the two apart.
        QCOMPARE(h.usageCounters().count(UsageEvent::historyCleared), 0);

        d.select(DashboardPane::meetings);
        QVERIFY(qobject_cast<MeetingsView *>(d.pane()));
        d.select(DashboardPane::personalize);
        d.view->state().selectPersonalizeTab(PersonalizeTab::styles);
        d.settle();
        QVERIFY(d.pane()->findChild<StylesTab *>());
        d.view->state().selectPersonalizeTab(PersonalizeTab::knowMe);
        d.settle();
        auto *knowMe = d.pane()->findChild<KnowMeTab *>();
        QVERIFY(knowMe);
        // The spy is attached before the call, so a signal sent at once from startInterview() is
        // not missed.
        QSignalSpy interview(&d.view->state(), &DashboardState::showInterviewChanged);
        knowMe->startInterview();
        QVERIFY(!interview.isEmpty());
        QCOMPARE(h.usageCounters().count(UsageEvent::knowMeInterviewStarted), 1);
    }

    // The satisfaction card floats over the pane's bottom corner: every control Tab reaches shows
    // clear of it, ring and all, and the pane scrolls on until its end is clear of it too.
    void theSurveyCardHidesNoControl_data()
    {
        // The pane travels through the data table as an int and is cast back in the test, which
        // spares the enum a registration as a meta type.
        QTest::addColumn<int>("pane");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *scheme = dark ? "dark" : "light";
            QTest::addRow("home, %s", scheme) << int(DashboardPane::home) << dark;
            QTest::addRow("history, %s", scheme) << int(DashboardPane::history) << dark;
            QTest::addRow("settings, %s", scheme) << int(DashboardPane::settings) << dark;
        }
    }
    void theSurveyCardHidesNoControl()
    {
        QFETCH(int, pane);
        QFETCH(bool, dark);
        ControllerHarness h;
        const QDateTime now = h.clock.now();
        // Forty entries, five hours apart, reach back 195 hours, a little over eight days, so Home
        // has several days to draw and the list is long enough to scroll.
        for (int i = 0; i < 40; ++i)
            addHistory(h.historyStore(), i % 2 ? QStringLiteral("Slack") : QStringLiteral("Firefox"), 60 + i * 7,
                       now.addSecs(-3600 * (i * 5)));
        Dashboard d(h, dark, HarnessDashboard::standardViews(h));
        d.appearance.reduce = true; // the card stands where it rests at once
        d.show();
        d.select(DashboardPane(pane));
        d.view->state().setShowCsat(true);
        d.settle();
        auto *card = d.view->findChild<CsatView *>();
        QVERIFY(card && card->isVisible());
        if (const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !dir.isEmpty())
            d.view->grab().save(QStringLiteral("%1/survey-card-%2.png")
                                    .arg(dir, QTest::currentDataTag())
                                    .replace(QStringLiteral(", "), QStringLiteral("-")));
        // The card's widget is larger than what is seen of it, as it includes room for the shadow.
        // Taking the margin off each side leaves the visible card, so a control beneath the shadow
        // alone does not count as hidden.
        const QRect cardArea = card->geometry().adjusted(CsatView::shadowMargin, CsatView::shadowMargin,
                                                         -CsatView::shadowMargin, -CsatView::shadowMargin);
        auto *scroll = d.view->findChild<QScrollArea *>(QStringLiteral("paneScroll"));
        QVERIFY(scroll);
        const QRect viewport(scroll->viewport()->mapTo(d.view.get(), QPoint(0, 0)), scroll->viewport()->size());
        // Nothing of the pane, its scroll bar included, lies under the card, whatever the scroll
        // position: a pointer reaches every control without putting the card away.
        const QRect paneScroll(scroll->mapTo(d.view.get(), QPoint(0, 0)), scroll->size());
        QVERIFY2(!paneScroll.intersects(cardArea),
                 qPrintable(QStringLiteral("the pane reaches down to %1, the card starts at %2")
                                .arg(paneScroll.bottom())
                                .arg(cardArea.top())));

        d.view->activateWindow();
        QApplication::setActiveWindow(d.view.get());
        QList<QWidget *> reached;
        // Walks the Tab order until a control of the pane comes round a second time. Controls
        // outside the pane, such as the sidebar's, are passed over and do not end the walk; the
        // limit of 200 ends it if the focus never returns.
        for (int press = 0; press < 200; ++press) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d.view.get(), Qt::Key_Tab);
            d.settle();
            QWidget *control = QApplication::focusWidget();
            if (!control || !d.pane()->isAncestorOf(control))
                continue;
            if (reached.contains(control))
                break;
            reached << control;
            // Widened by 5 on each side to take in the focus ring, which is drawn around the
            // control and must be clear of the card as well.
            const QRect ring
                = QRect(control->mapTo(d.view.get(), QPoint(0, 0)), control->size()).adjusted(-5, -5, 5, 5);
            QVERIFY2(!ring.intersects(cardArea), qPrintable(LayoutAudit::objectPath(control)));
            // Focusing a control has to scroll it into view. Overlap is enough here, because a
            // control may be taller than what the scroll area shows.
            QVERIFY2(viewport.intersects(ring), qPrintable(LayoutAudit::objectPath(control)));
        }
        // Without this the test would pass if Tab never got into the pane, since none of the
        // checks in the loop would have run.
        QVERIFY(!reached.isEmpty());

        // At the end of its scroll range the pane's last line has to lie above the card, so
        // content that cannot take the focus can also be read in full.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        d.settle();
        const QRect paneArea(d.pane()->mapTo(d.view.get(), QPoint(0, 0)), d.pane()->size());
        QVERIFY2(paneArea.bottom() < cardArea.top(),
                 qPrintable(QStringLiteral("the pane ends at %1, the card starts at %2")
                                .arg(paneArea.bottom())
                                .arg(cardArea.top())));
    }

    void everyStateAsShown_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Walks one well-filled dashboard through its panes, and each grab() audits the layout even
    // when no pictures are saved. The steps build on each other: tabs stay selected, the survey
    // card is opened late, and the history is emptied last.
    void everyStateAsShown()
    {
        QFETCH(bool, dark);
        Settings settings = ControllerHarness::defaultSettings();
        // Without automatic pasting, the take dictated below stays as a result still to be copied,
        // so Home is drawn with one.
        settings.autoPaste = false;
        settings.firstUseDate = QDateTime(QDate(2025, 11, 3), QTime(9, 41));
        ControllerHarness h(settings);
        HistoryStore &history = h.historyStore();
        const QDateTime now = h.clock.now();
        const QStringList apps{"Slack", "Firefox", "Code", "Thunderbird", "Terminal"};
        const QStringList texts{"Can we push the review to Thursday? I still need to read the second half.",
                                "Search for flights from Lisbon to Berlin on the twelfth",
                                "Refactor the parser so that it keeps the original spans for error messages",
                                "Thanks for the quick turnaround, the numbers look right to me.",
                                "git log --oneline for the last week"};
        // A long first take: the first-words card cuts it rather than running out of the card.
        addHistory(
            history, QStringLiteral("Slack"), 80, now.addDays(-30),
            QStringLiteral("So this is the very first thing I ever dictated and it goes on and on ").repeated(6));
        // The counts are spread between 60 and 459 without being random, so pictures from two runs
        // can be compared: entry 10 gives 60 + 370 = 430, entry 11 gives 60 + 407 % 400 = 67. App
        // and text use the same index, so each text stays with its app.
        for (int i = 0; i < 40; ++i)
            addHistory(history, apps.at(i % 5), 60 + (i * 37) % 400, now.addSecs(-3600 * (i * 5)), texts.at(i % 5));
        h.dictionaryStore().add(QStringLiteral("Kubernetes"), {QStringLiteral("cooper netties")});
        h.dictionaryStore().add(QStringLiteral("Vantelo"), {});
        h.snippetStore().add(QStringLiteral("my address"), QStringLiteral("1 Main Street, Springfield"));
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("Remind me to call the dentist after lunch."));
        h.dictate(1.0);
        Dashboard d(h, dark, HarnessDashboard::standardViews(h));
        d.show();
        d.grab(QStringLiteral("home"), true);
        d.select(DashboardPane::history);
        d.grab(QStringLiteral("history"), true);
        d.select(DashboardPane::personalize);
        d.grab(QStringLiteral("personalize"), true);
        if (const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !dir.isEmpty()) {
            // The focus rings as a keyboard user meets them, on a sidebar row and on a tab.
            QWidget *tab = nullptr;
            for (QPushButton *button : d.view->findChildren<QPushButton *>())
                if (button->objectName().startsWith(QStringLiteral("tab:")) && !button->isChecked() && !tab)
                    tab = button;
            auto *row = d.view->findChild<QWidget *>(QStringLiteral("feedback"));
            QVERIFY(tab && row);
            for (QWidget *control : {row, tab}) {
                // The reason matters: controls that draw their ring for keyboard focus alone would
                // show nothing if they were focused for another reason.
                control->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                d.view->grab().save(QStringLiteral("%1/focus-%2-%3.png")
                                        .arg(dir, control == row ? "row" : "tab", dark ? "dark" : "light"));
                // Takes the ring away again so that it does not appear in the pictures that
                // follow.
                control->clearFocus();
            }
        }
        d.view->state().selectPersonalizeTab(PersonalizeTab::snippets);
        d.grab(QStringLiteral("personalize-snippets"), true);
        d.view->state().selectPersonalizeTab(PersonalizeTab::styles);
        d.grab(QStringLiteral("personalize-styles"), true);
        d.select(DashboardPane::settings);
        d.grab(QStringLiteral("settings"), true);
        // The scheme changes colours only: the settings cards keep their heights (light runs first).
        static QHash<QString, int> lightHeights;
        for (QWidget *card : d.pane()->findChildren<QWidget *>(QStringLiteral("sectionCard"))) {
            const QString name = QString::fromLatin1(card->metaObject()->className());
            if (!dark)
                lightHeights.insert(name, card->height());
            else
                QVERIFY2(card->height() == lightHeights.value(name),
                         qPrintable(QStringLiteral("%1: %2 px dark, %3 px light")
                                        .arg(name)
                                        .arg(card->height())
                                        .arg(lightHeights.value(name))));
        }
        d.select(DashboardPane::meetings);
        d.grab(QStringLiteral("meetings"), true);
        d.select(DashboardPane::home);
        d.view->state().setShowCsat(true);
        QTest::qWait(800); // the card slides in
        d.grab(QStringLiteral("home-with-survey"), true);
        d.trayVisible = false;
        d.select(DashboardPane::home);
        d.grab(QStringLiteral("home-no-tray"), true);
        // Kept for the end because the pictures before it need the entries.
        history.clear(false);
        d.select(DashboardPane::history);
        d.grab(QStringLiteral("history-empty"), true);
    }
};

// Supplies main() with a QApplication, which the widgets need. The include below brings in the
// meta-object code for the class; it is required because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(WidgetTestDashboardView)
#include "widget_test_dashboard_view.moc"
