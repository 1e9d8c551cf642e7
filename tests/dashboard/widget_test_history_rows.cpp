#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/history_pane.h"
#include "dashboard/ui/home_pane.h"
#include "dashboard/ui/small_views.h"
#include "dashboard/controller_dashboard.h"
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
    fillHistory(h->historyStore(), h.clock);
}

struct Dashboard {
    // The panes over the stores alone, or over a controller whose dictations they show.
    explicit Dashboard(DashboardRig &r) : Dashboard(r.sources(), &ownPasteboard) {}
    explicit Dashboard(ControllerHarness &h) : Dashboard(ControllerDashboard::sources(h.controller()), h.pasteboard.get()) {}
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
    QList<HistoryRow *> rows() const { return view->currentPane()->findChildren<HistoryRow *>(); }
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
    // Switching to a full History makes its rows a batch per turn of the event loop; the
    // longest stall of the main thread is reported, not asserted.
    void fullHistoryOpensInBatches()
    {
        DashboardRig r;
        fillHistory(r);
        Dashboard d(r);
        MainThreadStallProbe probe;
        probe.start();
        d.view->state().selectPane(DashboardPane::history);
        // Only the queued placing of the pane, none of the later batches.
        QElapsedTimer placing;
        placing.start();
        QCoreApplication::sendPostedEvents(d.view.get(), QEvent::MetaCall);
        const double placingMs = double(placing.nsecsElapsed()) / 1e6;
        QVERIFY(qobject_cast<HistoryPane *>(d.view->currentPane()));
        QCOMPARE(d.rows().size(), HistoryPane::rowsPerTurn);
        QTRY_COMPARE(d.rows().size(), qsizetype(HistoryStore::maxEntries));
        probe.stop();
        // The loop turned between the batches.
        QVERIFY(probe.turns() >= HistoryStore::maxEntries / HistoryPane::rowsPerTurn);
        std::printf("history pane with %d entries: placing %.1f ms, longest main-thread stall %.1f ms over %lld turns\n",
                    int(HistoryStore::maxEntries), placingMs, probe.longestStallMs(), probe.turns());
        QCOMPARE(d.rows().first()->entryId(), r.history.entries().first().id);
        QCOMPARE(d.rows().last()->entryId(), r.history.entries().last().id);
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
        QTRY_COMPARE(d.rows().size(), qsizetype(HistoryStore::maxEntries));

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

    // A list built anew (here after a wipe) hides the old rows at once and deletes them a page
    // per turn of the event loop, so a long list does not hold the window while it goes.
    void oldRowsGoAPagePerTurn()
    {
        DashboardRig r;
        fillHistory(r);
        Dashboard d(r);
        d.view->state().selectPane(DashboardPane::history);
        QTRY_COMPARE(d.rows().size(), qsizetype(HistoryStore::maxEntries));
        const QPointer<HistoryRow> newest = d.rows().first(); // on the page that goes last

        MainThreadStallProbe probe;
        probe.start();
        r.history.clear(false);
        QCoreApplication::sendPostedEvents(d.view->currentPane(), QEvent::MetaCall); // the rebuild
        QVERIFY(d.view->currentPane()->findChild<QLabel *>(QStringLiteral("emptyMessage")));
        const auto visibleRows = [&] {
            const QList<HistoryRow *> rows = d.rows();
            return std::count_if(rows.cbegin(), rows.cend(), [](HistoryRow *row) { return row->isVisible(); });
        };
        QCOMPARE(visibleRows(), 0);
        QVERIFY(newest); // not yet deleted
        QTRY_VERIFY(d.rows().isEmpty());
        // The emptied list itself goes on the turn after its last page.
        QTRY_VERIFY(!d.view->currentPane()->findChild<QWidget *>(QStringLiteral("retiredHistoryList")));
        probe.stop();
        QVERIFY(probe.turns() >= HistoryStore::maxEntries / HistoryPane::rowsPerTurn);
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
        QTRY_COMPARE(d.rows().size(), qsizetype(HistoryStore::maxEntries));
        const QList<HistoryRow *> before = d.rows();
        const QPointer<HistoryRow> newest = before.first();
        const QPointer<HistoryRow> oldest = before.last();
        const QPointer<HistoryRow> middle = before.at(250);

        QVERIFY(h->startListening());
        h.speech->setDefaultText(QStringLiteral("one more dictation"));
        h.dictate();
        ControllerHarness::settle();
        QCOMPARE(h->historyStore().entries().first().text, QStringLiteral("one more dictation"));
        QCOMPARE(h->historyStore().entries().size(), qsizetype(HistoryStore::maxEntries));
        const QList<HistoryRow *> after = d.rows();
        QCOMPARE(after.size(), qsizetype(HistoryStore::maxEntries));
        QCOMPARE(after.first()->entryId(), h->historyStore().entries().first().id);
        QVERIFY(!before.contains(after.first()));
        QVERIFY(newest && middle);
        QCOMPARE(after.at(1), newest.data());
        QCOMPARE(after.at(251), middle.data());
        QVERIFY(!oldest);
    }

    // Anything else than new entries at the top (here a wipe, then a full history again) builds
    // the list anew, and the rows follow the store.
    void otherChangesRebuild()
    {
        DashboardRig r;
        fillHistory(r);
        Dashboard d(r);
        d.view->state().selectPane(DashboardPane::history);
        QTRY_COMPARE(d.rows().size(), qsizetype(HistoryStore::maxEntries));
        QVERIFY(clearAndWait(r.history, false));
        QTRY_VERIFY(d.rows().isEmpty());
        QTRY_VERIFY(d.view->currentPane()->findChild<QLabel *>(QStringLiteral("emptyMessage")));
        fillHistory(r);
        QTRY_COMPARE(d.rows().size(), qsizetype(HistoryStore::maxEntries));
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
