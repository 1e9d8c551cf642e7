#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AudioFilePlayer;
class FileManager;

// What the meetings window reaches outside the process besides the controller and the store:
// a player for a meeting's audio, the file manager, the writer of exported notes, and where its one setting lives. The
// program installs the desktop's services at start-up; until then (and in logic tests) there
// is no player and no file manager.
struct MeetingsViewServices {
    std::function<std::unique_ptr<AudioFilePlayer>()> makePlayer;
    std::shared_ptr<FileManager> fileManager;
    // The user-defaults file of "meetingConsentDismissed"; empty: the standard one.
    QString defaultsPath;
    // Writes exported notes, off the main thread; empty: writeMeetingExportFile.
    std::function<std::optional<QString>(const QString &path, const QString &text)> writeExportFile;

    static MeetingsViewServices &live();
};
