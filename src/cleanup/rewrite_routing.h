#pragma once

#include "settings/rewrite_mode.h"
#include "settings/settings.h"

#include <QString>

#include <optional>

// The desktop-entry ids of the chat and coding-agent applications whose dictation is
// treated as a request for an assistant unless the user chose otherwise.
const QStringList &assistantAppIds();

// The rewrite mode for a destination application; never `automatic`.
RewriteMode resolveRewriteMode(const std::optional<QString> &appId, const Settings &settings);

// The instructions every provider receives.
QString rewriteSystemPrompt(RewriteMode mode, Settings::Style style);

// The dictation and reference data wrapped as a compact JSON object with sorted keys.
QString rewriteUserMessage(const QString &dictation, const QString &referenceData);
