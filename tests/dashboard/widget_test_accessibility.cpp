// The dashboard and the first-run window as assistive technology and a mouse wheel meet them: the
// real views over a real controller and the real settings file in a temporary home.
#include "community/csat_survey.h"
#include "community/ui/csat_view.h"
#include "community/ui/feedback_view.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/settings_cards.h"
#include "dashboard/ui/settings_pane.h"
#include "dictation/app_controller.h"
#include "dictation/ui/pending_results_view.h"
#include "meetings/meeting_record.h"
#include "meetings/meeting_store.h"
#include "onboarding/know_me_download_step.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/onboarding_steps.h"
#include "onboarding/ui/onboarding_window.h"
#include "settings/data_folder.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "settings/settings_coding.h"
#include "settings/snippet_store.h"
#include "support/controller_harness.h"
#include "support/fake_dictation_activity.h"
#include "support/fake_permission_probe.h"
#include "support/file_bytes.h"
#include "support/task_probe.h"
#include "support/ui/accessible_tree_audit.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QtTest>
#include <QWheelEvent>

namespace {

// Builds the real windows, asks QAccessible for their interfaces and compares names, roles, states
// and actions with what the widgets and the stored settings say. Most tests make a
// ControllerHarness, put any history or meetings into its stores, then open a Dashboard over it
// and move between panes through DashboardState. Each move is followed by a settle, so that queued
// work is done before anything is read. The tests share no state, and the harness is declared
// before the window so that it outlives it.
struct Dashboard {
    explicit Dashboard(ControllerHarness &h)
    {
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        services.appearance = &appearance;
        // A raw pointer: the harness keeps the pasteboard, so it must live longer than the view.
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return true; };
        view = std::make_unique<DashboardView>(HarnessDashboard::sources(h), std::move(services));
        view->resize(980, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    static void settle()
    {
        ControllerHarness::settle(4);
        // processEvents() leaves objects given to deleteLater() alive at this loop level. Sending
        // their deletion events here removes replaced widgets, which findChildren() would
        // otherwise still return next to the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void select(DashboardPane pane)
    {
        // The pane is chosen through the state, not by a click, so tests of a pane don't depend on
        // the sidebar's rows working.
        view->state().selectPane(pane);
        settle();
    }
    // Asked anew on each call: a pointer kept from before a select() may be to another pane.
    QWidget *pane() const { return view->currentPane(); }
    QWidget *sidebar() const { return view->findChild<QWidget *>(QStringLiteral("sidebar")); }

    // Declared before the view, which holds its address: members are destroyed in reverse order,
    // so the view goes first.
    FixedAppearance appearance;
    std::unique_ptr<DashboardView> view;
};

// Every file of the data folder with its bytes: what a wheel must leave alone.
QString dataFolderContents()
{
    QStringList files;
    const QDir folder(DataFolder::storageDirectory());
    // Sorted by name, so that two snapshots of the same files are the same text. Base64 lets bytes
    // of any value be compared and printed as text, where decoding them directly could make
    // different bytes look alike. Folders inside the data folder are not entered.
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name))
        files << name + QStringLiteral(": ") + QString::fromUtf8(fileContents(folder.filePath(name)).toBase64());
    return files.join(QLatin1Char('\n'));
}

// The settings as stored, less the identifier that each turn-on of the clipboard copy draws anew,
// with the dashboard's pane and tab.
QString storedState(AppController &controller, DashboardView &view)
{
    // Before the first save there is no file: the settings in effect are the defaults.
    const QByteArray bytes = fileContents(DataFolder::storageDirectory() + QStringLiteral("/settings.json"));
    // fileContents() answers "<missing>" for a file that isn't there. The defaults then go through
    // the same encoder as a saved file, so the first save of an unchanged setting doesn't show as
    // a difference.
    QJsonObject settings
        = QJsonDocument::fromJson(bytes == "<missing>" ? SettingsCoding::encode(controller.settings()) : bytes)
              .object();
    settings.remove(QStringLiteral("clipboardCopyChoiceID"));
    // QJsonObject keeps its keys sorted, so only values matter, not the order in which the file
    // was written. The pane and tab are appended because a sidebar row or a tab may change nothing
    // in the settings; without them its action and its click would both seem to do nothing.
    return QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)) + QStringLiteral("\npane ")
        + toRaw(view.state().pane()) + QStringLiteral(", tab ") + toRaw(view.state().personalizeTab());
}

