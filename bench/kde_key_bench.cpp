// How long the push-to-talk key takes to reach the app on KDE Plasma (Wayland), where the desktop's
// GlobalShortcuts portal reports it. Run inside scripts/kde-session:
//
//   scripts/kde-session build/bin/vantelo-kde-key-bench [--runs N]
//
// Each run presses F9 on KWin's keyboard (through a RemoteDesktop portal session of its own, as a
// keyboard would: KWin's shortcut service sees it) and ends when the app's hotkey engine hands
// the press to the controller on its main thread (the take would start there); then the same for
// the release. The path measured: KWin → its shortcut service → the portal's KDE backend → the
// portal → the app. Figures: median, 90th percentile and maximum in milliseconds; a busy machine
// raises every one.
#include "dictation/hotkey_engine.h"
#include "platform/portal_global_shortcuts_key_source.h"
#include "support/desktop/portal_test_keyboard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int keyF9 = 67;

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void print(const char *what, std::vector<double> values, int failed)
{
    if (values.empty()) {
        std::printf("%-34s no figures (%d failed)\n", what, failed);
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, std::size_t(q * double(values.size() - 1) + 0.5))]; };
    std::printf("%-34s median %6.1f ms  p90 %6.1f ms  max %6.1f ms  (%zu runs, %d failed)\n", what, at(0.5), at(0.9),
                values.back(), values.size(), failed);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }

    auto *source = new PortalGlobalShortcutsKeySource();
    HotkeyEngine engine(Hotkey::f9, {}, std::unique_ptr<KeyEventSource>(source));
    QElapsedTimer clock;
    clock.start();
    qint64 pressedAt = -1;
    qint64 releasedAt = -1;
    engine.setOnPress([&](const DictationDestination &, const std::optional<DictationCapture> &) { pressedAt = clock.nsecsElapsed(); });
    engine.setOnRelease([&] { releasedAt = clock.nsecsElapsed(); });
    engine.start();
    if (!waitFor([&] { return source->state() != PortalGlobalShortcutsKeySource::State::opening; }, 20000)
        || source->state() != PortalGlobalShortcutsKeySource::State::bound) {
        std::fprintf(stderr, "kde-key-bench: the shortcut was not bound: %s\n", qPrintable(source->unavailableReason()));
        return 1;
    }
    PortalTestKeyboard keys;
    if (!keys.start()) {
        std::fprintf(stderr, "kde-key-bench: no portal keyboard: %s\n", qPrintable(keys.error()));
        return 1;
    }

    std::vector<double> press;
    std::vector<double> release;
    int pressFailed = 0;
    int releaseFailed = 0;
    for (int run = 0; run < runs; ++run) {
        pressedAt = releasedAt = -1;
        const qint64 down = clock.nsecsElapsed();
        keys.key(keyF9, true);
        if (waitFor([&] { return pressedAt >= 0; }, 3000))
            press.push_back(double(pressedAt - down) / 1e6);
        else
            ++pressFailed;
        const qint64 up = clock.nsecsElapsed();
        keys.key(keyF9, false);
        if (waitFor([&] { return releasedAt >= 0; }, 3000))
            release.push_back(double(releasedAt - up) / 1e6);
        else
            ++releaseFailed;
        waitFor([] { return false; }, 100);
    }
    std::printf("KDE Plasma, GlobalShortcuts portal (trigger %s)\n", qPrintable(source->trigger()));
    print("key down -> take start (press)", press, pressFailed);
    print("key up -> take end (release)", release, releaseFailed);
    return pressFailed + releaseFailed > 0 ? 2 : 0;
}
