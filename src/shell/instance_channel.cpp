#include "shell/instance_channel.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

InstanceChannel::InstanceChannel(DictationCommandChannel &commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
{
}

QString InstanceChannel::socketName()
{
    // In the user's private runtime folder, where no other user can put a socket of that name
    // first; the shared temporary folder only where the session has none.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/app.vantelo.reopen");
    return QStringLiteral("app.vantelo.reopen-") + qEnvironmentVariable("USER", QStringLiteral("user"));
}

bool InstanceChannel::send(const QByteArray &line)
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(500))
        return false;
    socket.write(line);
    const bool written = line.isEmpty() || socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return written;
}

bool InstanceChannel::listen()
{
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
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
