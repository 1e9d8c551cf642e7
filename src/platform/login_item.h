#pragma once

#include <QString>

// Launching at login through an XDG autostart entry ("~/.config/autostart/app.vantelo.desktop").
namespace LoginItem {

enum class Status { enabled, notRegistered };

QString autostartFilePath();
Status status();
// Registers (writes the entry) or unregisters (removes it) as needed; false with `error` set on failure.
bool apply(bool enabled, QString *error = nullptr);
// Registers or unregisters and logs a failure, as the launch and the settings switch want.
void applyLoginItem(bool enabled);

// Where the desktop (XDG_CURRENT_DESKTOP, e.g. "sway") starts nothing from autostart entries:
// what to add to its own configuration instead, naming `program`. Empty where entries run.
QString startupConfigurationHint(const QString &desktop, const QString &program);
// The same for this session and the program the autostart entry would start.
QString startupConfigurationHint();

} // namespace LoginItem
