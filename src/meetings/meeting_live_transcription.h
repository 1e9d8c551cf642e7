#pragma once

#include "core/async/cancellation_token.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class MeetingStore;

// The live transcript of the meeting being recorded: a loop that reads the recording's new
// audio a few seconds at a time, transcribes what holds speech and appends timestamped lines to
// the meeting, and the catch-up after a stop that lets it finish the saved audio (giving up on
// a recognizer that stops answering). Its status and failures are published on the store.
class MeetingLiveTranscription {
public:
    // MeetingStore::TranscriptionFunction.
    using TranscriptionFunction
        = std::function<QCoro::Task<QString>(std::vector<float> samples, CancellationToken token)>;

    explicit MeetingLiveTranscription(MeetingStore &store);

    // Starts the loop for the meeting (the store's live task and generation).
    void start(QUuid id, TranscriptionFunction transcribe);
    // After the recording stopped after `seconds`: waits until the loop has transcribed the
    // saved audio, or has finished no chunk for the drain limit.
    QCoro::Task<> catchUp(double seconds);
    // The loop of `generation` failed (also when its lines could not be written): the status
    // and the store's error say why; the audio is kept.
    void liveFailure(const QUuid &generation, const QString &description);

    void setDrainLimit(std::chrono::milliseconds limit) { m_liveDrainLimit = limit; }

    // The 16 kHz frames of the recording, from its start, whose chunks the loop has finished
    // (transcribed and their line kept, or found quiet or wordless).
    qint64 transcribedFrames() const { return m_transcribedFrames; }
    // While recording, how much recorded audio may wait for the loop before the status says how
    // far behind it is: a little more than the chunk being transcribed and the next one.
    static constexpr qint64 behindShownFrames = 10 * 16000;

private:
    QCoro::Task<> run(QUuid id, QUuid generation, TranscriptionFunction transcribe, CancellationToken token);
    // The status line of a running loop, unless a failure is in view.
    void setLiveStatus(const QString &text);
    QString catchUpStatus() const;
    // " — mm:ss behind" while the loop trails the recording by more than behindShownFrames.
    QString behindText() const;
    // How much of the recorded audio the catch-up has read, when known.
    std::optional<double> catchUpPercent() const;

    MeetingStore &m_store;
    // Chunks the loop has finished, and who to tell when one finishes.
    quint64 m_liveChunksDone = 0;
    std::function<void()> m_liveProgress;
    qint64 m_recordedFrames = 0; // 16 kHz frames kept by the stopped recording
    qint64 m_transcribedFrames = 0;
    std::chrono::milliseconds m_liveDrainLimit;
};
