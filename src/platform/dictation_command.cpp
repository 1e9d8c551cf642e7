#include "platform/dictation_command.h"

std::optional<DictationCommand> parseDictationCommand(const QString &word)
{
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("press"))
        return DictationCommand::press;
    if (w == QLatin1String("release"))
        return DictationCommand::release;
    if (w == QLatin1String("toggle"))
        return DictationCommand::toggle;
    return std::nullopt;
}

QString dictationCommandWord(DictationCommand command)
{
    switch (command) {
    case DictationCommand::press: return QStringLiteral("press");
    case DictationCommand::release: return QStringLiteral("release");
    case DictationCommand::toggle: return QStringLiteral("toggle");
    }
    return {};
}

QByteArray dictationCommandLine(DictationCommand command)
{
    return "dictation " + dictationCommandWord(command).toLatin1() + '\n';
}

std::optional<DictationCommand> dictationCommandFromLine(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    static const QByteArray prefix = QByteArrayLiteral("dictation ");
    if (!trimmed.startsWith(prefix))
        return std::nullopt;
    return parseDictationCommand(QString::fromLatin1(trimmed.mid(prefix.size())));
}

DictationCommandChannel &DictationCommandChannel::shared()
{
    static DictationCommandChannel channel;
    return channel;
}
