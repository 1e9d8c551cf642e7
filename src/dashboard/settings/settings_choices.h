#pragma once

#include "dictation/permissions.h"
#include "platform/desktop_capabilities.h"
#include "platform/hotkey.h"
#include "settings/backend.h"
#include "settings/profile.h"
#include "settings/rewrite_mode.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

// The fixed tables and the option lists of the Settings pane and the Personalize tabs, kept apart
// from the widgets so that what a menu offers can be checked without drawing it.
namespace SettingsChoices {

struct Choice {
    QString id; // what is stored
    QString label; // what the menu shows

    bool operator==(const Choice &) const = default;
};

// Dictation card.
QList<Hotkey> hotkeys();
QString hotkeyLabel(Hotkey key);
// Why `key` cannot start a take on this desktop, or empty when it can; and how the menu shows it.
QString hotkeyUnavailableReason(Hotkey key, const DesktopCapabilities &desktop);
QString unavailableHotkeyLabel(Hotkey key);
// Where the key is the desktop's global shortcut (a Wayland desktop with the shortcut portal), a
// key that cannot be a desktop shortcut alone: why, and what works instead; empty for any other
// key or desktop. Such a key can still be chosen; its entry says so.
QString hotkeyNotADesktopShortcutReason(Hotkey key, const DesktopCapabilities &desktop);
QString notADesktopShortcutLabel(const QString &label);
struct TakeLength {
    QString label;
    double seconds;
};
QList<TakeLength> maxTakeLengths();
// The entry to select for a stored length: its index, or -1 when the value is none of the four.
int maxTakeLengthIndex(double seconds);

// Transcription card.
const QList<Choice> &speechModelChoices();
const QList<Choice> &transcriptionLanguages(); // 99 languages, English first
const QStringList &sibiloLanguageCodes();
QString sibiloModelId();
QString unsupportedLanguageSuffix();
// The engine menu: the four engines that run here, headed by the stored id when it is none of them.
QList<Choice> speechModelOptions(const QString &whisperModel);
// The language menu for the engine, headed by a marked entry when the stored code is not offered.
QList<Choice> languageOptions(const QString &whisperModel, const QString &language);

// AI cleanup card.
const QList<Backend> &cleanupProviderChoices();
QString providerLabel(Backend backend);
// Why `backend` cannot clean up on this computer, or empty when it can; and how the menu shows it.
QString providerUnavailableReason(Backend backend, bool onDeviceAvailable);
QString unavailableProviderLabel(Backend backend);
bool isCloudProvider(Backend backend);
QString modelPlaceholder(Backend backend);
const QList<RewriteMode> &rewriteModeOptions();
QString rewriteModeLabel(RewriteMode mode);
struct PerAppMode {
    QString label;
    QString appId;
};
const QList<PerAppMode> &perAppModeApps();
// The second paused caption: "<title>. <detail>" of the reason, or empty when the raw value names
// no failure.
QString pausedReasonCaption(Backend backend, const std::optional<QString> &pausedCloudReason);

// Permissions card.
QString permissionLabel(Permission permission);

// Styles tab.
const QList<Choice> &styleOptions();
struct StyleRow {
    QString appId; // the key of the style map
    QString name; // what the row shows
    QString style; // the stored raw value

    bool operator==(const StyleRow &) const = default;
};
// The rows of a style map, sorted by their shown names in plain code-point order (no locale, no
// case folding), the application id breaking ties. `nameOf` turns an application id into the
// name shown.
QList<StyleRow> styleRows(const QMap<QString, QString> &map, const std::function<QString(const QString &)> &nameOf);
// The shown name of a desktop-entry id: a well-known application's name, else the "Name=" of its
// installed desktop entry, else the id itself.
QString applicationName(const QString &appId);

// Know Me tab: (label, shown value) of the profile rows that have something to show.
QList<QPair<QString, QString>> profileRows(const Profile &profile);

} // namespace SettingsChoices
