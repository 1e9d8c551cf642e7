#include "shell/instance_channel.h"

#include "dictation_step/dictation_step_client.h"
#include "dictation_step/runtime_folder.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>

InstanceChannel::InstanceChannel(DictationCommandChannel &commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
{
}

QString InstanceChannel::socketName()
{
    return QString::fromLocal8Bit(dictationStepSocketPath());
}

bool InstanceChannel::send(const QByteArray &line)
{
    return sendToRunningInstance(std::string_view(line.constData(), std::size_t(line.size())));
}

bool InstanceChannel::listen()
{
    delete m_server;
    m_server = nullptr;
    // Only in a folder nobody else can enter: a shared one would let another user take the
    // name first and hear every push-to-talk step.
    if (privateRuntimeFolder(true).empty()) {
        qWarning("no private runtime folder: a second launch cannot reach this one");
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The name is ours alone while the instance lock is held, so what is there is a socket left
    // behind by a run that ended without removing it.
    QLocalServer::removeServer(socketName());
    if (!m_server->listen(socketName()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            // One line: "reopen", or a push-to-talk step. A caller that says nothing asks to reopen.
            auto answered = std::make_shared<bool>(false);
            const auto readLine = [this, socket, answered] {
                if (*answered || !socket->canReadLine())
                    return;
                *answered = true;
                const QByteArray line = socket->readLine(256);
                if (const auto command = dictationCommandFromLine(line))
                    m_commands.post(*command);
                else
                    emit reopenRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, readLine);
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, answered, readLine] {
                readLine();
                if (!*answered)
                    emit reopenRequested();
                socket->deleteLater();
            });
            readLine();
        }
    });
    return true;
}
