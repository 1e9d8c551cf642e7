#pragma once

#include "core/raw_value.h"

#include <QString>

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

// What a mode is called wherever the user sees it: the rewrite-mode menu, notices and the pill.
inline QString rewriteModeTitle(RewriteMode mode)
{
    switch (mode) {
    case RewriteMode::automatic:
        return QStringLiteral("Automatic");
    case RewriteMode::aiPrompt:
        return QStringLiteral("AI Prompt");
    case RewriteMode::humanProse:
        break;
    }
    return QStringLiteral("Human");
}
