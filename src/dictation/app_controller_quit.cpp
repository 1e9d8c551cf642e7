// The end of the program with a take still under way.

#include "dictation/app_controller.h"

#include "dictation/app_controller_log.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

// A moment already past gives 0 instead of a negative interval, so a timer started with it fires
// as soon as the event loop runs.
int msUntil(std::chrono::steady_clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return int(std::max<long long>(0, left.count()));
}

} // namespace

// Blocks its caller in a nested event loop, which keeps the take's coroutine running, until the
// working state ends or the deadline passes.
void AppController::finishTakeBeforeQuit(std::chrono::steady_clock::time_point until)
{
    if (!isWorking())
        return;
    qCInfo(lcController, "quitting: finishing the take under way first");
    QEventLoop loop;
    connect(this, &AppController::isWorkingChanged, &loop, [this, &loop] {
        if (!isWorking())
            loop.quit();
    });
    QTimer cut;
    cut.setSingleShot(true);
    // Cancels only the token that runDictation hands to the cleanup stage beside the take's own.
    // The take stays live, so the run can still go on to delivery in the time left before the
    // deadline.
    connect(&cut, &QTimer::timeout, this, [this] { m_quitting.cancel(); });
    cut.start(msUntil(until - quitCleanupLead));
    QTimer end;
    end.setSingleShot(true);
    connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(msUntil(until));
    loop.exec();
    if (isWorking())
        qCWarning(lcController, "quitting: the take under way did not finish in time and is dropped");
}
