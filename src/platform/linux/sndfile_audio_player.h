#pragma once

#include "platform/audio_file_player.h"

#include <memory>

class QAudioSink;
class SndfileStream;

// Plays an audio file that libsndfile reads (CAF, WAV, FLAC, Ogg, MP3...) through Qt's default
// output, streaming it from the file as the output asks, so a long meeting is never held in
// memory whole.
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

    std::unique_ptr<SndfileStream> m_stream;
    std::unique_ptr<QAudioSink> m_sink;
    bool m_stopping = false;
};
