/*
 * Plays one meeting's audio at a time and shows audio files in the file manager. A player becomes
 * the current one only after it has opened and started; stopPlayback retires it, whether the user,
 * a new playback, a recording or the player's own signal asks. The player and the playing id are
 * set and cleared together, followed by playingChanged.
 */
#include "meetings/meeting_playback.h"

#include "meetings/meeting_store.h"
#include "meetings/meetings_alert.h"
#include "platform/audio_file_player.h"
#include "platform/file_manager.h"

#include <QFileInfo>

MeetingPlayback::MeetingPlayback(MeetingStore &store, MeetingsAlert &alert, PlayerFactory makePlayer,
                                 std::shared_ptr<FileManager> fileManager, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_alert(alert)
    , m_makePlayer(std::move(makePlayer))
    , m_fileManager(std::move(fileManager))
{
    // The microphone and the speakers are not shared with a recording.
    connect(&store, &MeetingStore::isRecordingChanged, this, [this] {
        if (m_store.isRecording())
            stopPlayback();
    });
}

// Stops the player directly, since stopPlayback would emit playingChanged from an object being
// destroyed.
MeetingPlayback::~MeetingPlayback()
{
    if (m_player)
        m_player->stop();
}

QString MeetingPlayback::audioPath(const MeetingRecord &record) const
{
    return m_store.audioFilePath(record);
}

// With A playing, toggling A stops it, while toggling B stops A and starts B.
void MeetingPlayback::togglePlayback(const MeetingRecord &record)
{
    if (m_playingID == record.id)
        stopPlayback();
    else
        playAudio(record);
}

void MeetingPlayback::playAudio(const MeetingRecord &record)
{
    // Stopping first means that a file that fails to open or play leaves nothing playing. The new
    // player stays local until then and is freed on an early return.
    stopPlayback();
    if (!m_makePlayer) {
        m_alert.show(QStringLiteral("Unable to play this audio file."));
        return;
    }
    std::unique_ptr<AudioFilePlayer> player = m_makePlayer();
    if (const auto failure = player->open(audioPath(record))) {
        m_alert.show(*failure);
        return;
    }
    if (!player->play()) {
        m_alert.show(QStringLiteral("Unable to play this audio file."));
        return;
    }
    // Used only to compare identities: a retired player lives on until deleteLater runs, and its
    // late signals must not stop its successor.
    AudioFilePlayer *current = player.get();
    // A file that played to its end leaves the button ready to play again.
    connect(current, &AudioFilePlayer::finished, this, [this, current] {
        if (m_player.get() == current)
            stopPlayback();
    });
    connect(current, &AudioFilePlayer::failed, this, [this, current](const QString &reason) {
        if (m_player.get() != current)
            return;
        stopPlayback();
        m_alert.show(reason);
    });
    m_player = std::move(player);
    m_playingID = record.id;
    emit playingChanged();
}

void MeetingPlayback::stopPlayback()
{
    if (!m_player && !m_playingID)
        return;
    if (m_player) {
        m_player->stop();
        // The player may be the sender of the signal that brought us here.
        m_player.release()->deleteLater();
    }
    m_playingID.reset();
    emit playingChanged();
}

void MeetingPlayback::revealAudio(const MeetingRecord &record)
{
    const QString path = audioPath(record);
    // A folder at this path is refused too, as isFile is true only for files.
    if (!QFileInfo(path).isFile()) {
        m_alert.show(QStringLiteral("The audio file could not be found."));
        return;
    }
    if (m_fileManager)
        m_fileManager->showFile(path);
}