// One notch of a wheel over `widget`, handed on to the parents while nobody accepts it, as the
// application does with the wheel of a real mouse. Returns the widget that took it.
QWidget *wheelNotch(QWidget *widget, int direction)
{
    QPoint at = widget->rect().center();
    for (QWidget *target = widget; target; target = target->parentWidget()) {
        // 120 is one notch in Qt's unit of an eighth of a degree, and a negative angle scrolls
        // down. The event is made afresh for each target because its accepted flag and its
        // position belong to one delivery.
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * direction), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Qt hands a synthesized wheel event to its receiver alone and climbs to the parents only
        // for events from the system, which is why this loop does the climbing.
        QCoreApplication::sendEvent(target, &event);
        if (event.isAccepted())
            return target;
        // A wheel stops at its window and doesn't pass to the window that owns it.
        if (target->isWindow())
            break;
        // Keeps the pointer at the same place on the screen while the coordinates change: (50, 10)
        // in a child placed at (200, 300) becomes (250, 310) in its parent.
        at = target->mapToParent(at);
    }
    // Null means that nobody up to the window accepted the notch.
    return nullptr;
}

// The scroll area that holds `widget` and has room to scroll.
QScrollArea *scrollingPage(QWidget *widget)
{
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(up);
        // An area whose contents fit has a maximum of 0 and is passed over, so a nested area with
        // nothing to scroll doesn't hide the page around it.
        if (area && area->verticalScrollBar()->maximum() > 0)
            return area;
    }
    // When nothing above the widget can move, the pane's own scroll area is given even though it
    // may have no room, so callers must check its maximum. It is null if the window has no such
    // area.
    return widget->window()->findChild<QScrollArea *>(QStringLiteral("paneScroll"));
}

QList<QComboBox *> shownMenus(QWidget *root)
{
    QList<QComboBox *> menus;
    for (QComboBox *box : root->findChildren<QComboBox *>()) {
        // isVisible() is false for a menu on a hidden page or tab, which no pointer can reach.
        // Disabled menus stay in the list.
        if (box->isVisible())
            menus << box;
    }
    return menus;
}

// The interfaces under `root` a screen reader meets (not those said to be invisible), depth first.
QList<QAccessibleInterface *> presented(QAccessibleInterface *root)
{
    QList<QAccessibleInterface *> found;
    // Covers a null child as well as a hidden one. An invisible interface is dropped together with
    // everything below it, even if a descendant doesn't call itself invisible.
    if (!root || root->state().invisible)
        return found;
    found << root;
    for (int i = 0; i < root->childCount(); ++i)
        found << presented(root->child(i));
    return found;
}

// The names under `root` that carry a drawn symbol instead of words.
QStringList namesWithSymbols(QWidget *root)
{
    static const QString symbols = QStringLiteral("\u26A0\u223F\u2261\u25CF\u25BE\u25B8\u2713\u2715");
    QStringList faults;
    for (QAccessibleInterface *iface : presented(QAccessible::queryAccessibleInterface(root))) {
        const QString name = iface->text(QAccessible::Name);
        // One symbol is enough, and a name with several is still listed once. The list holds the
        // names themselves, so that a failure prints them.
        if (std::any_of(name.begin(), name.end(), [](QChar c) { return symbols.contains(c); }))
            faults << name;
    }
    return faults;
}

// The name of the shown control of `type` under `root` whose object name is `objectName`, the
// `index`th of them in the order of the widget tree.
template <typename T>
QString shownName(QWidget *root, const QString &objectName, int index = 0)
{
    QList<T *> shown;
    for (T *widget : root->findChildren<T *>(objectName)) {
        // Filtering comes before indexing because object names repeat: "removeButton" serves both
        // words and snippets, and one on a hidden tab must not take up an index. isVisibleTo()
        // judges relative to the root, whether or not the window itself is on the screen.
        if (widget->isVisibleTo(root))
            shown << widget;
    }
    // A text that no control is named turns a missing control into a readable comparison failure
    // instead of a read past the end of the list.
    if (index >= shown.size())
        return QStringLiteral("<none>");
    return QAccessible::queryAccessibleInterface(shown.at(index))->text(QAccessible::Name);
}

QString faultList(const QString &where, const QStringList &faults)
{
    return where + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'));
}

