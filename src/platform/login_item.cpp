/*
 * Turns launching at login on and off by writing or deleting one desktop entry in the user's
 * autostart folder. The file is the only state: status() reads it afresh, and apply() touches the
 * disk only when that differs from what is wanted. The program path is worked out at the moment
 * the entry is written, from the AppImage, an installed copy or the running binary. For desktops
 * that ignore autostart entries, startupConfigurationHint() gives the user a line to add by hand.
 */
#include "login_item.h"

#include "core/atomic_file.h"
#include "core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

VNT_LOGGING_CATEGORY(lcLoginItem, "loginitem")

namespace {

// The program an install put on this computer: its launcher entry names it (TryExec holds the
// plain full path). Empty when there is none or it is gone.
QString installedProgram()
{
    // The user's own applications folder is searched before the system-wide ones, so a per-user
    // install wins.
    const QString entry
        = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QStringLiteral("app.vantelo.desktop"));
    QFile file(entry);
    if (entry.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.read(64 * 1024).split('\n')) {
        if (!line.startsWith("TryExec="))
            continue;
        const QString path = QString::fromUtf8(line.mid(8)).trimmed();
        const QFileInfo info(path);
        // The first TryExec line decides. If its path is relative, missing or not executable, the
        // result is empty and executablePath() falls back to the running binary.
        return info.isAbsolute() && info.isFile() && info.isExecutable() ? path : QString();
    }
    return {};
}

QString executablePath()
{
    // An AppImage names itself here; then an installed copy, which outlives a build folder;
    // otherwise the binary itself.
    const QByteArray appImage = qgetenv("APPIMAGE");
    if (!appImage.isEmpty())
        return QString::fromLocal8Bit(appImage);
    const QString installed = installedProgram();
    return installed.isEmpty() ? QCoreApplication::applicationFilePath() : installed;
}

QString quotedExec(const QString &path)
{
    // Desktop-entry Exec quoting: reserved characters inside double quotes are escaped.
    QString escaped = path;
    // Backslashes go first. Done later, this step would double the ones the other replacements
    // add: a$b must end as a\$b, not a\\$b.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""))
        .replace(QLatin1Char('`'), QStringLiteral("\\`"))
        .replace(QLatin1Char('$'), QStringLiteral("\\$"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// NoDisplay keeps this copy out of application menus. X-GNOME-Autostart-enabled is one of the two
// keys status() looks at afterwards.
QByteArray entryContent()
{
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nName=Vantelo\n"
                             "Comment=Push-to-talk dictation\nIcon=app.vantelo\nExec=")
        + quotedExec(executablePath()).toUtf8()
        + QByteArrayLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n");
}

} // namespace

QString LoginItem::autostartFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/app.vantelo.desktop");
}

LoginItem::Status LoginItem::status()
{
    QFile file(autostartFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    // An entry a user disabled by hand in the session settings counts as not registered.
    const QByteArray content = file.read(64 * 1024);
    // The newline before Hidden ties the match to the start of a line. Both tests are
    // case-sensitive and look at no more than the first 64 KiB.
    if (content.contains("\nHidden=true") || content.contains("X-GNOME-Autostart-enabled=false"))
        return Status::notRegistered;
    return Status::enabled;
}

// Enabling leaves an entry that is already enabled untouched, Exec line included. One that was
// disabled by hand counts as not registered, so enabling overwrites it with fresh content, while
// disabling leaves it on disk.
bool LoginItem::apply(bool enabled, QString *error)
{
    const Status current = status();
    if (enabled) {
        if (current == Status::enabled)
            return true;
        if (!AtomicFile::write(autostartFilePath(), entryContent())) {
            if (error)
                *error = QStringLiteral("could not write %1").arg(autostartFilePath());
            return false;
        }
        return true;
    }
    if (current != Status::enabled)
        return true;
    if (!QFile::remove(autostartFilePath())) {
        if (error)
            *error = QStringLiteral("could not remove %1").arg(autostartFilePath());
        return false;
    }
    return true;
}

QString LoginItem::startupConfigurationHint(const QString &desktop, const QString &program)
{
    // Tiling compositors and window managers start only what their own configuration names.
    const QStringList names = desktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Whole names are compared in lower case, so "Hyprland" matches and "sway:wlroots" matches
    // through its first part, but a longer name such as "swayfx" does not.
    const auto is = [&names](const char *name) { return names.contains(QLatin1String(name)); };
    if (is("sway"))
        return QStringLiteral("sway does not run autostart entries: add \"exec %1\" to ~/.config/sway/config.")
            .arg(program);
    if (is("i3"))
        return QStringLiteral("i3 does not run autostart entries: add \"exec %1\" to ~/.config/i3/config.")
            .arg(program);
    if (is("hyprland"))
        return QStringLiteral("Hyprland does not run autostart entries: add \"exec-once = %1\" to "
                              "~/.config/hypr/hyprland.conf.")
            .arg(program);
    if (is("river") || is("niri") || is("dwl"))
        return QStringLiteral("This desktop does not run autostart entries: start %1 from its own start-up "
                              "configuration.")
            .arg(program);
    return {};
}

QString LoginItem::startupConfigurationHint()
{
    return startupConfigurationHint(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), executablePath());
}

// The caller learns nothing of a failure here; use apply() where the result matters.
void LoginItem::applyLoginItem(bool enabled)
{
    QString error;
    if (!apply(enabled, &error))
        qCCritical(lcLoginItem, "apply(%d) failed: %s", int(enabled), qUtf8Printable(error));
}
