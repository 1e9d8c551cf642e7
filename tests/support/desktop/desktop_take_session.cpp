/*
 * Decides whether a test may run in the current session, then installs the platform services and
 * compares the mechanisms they chose with the expected ones. A wrong session or mechanism fails
 * the test, while a missing microphone or GTK 4 binding skips it.
 */
#include "support/desktop/desktop_take_session.h"

#include "platform/linux/linux_platform.h"
#include "platform/platform_services.h"
#include "support/desktop/gtk4_test_editor.h"
#include "support/desktop/test_microphone.h"

#include <QTest>

namespace {

bool isWayland()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The whole variable must match, so "ubuntu:GNOME" does not count as "GNOME".
bool isDesktop(const char *name)
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String(name);
}

} // namespace

bool DesktopTakeSession::start(Desktop desktop, const Expected &expected, Editor editor)
{
    bool ready = false;
    // The QtTest macros leave their function with a plain `return`, which a bool function does not
    // allow. Inside the lambda they only leave the lambda, and `ready` stays false unless its last
    // line is reached.
    [&] {
        switch (desktop) {
        case gnome:
            QVERIFY2(isDesktop("GNOME"), "run inside scripts/gnome-session");
            break;
        case kde:
            QVERIFY2(isDesktop("KDE") && isWayland(), "run inside scripts/kde-session");
            break;
        case wayland:
            QVERIFY2(isWayland(), "run inside scripts/wayland-session");
            break;
        }
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        if (editor == gtk4Editor && !Gtk4TestEditor::available())
            QSKIP("no python3 with GTK 4's bindings (scripts/install-deps --test)");
        QVERIFY(m_home.isValid());
        installLinuxPlatformServices();

        // Must follow the installation above, which determines what live() offers.
        const DictationMechanisms &chosen = PlatformServices::live().mechanisms;
        if (expected.key)
            QCOMPARE(chosen.key, *expected.key);
        if (expected.destination)
            QCOMPARE(chosen.destination, *expected.destination);
        if (expected.paste)
            QCOMPARE(chosen.paste, *expected.paste);
        if (expected.clipboard)
            QCOMPARE(chosen.clipboard, *expected.clipboard);
        if (expected.hud)
            QCOMPARE(chosen.hud, *expected.hud);
        ready = true;
    }();
    return ready;
}
