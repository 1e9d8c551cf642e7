#pragma once

#include <QIcon>

// The application's own icon: the installed one from the icon theme when the desktop has it,
// else the copy built into the program (a build that is run without being installed).
namespace AppIcon {

QIcon icon();

} // namespace AppIcon
