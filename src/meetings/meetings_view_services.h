#pragma once

#include <QString>

#include <functional>
#include <memory>

class AudioFilePlayer;
class FileManager;

// What the meetings window reaches outside the process besides the controller and the store:
// a player for a meeting's audio, the file manager, and where its one setting lives. The
// program installs the desktop's services at start-up; until then (and in logic tests) there
// is no player and no file manager.
struct MeetingsViewServices {
    std::function<std::unique_ptr<AudioFilePlayer>()> makePlayer;
    std::shared_ptr<FileManager> fileManager;
    // The user-defaults file of "meetingConsentDismissed"; empty: the standard one.
    QString defaultsPath;

    static MeetingsViewServices &live();
};
