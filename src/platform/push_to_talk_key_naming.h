#pragma once

#include "platform/dictation_command.h"
#include "platform/hotkey.h"

#include <QObject>
#include <QString>

// How texts name the push-to-talk key. Normally the key chosen in Settings; but where the key
// presses come from the desktop (a compositor's key binding, a portal's global shortcut), the
// user pressed whatever they bound there, so texts name that: the portal's description of the
// shortcut when it told us, else "your shortcut". Also remembers whether any bound step has
// arrived, which settles the "bind your key" setup hint. Main thread only.
class PushToTalkKeyNaming : public QObject {
    Q_OBJECT

public:
    enum class Source {
        settingsKey, // Vantelo watches the chosen key itself
        compositorBinding,
        portalShortcut,
    };

    static PushToTalkKeyNaming &shared();

    void setSource(Source source);
    Source source() const { return m_source; }
    // The portal's words for the bound trigger ("F9", "Ctrl+Space"); empty when unknown.
    void setShortcutDescription(const QString &description);
    // Set when the key that dictates is one the user gave Vantelo's shortcut in the desktop's
    // settings rather than the one chosen in Vantelo: a sentence saying so. Empty otherwise.
    void setDesktopKeyNote(const QString &note);
    QString desktopKeyNote() const { return m_desktopKeyNote; }
    // A step came from a key binding (`vantelo-dictation-step`).
    void noteStepArrived(DictationCommand step = DictationCommand::press);
    bool stepsArrived() const { return m_stepsArrived; }
    // The binding's steps are toggles (a desktop's custom shortcut runs its command on the press
    // only): the key is pressed once to start and once to stop, not held.
    bool stepsToggle() const { return m_stepsToggle; }

    bool namesShortcut() const { return m_source != Source::settingsKey; }
    // In a sentence ("Hold %1 anywhere…"): the key as Settings names it ("Right Ctrl"), side
    // included, or the shortcut.
    QString symbol(Hotkey key) const;
    // In a menu or a setting line: the key's full name, or the shortcut.
    QString displayName(Hotkey key) const;
    // On the pill's small key chip, which starts a line.
    QString chipLabel(Hotkey key) const;

signals:
    void changed();

private:
    PushToTalkKeyNaming();
    QString shortcutWords() const;

    Source m_source = Source::settingsKey;
    QString m_description;
    QString m_desktopKeyNote;
    bool m_stepsArrived = false;
    bool m_stepsToggle = false;
};

// The shared naming's words for `key` (see PushToTalkKeyNaming::symbol and displayName).
QString pushToTalkKeySymbol(Hotkey key);
QString pushToTalkKeyName(Hotkey key);
