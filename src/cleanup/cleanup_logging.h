#pragma once

#include "core/logging.h"

// "app.vantelo.cleanup": provider requests and their failures. Never logs keys or dictation.
VNT_DECLARE_LOGGING_CATEGORY(lcCleanup)
