#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// A push-to-talk step asked from outside the process: a compositor's key binding runs
// `vantelo-dictation-step press|release|toggle` (or `vantelo --dictation …`), which hands the
// word to the running instance.
enum class DictationCommand {
    press,
    release,
    toggle,
};

Q_DECLARE_METATYPE(DictationCommand)

// "press", "release" or "toggle"; absent for anything else.
std::optional<DictationCommand> parseDictationCommand(const QString &word);
QString dictationCommandWord(DictationCommand command);

// The line a second process writes on the single-instance channel, and its reading back.
QByteArray dictationCommandLine(DictationCommand command);
std::optional<DictationCommand> dictationCommandFromLine(const QByteArray &line);

// Where the running instance announces commands that arrived; key sources listen here.
// Main thread only.
class DictationCommandChannel : public QObject {
    Q_OBJECT

public:
    static DictationCommandChannel &shared();

    void post(DictationCommand command) { emit received(command); }

signals:
    void received(DictationCommand command);
};
