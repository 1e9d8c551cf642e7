#pragma once

#include <QString>

// This program's version as the application object was told it, or an em dash when it was not.
namespace AppVersion {
QString current();
}
