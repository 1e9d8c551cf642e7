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

// The command line a desktop's custom shortcut (or a compositor's binding) runs for `command`:
// `vantelo-dictation-step` by its full path (the one installed beside this program, else the one
// on PATH), quoted for a command line where the path needs it. A desktop runs its shortcuts with
// a PATH of its own, which rarely has the program's folder, and a command it cannot find fails
// without a word.
QString dictationStepCommandLine(DictationCommand command);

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
