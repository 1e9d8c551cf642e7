#include "meetings/meeting_audio_import.h"

#include "core/async/cancelled_error.h"
#include "core/async/run_on_worker.h"
#include "core/clock.h"
#include "meetings/meeting_audio_chunks.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_import_copy.h"
#include "meetings/meeting_store.h"
#include "meetings/speech_presence.h"
#include "meetings/wav_data_length.h"
#include "speech/transcriber.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace {

// "[hh:mm:ss]" of a whole second.
QString secondStamp(qint64 s)
{
    return QString::asprintf("[%02lld:%02lld:%02lld]", s / 3600, (s / 60) % 60, s % 60);
}

// Whole chunks of 30 s in `seconds` of audio, the last one partly filled.
int chunkCount(double seconds)
{
    const double frames = std::max(0.0, seconds) * 16000.0;
    return int(std::min(1e9, std::ceil(frames / double(MeetingAudioChunks::chunkFrames))));
}

} // namespace

QCoro::Task<MeetingRecord> MeetingAudioImport::importAudio(QString sourcePath, CancellationToken token)
{
    if (m_store.m_loadFailure)
        throw MeetingError(MeetingError::damagedLibrary);
    if (m_store.m_operationBusy || m_store.m_isRecording || m_store.m_isTranscribing || m_store.m_isFinalizing
        || m_store.m_notesGenerationID)
        throw MeetingError(MeetingError::busy);
    m_store.m_operationBusy = true;

    QPointer<MeetingStore> self(&m_store);
    std::exception_ptr failure;
    MeetingRecord record;
    std::optional<double> shortHeader; // the seconds a WAV holds beyond what its header says
    try {
        const QFileInfo file(sourcePath);
        record.id = QUuid::createUuid();
        record.title = file.completeBaseName();
        if (record.title.isEmpty())
            record.title = file.fileName();
        // The file's name is one the user gave: the notes made after the import keep it, as they
        // keep a title typed in.
        record.titleWasEdited = true;
        record.createdAt = m_store.m_clock->now();
        const QString extension = file.suffix().toLower();
        record.audioFilename = record.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.')
            + (extension.isEmpty() ? QStringLiteral("audio") : extension);
        // Nothing is transcribed yet; the transcription that follows clears this when it ends.
        record.transcriptIncomplete = true;

        // A long recording takes a while to copy and to measure, and a source on a stalled
        // network share may not answer at all: the window stays responsive meanwhile, and a
        // cancel ends the wait at once (the worker removes what it made when it gets to it).
        const QString destinationPath = m_store.audioFilePath(record);
        m_store.setImporting(true);
        m_store.setTranscriptionStatus(QStringLiteral("Importing audio\u2026"));
        std::exception_ptr copyFailure;
        MeetingAudioChunks::Info info;
        try {
            auto copying = Async::runOnWorker(
                [sourcePath, destinationPath](const CancellationToken &worker) {
                    return MeetingImportCopy::copy(sourcePath, destinationPath, worker);
                },
                token, m_store.m_importWorkers ? m_store.m_importWorkers : QThreadPool::globalInstance());
            info = co_await copying;
        } catch (...) {
            copyFailure = std::current_exception();
        }
        if (!self)
            co_return record;
        m_store.setTranscriptionStatus(std::nullopt);
        m_store.setImporting(false);
        if (copyFailure) {
            // The worker removes what it made when it fails; a cancel can end the wait after the
            // worker has finished the copy, which is not kept either.
            if (token.isCancelled())
                ::unlink(QFile::encodeName(destinationPath).constData());
            std::rethrow_exception(copyFailure);
        }
        record.duration = double(info.frames) / double(info.sampleRate);
        const std::optional<double> held = WavDataLength::secondsBeyondHeader(destinationPath);
        if (held && *held - record.duration >= 0.1)
            shortHeader = held;
        try {
            token.throwIfCancelled();
            // The newest meeting comes first, as a recording's does.
            QList<MeetingRecord> list = m_store.m_meetings;
            list.prepend(record);
            m_store.keepLibrary(list);
            auto saving = m_store.flushLibrary();
            co_await saving;
        } catch (...) {
            if (!self)
                throw;
            if (const int index = m_store.indexOf(record.id); index >= 0) {
                QList<MeetingRecord> without = m_store.m_meetings;
                without.removeAt(index);
                m_store.keepLibrary(without);
            }
            ::unlink(QFile::encodeName(destinationPath).constData());
            throw;
        }
        emit m_store.meetingImported(record.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return record;
    m_store.m_operationBusy = false;
    if (failure) {
        m_store.setErrorMessage(meetingErrorDescription(failure));
        std::rethrow_exception(failure);
    }
    if (shortHeader) {
        // Imported all the same: the audio the header counts is what every player plays.
        m_store.setErrorMessage(
            QStringLiteral("%1 is shorter than the audio it holds: its header says %2, but about %3 of audio follow. "
                           "Only the first %2 were imported.")
                .arg(QFileInfo(sourcePath).fileName(), MeetingFormatting::formatMeetingDuration(record.duration),
                     MeetingFormatting::formatMeetingDuration(*shortHeader)));
    } else {
        m_store.setErrorMessage(std::nullopt);
    }
    co_return record;
}

QCoro::Task<> MeetingAudioImport::transcribeSavedAudio(MeetingRecord record, Recognizer recognizer, QString language,
                                                       CancellationToken token)
{
    if (m_store.m_loadFailure)
        throw MeetingError(MeetingError::damagedLibrary);
    if (m_store.m_operationBusy || m_store.m_isRecording || m_store.m_isTranscribing || m_store.m_isFinalizing
        || m_store.m_notesGenerationID)
        throw MeetingError(MeetingError::busy);
    if (m_store.indexOf(record.id) < 0)
        throw MeetingError(MeetingError::missing);

    QPointer<MeetingStore> self(&m_store);
    // The recognizer is let go when the caller cancels and when the store goes.
    CancellationSource recognizing(token);
    const CancellationToken::Registration storeGoing
        = m_store.m_lifetime.token().onCancel([recognizing]() mutable { recognizing.cancel(); });
    const QUuid id = record.id;
    const MeetingRecord before = m_store.m_meetings[m_store.indexOf(id)];
    const QString previous = before.transcript;
    const int parts = std::max(1, chunkCount(before.duration));
    const auto progress = [this, parts](int done) {
        const int of = std::max(done, parts);
        m_store.setTranscriptionStatus(QStringLiteral("Transcribing audio: %1 of %2 parts done").arg(done).arg(of),
                                       100.0 * done / of);
    };
    m_store.setTranscribing(true);
    progress(0);

    std::exception_ptr failure;
    try {
        // Opening and decoding run on a worker, one step at a time, so that a long file never
        // holds up the window.
        const QString path = m_store.audioFilePath(record);
        auto opening = Async::runOnWorker([path] { return std::make_shared<MeetingAudioChunks>(path); });
        const std::shared_ptr<MeetingAudioChunks> chunks = co_await opening;
        if (!self)
            co_return;
        if (previous.isEmpty()) {
            // Lines land as they come; until the last one the transcript is marked as partial, so
            // that a cancel or a quit leaves a meeting that says so and can be transcribed again.
            const int index = m_store.indexOf(id);
            if (index < 0)
                throw MeetingError(MeetingError::missing);
            QList<MeetingRecord> copy = m_store.m_meetings;
            copy[index].transcriptIncomplete = true;
            m_store.keepLibrary(copy);
        }
        QString text;
        int done = 0;
        while (true) {
            token.throwIfCancelled();
            auto reading = Async::runOnWorker([chunks] { return chunks->next(); });
            std::optional<std::vector<float>> chunk = co_await reading;
            if (!self)
                co_return;
            if (!chunk)
                break;
            token.throwIfCancelled();
            QString line;
            if (containsSpeech(*chunk)) {
                const qint64 length = qint64(chunk->size());
                auto recognition = recognizer(std::move(*chunk), language, recognizing.token());
                const QString recognized = (co_await recognition).trimmed();
                if (!self)
                    co_return;
                token.throwIfCancelled();
                const double start = double(chunks->deliveredFrames()) / 16000.0 - double(length) / 16000.0;
                if (!recognized.isEmpty())
                    line = secondStamp(qint64(std::max(0.0, start))) + QLatin1Char(' ') + recognized;
            }
            const int index = m_store.indexOf(id);
            if (index < 0)
                throw MeetingError(MeetingError::missing);
            if (!line.isEmpty()) {
                if (!text.isEmpty())
                    text += QLatin1Char('\n');
                text += line;
                if (previous.isEmpty()) {
                    QList<MeetingRecord> copy = m_store.m_meetings;
                    copy[index].transcript = text;
                    m_store.keepLibrary(copy);
                }
            }
            progress(++done);
        }
        const int index = m_store.indexOf(id);
        if (index < 0)
            throw MeetingError(MeetingError::missing);
        QList<MeetingRecord> copy = m_store.m_meetings;
        copy[index].transcript = text;
        copy[index].transcriptIncomplete = false;
        if (!previous.isEmpty() && text != previous)
            copy[index].generatedNotes.clear();
        m_store.keepLibrary(copy);
        auto saving = m_store.flushLibrary();
        co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_store.setTranscriptionStatus(std::nullopt);
    if (failure) {
        if (!previous.isEmpty()) {
            if (const int index = m_store.indexOf(id); index >= 0) {
                QList<MeetingRecord> copy = m_store.m_meetings;
                copy[index].transcript = previous;
                copy[index].transcriptIncomplete = before.transcriptIncomplete;
                copy[index].generatedNotes = before.generatedNotes;
                auto saving = m_store.saveLibraryOutcome(copy);
                const std::exception_ptr saveFailure = (co_await saving).failure;
                if (!self)
                    co_return;
                if (saveFailure) {
                    m_store.setTranscribing(false);
                    m_store.setFinalizing(false);
                    std::rethrow_exception(saveFailure);
                }
            }
        } else {
            // What was transcribed before the interruption stays, marked as partial.
            try {
                auto saving = m_store.flushLibrary();
                co_await saving;
            } catch (...) {
            }
            if (!self)
                co_return;
        }
        m_store.setErrorMessage(meetingErrorDescription(failure));
        m_store.setTranscribing(false);
        m_store.setFinalizing(false);
        std::rethrow_exception(failure);
    }

    m_store.setErrorMessage(std::nullopt);
    m_store.setFinalizing(true);
    m_store.setTranscribing(false);
    emit m_store.transcriptionFinished(id);
    std::exception_ptr notesFailure;
    try {
        auto notes = m_store.generateNotes(id, {}, true, token);
        co_await notes;
    } catch (...) {
        notesFailure = std::current_exception();
    }
    if (!self)
        co_return;
    m_store.setTranscribing(false);
    m_store.setFinalizing(false);
    if (notesFailure)
        std::rethrow_exception(notesFailure);
}
