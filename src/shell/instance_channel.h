#pragma once

#include "platform/dictation_command.h"

#include <QObject>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// The per-user channel between a running Vantelo and a second launch: a local socket in the
// user's private runtime folder. A second launch asks the running one to reopen; `vantelo
// --dictation press|release|toggle` (run by a compositor's key binding) hands it a push-to-talk
// step, which is announced on the DictationCommandChannel. Nothing else is heard: only the line
// "reopen" shows a window. It may carry the second launch's activation token ("reopen
// token=<token>"): the desktop lets a window come to the front only with the token it gave the
// program the user just started.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    explicit InstanceChannel(DictationCommandChannel &commands = DictationCommandChannel::shared(),
                             QObject *parent = nullptr);

    // Starts answering; a socket left behind by a crashed run is replaced. False when the name
    // cannot be taken.
    bool listen();

    // Client side: writes one line to the running instance; false when none answers.
    static bool send(const QByteArray &line);

    static QString socketName();

    // The line a second launch sends: "reopen", with the desktop's activation token when valid.
    static QByteArray reopenLine(const QByteArray &activationToken);
    // The token the desktop gave this launch: xdg-activation's on Wayland, else the X11 startup
    // notification's id (GNOME 43 gives only the latter, and accepts it as an activation token).
    static QByteArray launchActivationToken();
    // A token fit to pass on: a short run of printable ASCII without spaces.
    static bool isActivationToken(const QByteArray &token);
    static constexpr qsizetype activationTokenLimit = 200;

    // Far above the longest command ("dictation release"): a longer line is no command.
    static constexpr qint64 commandLineLimit = 256;
    // How long a caller may take to say its line: the step program says it at once.
    static constexpr std::chrono::seconds commandPatience{3};

signals:
    // `activationToken`: the second launch's, empty when it had none.
    void reopenRequested(const QByteArray &activationToken);

private:
    void answer(QLocalSocket *socket);
    void ignoreCaller(const char *what);

    DictationCommandChannel &m_commands;
    QLocalServer *m_server = nullptr;
    qint64 m_ignoredCallers = 0;
};
