#pragma once

#include "shell/instance_channel.h"
#include "support/desktop/mutter_remote_keyboard.h"

#include <QList>
#include <QProcess>
#include <QString>

#include <sys/types.h>

class AppController;

// Whole takes on a real GNOME Shell session as a user makes them there: F9 is a custom shortcut
// (Settings → Keyboard → Custom Shortcuts) running `vantelo-dictation-step toggle`, carried out by
// gsd-media-keys through the shell's key grabs; F9 is tapped on the shell's own keyboard
// (mutter's remote desktop). For tests inside scripts/gnome-session; failures are the running
// test's.
class GnomeShortcutTake {
public:
    // Construct it before any TemporaryHome: gsettings and gsd-media-keys must read and write the
    // session's own settings database, found through the environment taken here.
    GnomeShortcutTake();
    ~GnomeShortcutTake();
    GnomeShortcutTake(const GnomeShortcutTake &) = delete;
    GnomeShortcutTake &operator=(const GnomeShortcutTake &) = delete;

    // Answers on the program's single-instance channel as the running app does, binds F9 to
    // `stepProgram toggle`, starts gsd-media-keys and waits until a tap of F9 reaches this
    // process's dictation channel (no controller yet: the taps are steps). False, with `error()`,
    // when another Vantelo answers in this session or the shortcut never arrives.
    bool setUp(const QString &stepProgram);
    // The same with the shortcut's whole command as a user types it into Settings.
    bool setUpCommand(const QString &command);
    QString error() const { return m_error; }

    // The shell's keyboard, for typing into the editor in front.
    MutterRemoteKeyboard &keys() { return m_keys; }
    // Types `text` (keysyms of plain Latin characters and spaces) into what has the focus.
    bool type(const QString &text);
    // Ctrl+<key> on the shell's keyboard.
    bool control(char key);

    // One take into the editor of process `editor`: F9 tapped, `samples` played into the
    // session's microphone once recording, F9 tapped again once they were heard (and at least
    // `holdMs` after the start), then waits until the take is done. Returns which processes had
    // an active window, sampled every 0.2 s from the first tap to the end of the take (this
    // process included: a window of Vantelo's would show).
    QList<QList<pid_t>> speak(AppController &controller, const QList<float> &samples, int holdMs);

    // The first take after the controller started (its transcript scripted already): its paste
    // asks the desktop whether Vantelo may type, and the RemoteDesktop portal's dialog approves
    // it. That take waits in Review results; the approval serves the takes after it. Returns once
    // the window of process `editor` is the active one again.
    void approveFirstPaste(AppController &controller, pid_t editor);

private:
    InstanceChannel m_channel;
    MutterRemoteKeyboard m_keys;
    QProcessEnvironment m_environment;
    QProcess m_mediaKeys;
    QString m_error;
};
