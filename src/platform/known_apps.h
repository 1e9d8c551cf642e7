#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One well-known application: its desktop-entry ids (tried in order; several where packagings
// differ — distribution package, Flatpak, Snap) and the base name of a brand image we may ship.
struct AppIdentityDescriptor {
    QStringList desktopIds;
    std::optional<QString> brandResource;

    bool operator==(const AppIdentityDescriptor &) const = default;
};

namespace AppIdentity {

// Display name (exact, case-sensitive) → descriptor.
const QMap<QString, AppIdentityDescriptor> &knownApps();
std::optional<AppIdentityDescriptor> descriptor(const QString &displayName);

// The "Icon=" value of the first installed desktop entry among `desktopIds`, searched in the XDG
// application folders ("<data dir>/applications/<id>.desktop", Flatpak exports included).
std::optional<QString> installedIconName(const QStringList &desktopIds);
// The "Icon=" value of an installed desktop entry whose "Name=" equals the display name.
std::optional<QString> iconNameForApplicationNamed(const QString &displayName);

// The folders searched, in order (XDG_DATA_HOME, then XDG_DATA_DIRS, then the Flatpak exports).
QStringList applicationFolders();

} // namespace AppIdentity
