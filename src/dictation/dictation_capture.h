#pragma once

#include "settings/rewrite_mode.h"
#include "settings/settings.h"

// What the push-to-talk press fixes besides the destination, so that a settings change during
// the take does not alter it.
struct DictationCapture {
    Settings settings;
    RewriteMode mode = RewriteMode::automatic;
    Settings::Style style = Settings::Style::default_;

    bool operator==(const DictationCapture &) const = default;
};
