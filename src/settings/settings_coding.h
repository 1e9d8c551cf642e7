#pragma once

#include "settings/settings.h"

#include <QByteArray>
#include <QJsonValue>

#include <optional>

// The JSON form of the settings record and of the clipboard choice.
namespace SettingsCoding {

// The record read from a JSON value, or nullopt when decoding fails as a whole (not an
// object, or a strictly read member of the wrong type or with an unknown raw value).
// Tolerant members fall back to their defaults instead.
std::optional<Settings> decode(const QJsonValue &json);

// Compact JSON text with the members in their fixed order; absent optional values are
// left out (never written as null).
QByteArray encode(const Settings &settings);

// "version" (integer) and "enabled" (Boolean) are required, "id" optional; any member of the
// wrong type makes the choice unreadable. Validity is checked separately (isValid()).
std::optional<Settings::ClipboardCopyChoice> decodeChoice(const QJsonValue &json);
QByteArray encodeChoice(const Settings::ClipboardCopyChoice &choice);

} // namespace SettingsCoding
