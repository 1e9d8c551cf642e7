/*
 * Turns a growing recording into transcript lines. start() launches a coroutine that pulls unread
 * samples from the store's recorder, passes over chunks without speech, awaits the recognizer and
 * appends a stamped line, until recording has stopped and nothing is left to read. Each loop
 * carries a generation id, and the store's m_liveGeneration decides whether that loop may still
 * publish. catchUp() runs beside the loop after the stop: the loop counts finished chunks, and the
 * catch-up compares the count between waits to tell a slow recognizer from a stuck one. It
 * dereferences the store's live task, so start() has to come first.
 */
#include "meetings/meeting_live_transcription.h"

#include "core/async/cancellable_wait.h"
#include "core/clock.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "meetings/speech_presence.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// "[hh:mm:ss]" of a frame position at 16 kHz; hours are not limited to two digits.
QString liveStamp(qint64 start)
{
    // 57600000 is an hour of frames (3600 * 16000) and 960000 a minute. Frame 59200000 gives 1
    // hour, 61 % 60 = 1 minute and 3700 % 60 = 40 seconds: "[01:01:40]".
    return QString::asprintf("[%02lld:%02lld:%02lld]", start / 57600000, (start / 960000) % 60, (start / 16000) % 60);
}

} // namespace

MeetingLiveTranscription::MeetingLiveTranscription(MeetingStore &store)
    : m_store(store)
    , m_liveDrainLimit(MeetingStore::liveDrainLimit)
{
}

void MeetingLiveTranscription::start(QUuid id, TranscriptionFunction transcribe)
{
    // A fresh id per start makes an older loop that is still suspended see a mismatch when it
    // resumes and leave without writing.
    const QUuid generation = QUuid::createUuid();
    m_store.m_liveGeneration = generation;
    // m_liveChunksDone is not reset with it: catchUp compares two readings of that counter, so its
    // absolute value does not matter.
    m_transcribedFrames = 0;
    m_store.setTranscribing(true);
    QPointer<MeetingStore> self(&m_store);
    m_store.m_liveTask = startTask(
        [this, self, id, generation, transcribe](CancellationToken token) -> QCoro::Task<> {
            if (self) {
                auto loop = run(id, generation, transcribe, token);
                co_await loop;
            }
        },
        QStringLiteral("meeting live transcription"), {}, &m_store);
}

void MeetingLiveTranscription::liveFailure(const QUuid &generation, const QString &description)
{
    // A loop that was replaced or given up no longer matches, so its late error cannot overwrite
    // the current status.
    if (m_store.m_liveGeneration != generation)
        return;
    // From here on setLiveStatus returns early, which keeps the message set below on screen.
    m_store.m_liveTranscriptionFailed = true;
    m_store.setTranscriptionStatus(joinDescription(QStringLiteral("Live transcription failed: "), description,
                                                   QStringLiteral("Audio is saved; retry after stopping.")));
    m_store.setErrorMessage(description);
}

void MeetingLiveTranscription::setLiveStatus(const QString &text)
{
    // After the stop the loop is catching up; while paused the user is told that the
    // microphone is not heard, however the loop goes on with what was recorded before. A
    // failure stays in view.
    if (m_store.m_liveTranscriptionFailed)
        return;
    if (!m_store.m_isRecording)
        m_store.setTranscriptionStatus(catchUpStatus(), catchUpPercent());
    else if (m_store.m_isPaused)
        m_store.setTranscriptionStatus(QStringLiteral("Paused — microphone audio is not saved"));
    else
        m_store.setTranscriptionStatus(text + behindText());
}

QString MeetingLiveTranscription::behindText() const
{
    // Audio recorded but not yet read by the loop: a recognizer slower than speech lets it grow.
    const qint64 behind = m_store.m_recorder->framesWritten() - m_store.m_recorder->readFramePosition();
    // Exactly 160000 waiting frames still show nothing; 176000 are reported as a duration of 11
    // seconds.
    if (behind <= behindShownFrames)
        return {};
    return QStringLiteral(" — ") + MeetingFormatting::formatMeetingDuration(double(behind) / 16000.0)
        + QStringLiteral(" behind");
}

