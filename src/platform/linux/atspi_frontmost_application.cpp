/*
 * Names the application behind a process from files under /proc and the installed desktop entries.
 * The frontmost lookup gets a process number from the accessibility client and hands it on with
 * the compositor's id. The naming then tries its sources in a fixed order, and once one has given
 * an entry the later ones are not consulted. With no entry at all, the bare program name serves as
 * both id and name.
 */
#include "platform/linux/atspi_frontmost_application.h"

#include "platform/linux/atspi_client.h"
#include "platform/linux/desktop_entry_index.h"
#include "platform/linux/wayland_active_toplevel.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A process whose environment cannot be read gives an empty hash, which callers see as every
// variable being unset.
QHash<QByteArray, QByteArray> environmentOf(qint32 processID)
{
    QHash<QByteArray, QByteArray> environment;
    QFile file(QStringLiteral("/proc/%1/environ").arg(processID));
    if (!file.open(QIODevice::ReadOnly))
        return environment;
    for (const QByteArray &pair : file.readAll().split('\0')) {
        const qsizetype equals = pair.indexOf('=');
        // Only the first '=' separates, so "A=b=c" gives "A" and "b=c". The empty piece after the
        // last NUL has no '=' and is dropped here.
        if (equals > 0)
            environment.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return environment;
}

QString programNameOf(qint32 processID)
{
    // The link behind exe cannot be read for every process, such as another user's. The fallback,
    // comm, is readable more widely, but the kernel cuts it to 15 characters.
    const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(processID)).symLinkTarget();
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(processID));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll().trimmed());
    return {};
}

} // namespace

DestinationApplication applicationOfProcess(qint32 processID, const QString &appId)
{
    DestinationApplication app;
    app.processID = processID;
    const auto environment = environmentOf(processID);

    std::optional<DesktopEntryIndex::Entry> entry;
    if (!appId.isEmpty()) {
        entry = DesktopEntryIndex::shared().byId(appId);
        // An id without an installed entry still counts as the answer: it blocks the later
        // sources, and its empty name is replaced by the id itself further down.
        if (!entry)
            entry = DesktopEntryIndex::Entry{appId, {}};
    }
    QString launched = QString::fromLocal8Bit(environment.value("GIO_LAUNCHED_DESKTOP_FILE"));
    if (launched.isEmpty())
        launched = QString::fromLocal8Bit(environment.value("BAMF_DESKTOP_FILE_HINT"));
    if (!entry && !launched.isEmpty()) {
        QString id = QFileInfo(launched).fileName();
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        entry = DesktopEntryIndex::shared().byId(id);
    }
    for (const char *variable : {"FLATPAK_ID", "SNAP_NAME"}) {
        const QString id = QString::fromLocal8Bit(environment.value(variable));
        if (!entry && !id.isEmpty())
            entry = DesktopEntryIndex::shared().byId(id);
    }
    const QString program = programNameOf(processID);
    if (!entry && !program.isEmpty()) {
        entry = DesktopEntryIndex::shared().byId(program);
        // No window is known here, so the program name stands in for both parts of the window
        // class. That reaches entries whose StartupWMClass, not their file name, matches the
        // program.
        if (!entry)
            entry = DesktopEntryIndex::shared().byWindowClass(program, program);
    }
    if (entry) {
        app.bundleID = entry->id;
        app.localizedName = entry->name;
    } else if (!program.isEmpty()) {
        app.bundleID = program;
    }
    if (app.localizedName.isEmpty())
        app.localizedName = !appId.isEmpty() ? appId : program;
    return app;
}

std::optional<DestinationApplication> atspiFrontmostApplication()
{
    if (!AtspiClient::isEnabled())
        return std::nullopt;
    const auto processID = AtspiClient::shared().processOfActiveWindow();
    if (!processID)
        return std::nullopt;
    return applicationOfProcess(*processID, WaylandActiveToplevel::appId());
}