// A meeting with a transcript and notes in the library, so its row and detail pane show.
void savePlanningMeeting(ControllerHarness &h)
{
    MeetingRecord meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Planning");
    // An hour before the harness's clock, not the machine's, so the meeting's age is the same on
    // every run.
    meeting.createdAt = h.clock.now().addSecs(-3600);
    meeting.duration = 65;
    meeting.transcript = QStringLiteral("We ship on Friday.");
    meeting.generatedNotes = QStringLiteral("- Ship on Friday");
    // The name follows from the identifier: upper case, without braces. No audio is written here,
    // only the record that names it.
    meeting.audioFilename = meeting.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    // The task's result is taken before returning. Callers save first and open the dashboard
    // afterwards, so that the row is there when the view is built.
    TaskProbe<void>::result(h.meetingStore().saveLibrary({meeting}));
}

} // namespace

class WidgetTestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void aWheelOverAClosedMenuScrollsThePage()
    {
        ControllerHarness h;
        Dashboard d(h);
        struct Place {
            DashboardPane pane;
            PersonalizeTab tab;
        };
        const QList<Place> places{{DashboardPane::settings, PersonalizeTab::dictionary},
                                  {DashboardPane::personalize, PersonalizeTab::styles}};
        int menusTried = 0;
        for (const Place &place : places) {
            // The tab is set before the pane is shown, so Personalize opens on Styles at once. For
            // Settings the tab has no part in what is checked.
            d.view->state().selectPersonalizeTab(place.tab);
            d.select(place.pane);
            // Null on Personalize, where this step is skipped. Turning the switch on brings up
            // more menus, which must be there before the list of shown menus is made.
            if (auto *settings = d.pane()->findChild<SettingsPane *>()) {
                // The per-app menus too.
                settings->aiCleanupCard()->perAppToggle()->setChecked(true);
                d.settle();
            }
            // Taken after the switch above has settled, since that change may itself be saved.
            // From here on only wheels act on the pane.
            const QString before = dataFolderContents();
            for (QComboBox *box : shownMenus(d.pane())) {
                const int index = box->currentIndex();
                QScrollArea *page = scrollingPage(box);
                QVERIFY2(page, qPrintable(box->accessibleName()));
                // Brings the menu into view first, so the wheel meets it where a user could point
                // at it.
                page->ensureWidgetVisible(box);
                // Six notches down, then six up, so a menu resting on its first or last entry
                // still has a direction in which it could move. A menu that took them all might
                // end on its old entry, which is why the single notch below also asks who took it.
                for (int notch = 0; notch < 12; ++notch)
                    wheelNotch(box, notch < 6 ? -1 : 1);
                d.settle();
                QVERIFY2(box->currentIndex() == index, qPrintable(box->accessibleName()));
                QVERIFY2(!box->hasFocus(), qPrintable(box->accessibleName()));
                // The notches went to the page: down and back up where it can move.
                const QScrollBar *bar = page->verticalScrollBar();
                // The page may be the fallback with no room to scroll, and then no movement can be
                // asked for. A disabled menu is held only to the checks above.
                if (bar->maximum() > 0 && box->isEnabled()) {
                    const int scrolled = bar->value();
                    // The direction is picked so that the page can move: at 300 of 300 the notch
                    // goes up, at 120 of 300 it goes down. Without this, a page at its end would
                    // stay put and fail the test for no reason.
                    QWidget *taker = wheelNotch(box, scrolled == bar->maximum() ? 1 : -1);
                    QVERIFY2(taker && taker != box, qPrintable(box->accessibleName()));
                    QVERIFY2(bar->value() != scrolled, qPrintable(box->accessibleName()));
                }
                ++menusTried;
            }
            // Compared once for the whole pane, after each menu has settled, so a save set off by
            // any of its menus is caught here.
            QCOMPARE(dataFolderContents(), before);
        }
        // Keeps the test from passing on empty lists: if the panes stopped showing their menus,
        // none of the checks in the loop would run.
        QVERIFY(menusTried >= 10);
    }

    void switchesRowsAndTabsDoByActionWhatAClickDoes()
    {
        ControllerHarness h;
        Dashboard d(h);
        // Captures by reference and reads the file and the view on each call, so the audit can
        // take the state again whenever it needs to compare.
        auto state = [&] { return storedState(h.controller(), *d.view); };

        QStringList faults = AccessibleTreeAudit::actionsMatchClicks(d.sidebar(), state);
        QVERIFY2(faults.isEmpty(), qPrintable(faultList(QStringLiteral("sidebar"), faults)));
        // Never two rows checked.
        int checked = 0;
        for (auto *row : d.sidebar()->findChildren<QAbstractButton *>())
            checked += row->isChecked() ? 1 : 0;
        // Exactly one, so a sidebar left with no checked row fails as well. It is counted after
        // the audit, when the rows have been acted on.
        QCOMPARE(checked, 1);

        d.select(DashboardPane::personalize);
        faults = AccessibleTreeAudit::actionsMatchClicks(d.pane(), state);
        QVERIFY2(faults.isEmpty(), qPrintable(faultList(QStringLiteral("Personalize tabs"), faults)));

        d.select(DashboardPane::settings);
        faults = AccessibleTreeAudit::actionsMatchClicks(d.pane(), state);
        QVERIFY2(faults.isEmpty(), qPrintable(faultList(QStringLiteral("Settings"), faults)));
    }

    void theSwitchesToggleActionWritesTheSettingsFile()
    {
        ControllerHarness h;
        Dashboard d(h);
        d.select(DashboardPane::settings);
        auto *settings = d.pane()->findChild<SettingsPane *>();
        QAbstractButton *paste = settings->dictationCard()->switchFor(QStringLiteral("Paste automatically"));
        // The starting point must be on: the action flips the switch, and only a change from true
        // shows that the false found below was written by it.
        QVERIFY(h->settings().autoPaste);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(paste);
        QVERIFY(iface && iface->actionInterface());
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        d.settle();
        QVERIFY(!paste->isChecked());
        const QJsonObject stored
            = QJsonDocument::fromJson(fileContents(DataFolder::storageDirectory() + QStringLiteral("/settings.json")))
                  .object();
        // A missing file or key gives an undefined value, which differs from false, so this fails
        // unless the setting was really saved.
        QCOMPARE(stored.value(QStringLiteral("autoPaste")), QJsonValue(false));
    }

    void menusAreNamedByTheirRow()
    {
        ControllerHarness h;
        Dashboard d(h);
        d.select(DashboardPane::settings);
        auto *settings = d.pane()->findChild<SettingsPane *>();
        QComboBox *hotkey = settings->dictationCard()->hotkeyPicker();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(hotkey);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Hotkey"));
        QCOMPARE(iface->text(QAccessible::Value), hotkey->currentText());
        // The row's label points at its menu as well.
        const auto labels = iface->relations(QAccessible::Label);
        QVERIFY(!labels.isEmpty());
        // Each relation is a pair whose first part is the interface at the other end, here the
        // label.
        QCOMPARE(labels.first().first->text(QAccessible::Name), QStringLiteral("Hotkey"));
    }

    // The window is a window, each Settings section a named panel inside it, and the sidebar's
    // menu button says it opens a menu, is named without its arrow and opens it on Press.
    void theWindowItsSectionsAndTheMenuButtonHaveFittingRoles()
    {
        ControllerHarness h;
        QMenu trayMenu;
        trayMenu.addAction(QStringLiteral("Quit"));
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        FixedAppearance appearance;
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [] { return false; };
        // The menu and the appearance are handed over by address and are declared before the view,
        // so they outlive it. This test builds its own view because Dashboard reports a visible
        // tray icon and passes no menu.
        services.trayMenu = &trayMenu;
        DashboardView view(HarnessDashboard::sources(h), std::move(services));
        view.resize(980, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Dashboard::settle();
        QCOMPARE(QAccessible::queryAccessibleInterface(&view)->role(), QAccessible::Window);

        // The button is looked for only where the system has no tray. On a desktop with one, the
        // test goes straight on to the sections.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            auto *menuButton = view.findChild<QAbstractButton *>(QStringLiteral("trayMenu"));
            QVERIFY(menuButton);
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(menuButton);
            QCOMPARE(iface->role(), QAccessible::ButtonMenu);
            QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Vantelo menu"));
            QVERIFY(iface->state().hasPopup);
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            // Polled, because the popup may open only after the action has returned. It is hidden
            // again before the pane changes so that it doesn't stay open over the window.
            QTRY_VERIFY(trayMenu.isVisible());
            trayMenu.hide();
        }

        view.state().selectPane(DashboardPane::settings);
        Dashboard::settle();
        const auto sections = view.findChildren<QFrame *>(QStringLiteral("sectionCard"));
        // A wrong object name would give an empty list, and the loop below would then pass without
        // checking anything.
        QVERIFY(sections.size() >= 4);
        for (QFrame *section : sections) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(section);
            QCOMPARE(iface->role(), QAccessible::Grouping);
            QVERIFY(!iface->text(QAccessible::Name).isEmpty());
        }
    }

    // Controls repeated on every row say which row they act on; counts say what they count; no
    // name is a drawn symbol.
    void repeatedControlsNameWhatTheyActOn()
    {
        ControllerHarness h;
        // The stores are filled before the dashboard is built. The 4 is the entry's word count and
        // comes back below as the name "4 words".
        h.historyStore().add(QStringLiteral("Slack"), QStringLiteral("See you at noon."), 4, h.clock.now());
        h.historyStore().add(
            QStringLiteral("Mail"),
            QStringLiteral("Thanks for the notes from yesterday's long planning meeting about the beta"), 13,
            h.clock.now());
        h.dictionaryStore().add(QStringLiteral("Kubernetes"));
        h.snippetStore().add(QStringLiteral("my address"), QStringLiteral("1 Main Street"));
        Dashboard d(h);

        d.select(DashboardPane::history);
        QStringList copies;
        for (auto *copy : d.pane()->findChildren<QToolButton *>(QStringLiteral("copyButton")))
            copies << QAccessible::queryAccessibleInterface(copy)->text(QAccessible::Name);
        // Sorted because the order of the rows is not what is tested here.
        copies.sort();
        // A short text is named whole, while a long one breaks off at the end of a word: "long
        // planning meeting about the beta" is left out, so the name stays quick to hear.
        QCOMPARE(copies,
                 QStringList({QStringLiteral("Copy: See you at noon."),
                              QStringLiteral("Copy: Thanks for the notes from yesterday's")}));
        QStringList names;
        for (QAccessibleInterface *iface : presented(QAccessible::queryAccessibleInterface(d.pane())))
            names << iface->text(QAccessible::Name);
        // contains() compares whole names, so "4 words" doesn't count as "4". A bare number
        // anywhere on the pane fails.
        QVERIFY2(names.contains(QStringLiteral("4 words")) && !names.contains(QStringLiteral("4")),
                 qPrintable(names.join(u'|')));
        QVERIFY2(namesWithSymbols(d.view.get()).isEmpty(), qPrintable(namesWithSymbols(d.view.get()).join(u'|')));

        d.select(DashboardPane::personalize);
        d.view->state().selectPersonalizeTab(PersonalizeTab::dictionary);
        d.settle();
        QCOMPARE(shownName<QPushButton>(d.pane(), QStringLiteral("removeButton")),
                 QStringLiteral("Remove word Kubernetes"));
        QCOMPARE(shownName<QPushButton>(d.pane(), QStringLiteral("tab:Dictionary")),
                 QStringLiteral("Dictionary, 1 word"));
        // The count is part of the tab's name, not a second, separate label.
        QCOMPARE(
            QAccessible::queryAccessibleInterface(d.pane()->findChild<QPushButton *>(QStringLiteral("tab:Dictionary")))
                ->childCount(),
            0);
        // Read while the Dictionary tab is open: each tab carries its count whether it is selected
        // or not. With one entry the noun is singular.
        QCOMPARE(shownName<QPushButton>(d.pane(), QStringLiteral("tab:Snippets")),
                 QStringLiteral("Snippets, 1 snippet"));
        d.view->state().selectPersonalizeTab(PersonalizeTab::snippets);
        d.settle();
        // The same object name as the word's button on the other tab. It is found because
        // shownName() skips the hidden one.
        QCOMPARE(shownName<QPushButton>(d.pane(), QStringLiteral("removeButton")),
                 QStringLiteral("Remove snippet my address"));
        QCOMPARE(shownName<QLineEdit>(d.pane(), QStringLiteral("triggerField")),
                 QStringLiteral("New snippet: what you say"));
        QCOMPARE(shownName<QLineEdit>(d.pane(), QStringLiteral("expansionField")),
                 QStringLiteral("New snippet: what it expands to"));
        QVERIFY2(namesWithSymbols(d.view.get()).isEmpty(), qPrintable(namesWithSymbols(d.view.get()).join(u'|')));
    }

    void everyDashboardStateHasNamedControlsWithFittingRoles()
    {
        ControllerHarness h;
        h.historyStore().add(QStringLiteral("Slack"), QStringLiteral("See you at noon."), 4, h.clock.now());
        savePlanningMeeting(h);
        Dashboard d(h);
        // Personalize is left out here because its tabs are walked one by one below.
        const QList<DashboardPane> panes{DashboardPane::home, DashboardPane::history, DashboardPane::meetings,
                                         DashboardPane::settings, DashboardPane::leaderboard};
        for (DashboardPane pane : panes) {
            d.select(pane);
            const QStringList faults = AccessibleTreeAudit::namesAndRoles(d.view.get());
            QVERIFY2(faults.isEmpty(), qPrintable(faultList(toRaw(pane), faults)));
        }
        d.select(DashboardPane::personalize);
        // Runs over the enumeration itself, so a tab added to it later is audited without a change
        // here.
        for (PersonalizeTab tab : allCases<PersonalizeTab>()) {
            d.view->state().selectPersonalizeTab(tab);
            d.settle();
            const QStringList faults = AccessibleTreeAudit::namesAndRoles(d.view.get());
            QVERIFY2(faults.isEmpty(), qPrintable(faultList(toRaw(tab), faults)));
        }
        // The sheets, each in its own window.
        for (auto open :
             {&DashboardState::setShowFeedback, &DashboardState::setShowShare, &DashboardState::setShowInterview}) {
            (d.view->state().*open)(true);
            d.settle();
            QWidget *sheet = QApplication::activeModalWidget();
            // A sheet that isn't modal is found as a visible top-level window other than the
            // dashboard. Tool tips are windows too and are left out; if several windows fit, the
            // last one is audited.
            if (!sheet) {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (top != d.view.get() && top->isVisible() && top->isWindow() && top->windowType() != Qt::ToolTip)
                        sheet = top;
                }
            }
            QVERIFY(sheet);
            const QStringList faults = AccessibleTreeAudit::namesAndRoles(sheet);
            QVERIFY2(faults.isEmpty(), qPrintable(faultList(sheet->windowTitle(), faults)));
            (d.view->state().*open)(false);
            d.settle();
        }
    }

    // A button that opens a menu says so and opens it when pressed over the bus; a disclosure
    // says whether it is expanded; a library row belongs to a list.
    void actionsAndStatesSayWhatTheControlsDo()
    {
        ControllerHarness h;
        savePlanningMeeting(h);
        Dashboard d(h);
        // The window is a window, and a settings section a named panel, not frames of their own.
        QCOMPARE(QAccessible::queryAccessibleInterface(d.view.get())->role(), QAccessible::Window);
        QCOMPARE(QAccessible::queryAccessibleInterface(d.view.get())->text(QAccessible::Name), d.view->windowTitle());
        d.select(DashboardPane::settings);
        // Taken while Settings is shown and used before the next select(), which may take the pane
        // away.
        QWidget *section = d.pane()->findChild<QWidget *>(QStringLiteral("sectionCard"));
        QVERIFY(section);
        QCOMPARE(QAccessible::queryAccessibleInterface(section)->role(), QAccessible::Grouping);
        QVERIFY(!QAccessible::queryAccessibleInterface(section)->text(QAccessible::Name).isEmpty());
        d.select(DashboardPane::meetings);

        auto *share = d.pane()->findChild<QToolButton *>(QStringLiteral("shareNotes"));
        QVERIFY(share);
        QAccessibleInterface *shareIface = QAccessible::queryAccessibleInterface(share);
        QCOMPARE(shareIface->role(), QAccessible::ButtonMenu);
        QVERIFY(shareIface->state().hasPopup);
        QVERIFY2(shareIface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                 qPrintable(shareIface->actionInterface()->actionNames().join(',')));
        // The menu runs its own loop: it is seen and closed from a timer.
        bool opened = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (share->menu()->isVisible()) {
                opened = true;
                share->menu()->close();
            }
        });
        // Must start before the action: if the action returns only once the menu is closed,
        // nothing after it could close the menu. The timer looks every 20 ms and works inside the
        // menu's own loop.
        poll.start(20);
        shareIface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(opened);
        poll.stop();
        d.settle();

        auto *details = d.pane()->findChild<QPushButton *>(QStringLiteral("recordingDetailsToggle"));
        QAccessibleInterface *detailsIface = QAccessible::queryAccessibleInterface(details);
        QCOMPARE(detailsIface->text(QAccessible::Name), QStringLiteral("Recording details"));
        // Copied into a bool before the click, so the later comparison is with the state as it
        // was, whichever way the section starts.
        const bool wasExpanded = detailsIface->state().expanded;
        QVERIFY(detailsIface->state().expandable);
        details->click();
        d.settle();
        // The cast is needed because the state's flags are bit-fields, which can't be bound to the
        // references QCOMPARE takes.
        QCOMPARE(bool(QAccessible::queryAccessibleInterface(details)->state().expanded), !wasExpanded);

        QWidget *list = d.pane()->findChild<QWidget *>(QStringLiteral("libraryList"));
        QAccessibleInterface *listIface = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(listIface->role(), QAccessible::List);
        // One meeting was saved, so there is one row: headings or spacers in the list must not
        // count as children.
        QCOMPARE(listIface->childCount(), 1);
        QAccessibleInterface *row = listIface->child(0);
        QCOMPARE(row->role(), QAccessible::ListItem);
        QCOMPARE(row->parent()->object(), list);
        // The links must agree in both directions, from row to list and from list to row, since a
        // screen reader walks the tree both ways and works out "1 of 1" from the index.
        QCOMPARE(listIface->indexOfChild(row), 0);
    }

    // Feedback opens in its message field, not on Cancel: Return there starts a new line and
    // never closes the sheet.
    void theFeedbackSheetOpensInItsFieldAndReturnKeepsItOpen()
    {
        ControllerHarness h;
        Dashboard d(h);
        d.view->state().setShowFeedback(true);
        d.settle();
        auto *sheet = d.view->findChild<FeedbackView *>();
        QVERIFY(sheet);
        // The window's own focus widget is asked for, not the application's, so the result doesn't
        // depend on the window being active.
        QCOMPARE(sheet->window()->focusWidget(), sheet->messageField());
        // Sent to whatever holds the focus, so if a button held it instead, Return would act on
        // that button and the checks below would show it.
        QTest::keyClick(sheet->window()->focusWidget(), Qt::Key_Return);
        d.settle();
        QVERIFY(d.view->state().showFeedback());
        QVERIFY(sheet->isVisible());
        // Exactly one line break: the field began empty and the key reached it once.
        QCOMPARE(sheet->messageField()->toPlainText(), QStringLiteral("\n"));
        d.view->state().setShowFeedback(false);
        d.settle();
    }

    void theSurveyCardStaysWholeInsideTheWindowAndItsStarsAreButtons()
    {
        ControllerHarness h;
        Dashboard d(h);
        d.view->resize(900, 600);
        d.view->state().setShowCsat(true);
        d.settle();
        auto *card = d.view->findChild<CsatView *>();
        QVERIFY(card);
        QTest::qWait(500); // the slide in
        auto cardInside = [&] {
            d.settle();
            // The widget is larger than the card that is drawn, by the shadow on each side. Only
            // the drawn part must be inside: with a margin of 20, a widget 340 px wide would count
            // as 300.
            const QRect inner = card->geometry().adjusted(CsatView::shadowMargin, CsatView::shadowMargin,
                                                          -CsatView::shadowMargin, -CsatView::shadowMargin);
            // The button sits inside the card, so its corner is mapped to the window's coordinates
            // before it is compared with the window's rectangle.
            const QRect send = QRect(card->sendButton()->mapTo(d.view.get(), QPoint()), card->sendButton()->size());
            // A hidden Send button has no place that matters, so only the card counts until the
            // comment stage shows it.
            return d.view->rect().contains(inner)
                && (!card->sendButton()->isVisible() || d.view->rect().contains(send));
        };
        QVERIFY(cardInside());

        QStringList faults = AccessibleTreeAudit::namesAndRoles(card);
        QVERIFY2(faults.isEmpty(), qPrintable(faultList(QStringLiteral("rating"), faults)));
        for (int n = 1; n <= 5; ++n) {
            QAccessibleInterface *star = QAccessible::queryAccessibleInterface(card->star(n));
            // A radio button: the role the bus carries as checkable (it has no state for it).
            QCOMPARE(star->role(), QAccessible::RadioButton);
            QCOMPARE(star->text(QAccessible::Name), CsatSurvey::starAccessibleName(n));
            // No star may be checked before a choice is made, or a reader would announce a rating
            // nobody gave.
            QVERIFY(star->state().checkable && !star->state().checked);
        }

        // A star chosen through its action: the comment stage, the Send button in the window.
        QAccessibleInterface *four = QAccessible::queryAccessibleInterface(card->star(4));
        // Uses the first action the star offers, as assistive technology would for its default,
        // without assuming what it is called.
        four->actionInterface()->doAction(four->actionInterface()->actionNames().first());
        QCOMPARE(card->survey().rating(), 4);
        QVERIFY(four->state().checked);
        // The stars are exclusive: choosing the fourth must not fill in the third for a screen
        // reader, even though a rating of 4 includes it.
        QVERIFY(!QAccessible::queryAccessibleInterface(card->star(3))->state().checked);
        QTRY_VERIFY(card->sendButton()->isVisible());
        QVERIFY(cardInside());
        faults = AccessibleTreeAudit::namesAndRoles(card);
        QVERIFY2(faults.isEmpty(), qPrintable(faultList(QStringLiteral("comment"), faults)));

        // A long comment grows the field to four lines: still whole.
        card->commentField()->setPlainText(QStringLiteral("line\n").repeated(6));
        // Six line breaks are more than the four lines the field grows to, so this measures the
        // card at its tallest.
        QVERIFY(cardInside());
        if (const QString shots = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !shots.isEmpty())
            d.view->grab().save(shots + QStringLiteral("/survey-comment-stage.png"));
        // A click on another star does what the action did.
        QTest::mouseClick(card->star(2), Qt::LeftButton);
        QCOMPARE(card->survey().rating(), 2);
        // Moving from 4 to 2 shows that the rating can be lowered and that the earlier star lets
        // go.
        QVERIFY(card->star(2)->isChecked() && !card->star(4)->isChecked());

        // A smaller window places it again.
        d.view->resize(760, 520);
        QVERIFY(cardInside());
    }

    void theFirstRunWindowAtEveryStep()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.didOnboard = false;
        ControllerHarness h(settings);
        h->stopListening();
        FakePermissionProbe probe;
        // The fake grants what is asked for, so no system prompt is needed on the way through the
        // steps.
        probe.grantOnRequest = true;
        FixedAppearance appearance;
        OnboardingWindow::Hooks hooks;
        // An empty function in place of the real hook, so walking through the steps leaves the
        // login items of the machine alone.
        hooks.applyLoginItem = [](bool) {};
        hooks.appearance = &appearance;
        hooks.permissions = &probe;
        OnboardingWindow window(h.assembly().onboardingAccess(), hooks);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window);
        OnboardingFlow &flow = window.flow();
        QSet<int> seen;
        bool enginesAudited = false;
        // Stops when a step comes round again, which includes a forward() that stays where it is.
        // The limit of eight turns is a second bound on the walk.
        for (int turn = 0; turn < 8 && !seen.contains(flow.step()); ++turn) {
            seen.insert(flow.step());
            ControllerHarness::settle(4);
            const QStringList faults = AccessibleTreeAudit::namesAndRoles(&window);
            QVERIFY2(faults.isEmpty(), qPrintable(faultList(QStringLiteral("step %1").arg(flow.step()), faults)));
            // The page can exist while another step is showing, so it is audited only on the turn
            // in which it is visible.
            if (auto *engines = window.findChild<SpeechEnginePage *>(); engines && engines->isVisible()) {
                for (QAbstractButton *row : engines->engineRows()) {
                    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row);
                    QCOMPARE(iface->role(), QAccessible::RadioButton);
                    // selected() may be empty, and an empty optional equals no name. With nothing
                    // chosen, each row must therefore be unchecked.
                    QCOMPARE(bool(iface->state().checked), flow.engineStep().selected() == row->objectName());
                }
                const QStringList engineFaults = AccessibleTreeAudit::actionsMatchClicks(
                    engines, [&] { return flow.engineStep().selected().value_or(QString()); });
                QVERIFY2(engineFaults.isEmpty(), qPrintable(faultList(QStringLiteral("engines"), engineFaults)));
                enginesAudited = true;
            }
            flow.forward();
        }
        // A flow stuck on its first step would end the loop after one turn without a fault; this
        // and the flag below make that fail.
        QVERIFY(seen.size() >= 3);
        QVERIFY(enginesAudited);
    }

    void theResultsWindow()
    {
        FakeDictationActivity results;
        // The view works from the fake activity alone, so this window needs no controller or data
        // folder.
        PendingResultsView view(results);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(QAccessible::queryAccessibleInterface(&view)->role(), QAccessible::Window);
        const QStringList faults = AccessibleTreeAudit::namesAndRoles(&view);
        QVERIFY2(faults.isEmpty(), qPrintable(faultList(view.windowTitle(), faults)));
    }
};

QTEST_MAIN(WidgetTestAccessibility)
#include "widget_test_accessibility.moc"
