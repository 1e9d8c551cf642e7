#pragma once

#include "settings/backend.h"

#include <QString>

// The model a provider uses when the user entered no override.
QString defaultCleanupModel(Backend backend);

// The override when it is not empty (callers pass it already trimmed), else the default.
QString effectiveCleanupModel(Backend backend, const QString &modelOverride);
