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
#include "key_latencies.h"
#include "platform/linux/portal_global_shortcuts_key_source.h"
#include "support/desktop/portal_test_keyboard.h"

#include <QCoreApplication>

namespace {

constexpr int keyF9 = 67;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = keyBenchRuns(argc, argv);

    auto *source = new PortalGlobalShortcutsKeySource();
    HotkeyEngine engine(Hotkey::f9, {}, std::unique_ptr<KeyEventSource>(source));
    KeyLatencies latencies(engine);
    engine.start();
    if (!waitFor([&] { return source->state() != PortalGlobalShortcutsKeySource::State::opening; }, 20000)
        || source->state() != PortalGlobalShortcutsKeySource::State::bound) {
        std::fprintf(stderr, "kde-key-bench: the shortcut was not bound: %s\n",
                     qPrintable(source->unavailableReason()));
        return 1;
    }
    PortalTestKeyboard keys;
    if (!keys.start()) {
        std::fprintf(stderr, "kde-key-bench: no portal keyboard: %s\n", qPrintable(keys.error()));
        return 1;
    }

    for (int run = 0; run < runs; ++run) {
        latencies.startRun();
        latencies.timePress([&] { keys.key(keyF9, true); });
        latencies.timeRelease([&] { keys.key(keyF9, false); });
        waitFor([] { return false; }, 100);
    }
    std::printf("KDE Plasma, GlobalShortcuts portal (trigger %s)\n", qPrintable(source->trigger()));
    latencies.print("key down -> take start (press)", "key up -> take end (release)");
    return latencies.failed() > 0 ? 2 : 0;
}
