// Where the keyboard focus goes as a keyboard-only user works through the dashboard: after each
// action of the table (a pane or tab switch, an add and a remove, a dialog opened and closed, a
// dictation started and stopped, Escape, Ctrl+W), a shown control of the window, inside what its
// scroll area shows, has the focus, and where a control stays it is the same object.
#include "community/ui/csat_view.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_hosting.h"
#include "dashboard/ui/dashboard_view.h"
#include "dictation/app_controller.h"
#include "meetings/meeting_disclosure.h"
#include "meetings/meeting_record.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_view_state.h"
#include "meetings/ui/meetings_view.h"
#include "settings/dictionary_store.h"
#include "settings/history_store.h"
#include "support/controller_harness.h"
#include "support/task_probe.h"
#include "support/ui/accessible_tree_audit.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace {

struct Dashboard {
    explicit Dashboard(ControllerHarness &h, bool tray = true)
    {
        DashboardView::Services services;
        services.hosted = HarnessDashboard::standardViews(h);
        services.appearance = &appearance;
        services.pasteboard = h.pasteboard.get();
        services.trayIconVisible = [tray] { return tray; };
        view = std::make_unique<DashboardView>(HarnessDashboard::sources(h), std::move(services));
        view->resize(900, 560);
        view->show();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        settle();
    }
    static void settle()
    {
        ControllerHarness::settle(6);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ControllerHarness::settle(3);
    }
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return view->findChild<T *>(name);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : view.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        settle();
    }
    QString fault(const QString &after) const { return AccessibleTreeAudit::focusFault(view.get(), after); }

    FixedAppearance appearance;
    std::unique_ptr<DashboardView> view;
};

// The reason of the last focus given, as the controls' focus rings see it.
class FocusReasons : public QObject {
public:
    FocusReasons() { qApp->installEventFilter(this); }
    Qt::FocusReason last = Qt::NoFocusReason;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            last = static_cast<QFocusEvent *>(event)->reason();
        return false;
    }
};

#define VERIFY_FOCUS(d, after)                                                                                         \
    do {                                                                                                               \
        const QString fault = (d).fault(after);                                                                        \
        QVERIFY2(fault.isEmpty(), qPrintable(fault));                                                                  \
    } while (false)

} // namespace

class WidgetTestFocusAudit : public QObject {
    Q_OBJECT

private slots:
    // The arrows choose a section and the Personalize tabs: the row the keyboard is on stays the
    // same object, checked and focused, while the pane beside it is replaced.
    void switchingAPaneOrATabKeepsTheFocusOnTheChosenRow()
    {
        ControllerHarness h;
        Dashboard d(h);
        QPointer<QAbstractButton> home = d.find<QAbstractButton>(QStringLiteral("pane:Home"));
        QPointer<QAbstractButton> history = d.find<QAbstractButton>(QStringLiteral("pane:History"));
        QVERIFY(home && history);
        home->setFocus(Qt::TabFocusReason);
        d.settle();
        d.key(Qt::Key_Down);
        VERIFY_FOCUS(d, "Down on the sidebar");
        QVERIFY(history && QApplication::focusWidget() == history);
        QVERIFY(history->isChecked());
        QCOMPARE(d.view->state().pane(), DashboardPane::history);

        // A dictation started and stopped leaves the sidebar's rows where they are.
        h.press();
        d.settle();
        VERIFY_FOCUS(d, "a dictation started");
        h.speak(0.5);
        h.release();
        QVERIFY(h.waitUntilIdle());
        d.settle();
        VERIFY_FOCUS(d, "a dictation stopped");
        QVERIFY(history && QApplication::focusWidget() == history);

        // The Toggle action over the bus: the node acted on stays, with the focus on it.
        d.key(Qt::Key_Down);
        d.key(Qt::Key_Down);
        QCOMPARE(d.view->state().pane(), DashboardPane::personalize);
        QPointer<QAbstractButton> settings = d.find<QAbstractButton>(QStringLiteral("pane:Settings"));
        QAccessibleInterface *settingsRow = QAccessible::queryAccessibleInterface(settings);
        const QAccessible::Id id = QAccessible::uniqueId(settingsRow);
        settingsRow->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        d.settle();
        QCOMPARE(d.view->state().pane(), DashboardPane::settings);
        QVERIFY(settings);
        QCOMPARE(QAccessible::accessibleInterface(id), settingsRow);
        QVERIFY(settingsRow->state().checked);

        d.view->state().selectPane(DashboardPane::personalize);
        d.settle();
        QPointer<QAbstractButton> dictionary = d.find<QAbstractButton>(QStringLiteral("tab:Dictionary"));
        QPointer<QAbstractButton> snippets = d.find<QAbstractButton>(QStringLiteral("tab:Snippets"));
        dictionary->setFocus(Qt::TabFocusReason);
        d.settle();
        d.key(Qt::Key_Right);
        VERIFY_FOCUS(d, "Right on the Personalize tabs");
        QVERIFY(snippets && QApplication::focusWidget() == snippets);
        QCOMPARE(d.view->state().personalizeTab(), PersonalizeTab::snippets);
        QVERIFY(dictionary);
    }

