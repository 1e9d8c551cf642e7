#pragma once

#include "meetings/meeting_record.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AudioFilePlayer;
class FileManager;
class MeetingStore;
class MeetingsAlert;

// The audio of a meeting: playing it (one at a time; a recording that starts stops it) and
// showing its file in the file manager. What cannot be played or found goes to the alert.
class MeetingPlayback : public QObject {
    Q_OBJECT

public:
    using PlayerFactory = std::function<std::unique_ptr<AudioFilePlayer>()>;

    MeetingPlayback(MeetingStore &store, MeetingsAlert &alert, PlayerFactory makePlayer,
                    std::shared_ptr<FileManager> fileManager, QObject *parent = nullptr);
    ~MeetingPlayback() override;

    std::optional<QUuid> playingID() const { return m_playingID; }
    AudioFilePlayer *player() const { return m_player.get(); }
    QString audioPath(const MeetingRecord &record) const;
    void togglePlayback(const MeetingRecord &record);
    void playAudio(const MeetingRecord &record);
    void stopPlayback();
    void revealAudio(const MeetingRecord &record);

signals:
    void playingChanged();

private:
    MeetingStore &m_store;
    MeetingsAlert &m_alert;
    PlayerFactory m_makePlayer;
    std::shared_ptr<FileManager> m_fileManager;
    std::unique_ptr<AudioFilePlayer> m_player;
    std::optional<QUuid> m_playingID;
};
