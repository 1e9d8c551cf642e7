#include "shell/instance_channel.h"

#include "dictation_step/dictation_step_client.h"
#include "dictation_step/runtime_folder.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtGlobal>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QByteArray reopenCommand = QByteArrayLiteral("reopen");
const QByteArray tokenField = QByteArrayLiteral("token=");

// The token of a "reopen" line (empty without one); nothing when the line is no such command.
std::optional<QByteArray> reopenToken(const QByteArray &line)
{
    if (line == reopenCommand)
        return QByteArray();
    const QByteArray prefix = reopenCommand + ' ' + tokenField;
    if (!line.startsWith(prefix))
        return std::nullopt;
    const QByteArray token = line.mid(prefix.size());
    if (!InstanceChannel::isActivationToken(token))
        return std::nullopt;
    return token;
}

} // namespace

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

bool InstanceChannel::isActivationToken(const QByteArray &token)
{
    return !token.isEmpty() && token.size() <= activationTokenLimit
        && std::all_of(token.cbegin(), token.cend(), [](char c) { return c > ' ' && c < 0x7f; });
}

QByteArray InstanceChannel::launchActivationToken()
{
    for (const char *variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(variable);
        if (isActivationToken(token))
            return token;
    }
    return {};
}

QByteArray InstanceChannel::reopenLine(const QByteArray &activationToken)
{
    return isActivationToken(activationToken) ? reopenCommand + " " + tokenField + activationToken + '\n'
                                              : reopenCommand + '\n';
}

bool InstanceChannel::listen()
{
    delete m_server;
    m_server = nullptr;
    // Only in a folder nobody else can enter: a shared one would let another user take the
    // name first and hear every push-to-talk step.
    const RuntimeFolder folder = findRuntimeFolder(true);
    if (folder.path.empty()) {
        qWarning("no private runtime folder: a second launch cannot reach this one");
        return false;
    }
    if (!folder.refused.empty()) {
        qWarning("%s is not a private folder of this user (another user or program may have made it); listening "
                 "in %s instead, as recorded in %s",
                 folder.refused.c_str(), folder.path.c_str(), folder.record.c_str());
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The name is ours alone while the instance lock is held, so what is there is a socket left
    // behind by a run that ended without removing it.
    QLocalServer::removeServer(socketName());
    if (!m_server->listen(socketName()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            answer(socket);
    });
    return true;
}

void InstanceChannel::answer(QLocalSocket *socket)
{
    // One short line: "reopen", or a push-to-talk step. Only what the socket's user may reach, yet
    // a stuck or stray client of that user must cost neither memory nor a window: a line longer
    // than any command, or none within a few seconds, ends the connection unheard.
    socket->setReadBufferSize(commandLineLimit + 1);
    auto answered = std::make_shared<bool>(false);
    const auto hear = [this, socket, answered](bool ending) {
        if (*answered)
            return;
        QByteArray line;
        if (socket->canReadLine()) {
            line = socket->readLine(commandLineLimit + 1);
        } else if (socket->bytesAvailable() > commandLineLimit) {
            line = QByteArray(commandLineLimit + 1, 'x');
        } else if (ending) {
            line = socket->readAll(); // a last line without its newline
        } else {
            return;
        }
        *answered = true;
        if (line.size() > commandLineLimit)
            ignoreCaller("sent more than a command; it was cut off");
        else if (const auto token = reopenToken(line.trimmed()))
            emit reopenRequested(*token);
        else if (const auto command = dictationCommandFromLine(line))
            m_commands.post(*command);
        else if (!line.isEmpty())
            ignoreCaller("sent no command it knows; it was ignored");
        if (!ending)
            socket->abort();
    };
    auto *patience = new QTimer(socket);
    patience->setSingleShot(true);
    connect(patience, &QTimer::timeout, socket, [this, socket, answered] {
        if (*answered)
            return;
        *answered = true;
        ignoreCaller("sent nothing in time; it was cut off");
        socket->abort();
    });
    patience->start(commandPatience);
    connect(socket, &QLocalSocket::readyRead, this, [hear] { hear(false); });
    connect(socket, &QLocalSocket::disconnected, this, [socket, hear] {
        hear(true);
        socket->deleteLater();
    });
    hear(false);
}

void InstanceChannel::ignoreCaller(const char *what)
{
    // A flood of such callers is told at the 1st, 10th, 100th… so that it cannot flood the log.
    ++m_ignoredCallers;
    qint64 told = 1;
    while (told < m_ignoredCallers)
        told *= 10;
    if (told == m_ignoredCallers)
        qWarning("a caller on the instance socket %s (%lld such callers so far)", what, m_ignoredCallers);
}
