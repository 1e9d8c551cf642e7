/*
 * Ties an application's display name to its desktop-entry ids and brand image, and finds the icon
 * name its installed desktop entry gives. The fixed table answers from memory. The two icon
 * lookups read the disk anew at each call: one goes straight to the files named by the ids, the
 * other scans folders for a matching name. Both take their folders from the same ordered list and
 * pass what they parse through the same icon test.
 */
#include "known_apps.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

AppIdentityDescriptor entry(QStringList ids, const char *brand)
{
    return {std::move(ids), QString::fromLatin1(brand)};
}

// Reads the "[Desktop Entry]" group's plain keys (no locale variants). Desktop files are small,
// so a line scan is enough.
QMap<QString, QString> readDesktopEntry(const QString &path)
{
    QMap<QString, QString> values;
    QFile file(path);
    // A file that cannot be opened or is larger than 512 KiB gives an empty map, which iconOf()
    // then treats like an entry without an icon.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 512 * 1024)
        return values;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Later groups such as "[Desktop Action new-window]" may have a Name and Icon of their
            // own; leaving the main group here keeps them out of the map.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // Drops lines without "=" and lines with nothing before it. The first "=" splits, so
        // "Exec=app --x=1" gives the value "app --x=1"; "Name[de]" stays a key of its own and does
        // not replace "Name".
        const int equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

std::optional<QString> iconOf(const QMap<QString, QString> &entry)
{
    const QString icon = entry.value(QStringLiteral("Icon"));
    // A hidden entry counts as having no icon, so the callers go on to the next candidate.
    if (icon.isEmpty() || entry.value(QStringLiteral("NoDisplay")) == QLatin1String("true"))
        return std::nullopt;
    return icon;
}

} // namespace

const QMap<QString, AppIdentityDescriptor> &AppIdentity::knownApps()
{
    // Built once, at the first call, and kept until the program ends, so the returned reference
    // stays valid. An empty id list means installedIconName() finds nothing for that application.
    static const QMap<QString, AppIdentityDescriptor> apps = {
        {QStringLiteral("Visual Studio Code"),
         entry({"code", "com.visualstudio.code", "code_code"}, "visualstudiocode")},
        {QStringLiteral("Xcode"), entry({}, "apple")},
        {QStringLiteral("PyCharm"),
         entry({"jetbrains-pycharm", "com.jetbrains.PyCharm-Professional", "jetbrains-pycharm-ce",
                "com.jetbrains.PyCharm-Community", "pycharm-community_pycharm-community"},
               "pycharm")},
        {QStringLiteral("Zed"), entry({"dev.zed.Zed", "zed"}, "zedindustries")},
        {QStringLiteral("Terminal"), entry({"org.gnome.Terminal", "org.gnome.Console", "org.kde.konsole"}, "apple")},
        {QStringLiteral("iTerm2"), entry({}, "iterm2")},
        {QStringLiteral("Sublime Text"), entry({"sublime_text", "com.sublimetext.three"}, "sublimetext")},
        {QStringLiteral("Nova"), entry({}, "panic")},
        {QStringLiteral("Mail"), entry({"org.gnome.Evolution", "org.gnome.Geary", "org.kde.kmail2"}, "apple")},
        {QStringLiteral("Gmail"), entry({}, "gmail")},
        {QStringLiteral("Outlook"), entry({}, "microsoftoutlook")},
        {QStringLiteral("Superhuman"), entry({}, "superhuman")},
        {QStringLiteral("Slack"), entry({"com.slack.Slack", "slack", "slack_slack"}, "slack")},
        {QStringLiteral("Discord"), entry({"com.discordapp.Discord", "discord", "discord_discord"}, "discord")},
        {QStringLiteral("Messages"), entry({}, "apple")},
        {QStringLiteral("WhatsApp"), entry({}, "whatsapp")},
        {QStringLiteral("Telegram"),
         entry({"org.telegram.desktop", "telegramdesktop", "telegram-desktop_telegram-desktop"}, "telegram")},
        {QStringLiteral("Signal"),
         entry({"org.signal.Signal", "signal-desktop", "signal-desktop_signal-desktop"}, "signal")},
        {QStringLiteral("Microsoft Word"), entry({}, "microsoftword")},
        {QStringLiteral("Pages"), entry({}, "apple")},
        {QStringLiteral("Notion"), entry({}, "notion")},
        {QStringLiteral("Safari"), entry({}, "safari")},
        {QStringLiteral("Google Chrome"), entry({"google-chrome", "com.google.Chrome"}, "googlechrome")},
        {QStringLiteral("Claude"), entry({}, "claude")},
    };
    return apps;
}

std::optional<AppIdentityDescriptor> AppIdentity::descriptor(const QString &displayName)
{
    const auto &apps = knownApps();
    const auto it = apps.constFind(displayName);
    if (it == apps.constEnd())
        return std::nullopt;
    return *it;
}

QStringList AppIdentity::applicationFolders()
{
    QStringList folders;
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << dir + QStringLiteral("/applications");
    folders << QDir::homePath() + QStringLiteral("/.local/share/flatpak/exports/share/applications")
            << QStringLiteral("/var/lib/flatpak/exports/share/applications")
            << QStringLiteral("/var/lib/snapd/desktop/applications");
    // Keeps the first of equal paths, so the order of the search is unchanged when the data
    // directories already name a Flatpak folder.
    folders.removeDuplicates();
    return folders;
}

std::optional<QString> AppIdentity::installedIconName(const QStringList &desktopIds)
{
    const QStringList folders = applicationFolders();
    // The order of ids outranks the order of folders: "org.gnome.Terminal" in the last folder wins
    // over "org.gnome.Console" in the first.
    for (const QString &id : desktopIds) {
        for (const QString &folder : folders) {
            const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".desktop");
            if (!QFile::exists(path))
                continue;
            if (auto icon = iconOf(readDesktopEntry(path)))
                return icon;
        }
    }
    return std::nullopt;
}

std::optional<QString> AppIdentity::iconNameForApplicationNamed(const QString &displayName)
{
    for (const QString &folder : applicationFolders()) {
        const QDir dir(folder);
        // Sorted by file name, so that of two entries with the same Name in one folder the same
        // one wins each time. Without a match, every desktop file in these folders is read.
        for (const QString &file : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            const QMap<QString, QString> values = readDesktopEntry(dir.filePath(file));
            if (values.value(QStringLiteral("Name")) == displayName) {
                if (auto icon = iconOf(values))
                    return icon;
            }
        }
    }
    return std::nullopt;
}
