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
#include "dictation/hotkey_engine.h"
#include "platform/compositor_binding_key_source.h"
#include "shell/instance_channel.h"
#include "support/desktop/gnome_shortcut_take.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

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
    GnomeShortcutTake shortcut;
    int runs = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const QString step = QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo-dictation-step");
    if (!QFileInfo(step).isExecutable()) {
        std::fprintf(stderr, "gnome-key-bench: %s is missing (scripts/build vantelo-dictation-step)\n", qPrintable(step));
        return 1;
    }
    InstanceChannel channel;
    if (!channel.listen()) {
        std::fprintf(stderr, "gnome-key-bench: another Vantelo runs in this session\n");
        return 1;
    }
    if (!shortcut.setUp(step)) {
        std::fprintf(stderr, "gnome-key-bench: the custom shortcut does not work: %s\n", qPrintable(shortcut.error()));
        return 1;
    }

    auto *source = new CompositorBindingKeySource();
    HotkeyEngine engine(Hotkey::f9, {}, std::unique_ptr<KeyEventSource>(source));
    QElapsedTimer clock;
    clock.start();
    qint64 pressedAt = -1;
    qint64 releasedAt = -1;
    engine.setOnPress([&](const DictationDestination &, const std::optional<DictationCapture> &) { pressedAt = clock.nsecsElapsed(); });
    engine.setOnRelease([&] { releasedAt = clock.nsecsElapsed(); });
    engine.start();

    std::vector<double> press;
    std::vector<double> release;
    int pressFailed = 0;
    int releaseFailed = 0;
    for (int run = 0; run < runs; ++run) {
        pressedAt = releasedAt = -1;
        const qint64 down = clock.nsecsElapsed();
        shortcut.keys().key(XKB_KEY_F9, true);
        if (waitFor([&] { return pressedAt >= 0; }, 3000))
            press.push_back(double(pressedAt - down) / 1e6);
        else
            ++pressFailed;
        shortcut.keys().key(XKB_KEY_F9, false);
        waitFor([] { return false; }, 100);
        const qint64 up = clock.nsecsElapsed();
        shortcut.keys().key(XKB_KEY_F9, true);
        if (waitFor([&] { return releasedAt >= 0; }, 3000))
            release.push_back(double(releasedAt - up) / 1e6);
        else
            ++releaseFailed;
        shortcut.keys().key(XKB_KEY_F9, false);
        waitFor([] { return false; }, 100);
        // A lost toggle leaves the take running: the next tap ends it, so the runs stay in step.
        if (source->isKeyDown(hotkeyKeyCode(Hotkey::f9)).value_or(false)) {
            shortcut.keys().tap(XKB_KEY_F9);
            waitFor([&] { return !source->isKeyDown(hotkeyKeyCode(Hotkey::f9)).value_or(false); }, 3000);
        }
    }
    std::printf("GNOME, custom shortcut running vantelo-dictation-step toggle\n");
    print("key down -> take start (1st tap)", press, pressFailed);
    print("key down -> take end (2nd tap)", release, releaseFailed);
    return pressFailed + releaseFailed > 0 ? 2 : 0;
}
