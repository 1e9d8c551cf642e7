#pragma once

#include <QString>

namespace CommunityClipboard {
// Replaces the clipboard with plain text; true only when the clipboard then holds it.
bool copyText(const QString &text);
} // namespace CommunityClipboard
