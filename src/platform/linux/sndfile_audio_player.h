#pragma once

#include "platform/audio_file_player.h"

#include <memory>

class QAudioSink;
class QIODevice;
class QTimer;
class SndfileStream;

// Plays a meeting's audio file (whatever the meeting reader decodes: CAF, WAV, FLAC, Ogg, MP3,
// M4A, WebM, a video's sound...) through Qt's default output, pushing it from the file as the output has room, so a
// long meeting is never held in memory whole.
class SndfileAudioPlayer final : public AudioFilePlayer {
    Q_OBJECT

public:
    explicit SndfileAudioPlayer(QObject *parent = nullptr);
    ~SndfileAudioPlayer() override;

    std::optional<QString> open(const QString &path) override;
    bool play() override;
    void stop() override;

private:
    void sinkStateChanged();
    void feed();

    std::unique_ptr<SndfileStream> m_stream;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_output = nullptr;
    QTimer *m_feed = nullptr;
    bool m_drained = false;
    bool m_stopping = false;
};
