#pragma once

#include "core/logging.h"

// "app.vantelo.controller": the dictation controller's log.
VNT_DECLARE_LOGGING_CATEGORY(lcController)
