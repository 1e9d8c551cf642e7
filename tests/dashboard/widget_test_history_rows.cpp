#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/history_list_view.h"
#include "dashboard/ui/history_pane.h"
#include "dashboard/ui/home_pane.h"
#include "dashboard/ui/small_views.h"
#include "dictation/app_controller.h"
#include "settings/history_store.h"
#include "support/controller_harness.h"
#include "support/dashboard_rig.h"
#include "support/fake_dictation_pasteboard.h"
#include "support/file_bytes.h"
#include "support/history_waits.h"
#include "support/main_thread_stall_probe.h"
#include "support/ui/fixed_appearance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QMutex>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <algorithm>

#include <cstdio>

namespace {

// A full history: the store's 500 entries, newest first.
void fillHistory(HistoryStore &history, const Clock &clock)
{
    QList<HistoryEntry> entries;
    for (int i = 0; i < int(HistoryStore::maxEntries); ++i) {
        entries.append({QUuid::createUuid(), clock.now().addSecs(-60 * i), QStringLiteral("Slack"),
                        QStringLiteral("dictation number %1 with a few more words in it").arg(i), 9});
    }
    history.setEntries(entries);
}

void fillHistory(DashboardRig &r)
{
    fillHistory(r.history, r.clock);
}

void fillHistory(ControllerHarness &h)
{
    fillHistory(h.historyStore(), h.clock);
}

struct Dashboard {
    // The panes over the stores alone, or over a controller whose dictations they show.
    explicit Dashboard(DashboardRig &r)
        : Dashboard(r.sources(), &ownPasteboard)
    {
    }
    explicit Dashboard(ControllerHarness &h)
        : Dashboard(h.assembly().dashboardSources(), h.pasteboard.get())
    {
    }
    Dashboard(const DashboardSources &sources, DictationPasteboard *pasteboard)
    {
        DashboardView::Services services;
        services.appearance = &appearance;
        services.pasteboard = pasteboard;
        services.trayIconVisible = [] { return true; };
        view = std::make_unique<DashboardView>(sources, std::move(services));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    // History's rows that exist, top to bottom.
    QList<HistoryRow *> rows() const
    {
        auto *pane = qobject_cast<HistoryPane *>(view->currentPane());
        return pane && pane->list() ? pane->list()->rows() : QList<HistoryRow *>{};
    }
    HistoryPane *history() const { return qobject_cast<HistoryPane *>(view->currentPane()); }
    QScrollBar *scrollBar() const
    {
        return view->findChild<QScrollArea *>(QStringLiteral("paneScroll"))->verticalScrollBar();
    }
    QWidget *home() const { return view->currentPane(); }
    // Home's result rows as the user sees them, top to bottom.
    QList<QWidget *> resultRows() const
    {
        QList<QWidget *> rows = home()->findChildren<QWidget *>(QStringLiteral("pendingResult"));
        for (QWidget *row : rows)
            row->parentWidget()->layout()->activate();
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return rows;
    }

    FakeDictationPasteboard ownPasteboard;
    FixedAppearance appearance;
    std::unique_ptr<DashboardView> view;
};

} // namespace

class WidgetTestHistoryRows : public QObject {
    Q_OBJECT

private slots:
    // A full History has rows only for what is on screen: it opens in one short turn of the
    // event loop, and scrolling brings the rows further down as they come into view.
    void aFullHistoryMakesRowsOnlyForTheScreen()
    {
        DashboardRig r;
        fillHistory(r);
        Dashboard d(r);
        MainThreadStallProbe probe;
        probe.start();
        d.view->state().selectPane(DashboardPane::history);
        QElapsedTimer placing;
        placing.start();
        QCoreApplication::sendPostedEvents(d.view.get(), QEvent::MetaCall);
        const double placingMs = double(placing.nsecsElapsed()) / 1e6;
        QVERIFY(d.history());
        QCOMPARE(d.history()->model().rowCount(), int(HistoryStore::maxEntries));
        QTRY_VERIFY(!d.rows().isEmpty());
        probe.stop();
        std::printf(
            "history pane with %d entries: placing %.1f ms, longest main-thread stall %.1f ms, %lld rows made\n",
            int(HistoryStore::maxEntries), placingMs, probe.longestStallMs(), qlonglong(d.rows().size()));
        QVERIFY2(d.rows().size() < 100, qPrintable(QString::number(d.rows().size())));
        QCOMPARE(d.rows().first()->entryId(), r.history.entries().first().id);
        // The list is as tall as all of them: the scroll bar reaches the oldest.
        QVERIFY(d.history()->list()->height() >= d.history()->list()->rowHeight() * int(HistoryStore::maxEntries));

        d.scrollBar()->setValue(d.scrollBar()->maximum());
        QTRY_COMPARE(d.rows().last()->entryId(), r.history.entries().last().id);
        QVERIFY(d.rows().size() < 100);
        QVERIFY(d.rows().last()->isVisible());
        QVERIFY(!d.rows().last()->visibleRegion().isEmpty());
    }

