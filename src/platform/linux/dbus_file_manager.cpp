/*
 * Shows files and folders by sending a one-way message to the file manager on the session bus, and
 * falls back to the desktop's URL opener when none is there or the message cannot be sent. Whether
 * folders can be opened is answered from the same bus check first, then by asking xdg-mime, so the
 * slower child process runs only when the bus offers nothing.
 */
#include "platform/linux/dbus_file_manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");

// An activatable service is not running yet, but the bus starts it when the first message arrives,
// so it counts as present.
bool fileManagerOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const auto registered = bus.interface()->isServiceRegistered(service);
    const auto activatable = bus.interface()->activatableServiceNames();
    return (registered.isValid() && registered.value())
        || (activatable.isValid() && activatable.value().contains(service));
}

// True means the message was queued, not that a window opened: no reply is awaited, so an error
// from the file manager goes unseen and starts no fallback.
bool callFileManager(const QString &method, const QString &path)
{
    if (!fileManagerOnBus())
        return false;
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service, method);
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    return QDBusConnection::sessionBus().send(call);
}

// The desktop names a default program for folders (what opening a folder's address starts).
bool folderHandlerConfigured()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
    // This blocks the caller for up to two seconds. After a kill, the second wait lets the process
    // end before its QProcess is destroyed. A program that could not be started also ends up here.
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(500);
        return false;
    }
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
        && !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

bool DBusFileManager::showFile(const QString &path)
{
    if (callFileManager(QStringLiteral("ShowItems"), path))
        return true;
    // The containing folder is opened, because opening the path itself would start the file's own
    // application.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

bool DBusFileManager::canOpenFolders() const
{
    return fileManagerOnBus() || folderHandlerConfigured();
}

bool DBusFileManager::openFolder(const QString &path)
{
    if (callFileManager(QStringLiteral("ShowFolders"), path))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