    // Tab enters a group of choices on the chosen one, as in any radio group.
    void tabEntersTheSidebarOnTheChosenRow()
    {
        ControllerHarness h;
        Dashboard d(h);
        d.view->state().selectPane(DashboardPane::personalize);
        d.settle();
        auto *feedback = d.find<QAbstractButton>(QStringLiteral("feedback"));
        feedback->setFocus(Qt::TabFocusReason);
        d.settle();
        d.key(Qt::Key_Backtab, Qt::ShiftModifier);
        VERIFY_FOCUS(d, "Shift+Tab into the sidebar");
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pane:Personalize"));
    }

    void addingAndRemovingKeepsTheFocusOnTheField_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("word") << QStringLiteral("Dictionary");
        QTest::newRow("snippet") << QStringLiteral("Snippets");
    }

    void addingAndRemovingKeepsTheFocusOnTheField()
    {
        QFETCH(QString, tab);
        ControllerHarness h;
        Dashboard d(h);
        d.view->state().selectPersonalizeTab(tab == QLatin1String("Dictionary") ? PersonalizeTab::dictionary
                                                                                : PersonalizeTab::snippets);
        d.view->state().selectPane(DashboardPane::personalize);
        d.settle();
        const QString field
            = tab == QLatin1String("Dictionary") ? QStringLiteral("addField") : QStringLiteral("triggerField");
        for (const QString &entry : {QStringLiteral("Kubernetes"), QStringLiteral("Okafor")}) {
            d.find<QLineEdit>(field)->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(QApplication::focusWidget(), entry);
            if (tab != QLatin1String("Dictionary")) {
                d.key(Qt::Key_Tab);
                QTest::keyClicks(QApplication::focusWidget(), entry + QStringLiteral(" in full"));
            }
            d.key(Qt::Key_Return);
            VERIFY_FOCUS(d, "adding " + entry);
            QVERIFY2(qobject_cast<QLineEdit *>(QApplication::focusWidget()),
                     qPrintable(QApplication::focusWidget()->objectName()));
        }
        // Each Remove names its entry; removing one moves to the next, the last to the field.
        QList<QAbstractButton *> removes = d.view->findChildren<QAbstractButton *>(QStringLiteral("removeButton"));
        QCOMPARE(removes.size(), 2);
        QVERIFY2(removes.first()->accessibleName().contains(QStringLiteral("Kubernetes"), Qt::CaseInsensitive),
                 qPrintable(removes.first()->accessibleName()));
        removes.first()->setFocus(Qt::TabFocusReason);
        FocusReasons reasons;
        d.key(Qt::Key_Space);
        VERIFY_FOCUS(d, "removing the first entry");
        // Given as the keyboard gives it, so the next row's button shows its ring.
        QCOMPARE(reasons.last, Qt::TabFocusReason);
        QVERIFY2(QApplication::focusWidget()->accessibleName().contains(QStringLiteral("Okafor"), Qt::CaseInsensitive),
                 qPrintable(QApplication::focusWidget()->accessibleName()));
        d.key(Qt::Key_Space);
        VERIFY_FOCUS(d, "removing the last entry");
    }

    // Tab from the sidebar into a page scrolled down: the control it reaches is brought into view.
    void tabIntoAScrolledPageBringsTheControlIntoView()
    {
        ControllerHarness h;
        Dashboard d(h);
        d.view->state().selectPane(DashboardPane::settings);
        d.settle();
        auto *scroll = d.find<QScrollArea>(QStringLiteral("paneScroll"));
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // The sidebar's last Tab stop here (no updater: its footer buttons are off).
        d.find<QAbstractButton>(QStringLiteral("share"))->setFocus(Qt::TabFocusReason);
        d.settle();
        d.key(Qt::Key_Tab);
        QVERIFY2(scroll->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget()->objectName()));
        VERIFY_FOCUS(d, "Tab into the Settings page");
    }

    // A sheet takes the focus and gives it back to the row that opened it.
    void aSheetGivesTheFocusBack()
    {
        ControllerHarness h;
        Dashboard d(h);
        QPointer<QAbstractButton> feedback = d.find<QAbstractButton>(QStringLiteral("feedback"));
        feedback->setFocus(Qt::TabFocusReason);
        d.key(Qt::Key_Return);
        QTRY_VERIFY(QApplication::activeModalWidget() || QApplication::activeWindow() != d.view.get());
        QPointer<QWidget> sheet = QApplication::activeWindow();
        QVERIFY(sheet && sheet != d.view.get());
        const QString inSheet = AccessibleTreeAudit::focusFault(sheet, QStringLiteral("opening Feedback"));
        QVERIFY2(inSheet.isEmpty(), qPrintable(inSheet));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        d.settle();
        QTRY_VERIFY(sheet.isNull() || !sheet->isVisible());
        // The window manager gives the dashboard back its activation.
        d.view->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), d.view.get());
        d.settle();
        VERIFY_FOCUS(d, "closing Feedback with Ctrl+W");
        QCOMPARE(QApplication::focusWidget(), feedback.data());
    }

    // The delete-history confirmation closes on Ctrl+W like every other sheet, and deletes nothing.
    void ctrlWClosesTheDeleteHistoryConfirmation()
    {
        ControllerHarness h;
        Dashboard d(h);
        bool closed = false;
        QElapsedTimer sinceKey;
        // The confirmation runs its own loop: the key is sent from a timer once it is the active
        // window (a window shortcut is not heard before). Should the key not close it, it is put
        // away after a while so that the test fails instead of waiting in that loop for ever.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (closed) {
                if (sinceKey.elapsed() > 10000)
                    box->done(QMessageBox::NoButton);
                return;
            }
            if (!box->isActiveWindow())
                return;
            closed = true;
            sinceKey.start();
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_W, Qt::ControlModifier);
        });
        poll.start(20);
        d.view->state().setShowDeleteHistory(true);
        QTRY_VERIFY(closed);
        poll.stop();
        QTRY_VERIFY(!d.view->state().showDeleteHistory());
        QVERIFY(sinceKey.elapsed() < 10000);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The recording consent: Ctrl+W cancels it as Escape does.
    void ctrlWClosesTheRecordingConsent()
    {
        ControllerHarness h;
        Dashboard d(h);
        d.view->state().selectPane(DashboardPane::meetings);
        d.settle();
        auto *meetings = d.view->findChild<MeetingsView *>();
        QVERIFY(meetings);
        meetings->state().recordTapped();
        QTRY_VERIFY(meetings->consentDialog());
        QDialog *consent = meetings->consentDialog();
        QTRY_VERIFY(QApplication::activeWindow() == consent);
        QTest::keyClick(consent->focusWidget() ? consent->focusWidget() : consent, Qt::Key_W, Qt::ControlModifier);
        d.settle();
        QTRY_VERIFY(!meetings->consentDialog());
        QVERIFY(!meetings->state().showConsent());
        d.view->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), d.view.get());
        d.settle();
        VERIFY_FOCUS(d, "cancelling the recording consent");
    }

    // A button that switches the pane goes with its pane: the keyboard lands in the new pane.
    void aButtonThatReplacesItsPaneLeavesTheKeyboardInTheNewOne()
    {
        ControllerHarness h;
        h.historyStore().add(QStringLiteral("Slack"), QStringLiteral("See you at noon."), 4, h.clock.now());
        Dashboard d(h);
        auto *seeAll = d.find<QAbstractButton>(QStringLiteral("seeAll"));
        QVERIFY(seeAll && seeAll->isVisible());
        d.find<QScrollArea>(QStringLiteral("paneScroll"))->ensureWidgetVisible(seeAll);
        seeAll->setFocus(Qt::TabFocusReason);
        d.key(Qt::Key_Space);
        QCOMPARE(d.view->state().pane(), DashboardPane::history);
        VERIFY_FOCUS(d, "See all");
        QVERIFY2(d.view->currentPane()->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget()->objectName()));
    }

    // "Delete meeting and audio": the meeting goes, and the keyboard lands on a named control of
    // the meetings view, not on nothing or an unnamed part of it.
    void deletingAMeetingLeavesTheKeyboardOnANamedControl()
    {
        ControllerHarness h;
        QList<MeetingRecord> meetings;
        for (const QString &title : {QStringLiteral("Planning"), QStringLiteral("Review")}) {
            MeetingRecord meeting;
            meeting.id = QUuid::createUuid();
            meeting.title = title;
            meeting.createdAt = h.clock.now().addSecs(-3600 * (meetings.size() + 1));
            meeting.duration = 65;
            meeting.transcript = QStringLiteral("We ship on Friday.");
            meeting.audioFilename = meeting.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
            meetings << meeting;
        }
        TaskProbe<void>::result(h.meetingStore().saveLibrary(meetings));
        // Each meeting has its audio, so the delete succeeds and raises no alert over the window.
        for (const MeetingRecord &meeting : meetings) {
            QFile audio(h.meetingStore().audioFilePath(meeting));
            QVERIFY2(audio.open(QIODevice::WriteOnly), qPrintable(audio.errorString()));
        }
        Dashboard d(h);
        d.view->state().selectPane(DashboardPane::meetings);
        d.settle();
        auto *view = d.view->findChild<MeetingsView *>();
        QVERIFY(view);
        view->state().disclosure().setDetailsExpanded(true);
        d.settle();
        auto *remove = view->findChild<QAbstractButton *>(QStringLiteral("deleteMeeting"));
        QVERIFY(remove && remove->isVisible());
        remove->setFocus(Qt::TabFocusReason);
        d.key(Qt::Key_Space);
        QTRY_VERIFY(view->deleteDialog());
        view->deleteDialog()->findChild<QAbstractButton *>(QStringLiteral("confirmDelete"))->click();
        d.settle();
        QTRY_COMPARE(h.meetingStore().meetings().size(), qsizetype(1));
        QTRY_VERIFY(!view->deleteDialog());
        // The audio goes once the shorter library is on disk.
        for (const MeetingRecord &meeting : meetings)
            QTRY_COMPARE(QFile::exists(h.meetingStore().audioFilePath(meeting)),
                         h.meetingStore().meeting(meeting.id).has_value());
        QVERIFY(!view->state().alertMessage());
        d.view->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), d.view.get());
        d.settle();
        QTRY_VERIFY2(d.fault(QStringLiteral("deleting a meeting")).isEmpty(),
                     qPrintable(d.fault(QStringLiteral("deleting a meeting"))));
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        QVERIFY2(!focused->text(QAccessible::Name).isEmpty(),
                 qPrintable(QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())));
    }

    // Escape in the survey's comment closes the card, not the dashboard; the keyboard goes back
    // to where it was before the card.
    void escapeInTheSurveyClosesOnlyTheCard()
    {
        ControllerHarness h;
        Dashboard d(h);
        QPointer<QAbstractButton> home = d.find<QAbstractButton>(QStringLiteral("pane:Home"));
        home->setFocus(Qt::TabFocusReason);
        d.view->state().setShowCsat(true);
        d.settle();
        auto *card = d.view->findChild<CsatView *>();
        QVERIFY(card);
        card->star(4)->click();
        d.settle();
        QTRY_VERIFY(card->commentField()->isVisible());
        card->commentField()->setFocus(Qt::TabFocusReason);
        d.settle();
        d.key(Qt::Key_Escape);
        QVERIFY(d.view->isVisible());
        QTRY_VERIFY(!d.view->state().showCsat());
        d.settle();
        VERIFY_FOCUS(d, "Escape in the survey's comment");
        QCOMPARE(QApplication::focusWidget(), home.data());
    }

    // Without a tray the dashboard is the program's only window: Escape and Ctrl+W leave it open.
    void withoutATrayTheLastWindowStays_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }

    void withoutATrayTheLastWindowStays()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ControllerHarness h;
        Dashboard d(h, false);
        QPointer<QAbstractButton> home = d.find<QAbstractButton>(QStringLiteral("pane:Home"));
        home->setFocus(Qt::TabFocusReason);
        d.key(key, Qt::KeyboardModifiers(modifiers));
        QVERIFY(d.view->isVisible());
        VERIFY_FOCUS(d, QStringLiteral("%1 without a tray").arg(QString::fromLatin1(QTest::currentDataTag())));
    }
};

QTEST_MAIN(WidgetTestFocusAudit)
#include "widget_test_focus_audit.moc"