    // Tab goes from row to row through the whole history, past the rows made for the screen,
    // and each row the keyboard reaches is scrolled into view; Shift+Tab comes back.
    void theKeyboardReachesEveryRow()
    {
        DashboardRig r;
        fillHistory(r);
        Dashboard d(r);
        d.view->activateWindow();
        d.view->state().selectPane(DashboardPane::history);
        QTRY_VERIFY(!d.rows().isEmpty());
        d.rows().first()->copyButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(d.rows().first()->copyButton()->hasFocus());
        const auto focusedRow = [&d]() -> HistoryRow * {
            for (HistoryRow *row : d.rows()) {
                if (row->copyButton()->hasFocus())
                    return row;
            }
            return nullptr;
        };
        constexpr int steps = 120;
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        HistoryRow *reached = focusedRow();
        QVERIFY(reached);
        QCOMPARE(reached->entryId(), r.history.entries().at(steps).id);
        QVERIFY(!reached->copyButton()->visibleRegion().isEmpty()); // scrolled into view
        QVERIFY(reached->copyButton()->accessibleName().startsWith(QStringLiteral("Copy: dictation number 120")));
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(focusedRow());
        QCOMPARE(focusedRow()->entryId(), r.history.entries().at(steps - 5).id);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(d.ownPasteboard.text(), r.history.entries().at(steps - 5).text);
    }

    // Deleting a full history from the dashboard empties the rows at once and leaves the files
    // to the history writer: the event loop keeps turning while they are rewritten.
    void aWipeLeavesTheFilesToTheWriter()
    {
        DashboardRig r;
        fillHistory(r);
        HistoryStore &history = r.history;
        history.flush();
        Dashboard d(r);
        d.view->state().selectPane(DashboardPane::history);
        QTRY_VERIFY(!d.rows().isEmpty());

        QSemaphore writing, release;
        QMutex mutex;
        QList<QThread *> writers;
        history.writer().setBeforeAccess([&](HistoryWriter::File, HistoryWriter::Access) {
            bool first = false;
            {
                const QMutexLocker lock(&mutex);
                writers.append(QThread::currentThread());
                first = writers.size() == 1;
            }
            if (first) {
                writing.release();
                release.acquire();
            }
        });
        MainThreadStallProbe probe;
        probe.start();
        d.view->wipeHistory(false);
        QVERIFY(writing.tryAcquire(1, 60000)); // the writer is at the first file and held there
        QTRY_VERIFY(d.rows().isEmpty());
        const qint64 turnsBefore = probe.turns();
        QTRY_VERIFY(probe.turns() >= turnsBefore + 3); // the loop turns while the file waits
        release.release();
        history.flush();
        probe.stop();
        history.writer().setBeforeAccess({});
        std::printf("deleting a history of %d entries: longest main-thread stall %.1f ms\n",
                    int(HistoryStore::maxEntries), probe.longestStallMs());

        QVERIFY(!QApplication::activeModalWidget()); // no failure to tell
        QCOMPARE(writers.size(), 4);
        QVERIFY(!writers.contains(QThread::currentThread()));
        QCOMPARE(fileContents(r.dataFolder() + QStringLiteral("/history.json")), QByteArray("[]"));
        QCOMPARE(fileContents(r.dataFolder() + QStringLiteral("/first_entry.json")), QByteArray("null"));
        QVERIFY(history.entries().isEmpty());
    }

