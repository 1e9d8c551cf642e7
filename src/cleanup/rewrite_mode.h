/*
 * Pairs each rewrite mode with its text; a new mode needs an enumerator, a table entry and a
 * larger size.
 */
#pragma once

#include "core/raw_value.h"

enum class RewriteMode {
    automatic,
    aiPrompt,
    humanProse,
};

template <>
struct RawValueTable<RewriteMode> {
    static constexpr std::array<RawValueEntry<RewriteMode>, 3> entries{{
        {RewriteMode::automatic, u"automatic"},
        {RewriteMode::aiPrompt, u"aiPrompt"},
        {RewriteMode::humanProse, u"humanProse"},
    }};
};
