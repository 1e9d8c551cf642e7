// Outcomes that used to pass in silence, with a real screen reader (Orca) in the session: a take
// the microphone gave nothing for, a take overtaken by the next one, a style chosen by keys, a
// meeting recording started and stopped by keys, the results waiting in Review results and a
// dismissal there, and the Personalize lists changed by keys. What Orca speaks and where it puts
// its focus are read from its debug log.
#include "core/clock.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/personalize_tabs.h"
#include "dictation/app_controller.h"
#include "dictation/dictation_activity.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "dictation/meeting_work.h"
#include "dictation/ui/pending_result_row.h"
#include "dictation/ui/pending_results_view.h"
#include "meetings/meeting_record.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_services.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_view.h"
#include "settings/dictionary_store.h"
#include "settings/snippet_store.h"
#include "settings/style_store.h"
#include "shell/app_assembly.h"
#include "shell/ui/hud_panel_window.h"
#include "support/controller_harness.h"
#include "support/desktop/orca_session.h"
#include "support/task_probe.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Points at the session on main's stack, set before the tests run. It is set even when Orca failed
// to start; the helpers use it without a check because initTestCase then fails or skips, and Qt
// Test runs no test after that.
OrcaSession *g_orca = nullptr;

// Room for Orca's Python and the program's answers on a machine with every core busy.
constexpr int kSpoken = 30000;

// Utterances after `since` that contain `fragment`.
qsizetype saidCount(const QString &fragment, qsizetype since)
{
    // Counts utterances, not occurrences: a line holding the fragment twice counts once, and case
    // matters. The answer covers only what has been spoken so far, so a check for "exactly once"
    // or "not at all" has to wait until Orca is quiet first.
    const QStringList speech = g_orca->speechSince(since);
    return std::count_if(speech.cbegin(), speech.cend(), [&](const QString &line) { return line.contains(fragment); });
}

// With pasting off, finished takes stay pending instead of going into another window, which is
// what fills the Review results list.
Settings withoutAutoPaste()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.autoPaste = false;
    return settings;
}

// The status pill as the program shows it on X11, following what the harness's controller
// presents and tells.
struct ShownPill {
    // The pill runs on the system clock although the harness has a clock that tests advance by
    // hand, so what it shows lasts in real time, long enough for a real screen reader.
    HUDController pill{Clock::system(), HUDPanelWindow::factory(nullptr, Clock::system())};

    explicit ShownPill(AppController &controller)
    {
        // A hidden state is passed on as hide() and the others as show(), so this pill follows the
        // harness's own controller through a whole take. With the pill as context object, the
        // connections end when it is destroyed.
        QObject::connect(&controller.hud(), &HUDController::presented, &pill, [this](const HUDControllerState &state) {
            if (state.kind == HUDControllerState::Kind::hidden)
                pill.hide();
            else
                pill.show(state, 60.0);
        });
        // Notices come by a signal of their own, apart from the state, and would go unheard if
        // only presented were connected.
        QObject::connect(&controller.hud(), &HUDController::told, &pill,
                         [this](const QString &notice) { pill.tell(notice); });
    }
};

// A dashboard on `pane`, shown and active.
struct OpenDashboard {
    // Must stay above view: the view's services hold a pointer to it, and members are destroyed in
    // reverse order, so the view goes first.
    FixedAppearance appearance;
    std::unique_ptr<DashboardView> view;

    // Picks the pane before showing, so the window opens on it. Showing and activating are only
    // requests to the window system: callers still have to wait for exposure and activation before
    // they move the focus or press keys.
    OpenDashboard(ControllerHarness &h, DashboardPane pane)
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
};

} // namespace

// Each test follows one pattern: take a mark in Orca's log, act, wait for the words or focus
// expected after that mark, then wait for silence before the next step. The mark has to come
// before the action, or a quick answer would be missed; the silence keeps late speech from being
// counted towards the following step. The state of the program is checked beside the speech, so a
// test fails both when an action does nothing and when it succeeds without a word.
class DesktopTestEveryOutcomeWithOrca : public QObject {
    Q_OBJECT

