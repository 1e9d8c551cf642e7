// The main thread's longest stall while the dashboard works on a full history.
//
//   vantelo-dashboard-bench [--runs N]
//
// With the store's 500 history entries: opening the dashboard (Home), switching to History and
// waiting until the rows on screen are there, and a dictation while History shows (its row added
// at the top). With 500 and with 5,000 entries in the store (a file that long is cut to the latest
// 500 as it is read): reading the history at start-up until it is published, and, while History
// shows, deleting one entry and deleting the whole history, each until its files are written and
// the rows follow. Each figure is the longest time the event loop did not turn during
// that operation (a zero-interval timer's lateness), the minimum, median and maximum over the
// runs. Runs offscreen unless QT_QPA_PLATFORM says otherwise (a real X server under
// scripts/desktop-session draws for real).
#include "dashboard/dashboard_state.h"
#include "dashboard/history_actions.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/history_list_view.h"
#include "dashboard/ui/history_pane.h"
#include "dashboard/ui/small_views.h"
#include "dictation/app_controller.h"
#include "settings/history_store.h"
#include "support/controller_harness.h"
#include "support/dashboard_rig.h"
#include "support/fake_dictation_pasteboard.h"
#include "stall_figures.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QList<HistoryEntry> makeEntries(const QDateTime &now, int count)
{
    QList<HistoryEntry> entries;
    for (int i = 0; i < count; ++i) {
        entries.append({QUuid::createUuid(), now.addSecs(-60 * i), QStringLiteral("Slack"),
                        QStringLiteral("dictation number %1 with a few more words in it").arg(i), 9});
    }
    return entries;
}

std::unique_ptr<DashboardView> openDashboard(const DashboardSources &sources, DictationPasteboard *pasteboard,
                                             DesktopAppearance &appearance)
{
    DashboardView::Services services;
    services.appearance = &appearance;
    services.pasteboard = pasteboard;
    services.trayIconVisible = [] { return true; };
    auto view = std::make_unique<DashboardView>(sources, std::move(services));
    view->show();
    return view;
}

// History shows `count` entries: its list stands for them all and has made the rows on screen.
bool historyShows(const DashboardView &view, qsizetype count)
{
    const auto *pane = qobject_cast<const HistoryPane *>(view.currentPane());
    if (!pane || pane->model().rowCount() != count)
        return false;
    return count == 0 ? !pane->list() : pane->list() && !pane->list()->rows().isEmpty();
}

struct SizedFigures {
    explicit SizedFigures(int count)
        : entries(count)
    {
    }
    int entries;
    StallFigures startup, deletion, wipe;
};

// Start-up read, deleting one entry and deleting the history, with `count` entries.
void measureSized(SizedFigures &figures, int runs)
{
    for (int run = 0; run < runs; ++run) {
        DashboardRig r;
        HistoryStore &history = r.history;
        history.setEntries(makeEntries(r.clock.now(), figures.entries));
        history.flush();

        // Another store over the same files stands for the program starting.
        std::unique_ptr<HistoryStore> starting;
        figures.startup.values.push_back(
            measureStall([&] { starting = std::make_unique<HistoryStore>(r.dataFolder(), &r.clock); },
                    [&] { return starting->isLoaded(); }));
        // A longer file is cut to the latest entries as it is read.
        if (starting->entries().size() != std::min<qsizetype>(figures.entries, HistoryStore::maxEntries))
            std::fprintf(stderr, "start-up read published %lld entries\n", qlonglong(starting->entries().size()));
        starting.reset();

        FixedAppearance appearance;
        FakeDictationPasteboard pasteboard;
        std::unique_ptr<DashboardView> view = openDashboard(r.sources(), &pasteboard, appearance);
        view->state().selectPane(DashboardPane::history);
        settleUntil([&] { return historyShows(*view, figures.entries); }, 60000);

        int entriesWritten = 0;
        QObject::connect(&history.writer(), &HistoryWriter::written, view.get(),
                         [&](HistoryWriter::File file, quint64, bool ok) {
                             if (file == HistoryWriter::entries && ok)
                                 ++entriesWritten;
                         });
        figures.deletion.values.push_back(measureStall(
            [&] {
                QList<HistoryEntry> entries = history.entries();
                entries.removeAt(entries.size() / 2);
                history.setEntries(entries);
            },
            [&] { return entriesWritten > 0 && historyShows(*view, figures.entries - 1); }));

        bool wiped = false;
        figures.wipe.values.push_back(measureStall(
            [&] { HistoryActions::wipe(history, r.counters, false, [&wiped](bool) { wiped = true; }); },
            [&] { return wiped && historyShows(*view, 0); }));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = benchRuns();

    StallFigures opening, history, dictation;
    for (int run = 0; run < runs; ++run) {
        ControllerHarness h;
        h->historyStore().setEntries(makeEntries(h.clock.now(), int(HistoryStore::maxEntries)));
        h->startListening();
        FixedAppearance appearance;
        std::unique_ptr<DashboardView> view;
        opening.values.push_back(
            measureStall([&] { view = openDashboard(HarnessDashboard::sources(h), h.pasteboard.get(), appearance); }, [&] { return view->isVisible(); }));
        history.values.push_back(measureStall([&] { view->state().selectPane(DashboardPane::history); },
                                         [&] { return historyShows(*view, HistoryStore::maxEntries); }));
        const QUuid newest = h->historyStore().entries().first().id;
        dictation.values.push_back(measureStall([&] { h.dictate(1.0); },
                                           [&] { return h->historyStore().entries().first().id != newest; }));
    }
    std::vector<SizedFigures> sized{SizedFigures(int(HistoryStore::maxEntries)), SizedFigures(5000)};
    for (SizedFigures &figures : sized)
        measureSized(figures, runs);
    std::printf("vantelo-dashboard-bench: %d runs, %d history entries, platform %s\n", runs,
                int(HistoryStore::maxEntries), qPrintable(QGuiApplication::platformName()));
    std::printf("longest main-thread stall during:\n");
    opening.print("opening the dashboard (Home)");
    history.print("switching to History, its rows on screen built");
    dictation.print("a dictation while History shows");
    for (const SizedFigures &figures : sized) {
        std::printf("with %d entries:\n", figures.entries);
        figures.startup.print("reading the history at start-up");
        figures.deletion.print("deleting one entry, History showing");
        figures.wipe.print("deleting the history, History showing");
    }
    return 0;
}
