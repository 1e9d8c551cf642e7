// How long the push-to-talk key takes to reach the app on GNOME (Wayland), where a custom shortcut
// runs `vantelo-dictation-step toggle`. Run inside scripts/gnome-session:
//
//   scripts/gnome-session build/bin/vantelo-gnome-key-bench [--runs N]
//
// F9 is bound as a user binds it (Settings → Keyboard → Custom Shortcuts, carried out by
// gsd-media-keys). Each run taps F9 on the shell's own keyboard (mutter's remote desktop, as a
// keyboard would: the shell's key grabs see it) and ends when the app's hotkey engine hands the
// press to the controller on its main thread (the take would start there); the next tap is the
// release. The path measured: mutter → the shell's grab → gsd-media-keys → a new process of
// vantelo-dictation-step → the app's single-instance socket → the app. Figures: median, 90th
// percentile and maximum in milliseconds; a busy machine raises every one.
#include "key_latencies.h"
#include "platform/compositor_binding_key_source.h"
#include "support/desktop/gnome_shortcut_take.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <xkbcommon/xkbcommon-keysyms.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    GnomeShortcutTake shortcut;
    const int runs = keyBenchRuns(argc, argv);
    const QString step = QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo-dictation-step");
    if (!QFileInfo(step).isExecutable()) {
        std::fprintf(stderr, "gnome-key-bench: %s is missing (scripts/build vantelo-dictation-step)\n",
                     qPrintable(step));
        return 1;
    }
    if (!shortcut.setUp(step)) {
        std::fprintf(stderr, "gnome-key-bench: the custom shortcut does not work: %s\n", qPrintable(shortcut.error()));
        return 1;
    }

    auto *source = new CompositorBindingKeySource();
    HotkeyEngine engine(Hotkey::f9, {}, std::unique_ptr<KeyEventSource>(source));
    KeyLatencies latencies(engine);
    engine.start();

    for (int run = 0; run < runs; ++run) {
        latencies.startRun();
        latencies.timePress([&] { shortcut.keys().key(XKB_KEY_F9, true); });
        shortcut.keys().key(XKB_KEY_F9, false);
        waitFor([] { return false; }, 100);
        latencies.timeRelease([&] { shortcut.keys().key(XKB_KEY_F9, true); });
        shortcut.keys().key(XKB_KEY_F9, false);
        waitFor([] { return false; }, 100);
        // A lost toggle leaves the take running: the next tap ends it, so the runs stay in step.
        if (source->isKeyDown(hotkeyKeyCode(Hotkey::f9)).value_or(false)) {
            shortcut.keys().tap(XKB_KEY_F9);
            waitFor([&] { return !source->isKeyDown(hotkeyKeyCode(Hotkey::f9)).value_or(false); }, 3000);
        }
    }
    std::printf("GNOME, custom shortcut running vantelo-dictation-step toggle\n");
    latencies.print("key down -> take start (1st tap)", "key down -> take end (2nd tap)");
    return latencies.failed() > 0 ? 2 : 0;
}