    bool m_orcaUp = false;
    QString m_orcaWhy;

public:
    // Takes the outcome of the start from main, because Orca is started before the application
    // object exists and so before a test slot could do it.
    DesktopTestEveryOutcomeWithOrca(bool up, QString why)
        : m_orcaUp(up)
        , m_orcaWhy(std::move(why))
    {
    }

private:
    // Puts the keyboard focus on `widget` and waits until Orca has followed and said `heard`.
    void focusWithOrca(QWidget *widget, const QString &heard)
    {
        // Marked before the focus moves, so that only what this move causes is matched. The widget
        // must not have the focus already: setFocus would then change nothing and Orca would have
        // nothing to say.
        const qsizetype from = g_orca->mark();
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY2(g_orca->waitForFocus(heard, from, kSpoken) && g_orca->waitForSpeech(heard, from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        // Without this, the tail of the announcement could fall after the caller's next mark and
        // pass for the answer to its next action.
        QVERIFY(g_orca->waitUntilQuiet());
    }

    // A window of ours on screen and active, where the focus can be.
    static void showActive(QWidget &window)
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exposed is not yet active, and a widget gets the keyboard focus only in the active
        // window, so both are waited for.
        QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 10000);
        ControllerHarness::settle(4);
        QVERIFY(g_orca->waitUntilQuiet());
    }

private slots:
    void initTestCase()
    {
        // Only a missing screen reader skips the tests; one that is there but did not start is a
        // failure. A skip or failure here keeps the remaining slots from running.
        if (!m_orcaUp && m_orcaWhy.contains(QLatin1String("not installed")))
            QSKIP(qPrintable(m_orcaWhy));
        QVERIFY2(m_orcaUp, qPrintable(m_orcaWhy));
    }

