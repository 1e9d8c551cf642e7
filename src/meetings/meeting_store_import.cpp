/*
 * Copies an outside audio file into the store and turns stored audio into a timestamped
 * transcript, followed by notes. importAudio makes the record and the private copy;
 * transcribeImported and retranscribe both hand over to transcribeSavedAudio, which reads the
 * audio chunk by chunk, sends chunks with speech to the recognizer and saves the text. The
 * operations refuse to start while any of the shared busy flags is set, so each exit path has to
 * clear what it set. Transcription suspends while the recognizer and the notes run, and the store
 * can be destroyed meanwhile, so it checks a QPointer before touching members again.
 */
#include "meetings/meeting_store.h"

#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "meetings/meeting_audio_chunks.h"
#include "meetings/speech_presence.h"
#include "speech/transcriber.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// "[hh:mm:ss]" of a whole second.
QString secondStamp(qint64 s)
{
    // Hours are not wrapped at a day or cut to two digits: 3725 gives [01:02:05] and 360000 gives
    // [100:00:00].
    return QString::asprintf("[%02lld:%02lld:%02lld]", s / 3600, (s / 60) % 60, s % 60);
}

// Copies an open source into a new file; throws PosixError.
void copyInto(int source, int destination)
{
    std::vector<char> buffer(1 << 20);
    while (true) {
        ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw PosixError(errno);
        if (n == 0)
            break;
        ssize_t written = 0;
        // write may take fewer bytes than it was offered, so the rest of the block is offered
        // again from where it stopped.
        while (written < n) {
            const ssize_t w = ::write(destination, buffer.data() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes sets no errno, so it is reported as EIO instead of looping for
            // ever.
            if (w <= 0)
                throw PosixError(w < 0 ? errno : EIO);
            written += w;
        }
    }
    // The audio is flushed to disk before the caller saves a record that points to it.
    if (::fsync(destination) != 0)
        throw PosixError(errno);
}

} // namespace

MeetingStore::Recognizer MeetingStore::recognizer(Transcriber &transcriber)
{
    // The returned function can outlive the transcriber, so it holds a weak pointer and ends with
    // CancelledError once the target is gone. The capture is read only before the co_await,
    // because it lives in the closure and not in the coroutine's frame.
    QPointer<Transcriber> target(&transcriber);
    return [target](std::vector<float> samples, QString language) -> QCoro::Task<QString> {
        if (!target)
            throw CancelledError();
        auto recognition = target->transcribe(std::move(samples), std::move(language));
        co_return co_await recognition;
    };
}

