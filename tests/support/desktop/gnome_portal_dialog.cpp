/*
 * Finds the portal backend through its D-Bus name, then locates and presses the dialog's controls
 * by accessible name and role. Each step looks its control up afresh, since the dialog can change
 * in between.
 */
#include "support/desktop/gnome_portal_dialog.h"

#include "support/desktop/atspi_test_reader.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QTest>

namespace {

// Uses whichever action the control lists first, so its name need not be known; a control without
// actions counts as a failure.
bool press(pid_t backend, const QString &name, const QString &role)
{
    const auto found = AtspiTestReader::find(backend, name, role);
    return found.present && !found.actions.isEmpty()
        && AtspiTestReader::doAction(backend, name, role, found.actions.first());
}

} // namespace

pid_t GnomePortalDialog::backendProcess()
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"));
    return pid.isValid() ? pid_t(pid.value()) : 0;
}

// Returns the form that matched, because later lookups compare the full name.
QString GnomePortalDialog::buttonName(pid_t backend, const QString &label)
{
    // GTK 4.8 names a button with a mnemonic by its markup and its label ("_Share Share").
    for (const QString &name : {label, QStringLiteral("_%1 %1").arg(label)}) {
        if (AtspiTestReader::find(backend, name, QStringLiteral("push button")).present)
            return name;
    }
    return {};
}

bool GnomePortalDialog::answer(bool share)
{
    // The dialog comes after the first paste; a sanitizer build on a busy machine takes long to get there.
    QDeadlineTimer deadline(60000);
    pid_t backend = 0;
    while (!deadline.hasExpired()) {
        // Asked again on each round, as the backend may only start while this waits.
        backend = backendProcess();
        // The Share button marks the dialog as shown, even when the answer will be Cancel.
        if (backend && !buttonName(backend, QStringLiteral("Share")).isEmpty())
            break;
        QTest::qWait(200);
    }
    if (deadline.hasExpired())
        return false;
    const QString button = buttonName(backend, share ? QStringLiteral("Share") : QStringLiteral("Cancel"));
    if (share) {
        const QString allow = QStringLiteral("Allow remote interaction");
        const auto box = AtspiTestReader::find(backend, allow, QStringLiteral("check box"));
        // A box already ticked is left alone, since pressing it would untick it.
        if (!box.present || (!box.checked && !press(backend, allow, QStringLiteral("check box"))))
            return false;
        // Gives the dialog time to make Share clickable after the tick.
        QTest::qWait(300);
    }
    return press(backend, button, QStringLiteral("push button"));
}
