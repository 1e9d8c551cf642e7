#pragma once

#include "platform/hotkey.h"
#include "settings/backend.h"
#include "settings/rewrite_mode.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

// The user's whole configuration, one plain value persisted as "settings.json".
// Change a copy, assign it to the controller, then save.
struct Settings {
    // The formatting style of a rewrite. `default` is a C++ keyword, hence `default_`.
    enum class Style {
        default_,
        casual,
        formal,
        code,
        email,
    };

    // The user's explicit choice to keep finished dictation on the clipboard, kept in
    // "clipboard-copy-choice.json" beside the settings file. Valid only in version 1 and when
    // an enabled choice carries its identifier.
    struct ClipboardCopyChoice {
        qint64 version = 1;
        bool enabled = false;
        std::optional<QUuid> id;

        bool isValid() const { return version == 1 && !(enabled && !id); }
        bool operator==(const ClipboardCopyChoice &) const = default;
    };

    // Fn is invisible to X11 and to most keyboards on Linux, so Right Ctrl is the default.
    Hotkey hotkey = Hotkey::rightControl;
    Backend storedBackend = Backend::none; // never onDevice: see backend()
    bool onDeviceRewrite = false;
    std::optional<Backend> pausedCloudBackend;
    std::optional<QString> pausedCloudReason; // a RewriteFailure raw value, kept as plain text
    QString whisperModel = QStringLiteral("base.en");
    QString language = QStringLiteral("en");
    Style style = Style::default_;
    RewriteMode rewriteMode = RewriteMode::automatic;
    QMap<QString, RewriteMode> appRewriteModes; // keyed by desktop-entry id
    bool autoPaste = true;
    bool prepareVSCodeAccessibility = false;
    bool copyToClipboard = false;
    std::optional<QUuid> clipboardCopyChoiceID;
    bool soundFeedback = true;
    bool launchAtLogin = true;
    bool loginItemMigrated = false;
    bool liveTranscript = true;
    bool showInDock = true;
    bool didOnboard = false;
    double maxRecordingSeconds = defaultMaxRecordingSeconds;
    QString cleanupModelOverride;
    bool automaticUpdates = true;
    std::optional<QDateTime> hotkeyLearnedAt;
    bool echoInsertedText = true;
    std::optional<QDateTime> firstUseDate;
    bool shareAnalytics = true;
    std::optional<QDateTime> csatNextPromptAt;
    std::optional<QDateTime> csatSubmittedAt;

    // The take length actually used. The stored number is kept as written, but a value of zero,
    // below a second, above a day or not a number would end every take at its start (or never),
    // so such a value falls back to the default.
    static constexpr double defaultMaxRecordingSeconds = 300.0;
    double effectiveMaxRecordingSeconds() const
    {
        return maxRecordingSeconds >= 1.0 && maxRecordingSeconds <= 86400.0 ? maxRecordingSeconds
                                                                            : defaultMaxRecordingSeconds;
    }

    // The effective provider: the on-device model is stored as `none` plus onDeviceRewrite.
    Backend backend() const
    {
        return storedBackend == Backend::none && onDeviceRewrite ? Backend::onDevice : storedBackend;
    }
    void setBackend(Backend value)
    {
        storedBackend = value == Backend::onDevice ? Backend::none : value;
        onDeviceRewrite = value == Backend::onDevice;
    }

    bool operator==(const Settings &) const = default;

    // The settings file: "settings.json" in the data folder, which this creates when missing.
    static QString fileURL();

    // Reads the settings file, reconciles the clipboard choice, applies the one-time
    // migrations and saves when anything had to change. Never fails: an unusable file gives
    // the defaults (and is kept aside first, so the next save cannot destroy it).
    static Settings load();
    static Settings load(const QString &folder);

    // Writes the choice file, the older preference file and the settings file, each whole
    // and atomically. False when any of them could not be written; failures are logged and
    // reported to SettingsSaveStatus, and the caller's record stands.
    bool save() const;
    bool save(const QString &folder) const;

    // The valid choice from "clipboard-copy-choice.json" in `folder` (the data folder when
    // empty), or nullopt when it is missing, unreadable or not valid.
    static std::optional<ClipboardCopyChoice> loadClipboardCopyChoice(const QString &folder = {});
};

template <>
struct RawValueTable<Settings::Style> {
    static constexpr std::array<RawValueEntry<Settings::Style>, 5> entries{{
        {Settings::Style::default_, u"default"},
        {Settings::Style::casual, u"casual"},
        {Settings::Style::formal, u"formal"},
        {Settings::Style::code, u"code"},
        {Settings::Style::email, u"email"},
    }};
};
