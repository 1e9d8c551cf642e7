#pragma once

#include "core/raw_value.h"

// The push-to-talk key. Raw values are the case names and are persisted in settings.json.
enum class Hotkey {
    rightCommand,
    leftCommand,
    rightOption,
    leftOption,
    rightControl,
    fn,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

template <>
struct RawValueTable<Hotkey> {
    static constexpr std::array<RawValueEntry<Hotkey>, 14> entries{{
        {Hotkey::rightCommand, u"rightCommand"},
        {Hotkey::leftCommand, u"leftCommand"},
        {Hotkey::rightOption, u"rightOption"},
        {Hotkey::leftOption, u"leftOption"},
        {Hotkey::rightControl, u"rightControl"},
        {Hotkey::fn, u"fn"},
        {Hotkey::f5, u"f5"},
        {Hotkey::f6, u"f6"},
        {Hotkey::f7, u"f7"},
        {Hotkey::f8, u"f8"},
        {Hotkey::f9, u"f9"},
        {Hotkey::f10, u"f10"},
        {Hotkey::f11, u"f11"},
        {Hotkey::f12, u"f12"},
    }};
};

// How the desktop sees each key. Key codes are Linux input event codes (linux/input-event-codes.h);
// an X server with the evdev keymap reports them plus 8. The Command keys are Super, the Option
// keys Alt. Fn is handled by most keyboards' firmware and reaches the system only where an evdev
// device reports KEY_FN; X11 never sees it.
constexpr bool hotkeyIsFunctionKey(Hotkey key)
{
    return key >= Hotkey::f5;
}

constexpr int hotkeyKeyCode(Hotkey key)
{
    switch (key) {
    case Hotkey::rightCommand:
        return 126; // KEY_RIGHTMETA
    case Hotkey::leftCommand:
        return 125; // KEY_LEFTMETA
    case Hotkey::rightOption:
        return 100; // KEY_RIGHTALT
    case Hotkey::leftOption:
        return 56; // KEY_LEFTALT
    case Hotkey::rightControl:
        return 97; // KEY_RIGHTCTRL
    case Hotkey::fn:
        return 464; // KEY_FN
    case Hotkey::f5:
        return 63;
    case Hotkey::f6:
        return 64;
    case Hotkey::f7:
        return 65;
    case Hotkey::f8:
        return 66;
    case Hotkey::f9:
        return 67;
    case Hotkey::f10:
        return 68;
    case Hotkey::f11:
        return 87;
    case Hotkey::f12:
        return 88;
    }
    return 0;
}

// The X11 key code of the key, or 0 when X11 cannot report it (Fn).
constexpr int hotkeyX11KeyCode(Hotkey key)
{
    const int code = hotkeyKeyCode(key) + 8;
    return code <= 255 ? code : 0;
}

// The name a picker or an instruction shows ("Right Super", "F5").
inline QString hotkeyDisplayName(Hotkey key)
{
    switch (key) {
    case Hotkey::rightCommand:
        return QStringLiteral("Right Super");
    case Hotkey::leftCommand:
        return QStringLiteral("Left Super");
    case Hotkey::rightOption:
        return QStringLiteral("Right Alt");
    case Hotkey::leftOption:
        return QStringLiteral("Left Alt");
    case Hotkey::rightControl:
        return QStringLiteral("Right Ctrl");
    case Hotkey::fn:
        return QStringLiteral("Fn");
    default:
        return toRaw(key).toUpper();
    }
}

// The short key label of the pill's key chip; sentences name the key in full (hotkeyDisplayName).
inline QString hotkeySymbol(Hotkey key)
{
    switch (key) {
    case Hotkey::rightCommand:
    case Hotkey::leftCommand:
        return QStringLiteral("Super");
    case Hotkey::rightOption:
    case Hotkey::leftOption:
        return QStringLiteral("Alt");
    case Hotkey::rightControl:
        return QStringLiteral("Ctrl");
    case Hotkey::fn:
        return QStringLiteral("Fn");
    default:
        return toRaw(key).toUpper();
    }
}