std::optional<double> MeetingLiveTranscription::catchUpPercent() const
{
    // The length is 0 outside a catch-up, so this also keeps the division below from dividing by
    // zero.
    if (m_recordedFrames <= 0)
        return std::nullopt;
    // The length is computed from seconds and the position comes from the recorder; the clamp
    // keeps the result at 100 or less if they differ. With 960000 frames recorded and 240000 read
    // it is 25.
    const qint64 done = std::min(m_store.m_recorder->readFramePosition(), m_recordedFrames);
    return 100.0 * double(done) / double(m_recordedFrames);
}

QString MeetingLiveTranscription::catchUpStatus() const
{
    const QString text = QStringLiteral("Catching up on saved audio");
    if (m_recordedFrames <= 0)
        return text;
    // This counts audio read, not transcribed: the chunk the recognizer is working on is already
    // included.
    const qint64 done = std::min(m_store.m_recorder->readFramePosition(), m_recordedFrames);
    return text + QStringLiteral(" — ") + MeetingFormatting::formatMeetingDuration(double(done) / 16000.0)
        + QStringLiteral(" of ") + MeetingFormatting::formatMeetingDuration(double(m_recordedFrames) / 16000.0);
}

QCoro::Task<> MeetingLiveTranscription::run(QUuid id, QUuid generation, TranscriptionFunction transcribe,
                                            CancellationToken token)
{
    // The store may be destroyed during any co_await below, so self is tested after each one
    // before a member is touched.
    QPointer<MeetingStore> self(&m_store);
    std::optional<QString> failure;
    // Every chunk handled is progress a waiting stop can see; it is told on the next turn of
    // the event loop, never from inside this loop.
    const auto chunkDone = [this](qint64 end) {
        // The mark never moves backwards within a loop. m_liveProgress is copied into the timer's
        // callback below, so a queued call stays valid after catchUp clears the member.
        m_transcribedFrames = std::max(m_transcribedFrames, end);
        ++m_liveChunksDone;
        if (m_liveProgress)
            QTimer::singleShot(0, &m_store, [progress = m_liveProgress] { progress(); });
    };
    while (true) {
        // This exit leaves the transcribing flag alone, because a loop with an outdated generation
        // must not change the state of the one that replaced it.
        if (m_store.m_liveGeneration != generation)
            co_return;
        // Taken before the read, so that it names the first frame of the chunk for the time stamp.
        const qint64 start = m_store.m_recorder->readFramePosition();
        std::vector<float> samples;
        try {
            // While recording, a chunk needs a minimum length; after the stop a single frame is
            // enough, otherwise the short tail of the recording would stay unread.
            samples = m_store.m_recorder->readNewSamples(MeetingStore::liveMaximumFrames,
                                                         m_store.m_isRecording ? MeetingStore::liveMinimumFrames : 1);
        } catch (const std::exception &error) {
            failure = meetingErrorDescription(error);
            break;
        }
        // Empty means "not enough yet" while recording, but "everything is read" once it has
        // stopped, which is the loop's normal end.
        if (samples.empty()) {
            if (!m_store.m_isRecording) {
                if (!m_store.m_liveTranscriptionFailed)
                    m_store.setTranscriptionStatus(std::nullopt);
                break;
            }
            setLiveStatus(QStringLiteral("Listening — transcript updates every few seconds"));
            try {
                auto sleep = m_store.m_clock->sleep(MeetingStore::livePollInterval, token);
                co_await sleep;
            } catch (const std::exception &error) {
                if (!self)
                    co_return;
                // An interrupted sleep ends the loop like any other error; liveFailure then drops
                // it if the generation has moved on.
                failure = meetingErrorDescription(error);
                break;
            }
            if (!self)
                co_return;
            continue;
        }
        // Computed before samples is moved into the recognizer. A chunk of 64000 samples from
        // frame 80000 ends at 144000.
        const qint64 end = start + qint64(samples.size());
        // A quiet chunk counts as finished too, so a long silence during the catch-up is not
        // mistaken for a recognizer that hangs.
        if (!containsSpeech(samples)) {
            setLiveStatus(QStringLiteral("Listening — microphone audio is quiet"));
            chunkDone(end);
            continue;
        }
        setLiveStatus(QStringLiteral("Transcribing live audio"));
        QString text;
        try {
            auto recognition = transcribe(std::move(samples), token);
            text = co_await recognition;
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            failure = meetingErrorDescription(error);
            break;
        } catch (...) {
            // Catches what is not derived from std::exception, so that it too becomes a failure
            // text instead of escaping the task.
            if (!self)
                co_return;
            failure = meetingErrorDescription(std::current_exception());
            break;
        }
        // The recognizer may answer after a new start or after the catch-up gave up; its text is
        // then dropped.
        if (!self || m_store.m_liveGeneration != generation)
            co_return;
        text = text.trimmed();
        if (text.isEmpty()) {
            chunkDone(end);
            continue;
        }
        // Looked up anew for each chunk, since the list may have changed or lost the meeting
        // during the wait.
        const int index = m_store.indexOf(id);
        if (index < 0) {
            failure = MeetingError::description(MeetingError::missing);
            break;
        }
        // No co_await lies between this copy and keepLibrary, so the loop does not suspend while
        // holding a list that could go stale.
        QList<MeetingRecord> copy = m_store.m_meetings;
        QString &transcript = copy[index].transcript;
        if (!transcript.isEmpty())
            transcript += QLatin1Char('\n');
        // The stamp is where the chunk starts, not where the words were spoken within it: text
        // from frame 80000 becomes "[00:00:05] text".
        transcript += liveStamp(start) + QLatin1Char(' ') + text;
        m_store.keepLibrary(copy);
        chunkDone(end);
    }
    if (failure)
        liveFailure(generation, *failure);
    // Reached by the normal end and by failures alike, but a superseded loop must not switch off
    // its successor's flag.
    if (m_store.m_liveGeneration == generation)
        m_store.setTranscribing(false);
}

