#pragma once

#include "platform/desktop_appearance.h"

// A desktop appearance that stays as the test sets it.
class FixedAppearance : public DesktopAppearance {
public:
    bool dark = false;
    bool reduce = false;
    bool isDark() const override { return dark; }
    bool reduceMotion() const override { return reduce; }
};
