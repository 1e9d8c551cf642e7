// The main thread's longest stall while the dashboard works on a full history, and what the
// dashboard costs while it is the active window and nobody touches it.
//
//   vantelo-dashboard-bench [--runs N]
//   vantelo-dashboard-bench --idle [SECONDS]
//
// Idle: on a realistic data folder (tests/support/realistic_data.h), the dashboard is shown,
// made the active window and left alone on each pane for SECONDS (default 10) after a second to
// settle: the CPU time the whole process used (seconds per minute), how often its threads went
// to sleep and woke again (voluntary context switches per second) and how often the main
// thread's event loop woke. `--idle` prints only these; without it they follow the stalls.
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
#include "stall_figures.h"
#include "support/controller_harness.h"
#include "support/dashboard_rig.h"
#include "support/fake_dictation_pasteboard.h"
#include "support/realistic_data.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/harness_dashboard.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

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
        figures.wipe.values.push_back(
            measureStall([&] { HistoryActions::wipe(history, r.counters, false, [&wiped](bool) { wiped = true; }); },
                         [&] { return wiped && historyShows(*view, 0); }));
    }
}

struct IdleFigures {
    const char *pane;
    double cpuSecondsPerMinute = 0;
    double wakeupsPerSecond = 0;
    double loopWakeupsPerSecond = 0;
};

double cpuSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each pane of an active dashboard over a realistic data folder, left alone for `seconds`.
std::vector<IdleFigures> measureIdle(double seconds)
{
    ControllerHarness h;
    RealisticData::fill(h);
    h->startListening();
    FixedAppearance appearance;
    DashboardView::Services services;
    services.hosted = HarnessDashboard::standardViews(h);
    services.appearance = &appearance;
    services.pasteboard = h.pasteboard.get();
    services.trayIconVisible = [] { return true; };
    DashboardView view(HarnessDashboard::sources(h), std::move(services));
    view.show();
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    settleUntil([&] { return view.isActiveWindow(); }, 5000);
    if (!view.isActiveWindow())
        std::fprintf(stderr, "the dashboard did not become the active window\n");

    int loopWakeups = 0;
    QObject::connect(QThread::currentThread()->eventDispatcher(), &QAbstractEventDispatcher::awake, &view,
                     [&loopWakeups] { ++loopWakeups; });
    std::vector<IdleFigures> figures;
    const std::pair<DashboardPane, const char *> panes[] = {{DashboardPane::home, "Home"},
                                                            {DashboardPane::history, "History"},
                                                            {DashboardPane::personalize, "Personalize"},
                                                            {DashboardPane::settings, "Settings"},
                                                            {DashboardPane::meetings, "Meetings"}};
    for (const auto &[pane, name] : panes) {
        view.state().selectPane(pane);
        settleUntil([] { return false; }, 1000);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        loopWakeups = 0;
        QElapsedTimer clock;
        clock.start();
        QEventLoop idle;
        QTimer::singleShot(int(seconds * 1000), &idle, &QEventLoop::quit);
        idle.exec();
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        IdleFigures figure{name};
        figure.cpuSecondsPerMinute = (cpuSeconds(after) - cpuSeconds(before)) / elapsed * 60;
        figure.wakeupsPerSecond = double(after.ru_nvcsw - before.ru_nvcsw) / elapsed;
        figure.loopWakeupsPerSecond = loopWakeups / elapsed;
        figures.push_back(figure);
    }
    return figures;
}

void printIdle(const std::vector<IdleFigures> &figures, double seconds)
{
    std::printf("the active dashboard left alone, %.0f s a pane (realistic data folder), platform %s:\n", seconds,
                qPrintable(QGuiApplication::platformName()));
    for (const IdleFigures &figure : figures)
        std::printf("  %-12s CPU %5.2f s/min  wakeups %6.1f /s  main-loop wakeups %6.1f /s\n", figure.pane,
                    figure.cpuSecondsPerMinute, figure.wakeupsPerSecond, figure.loopWakeupsPerSecond);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype idle = arguments.indexOf(QStringLiteral("--idle")); idle >= 0) {
        const double seconds = idle + 1 < arguments.size() ? std::max(1.0, arguments.at(idle + 1).toDouble()) : 10.0;
        printIdle(measureIdle(seconds), seconds);
        return 0;
    }
    const int runs = benchRuns();

    StallFigures opening, history, dictation;
    for (int run = 0; run < runs; ++run) {
        ControllerHarness h;
        h.historyStore().setEntries(makeEntries(h.clock.now(), int(HistoryStore::maxEntries)));
        h->startListening();
        FixedAppearance appearance;
        std::unique_ptr<DashboardView> view;
        opening.values.push_back(
            measureStall([&] { view = openDashboard(HarnessDashboard::sources(h), h.pasteboard.get(), appearance); },
                         [&] { return view->isVisible(); }));
        history.values.push_back(measureStall([&] { view->state().selectPane(DashboardPane::history); },
                                              [&] { return historyShows(*view, HistoryStore::maxEntries); }));
        const QUuid newest = h.historyStore().entries().first().id;
        dictation.values.push_back(
            measureStall([&] { h.dictate(1.0); }, [&] { return h.historyStore().entries().first().id != newest; }));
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
    printIdle(measureIdle(10), 10);
    return 0;
}