    // A wipe takes the rows away at once, and the pane shows its empty state on the next turn.
    void aWipeTakesTheRowsAwayAtOnce()
    {
        DashboardRig r;
        fillHistory(r);
        Dashboard d(r);
        d.view->state().selectPane(DashboardPane::history);
        QTRY_VERIFY(!d.rows().isEmpty());
        const QPointer<HistoryRow> newest = d.rows().first();
        r.history.clear(false);
        QVERIFY(!newest);
        QCoreApplication::sendPostedEvents(d.view->currentPane(), QEvent::MetaCall); // the rebuild
        QVERIFY(d.view->currentPane()->findChild<QLabel *>(QStringLiteral("emptyMessage")));
        QVERIFY(d.view->currentPane()->findChildren<HistoryRow *>().isEmpty());
        r.history.flush();
    }

    // Deleting one entry while History shows drops its row alone: the rows above stay, those
    // below move up by one, and the list gets one row shorter.
    void aDeletionTouchesOnlyItsRow()
    {
        DashboardRig r;
        fillHistory(r);
        Dashboard d(r);
        d.view->state().selectPane(DashboardPane::history);
        QTRY_VERIFY(d.rows().size() > 5);
        const QList<HistoryRow *> before = d.rows();
        const QPointer<HistoryRow> deleted = before.at(2);
        const int height = d.history()->list()->sizeHint().height();
        QList<HistoryEntry> entries = r.history.entries();
        entries.removeAt(2);
        r.history.setEntries(entries);
        QVERIFY(!deleted);
        const QList<HistoryRow *> after = d.rows();
        QCOMPARE(after.mid(0, 2), before.mid(0, 2));
        QCOMPARE(after.at(2), before.at(3));
        QCOMPARE(after.at(2)->y(), before.at(1)->y() + d.history()->list()->rowHeight());
        QCOMPARE(d.history()->list()->sizeHint().height(), height - d.history()->list()->rowHeight());
        QTRY_COMPARE(d.rows().at(2)->entryId(), entries.at(2).id);
        r.history.flush();
    }

    // A dictation while History shows adds one row at the top; the rows already there stay, and
    // the oldest goes with the entry the store dropped.
    void newDictationAddsOneRow()
    {
        ControllerHarness h;
        fillHistory(h);
        Dashboard d(h);
        d.view->state().selectPane(DashboardPane::history);
        QTRY_VERIFY(d.rows().size() > 5);
        const QList<HistoryRow *> before = d.rows();
        const QPointer<HistoryRow> newest = before.first();
        const QPointer<HistoryRow> middle = before.at(3);

        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("one more dictation"));
        h.dictate();
        ControllerHarness::settle();
        QCOMPARE(h.historyStore().entries().first().text, QStringLiteral("one more dictation"));
        QCOMPARE(h.historyStore().entries().size(), qsizetype(HistoryStore::maxEntries));
        const QList<HistoryRow *> after = d.rows();
        QCOMPARE(d.history()->model().rowCount(), int(HistoryStore::maxEntries));
        QCOMPARE(after.first()->entryId(), h.historyStore().entries().first().id);
        QVERIFY(!before.contains(after.first()));
        QVERIFY(newest && middle);
        QCOMPARE(after.at(1), newest.data());
        QCOMPARE(after.at(4), middle.data());
        QCOMPARE(d.history()->model().entries().last().id, h.historyStore().entries().last().id);
    }

    // Anything else than new entries at the top (here a wipe, then a full history again) builds
    // the list anew, and the rows follow the store.
    void otherChangesRebuild()
    {
        DashboardRig r;
        fillHistory(r);
        Dashboard d(r);
        d.view->state().selectPane(DashboardPane::history);
        QTRY_VERIFY(!d.rows().isEmpty());
        QVERIFY(clearAndWait(r.history, false));
        QTRY_VERIFY(d.rows().isEmpty());
        QTRY_VERIFY(d.view->currentPane()->findChild<QLabel *>(QStringLiteral("emptyMessage")));
        fillHistory(r);
        QTRY_VERIFY(!d.rows().isEmpty());
        QCOMPARE(d.history()->model().entries(), r.history.entries());
        QCOMPARE(d.rows().first()->entryId(), r.history.entries().first().id);
    }