    // The microphone gave not one sample: the take ends with that said, and where to look.
    void aTakeWithoutSoundIsHeard()
    {
        ControllerHarness h;
        ShownPill shown(h.controller());
        QWidget window;
        window.resize(300, 200);
        showActive(window);
        // A QVERIFY that fails inside a helper returns from the helper alone, so the test has to
        // ask and leave by itself. The same check follows each call of showActive and
        // focusWithOrca.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(h->startListening());
        const qsizetype from = g_orca->mark();
        h.press();
        QVERIFY(g_orca->waitForSpeech(QStringLiteral("listening"), from, kSpoken));
        // Time passes with no call to speak(), so the take has a length of two seconds but no
        // samples.
        h.clock.advance(2s);
        h.release();
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("No sound from the microphone"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        // Read without a wait and from the same mark: the hint has to be out by the time the
        // notice has been heard.
        QVERIFY2(saidCount(QStringLiteral("Sound settings"), from) >= 1, qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
    }

    // A newer take overtakes one still being transcribed: its words going to wait is said once,
    // and the newer take goes on as before.
    void anOvertakenTakeIsHeardOnce()
    {
        ControllerHarness h;
        ShownPill shown(h.controller());
        QWidget window;
        window.resize(300, 200);
        showActive(window);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(h->startListening());
        // The answer is held back: after the release held() reaches 1, and the words arrive only
        // once open() is called. That keeps the first take in transcription for as long as the
        // test needs.
        h.speech->queueText(QStringLiteral("first words"), true);
        h.press();
        h.speak(1.0);
        h.release();
        QVERIFY(ControllerHarness::waitFor([&] { return h.speech->held() == 1; }));
        QVERIFY(g_orca->waitUntilQuiet());

        // The order of the next steps makes the overtaking. The second press comes while the first
        // take is still held, and only then is its answer let go; opened earlier, the first take
        // would finish in the ordinary way and nothing would go to waiting.
        const qsizetype from = g_orca->mark();
        h.press();
        h.speech->open();
        QVERIFY(ControllerHarness::waitFor([&] { return !h->lifecycle().pending.isEmpty(); }));
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Earlier take waiting in Review results"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        // The first take's words have arrived by now, and that must not have ended the second
        // recording.
        QVERIFY(h->isRecording());
        h.speak(1.0);
        h.release();
        QVERIFY(h.waitUntilIdle(20000));
        // Counting waits until the second take is done and Orca is silent, so that a repeat at the
        // end of that take would be caught too.
        QVERIFY(g_orca->waitUntilQuiet());
        QCOMPARE(saidCount(QStringLiteral("Earlier take waiting"), from), qsizetype(1));
    }

    // A style chosen by keys: Orca stays on the menu, which says the new style, and the next Tab
    // is heard.
    void aStyleChosenByKeysKeepsItsMenu()
    {
        ControllerHarness h;
        h.styleStore().setMap({{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("casual")},
                               {QStringLiteral("firefox"), QStringLiteral("formal")}});
        OpenDashboard dashboard(h, DashboardPane::personalize);
        dashboard.view->state().selectPersonalizeTab(PersonalizeTab::styles);
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.view->isActiveWindow(), 10000);
        StylesTab *tab = nullptr;
        // The macro evaluates its expression again on each try, so the assignment inside looks the
        // tab up anew until it exists and is visible. A null result stops at the && and is not
        // dereferenced.
        QTRY_VERIFY_WITH_TIMEOUT((tab = dashboard.view->findChild<StylesTab *>()) && tab->isVisible(), 10000);
        ControllerHarness::settle(4);
        QVERIFY(g_orca->waitUntilQuiet());
        // A QPointer turns null when its widget is destroyed. The choice changes the style store,
        // and if the rows were rebuilt in answer, the check after the choice would find null here
        // instead of a dangling pointer.
        QPointer<QComboBox> menu = tab->picker(tab->rowIds().constFirst());
        QVERIFY(menu);
        const QString name = menu->accessibleName();
        focusWithOrca(menu, name);
        if (QTest::currentTestFailed())
            return;

        qsizetype from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(menu->view()->isVisible(), 10000);
        // The list must have Orca's attention before Down is pressed, or the entry could be spoken
        // as part of the opening and not as the result of the key.
        QVERIFY2(g_orca->waitForFocus(QStringLiteral("list item"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
        // One Down moves one entry, so from index 0 the target is 1. This needs an entry below the
        // current one.
        const int target = menu->currentIndex() + 1;
        const QString entry = menu->itemText(target);
        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("Down"));
        QVERIFY2(g_orca->waitForSpeech(entry, from, kSpoken), qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("Return"));
        // The entry's text is what Orca speaks, its data is what the store keeps; the store is
        // waited for here, the speech just after.
        QTRY_VERIFY_WITH_TIMEOUT(
            h.styleStore().map().value(tab->rowIds().constFirst()) == menu->itemData(target).toString(), 10000);
        // The same menu, still there and focused, and Orca back on it with the new entry.
        QVERIFY2(g_orca->waitForFocus(QStringLiteral("[combo box | ") + name, from, kSpoken)
                     && g_orca->waitForSpeech(entry, from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
        ControllerHarness::settle(4);
        QVERIFY(menu);
        QVERIFY(menu->hasFocus());
        QCOMPARE(menu->currentIndex(), target);

        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("Tab"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != menu.data(), 10000);
        const QString next = QApplication::focusWidget()->accessibleName();
        // An empty name would make the two waits below meaningless, as every line contains an
        // empty string.
        QVERIFY(!next.isEmpty());
        QVERIFY2(g_orca->waitForFocus(next, from, kSpoken) && g_orca->waitForSpeech(next, from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        // Orca marks an object that no longer exists as DEAD in its log. Such an entry here would
        // mean the focus had been on a control that was destroyed under it.
        for (const QString &focus : g_orca->focusChangesSince(from))
            QVERIFY2(!focus.contains(QLatin1String("DEAD")), qPrintable(g_orca->transcriptSince(from)));
    }

    // A recording started and stopped from the keyboard: each is said, and the focus goes where
    // the user acts next, then stays there while the recording is finished.
    void aMeetingRecordingStartedAndStoppedByKeysIsHeard()
    {
        ControllerHarness h;
        QTemporaryDir folder;
        MeetingStore &store = h.meetingStore();
        FixedAppearance appearance;
        MeetingsViewServices services;
        // Keeps the view's saved defaults in a temporary folder, so the run neither reads nor
        // changes the user's own. The folder is declared before the view and therefore outlives
        // it.
        services.defaultsPath = folder.filePath(QStringLiteral("defaults.conf"));
        MeetingsView view(h.controller().meetingOperations(), store, &appearance, services);
        view.resize(1000, 720);
        showActive(view);
        if (QTest::currentTestFailed())
            return;
        auto *record = view.findChild<QPushButton *>(QStringLiteral("recordMeeting"));
        QVERIFY(record && record->isEnabled());
        // Onto Record from the next control, as Shift+Tab does: the window may open on Record.
        focusWithOrca(view.findChild<QPushButton *>(QStringLiteral("importAudio")), QStringLiteral("Import audio"));
        if (QTest::currentTestFailed())
            return;
        focusWithOrca(record, QStringLiteral("Record meeting"));
        if (QTest::currentTestFailed())
            return;

        // Record asks for everyone's consent first; its Start is chosen in the sheet.
        QVERIFY(OrcaSession::tap("space"));
        // Waits for the sheet to be active and not merely created, since the next key goes to
        // whatever window is active.
        QTRY_VERIFY_WITH_TIMEOUT(view.consentDialog() && view.consentDialog()->isActiveWindow(), 10000);
        QPushButton *start = nullptr;
        for (QPushButton *button : view.consentDialog()->findChildren<QPushButton *>()) {
            if (button->text().contains(QLatin1String("Start recording")))
                start = button;
        }
        QVERIFY(start);
        QVERIFY(g_orca->waitUntilQuiet());
        focusWithOrca(start, QStringLiteral("Start recording"));
        if (QTest::currentTestFailed())
            return;
        qsizetype from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(store.isRecording(), 10000);
        // Once the sheet closes, the window must become active again; only then can Stop hold the
        // focus.
        QTRY_VERIFY_WITH_TIMEOUT(view.isActiveWindow(), 10000);
        auto *stop = view.findChild<QPushButton *>(QStringLiteral("stopRecording"));
        // On a timeout the message names the widget that has the focus instead, or says that there
        // is none.
        QTRY_VERIFY2_WITH_TIMEOUT(stop->hasFocus(),
                                  qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                     + QLatin1Char(' ') + QApplication::focusWidget()->accessibleName()
                                                                         : QStringLiteral("no focus")),
                                  10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Recording started"), from, kSpoken)
                     && g_orca->waitForFocus(QStringLiteral("Stop recording"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
        // Passing through is a failure too: the disclaimer must not turn up among the focus
        // changes, even if Stop has the focus in the end.
        for (const QString &focus : g_orca->focusChangesSince(from))
            QVERIFY2(!focus.contains(QLatin1String("disclaimer")), qPrintable(g_orca->transcriptSince(from)));
        h.clock.advance(3s);

        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(!store.isRecording(), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Recording stopped"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        // Which widget takes the focus after Stop is left open; it must only exist and be neither
        // the disclaimer nor the import button. The pointer is kept to compare with once the
        // recording is finished.
        QWidget *landed = QApplication::focusWidget();
        QVERIFY(landed);
        QVERIFY2(landed->objectName() != QLatin1String("recordingDisclaimer")
                     && landed->objectName() != QLatin1String("importAudio"),
                 qPrintable(landed->objectName()));
        // The recording is finished with no key pressed: the focus stays where it is.
        QVERIFY(ControllerHarness::waitFor(
            [&] {
                // The condition moves the harness clock on by half a second at each poll, because
                // nothing else advances it while the test waits. Finishing counts as over only
                // when recording, finalizing, the running operation, the notes and the
                // transcription have all ended.
                h.clock.advance(std::chrono::milliseconds(500));
                return !store.isRecording() && !store.isFinalizing() && !h->meetingOperations().meetingOperation()
                    && !store.notesGenerationID() && !store.isTranscribing();
            },
            30000));
        ControllerHarness::settle(10);
        QVERIFY(g_orca->waitUntilQuiet());
        // The same widget, not just one with the same name. The focus log is read from before Stop
        // was pressed, so a brief detour that came back would show there.
        QCOMPARE(QApplication::focusWidget(), landed);
        for (const QString &focus : g_orca->focusChangesSince(from)) {
            QVERIFY2(!focus.contains(QLatin1String("disclaimer")) && !focus.contains(QLatin1String("Import audio")),
                     qPrintable(g_orca->transcriptSince(from)));
        }
    }

    // Review results: moving to a result's Copy says which result waits and why; a dismissal
    // is confirmed.
    void reviewResultsSayWhatWaitsAndADismissal()
    {
        ControllerHarness h(withoutAutoPaste());
        QVERIFY(h->startListening());
        for (const QString &take :
             {QStringLiteral("Book the meeting room for Thursday"), QStringLiteral("Send the invoice to Maria")}) {
            // The text is changed before each take, so the two pending results differ.
            h.speech->setDefaultText(take);
            h.dictate(1.0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(h->lifecycle().pending.size(), qsizetype(2), 10000);
        PendingResultsView view(h->activity());
        view.resize(600, 500);
        showActive(view);
        if (QTest::currentTestFailed())
            return;
        const QList<PendingResultRow *> rows = view.findChildren<PendingResultRow *>();
        QCOMPARE(rows.size(), 2);
        // The notice is the reason shown in the card; if it were empty, there would be nothing for
        // Orca to read out.
        const QString notice = rows[0]->findChild<QLabel *>(QStringLiteral("notice"))->text();
        QVERIFY(!notice.isEmpty());
        // Into the card from outside it, as Tab does: the card's state and reason are heard.
        focusWithOrca(rows[1]->dismissButton(), QStringLiteral("Dismiss"));
        if (QTest::currentTestFailed())
            return;
        qsizetype from = g_orca->mark();
        // The focus comes from the second card, so it enters the first one from outside. The
        // backward reason matches the direction of the move.
        rows[0]->copyButton()->setFocus(Qt::BacktabFocusReason);
        QVERIFY2(g_orca->waitForFocus(QStringLiteral("Copy"), from, kSpoken)
                     && g_orca->waitForSpeech(QStringLiteral("Waiting for Copy"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());

        // From here on the focus stays inside the first card, so the space below dismisses that
        // result and the count falls from 2 to 1.
        focusWithOrca(rows[0]->dismissButton(), QStringLiteral("Dismiss"));
        if (QTest::currentTestFailed())
            return;
        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_COMPARE_WITH_TIMEOUT(h->lifecycle().pending.size(), qsizetype(1), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Result dismissed"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
    }

    // The dictionary and the snippets changed by keys: each addition and removal is said, and a
    // snippet's expansion is met by Tab.
    void personalizeListsChangedByKeysAreHeard()
    {
        ControllerHarness h;
        OpenDashboard dashboard(h, DashboardPane::personalize);
        dashboard.view->state().selectPersonalizeTab(PersonalizeTab::dictionary);
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.view->isActiveWindow(), 10000);
        ControllerHarness::settle(4);
        QVERIFY(g_orca->waitUntilQuiet());
        QLineEdit *field = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((field = dashboard.view->findChild<QLineEdit *>()) && field->isVisible(), 10000);
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 10000);
        QVERIFY(g_orca->waitUntilQuiet());
        // Marked before the typing, so the log after it also holds the echo of the keys; the wait
        // looks for the confirmation alone.
        qsizetype from = g_orca->mark();
        QTest::keyClicks(field, QStringLiteral("Kubernetes"));
        QVERIFY(OrcaSession::tap("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(h.dictionaryStore().entries().size(), qsizetype(1), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Word added"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());

        QPushButton *remove = nullptr;
        // The button belongs to the new entry's row and may appear a little after the store has
        // changed, so it is looked up until it is visible.
        QTRY_VERIFY_WITH_TIMEOUT((remove = dashboard.view->findChild<QPushButton *>(QStringLiteral("removeButton")))
                                     && remove->isVisible(),
                                 10000);
        focusWithOrca(remove, QStringLiteral("Remove word Kubernetes"));
        if (QTest::currentTestFailed())
            return;
        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(h.dictionaryStore().entries().isEmpty(), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Word removed"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());

        // A snippet: its expansion is a Tab stop of its own, between its trigger's row and its
        // remove button.
        h.snippetStore().add(QStringLiteral("my address"), QStringLiteral("12 Harbour Lane, Porthleven"));
        dashboard.view->state().selectPersonalizeTab(PersonalizeTab::snippets);
        QLabel *expansion = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((expansion = dashboard.view->findChild<QLabel *>(QStringLiteral("expansion")))
                                     && expansion->isVisible(),
                                 10000);
        ControllerHarness::settle(4);
        QVERIFY(g_orca->waitUntilQuiet());
        // Looked up again, since the earlier pointer was to the button of the dictionary entry
        // that has been removed.
        remove = dashboard.view->findChild<QPushButton *>(QStringLiteral("removeButton"));
        QVERIFY(remove);
        focusWithOrca(remove, QStringLiteral("Remove snippet my address"));
        if (QTest::currentTestFailed())
            return;
        from = g_orca->mark();
        // Backwards from the remove button, the stop before it has to be the expansion label
        // itself. A plain label takes no focus, so this fails if the label is no longer a Tab
        // stop.
        QVERIFY(OrcaSession::tap("Tab", {QStringLiteral("Shift_L")}));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(expansion), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("12 Harbour Lane"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
        // The focus is on the expansion after the last step; it has to return to the button, or
        // the space would not remove the snippet.
        focusWithOrca(remove, QStringLiteral("Remove snippet my address"));
        if (QTest::currentTestFailed())
            return;
        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(h.snippetStore().snippets().isEmpty(), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Snippet removed"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
    }

    // The meetings window: "Recording details" opened by keys is heard as opened, and an export
    // of the notes is confirmed.
    void meetingDetailsAndAnExportAreHeard()
    {
        ControllerHarness h;
        QTemporaryDir folder;
        MeetingStore &store = h.meetingStore();
        MeetingRecord noted;
        noted.id = QUuid::createUuid();
        noted.title = QStringLiteral("Planning");
        noted.createdAt = QDateTime::currentDateTimeUtc();
        noted.duration = 65;
        noted.transcript = QStringLiteral("[00:00:01] We ship on Friday.");
        noted.generatedNotes = QStringLiteral("## Decisions\n- Ship on Friday.");
        // The record names an audio file after its own id in upper case, but this test writes no
        // such file; it needs only the notes and the details.
        noted.audioFilename = noted.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
        // Saved before the view is built, so the view finds the meeting from the start. The test
        // then expects it to be selected without a click.
        TaskProbe<void>::result(store.saveLibrary({noted}));
        FixedAppearance appearance;
        MeetingsViewServices services;
        services.defaultsPath = folder.filePath(QStringLiteral("defaults.conf"));
        MeetingsView view(h.controller().meetingOperations(), store, &appearance, services);
        const QString exported = folder.filePath(QStringLiteral("Planning.md"));
        // Answers the question for a file name with a fixed path, so that no file dialog opens and
        // waits for a user.
        view.chooseExportFile = [exported](const QString &, bool) { return exported; };
        view.resize(1000, 720);
        showActive(view);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(view.state().selectedID(), std::optional<QUuid>(noted.id), 10000);
        auto *details = view.findChild<QPushButton *>(QStringLiteral("recordingDetailsToggle"));
        QVERIFY(details);
        focusWithOrca(details, QStringLiteral("Recording details"));
        if (QTest::currentTestFailed())
            return;
        qsizetype from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        QTRY_VERIFY_WITH_TIMEOUT(view.state().detailsExpanded(), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("expanded"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());

        from = g_orca->mark();
        QAction *markdown = nullptr;
        // Matched by the start of its text, so that an ending such as an ellipsis makes no
        // difference. It is triggered directly, as this step is about the confirmation and not
        // about the way through the menu.
        for (QAction *action : view.findChildren<QAction *>()) {
            if (action->text().startsWith(QLatin1String("Export Markdown")))
                markdown = action;
        }
        QVERIFY(markdown);
        markdown->trigger();
        // The file comes first: the confirmation must report an export that has really been
        // written. What is spoken is the file's name, not its full path.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exported), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("Notes exported to Planning.md"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
    }

    // "Per-app mode overrides" only shows the per-app menus: heard as collapsed or expanded, and
    // whether an override applies, never as a check box.
    void perAppOverridesAreHeardAsADisclosure()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.setBackend(Backend::openai); // with cleanup off the group is disabled
        // One override, which is where the "1 app set" expected below comes from.
        settings.appRewriteModes.insert(QStringLiteral("org.gnome.TextEditor"), RewriteMode::humanProse);
        ControllerHarness h(settings);
        OpenDashboard dashboard(h, DashboardPane::settings);
        QVERIFY(QTest::qWaitForWindowExposed(dashboard.view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.view->isActiveWindow(), 10000);
        QToolButton *toggle = nullptr;
        // The lambda is called afresh on each try and searches by the visible text, until the pane
        // has built the button.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QToolButton *button : dashboard.view->findChildren<QToolButton *>()) {
                    if (button->text() == QLatin1String("Per-app mode overrides"))
                        toggle = button;
                }
                return toggle != nullptr;
            }(),
            10000);
        ControllerHarness::settle(4);
        QVERIFY(g_orca->waitUntilQuiet());
        qsizetype from = g_orca->mark();
        // focusWithOrca is not used here because three phrases have to be heard after the same
        // mark: the name, the collapsed state and the number of apps.
        toggle->setFocus(Qt::TabFocusReason);
        QVERIFY2(g_orca->waitForFocus(QStringLiteral("Per-app mode overrides"), from, kSpoken)
                     && g_orca->waitForSpeech(QStringLiteral("collapsed"), from, kSpoken)
                     && g_orca->waitForSpeech(QStringLiteral("1 app set"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
        // Something not said can only be judged once Orca is quiet, hence the wait just before.
        QVERIFY2(saidCount(QStringLiteral("check box"), from) == 0
                     && saidCount(QStringLiteral("not checked"), from) == 0,
                 qPrintable(g_orca->transcriptSince(from)));
        from = g_orca->mark();
        QVERIFY(OrcaSession::tap("space"));
        // The button is a checkable one underneath, which is why a reader might announce it as
        // checked. The state may change, but only "expanded" may be heard.
        QTRY_VERIFY_WITH_TIMEOUT(toggle->isChecked(), 10000);
        QVERIFY2(g_orca->waitForSpeech(QStringLiteral("expanded"), from, kSpoken),
                 qPrintable(g_orca->transcriptSince(from)));
        QVERIFY(g_orca->waitUntilQuiet());
        // This fragment also matches "not checked", so one count covers both.
        QVERIFY2(saidCount(QStringLiteral("checked"), from) == 0, qPrintable(g_orca->transcriptSince(from)));
    }
};

int main(int argc, char **argv)
{
    // Qt registers with the accessibility bus only when it finds it enabled at start.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // The screen reader runs before the program it reads, as on a user's desktop.
    OrcaSession orca;
    // A failed start does not end the program here; it is handed to the test object with its
    // reason, so that it shows up as a skip or failure in the test results.
    const bool up = orca.start();
    // The session is declared before the application, so it is destroyed after it and the pointer
    // stays valid for the whole run.
    g_orca = &orca;
    QApplication app(argc, argv);
    DesktopTestEveryOutcomeWithOrca test(up, orca.why());
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_test_every_outcome_with_orca.moc"
