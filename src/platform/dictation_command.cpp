/*
 * Converts push-to-talk steps between enum, word and channel line, and builds the shell command
 * that triggers one. Writing and reading share the same words, so a line from
 * dictationCommandLine() parses back to the same command.
 */
#include "platform/dictation_command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

std::optional<DictationCommand> parseDictationCommand(const QString &word)
{
    // Spaces and case are forgiven: " Press " is read as press.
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
    case DictationCommand::press:
        return QStringLiteral("press");
    case DictationCommand::release:
        return QStringLiteral("release");
    case DictationCommand::toggle:
        return QStringLiteral("toggle");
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
    // The trailing space is part of the prefix, so "dictationpress" is rejected; "dictation
    // press\n" leaves "press" for the parser.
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

QString dictationStepCommandLine(DictationCommand command)
{
    const QString name = QStringLiteral("vantelo-dictation-step");
    QString program;
    // applicationDirPath() needs an application object; without one the search starts at PATH.
    if (QCoreApplication::instance()) {
        const QFileInfo beside(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
        if (beside.isFile() && beside.isExecutable())
            program = beside.absoluteFilePath();
    }
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(name);
    // Found nowhere: the bare name is left for the desktop's own PATH to resolve.
    if (program.isEmpty())
        program = name;
    // A shell's quoting, which desktops' command lines (GLib's, KDE's) read alike.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    // "/opt/my apps/step" becomes '/opt/my apps/step' in single quotes. A quote inside the path
    // closes the string, adds an escaped quote and opens it again.
    if (!plain.match(program).hasMatch())
        program = QLatin1Char('\'') + QString(program).replace(QLatin1String("'"), QLatin1String("'\\''"))
            + QLatin1Char('\'');
    return program + QLatin1Char(' ') + dictationCommandWord(command);
}
