#pragma once

#include "platform/dictation_command.h"

#include <QObject>

class QLocalServer;

// The per-user channel between a running Vantelo and a second launch: a local socket in the
// user's private runtime folder. A second launch asks the running one to reopen; `vantelo
// --dictation press|release|toggle` (run by a compositor's key binding) hands it a push-to-talk
// step, which is announced on the DictationCommandChannel.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    explicit InstanceChannel(DictationCommandChannel &commands = DictationCommandChannel::shared(), QObject *parent = nullptr);

    // Starts answering; a socket left behind by a crashed run is replaced. False when the name
    // cannot be taken.
    bool listen();

    // Client side: writes one line to the running instance; false when none answers.
    static bool send(const QByteArray &line);

    static QString socketName();

signals:
    void reopenRequested();

private:
    DictationCommandChannel &m_commands;
    QLocalServer *m_server = nullptr;
};
