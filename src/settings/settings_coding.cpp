/*
 * Turns the settings record and the clipboard choice into JSON and back. Decoding starts from a
 * record with its default values and overwrites a member only when the JSON yields a value. Strict
 * readers throw Json::DecodeError, which is caught once and discards the whole result, while
 * tolerant readers give an empty optional and reading goes on. Encoding collects key and value
 * pairs in a list, because the order of the calls is the order in the text, and skips undefined
 * values.
 */
#include "settings/settings_coding.h"

#include "core/json.h"

#include <QJsonObject>

namespace SettingsCoding {

namespace {

// An empty optional leaves the target alone, so the initial value given in Settings is the only
// place where a member's default is stated.
template <typename T>
void assignIf(T &target, const std::optional<T> &value)
{
    if (value)
        target = *value;
}

void readTolerantAppModes(Settings &settings, const QJsonObject &object)
{
    // Taken whole or not at all: one unknown mode empties the map.
    const QJsonValue value = object.value(QStringLiteral("appRewriteModes"));
    // A missing member ends here too, and the map keeps the empty state of a new record.
    if (!value.isObject())
        return;
    QMap<QString, RewriteMode> modes;
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // A value that is not a string counts as an unknown mode. With one good entry and one
        // whose value is 7, the second gives nullopt and the good one is dropped as well.
        const auto mode = it.value().isString() ? fromRaw<RewriteMode>(it.value().toString()) : std::nullopt;
        if (!mode)
            return;
        modes.insert(it.key(), *mode);
    }
    // Assigned only after the whole loop has passed, so an early return never leaves half a map
    // behind.
    settings.appRewriteModes = modes;
}

// Undefined is the mark that `add` in encode() skips. A null would be written out as a member.
QJsonValue optionalDate(const std::optional<QDateTime> &date)
{
    return date ? Json::fromDate(*date) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

std::optional<Settings> decode(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    Settings s;
    // One try block spans all members: a strict failure near the end also throws away everything
    // read before it, so a caller never gets a partly read record.
    try {
        assignIf(s.hotkey, Json::strictRaw<Hotkey>(o, QStringLiteral("hotkey")));

        // A missing backend counts as `none`, but an unknown name fails the whole decode.
        // setBackend() also accepts a stored `onDevice` and splits it into `none` plus the flag.
        const Backend backend = Json::strictRaw<Backend>(o, QStringLiteral("backend")).value_or(Backend::none);
        s.setBackend(backend);
        // The flag counts only beside `none`. If the file names another provider and also has
        // onDeviceRewrite set to true, the provider wins and the flag ends up false.
        if (backend == Backend::none && Json::tolerantBool(o, QStringLiteral("onDeviceRewrite")).value_or(false))
            s.setBackend(Backend::onDevice);

        // Asks the effective provider, so a paused provider is dropped when the on-device model is
        // in use as well as when another backend is active.
        if (s.backend() == Backend::none) {
            s.pausedCloudBackend = Json::tolerantRaw<Backend>(o, QStringLiteral("pausedCloudBackend"));
            // A reason without a paused provider has nothing to refer to and is not read.
            if (s.pausedCloudBackend)
                s.pausedCloudReason = Json::tolerantString(o, QStringLiteral("pausedCloudReason"));
        }

        assignIf(s.whisperModel, Json::strictString(o, QStringLiteral("whisperModel")));
        assignIf(s.language, Json::strictString(o, QStringLiteral("language")));
        assignIf(s.style, Json::strictRaw<Settings::Style>(o, QStringLiteral("style")));
        assignIf(s.rewriteMode, Json::tolerantRaw<RewriteMode>(o, QStringLiteral("rewriteMode")));
        readTolerantAppModes(s, o);
        assignIf(s.autoPaste, Json::strictBool(o, QStringLiteral("autoPaste")));
        assignIf(s.prepareVSCodeAccessibility, Json::strictBool(o, QStringLiteral("prepareVSCodeAccessibility")));

        s.clipboardCopyChoiceID = Json::tolerantUuid(o, QStringLiteral("clipboardCopyChoiceID"));
        // Without a readable identifier copying stays off, even when the file says true.
        // Settings::load() then checks the identifier against the choice file.
        if (s.clipboardCopyChoiceID)
            s.copyToClipboard = Json::tolerantBool(o, QStringLiteral("copyToClipboard")).value_or(false);

        assignIf(s.soundFeedback, Json::strictBool(o, QStringLiteral("soundFeedback")));
        assignIf(s.launchAtLogin, Json::strictBool(o, QStringLiteral("launchAtLogin")));
        assignIf(s.loginItemMigrated, Json::strictBool(o, QStringLiteral("loginItemMigrated")));
        assignIf(s.liveTranscript, Json::strictBool(o, QStringLiteral("liveTranscript")));
        assignIf(s.showInDock, Json::strictBool(o, QStringLiteral("showInDock")));
        assignIf(s.didOnboard, Json::strictBool(o, QStringLiteral("didOnboard")));
        assignIf(s.maxRecordingSeconds, Json::strictDouble(o, QStringLiteral("maxRecordingSeconds")));
        assignIf(s.cleanupModelOverride, Json::strictString(o, QStringLiteral("cleanupModelOverride")));
        assignIf(s.automaticUpdates, Json::strictBool(o, QStringLiteral("automaticUpdates")));
        // The optional dates are assigned directly: their default is empty, so there is no value
        // for assignIf() to protect.
        s.hotkeyLearnedAt = Json::strictDate(o, QStringLiteral("hotkeyLearnedAt"));
        assignIf(s.echoInsertedText, Json::strictBool(o, QStringLiteral("echoInsertedText")));
        s.firstUseDate = Json::strictDate(o, QStringLiteral("firstUseDate"));
        assignIf(s.shareAnalytics, Json::strictBool(o, QStringLiteral("shareAnalytics")));
        s.csatNextPromptAt = Json::strictDate(o, QStringLiteral("csatNextPromptAt"));
        s.csatSubmittedAt = Json::strictDate(o, QStringLiteral("csatSubmittedAt"));
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
    return s;
}

QByteArray encode(const Settings &s)
{
    QList<std::pair<QString, QJsonValue>> m;
    // Dropping undefined values here lets callers pass absent optionals without a check of their
    // own.
    auto add = [&m](const char *key, const QJsonValue &value) {
        if (!value.isUndefined())
            m.append({QString::fromLatin1(key), value});
    };
    // Writes the stored provider, not backend(). The on-device model thus goes out as `none` with
    // onDeviceRewrite true, the pair that decode() joins again.
    add("backend", toRaw(s.storedBackend));
    add("onDeviceRewrite", s.onDeviceRewrite);
    add("pausedCloudBackend",
        s.pausedCloudBackend ? QJsonValue(toRaw(*s.pausedCloudBackend)) : QJsonValue(QJsonValue::Undefined));
    add("pausedCloudReason",
        s.pausedCloudReason ? QJsonValue(*s.pausedCloudReason) : QJsonValue(QJsonValue::Undefined));
    add("hotkey", toRaw(s.hotkey));
    add("whisperModel", s.whisperModel);
    add("language", s.language);
    add("style", toRaw(s.style));
    add("rewriteMode", toRaw(s.rewriteMode));
    // Written even when empty, unlike the optional members.
    QJsonObject modes;
    for (auto it = s.appRewriteModes.begin(); it != s.appRewriteModes.end(); ++it)
        modes.insert(it.key(), toRaw(it.value()));
    add("appRewriteModes", modes);
    add("autoPaste", s.autoPaste);
    add("prepareVSCodeAccessibility", s.prepareVSCodeAccessibility);
    add("copyToClipboard", s.copyToClipboard);
    add("clipboardCopyChoiceID",
        s.clipboardCopyChoiceID ? Json::fromUuid(*s.clipboardCopyChoiceID) : QJsonValue(QJsonValue::Undefined));
    add("soundFeedback", s.soundFeedback);
    add("launchAtLogin", s.launchAtLogin);
    add("loginItemMigrated", s.loginItemMigrated);
    add("liveTranscript", s.liveTranscript);
    add("showInDock", s.showInDock);
    add("didOnboard", s.didOnboard);
    add("maxRecordingSeconds", s.maxRecordingSeconds);
    add("cleanupModelOverride", s.cleanupModelOverride);
    add("automaticUpdates", s.automaticUpdates);
    add("hotkeyLearnedAt", optionalDate(s.hotkeyLearnedAt));
    add("echoInsertedText", s.echoInsertedText);
    add("firstUseDate", optionalDate(s.firstUseDate));
    add("shareAnalytics", s.shareAnalytics);
    add("csatNextPromptAt", optionalDate(s.csatNextPromptAt));
    add("csatSubmittedAt", optionalDate(s.csatSubmittedAt));
    // A QJsonObject would sort its keys, so the pairs go to the serializer as a list.
    return Json::serializeOrdered(m);
}

std::optional<Settings::ClipboardCopyChoice> decodeChoice(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    try {
        Settings::ClipboardCopyChoice choice;
        // The two required readers throw when the member is missing, whereas a missing "id" just
        // leaves the optional empty.
        choice.version = Json::requireInt(o, QStringLiteral("version"));
        choice.enabled = Json::requireBool(o, QStringLiteral("enabled"));
        choice.id = Json::strictUuid(o, QStringLiteral("id"));
        // An enabled choice without an identifier still decodes.
        // Settings::loadClipboardCopyChoice() turns it away through isValid().
        return choice;
    } catch (const Json::DecodeError &) {
        return std::nullopt;
    }
}

QByteArray encodeChoice(const Settings::ClipboardCopyChoice &choice)
{
    QList<std::pair<QString, QJsonValue>> m{
        {QStringLiteral("version"), QJsonValue(choice.version)},
        {QStringLiteral("enabled"), choice.enabled},
    };
    // Left out rather than written as null, since the strict reader in decodeChoice() is meant to
    // find either an identifier or no member.
    if (choice.id)
        m.append({QStringLiteral("id"), Json::fromUuid(*choice.id)});
    return Json::serializeOrdered(m);
}

} // namespace SettingsCoding