QCoro::Task<> MeetingLiveTranscription::catchUp(double seconds)
{
    QPointer<MeetingStore> self(&m_store);
    // Set before the first status, because catchUpStatus and catchUpPercent both read it. 90.5
    // seconds give 1448000 frames.
    m_recordedFrames = qint64(seconds * 16000.0);
    if (m_store.m_isTranscribing && !m_store.m_liveTranscriptionFailed)
        m_store.setTranscriptionStatus(catchUpStatus(), catchUpPercent());
    TaskHandle live = *m_store.m_liveTask;
    // A recognizer that stops answering must not keep the library finalizing (and dictation
    // blocked) for ever; one that is merely slow keeps finishing chunks and is waited for,
    // with the catch-up's progress in the status.
    bool gaveUp = false;
    // Each pass waits for whichever comes first: the loop ending, a chunk finishing or the limit
    // running out. All three share one waker, so the cause is worked out afterwards.
    while (!live.isFinished()) {
        CancellableWait wait;
        const auto wake = wait.waker();
        live.onFinished(wake);
        // Must be read before the wait; an unchanged count afterwards means that no chunk was
        // finished in this pass.
        const quint64 chunksBefore = m_liveChunksDone;
        m_liveProgress = wake;
        Clock *clock = m_store.m_clock;
        const std::chrono::milliseconds limit = m_liveDrainLimit;
        TaskHandle timer = startTask(
            [clock, wake, limit](CancellationToken token) -> QCoro::Task<> {
                auto sleep = clock->sleep(limit, token);
                co_await sleep;
                wake();
            },
            QStringLiteral("meeting live drain limit"));
        co_await wait;
        // The next pass starts a new timer, so the limit applies to each chunk and not to the
        // whole catch-up. With a limit of 30 seconds, chunks of 20 seconds each could go on for an
        // hour.
        timer.cancel();
        if (!self || self->m_destroying)
            co_return;
        m_liveProgress = nullptr;
        if (live.isFinished())
            break;
        if (m_liveChunksDone == chunksBefore) {
            gaveUp = true;
            break;
        }
        if (m_store.m_isTranscribing && !m_store.m_liveTranscriptionFailed)
            m_store.setTranscriptionStatus(catchUpStatus(), catchUpPercent());
    }
    if (gaveUp) {
        // Cleared before the cancel: the error the cancelled loop may raise then matches no
        // generation, and the message set below is not replaced by it.
        m_store.m_liveGeneration.reset();
        live.cancel();
        m_store.m_liveTranscriptionFailed = true;
        m_store.setTranscriptionStatus(joinDescription(QStringLiteral("Live transcription failed: "),
                                                       QStringLiteral("The speech model did not answer in time."),
                                                       QStringLiteral("Audio is saved; retry after stopping.")));
    }
    // Back to "length unknown", so that later status texts carry no progress of this recording.
    m_recordedFrames = 0;
}