    // On Home a dictation adds its result row at the top and renews the figures; the result rows
    // already there and the section holding them stay the same widgets.
    void homeDictationAddsOneResultRow()
    {
        ControllerHarness h;
        QVERIFY(h->startListening());
        for (int i = 0; i < 3; ++i) {
            h.speech->setDefaultText(QStringLiteral("earlier take %1").arg(i));
            h.dictate();
        }
        Dashboard d(h);
        QVERIFY(qobject_cast<HomePane *>(d.home()));
        const QPointer<QWidget> section = d.home()->findChild<QWidget *>(QStringLiteral("pendingResults"));
        QVERIFY(section);
        const QList<QWidget *> before = d.resultRows();
        QCOMPARE(before.size(), 3);
        const QPointer<QLabel> words = d.home()->findChild<QLabel *>(QStringLiteral("wordCount"));
        QCOMPARE(words->text(), QStringLiteral("9 words"));

        MainThreadStallProbe probe;
        probe.start();
        h.speech->setDefaultText(QStringLiteral("the newest take"));
        h.dictate();
        ControllerHarness::settle();
        probe.stop();
        std::printf("home after one dictation: longest main-thread stall %.1f ms over %lld turns\n",
                    probe.longestStallMs(), probe.turns());

        QCOMPARE(d.home()->findChild<QWidget *>(QStringLiteral("pendingResults")), section.data());
        const QList<QWidget *> after = d.resultRows();
        QCOMPARE(after.size(), 4);
        QVERIFY(!before.contains(after.first()));
        QCOMPARE(after.mid(1), before);
        auto *status = after.first()->findChild<QLabel *>(QStringLiteral("pendingStatus"));
        QVERIFY(status);
        QVERIFY(status->text().startsWith(QStringLiteral("Copied or paste dispatched \u00B7 ")));
        QCOMPARE(d.home()->findChild<QLabel *>(QStringLiteral("wordCount"))->text(), QStringLiteral("12 words"));
        QCOMPARE(d.home()->findChild<QLabel *>(QStringLiteral("takeCount"))->text(), QStringLiteral("4 takes"));
        QVERIFY(!d.home()->findChild<QLabel *>(QStringLiteral("pendingResultCount"))->isVisibleTo(section));
    }

    // A long session keeps every result, but Home draws only the newest few, with a line that
    // gives the full count; a new result or a dismissed one moves the window of rows by one.
    void homeDrawsABoundedNumberOfResults()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.autoPaste = false;
        ControllerHarness h(settings);
        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("a waiting result"));
        for (int i = 0; i < 199; ++i)
            h.dictate();
        QCOMPARE(h->lifecycle().pending.size(), 199);
        Dashboard d(h);
        const QList<QWidget *> before = d.resultRows();
        QCOMPARE(before.size(), HomePane::shownResults);
        auto count = [&d] { return d.home()->findChild<QLabel *>(QStringLiteral("pendingResultCount")); };
        QVERIFY(count()->isVisibleTo(d.home()));
        QVERIFY2(count()->text().contains(QStringLiteral(" of 199 ")), qPrintable(count()->text()));

        h.dictate();
        ControllerHarness::settle();
        QCOMPARE(h->lifecycle().pending.size(), 200);
        const QList<QWidget *> after = d.resultRows();
        QCOMPARE(after.size(), HomePane::shownResults);
        QCOMPARE(after.mid(1), before.mid(0, HomePane::shownResults - 1));
        QCOMPARE(count()->text(),
                 QStringLiteral("Showing the newest %1 of 200 results. All of them are under \u201CReview results / "
                                "Copy\u2026\u201D in the Vantelo menu.")
                     .arg(HomePane::shownResults));

        h->dismissPendingResult(h->lifecycle().pending.first().id);
        ControllerHarness::settle();
        const QList<QWidget *> dismissed = d.resultRows();
        QCOMPARE(dismissed.size(), HomePane::shownResults);
        QCOMPARE(dismissed.mid(0, HomePane::shownResults - 1), after.mid(1));
        QVERIFY(count()->text().contains(QStringLiteral(" of 199 ")));
    }
};

QTEST_MAIN(WidgetTestHistoryRows)
#include "widget_test_history_rows.moc"
