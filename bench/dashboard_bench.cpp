// The main thread's longest stall while the dashboard works on a full history.
//
//   vantelo-dashboard-bench [--runs N]
//
// With the store's 500 history entries: opening the dashboard (Home), switching to History and
// waiting until every row is there, a dictation while History shows (its row added at the top),
// and deleting the history. Each figure is the longest time the event loop did not turn during
// that operation (a zero-interval timer's lateness), the minimum, median and maximum over the
// runs. Runs offscreen unless QT_QPA_PLATFORM says otherwise (a real X server under
// scripts/desktop-session draws for real).
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/dashboard_view.h"
#include "dashboard/ui/small_views.h"
#include "dictation/app_controller.h"
#include "settings/history_store.h"
#include "support/controller_harness.h"
#include "support/main_thread_stall_probe.h"
#include "support/ui/fixed_appearance.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Figures {
    std::vector<double> values;
    void print(const char *name) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  %-40s min %6.1f  median %6.1f  max %6.1f ms\n", name, sorted.front(), sorted[sorted.size() / 2],
                    sorted.back());
    }
};

// Runs the operation and turns the event loop until `done` holds; the longest stall meanwhile.
double measure(const std::function<void()> &operation, const std::function<bool()> &done)
{
    MainThreadStallProbe probe;
    probe.start();
    operation();
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A few more turns: what the operation queued for later counts too.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    probe.stop();
    return probe.longestStallMs();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 5;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QLatin1String("--runs"))
        runs = std::max(1, arguments[2].toInt());

    Figures opening, history, dictation, wipe;
    for (int run = 0; run < runs; ++run) {
        ControllerHarness h;
        QList<HistoryEntry> entries;
        for (int i = 0; i < int(HistoryStore::maxEntries); ++i) {
            entries.append({QUuid::createUuid(), h.clock.now().addSecs(-60 * i), QStringLiteral("Slack"),
                            QStringLiteral("dictation number %1 with a few more words in it").arg(i), 9});
        }
        h->historyStore().setEntries(entries);
        h->startListening();
        FixedAppearance appearance;
        std::unique_ptr<DashboardView> view;
        opening.values.push_back(measure(
            [&] {
                DashboardView::Services services;
                services.appearance = &appearance;
                services.pasteboard = h.pasteboard.get();
                services.trayIconVisible = [] { return true; };
                view = std::make_unique<DashboardView>(h.controller(), std::move(services));
                view->show();
            },
            [&] { return view->isVisible(); }));
        const auto rows = [&] { return view->currentPane()->findChildren<HistoryRow *>().size(); };
        history.values.push_back(measure([&] { view->state().selectPane(DashboardPane::history); },
                                         [&] { return rows() == HistoryStore::maxEntries; }));
        const QUuid newest = h->historyStore().entries().first().id;
        dictation.values.push_back(measure([&] { h.dictate(1.0); },
                                           [&] { return h->historyStore().entries().first().id != newest; }));
        wipe.values.push_back(measure([&] { h->historyStore().clear(false); }, [&] { return rows() == 0; }));
    }
    std::printf("vantelo-dashboard-bench: %d runs, %d history entries, platform %s\n", runs,
                int(HistoryStore::maxEntries), qPrintable(QGuiApplication::platformName()));
    std::printf("longest main-thread stall during:\n");
    opening.print("opening the dashboard (Home)");
    history.print("switching to History, every row built");
    dictation.print("a dictation while History shows");
    wipe.print("deleting the history");
    return 0;
}
