#pragma once

#include "community/referral.h"

#include <QString>

class DictationPasteboard;

#include <functional>
#include <optional>

// The one look at the clipboard, at the very first start, for a referral token
// "vantelo-ref:v1:<code>:<signature>" that an invitation page left there.
namespace ReferralAttributionCapture {

inline constexpr const char *checkedFileName = "referral_pasteboard_checked.json";
inline constexpr const char *tokenPrefix = "vantelo-ref:v1:";

// The code and signature of a token; none when `text` is no token.
std::optional<ReferralAttribution> parseToken(const QString &text);

// Unless the marker file in `folder` already decodes, writes the marker, reads the clipboard
// text once through `readClipboardText` and, for a token that is not this installation's own,
// writes "referral_attribution.json". Only a matched code and signature are kept; the clipboard
// is never changed, logged or stored otherwise.
void captureOnce(const QString &deviceId, const std::function<std::optional<QString>()> &readClipboardText,
                 const QString &folder);

// The clipboard's plain text (its first item), or none.
std::optional<QString> plainText(const DictationPasteboard *pasteboard);

} // namespace ReferralAttributionCapture
