#pragma once

#include "settings/settings.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the tray menu shows, computed from dictation's published state each time the menu is
// built. Kept apart from the widgets so every text and visibility rule is testable.
struct MenuSnapshot {
    std::optional<QString> lastError;
    std::optional<QDateTime> pausedUntil;
    bool isRecording = false;
    bool isWorking = false;
    bool isListening = false;
    // Whether a sound server answers; while none does, no take can record.
    bool soundServerRunning = true;
    // Why no key can start a take although dictation listens (a desktop shortcut without a key);
    // empty while one can.
    QString keyProblem;
    Settings settings;
    bool hasPendingResults = false;
    bool canCheckForUpdates = false;
    bool onDeviceAvailable = false; // Linux has no on-device language model
    // The model preparation's status line, when it has one ("Downloading 42%", "Download failed").
    QString modelStatus;
};

struct SpeechModelRow {
    QString identifier;
    QString label;
};

namespace MenuContent {

QString statusLine(const MenuSnapshot &s);
QString hintLine(const MenuSnapshot &s);
// The hint line is "Check Setup & Permissions below": the entry itself opens Setup.
bool hintOpensSetup(const MenuSnapshot &s);
bool showsTurnOnDictation(const MenuSnapshot &s);
QString pauseItemLabel(const MenuSnapshot &s);
// "AI cleanup paused — <backend>", shown with "Fix AI cleanup…" while a cloud backend is paused.
std::optional<QString> pausedCleanupText(const MenuSnapshot &s);

QString hotkeyItemLabel(Hotkey key); // the submenu item, with "  (default)" on the default key
QString hotkeyTitle(const Settings &settings);
QString hotkeyFooter();

const QList<SpeechModelRow> &speechModelRows();
// The fixed rows, plus the selected model when it is none of them (the default "base.en"), so the
// submenu always shows what is in use.
QList<SpeechModelRow> speechModelRows(const Settings &settings);
QString modelTitle(const Settings &settings);
// The title with the preparation status after it while a model is prepared or has failed.
QString modelTitle(const Settings &settings, const QString &status);

QList<Backend> backendMenuOrder();
QString backendMenuLabel(Backend backend, bool onDeviceAvailable);
QString cleanupTitle(const Settings &settings, bool onDeviceAvailable);
QString cleanupFooter();

// Menus read a lone "&" as a mnemonic marker: doubles it so the text shows as written.
QString literal(QString text);

} // namespace MenuContent
