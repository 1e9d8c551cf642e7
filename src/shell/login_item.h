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

} // namespace LoginItem