QCoro::Task<MeetingRecord> MeetingStore::importAudio(QString sourcePath)
{
    // Both refusals come before the try block, so they leave the busy flag and error message of a
    // running operation alone.
    if (m_loadFailure)
        throw MeetingError(MeetingError::damagedLibrary);
    if (m_operationBusy || m_isRecording || m_isTranscribing || m_isFinalizing || m_notesGenerationID)
        throw MeetingError(MeetingError::busy);
    m_operationBusy = true;

    int source = -1;
    int destination = -1;
    QString destinationPath;
    try {
        const MeetingAudioChunks::Info info = MeetingAudioChunks::probe(sourcePath);
        // This also protects the division that works out the duration below.
        if (info.frames < 1 || info.sampleRate <= 0)
            throw MeetingError(MeetingError::invalidAudio);

        const QFileInfo file(sourcePath);
        MeetingRecord record;
        record.id = QUuid::createUuid();
        // "a.b.wav" becomes the title "a.b". A name such as ".wav" has an empty base name, so the
        // whole file name is used instead.
        record.title = file.completeBaseName();
        if (record.title.isEmpty())
            record.title = file.fileName();
        record.createdAt = m_clock->now();
        record.duration = double(info.frames) / double(info.sampleRate);
        // "Talk.WAV" is stored as the record's id in upper case plus ".wav"; a source without a
        // suffix gets ".audio".
        const QString extension = file.suffix().toLower();
        record.audioFilename = record.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.')
                               + (extension.isEmpty() ? QStringLiteral("audio") : extension);

        destinationPath = audioFilePath(record);
        source = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC);
        if (source < 0)
            throw PosixError(errno);
        // O_EXCL makes the open fail if the name is already taken, so an existing recording is not
        // overwritten. Mode 0600 keeps the copy readable by its owner alone.
        destination = ::open(QFile::encodeName(destinationPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (destination < 0) {
            destinationPath.clear(); // not ours: never removed
            throw PosixError(EIO);
        }
        try {
            copyInto(source, destination);
            // close can still report a write error, so its result counts. The descriptor is set to
            // -1 before the check, or the handler below would close it a second time.
            const int closed = ::close(destination);
            destination = -1;
            if (closed != 0)
                throw PosixError(EIO);
            QList<MeetingRecord> list = m_meetings;
            list.append(record);
            saveLibrary(list);
        } catch (...) {
            // If copying, closing or saving fails, the copy is removed so that no audio file stays
            // behind without a record. The outer handler then closes the source and reports the
            // error.
            if (destination >= 0)
                ::close(destination);
            destination = -1;
            ::unlink(QFile::encodeName(destinationPath).constData());
            throw;
        }
        setErrorMessage(std::nullopt);
        ::close(source);
        m_operationBusy = false;
        co_return record;
    } catch (const std::exception &error) {
        if (source >= 0)
            ::close(source);
        setErrorMessage(meetingErrorDescription(error));
        m_operationBusy = false;
        throw;
    }
}

QCoro::Task<> MeetingStore::transcribeImported(MeetingRecord record, Recognizer recognizer, QString language,
                                               CancellationToken token)
{
    return transcribeSavedAudio(std::move(record), std::move(recognizer), std::move(language), std::move(token));
}

QCoro::Task<> MeetingStore::retranscribe(MeetingRecord record, Recognizer recognizer, QString language,
                                         CancellationToken token)
{
    return transcribeSavedAudio(std::move(record), std::move(recognizer), std::move(language), std::move(token));
}

QCoro::Task<> MeetingStore::transcribeSavedAudio(MeetingRecord record, Recognizer recognizer, QString language,
                                                 CancellationToken token)
{
    if (m_loadFailure)
        throw MeetingError(MeetingError::damagedLibrary);
    if (m_operationBusy || m_isRecording || m_isTranscribing || m_isFinalizing || m_notesGenerationID)
        throw MeetingError(MeetingError::busy);
    if (indexOf(record.id) < 0)
        throw MeetingError(MeetingError::missing);

    QPointer<MeetingStore> self(this);
    const QUuid id = record.id;
    // An earlier transcript decides how results are saved. With none, the text is saved after each
    // chunk, so a failure keeps the lines made so far; with one, the old text stays until the new
    // one is complete.
    const QString previous = m_meetings[indexOf(id)].transcript;
    setTranscribing(true);

    std::exception_ptr failure;
    try {
        MeetingAudioChunks chunks(audioFilePath(record));
        QString text;
        while (auto chunk = chunks.next()) {
            token.throwIfCancelled();
            QString line;
            if (containsSpeech(*chunk)) {
                // The length is taken before the samples are moved into the recognizer.
                const qint64 length = qint64(chunk->size());
                auto recognition = recognizer(std::move(*chunk), language);
                const QString recognized = (co_await recognition).trimmed();
                if (!self)
                    co_return;
                token.throwIfCancelled();
                // The delivered count already includes this chunk, so its own length is taken off
                // to get its start. At 16000 samples a second, 960000 delivered and a length of
                // 480000 give 60 - 30 = 30, stamped [00:00:30].
                const double start = double(chunks.deliveredFrames()) / 16000.0 - double(length) / 16000.0;
                if (!recognized.isEmpty())
                    line = secondStamp(qint64(std::max(0.0, start))) + QLatin1Char(' ') + recognized;
            }
            // The list may have changed during the await, so the position is looked up again for
            // each chunk.
            const int index = indexOf(id);
            if (index < 0)
                throw MeetingError(MeetingError::missing);
            if (!line.isEmpty()) {
                if (!text.isEmpty())
                    text += QLatin1Char('\n');
                text += line;
            }
            if (previous.isEmpty()) {
                QList<MeetingRecord> copy = m_meetings;
                copy[index].transcript = text;
                saveLibrary(copy);
            }
        }
        if (!previous.isEmpty()) {
            const int index = indexOf(id);
            if (index < 0)
                throw MeetingError(MeetingError::missing);
            QList<MeetingRecord> copy = m_meetings;
            copy[index].transcript = text;
            // Notes made from the old transcript no longer fit a different text; an identical
            // result keeps them.
            if (text != previous)
                copy[index].generatedNotes.clear();
            saveLibrary(copy);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (!previous.isEmpty()) {
            if (const int index = indexOf(id); index >= 0) {
                QList<MeetingRecord> copy = m_meetings;
                copy[index].transcript = previous;
                // If even the restore cannot be saved, the flags are still cleared and that error
                // replaces the first one.
                try {
                    saveLibrary(copy);
                } catch (...) {
                    setTranscribing(false);
                    setFinalizing(false);
                    throw;
                }
            }
        }
        setErrorMessage(meetingErrorDescription(failure));
        setTranscribing(false);
        setFinalizing(false);
        std::rethrow_exception(failure);
    }

    setErrorMessage(std::nullopt);
    // Finalizing goes on before transcribing goes off, so there is no moment with both off in
    // which another operation could pass the busy check.
    setFinalizing(true);
    setTranscribing(false);
    std::exception_ptr notesFailure;
    try {
        auto notes = generateNotes(id, {}, true, token);
        co_await notes;
    } catch (...) {
        notesFailure = std::current_exception();
    }
    if (!self)
        co_return;
    setTranscribing(false);
    setFinalizing(false);
    // The transcript is saved by now, so a notes failure reaches the caller without undoing it.
    if (notesFailure)
        std::rethrow_exception(notesFailure);
}
