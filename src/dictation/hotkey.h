/*
 * Lists the keys that can serve for push-to-talk and ties each to its stored string through a
 * RawValueTable specialisation.
 */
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
    // The count is part of the type: a fifteenth entry does not compile until it is raised,
    // whereas a case added to the enum alone compiles and has no stored string.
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
