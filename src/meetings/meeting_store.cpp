#include "meetings/meeting_store.h"

#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/logging.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_library_file.h"
#include "meetings/meeting_library_writer.h"
#include "meetings/meeting_recorder.h"
#include "meetings/speech_presence.h"
#include "speech/transcriber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

VNT_LOGGING_CATEGORY(lcMeetings, "meetings")

namespace {

template <typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

MeetingStore::MeetingStore(const QString &directory, std::unique_ptr<MeetingRecorder> recorder,
                           std::chrono::seconds recordingLimit, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_directory(QDir::cleanPath(directory))
    , m_recorder(recorder ? std::move(recorder) : std::make_unique<MeetingRecorder>())
    , m_recordingLimit(recordingLimit)
    , m_clock(clock ? clock : &Clock::system())
    , m_writer(std::make_unique<MeetingLibraryWriter>(MeetingLibraryFile::path(m_directory)))
{
    connect(m_writer.get(), &MeetingLibraryWriter::writeFailed, this, &MeetingStore::libraryWriteFailed);
    m_recorder->setOnDeviceLost([this](const QString &error) { m_recording.deviceLost(error); });
    m_recorder->setOnWriteFailed([this](int code) { m_recording.writeFailed(code); });
    load();
}

MeetingStore::~MeetingStore()
{
    // Work that wakes up while the store goes away must neither publish nor go on.
    m_destroying = true;
    const bool recording = m_isRecording && !m_isFinalizing;
    const bool catchingUp = m_isFinalizing && m_liveTask;
    m_lifetime.cancel();
    m_liveGeneration.reset();
    if (m_liveTask)
        m_liveTask->cancel();
    if (m_deadlineTask)
        m_deadlineTask->cancel();
    // Quitting while recording ends the recording as its stop would: with its length. A live
    // transcript short of the audio's end is marked incomplete, as after a crash, so that
    // transcribing the saved audio completes it. Whether it is short is told by how far it got,
    // not by whether its loop still runs: by now the speech engine may have gone before the
    // store and ended the loop with it.
    const double seconds = m_recorder->stop();
    const bool liveCut = (recording || catchingUp) && liveTranscriptCutShort();
    if (const int index = m_activeMeetingID ? indexOf(*m_activeMeetingID) : -1; (recording || liveCut) && index >= 0) {
        QList<MeetingRecord> copy = m_meetings;
        if (recording) {
            copy[index].duration = seconds;
            copy[index].recordingIncomplete = m_recorder->writeFailure().has_value();
        }
        if (liveCut)
            copy[index].transcriptIncomplete = true;
        m_writer->schedule(copy);
    }
    // Quitting in the middle of a transcription keeps every line made so far.
    if (!m_writer->flushBlocking())
        qCWarning(lcMeetings, "the meeting library could not be written while closing");
}

QString MeetingStore::libraryPath() const
{
    return MeetingLibraryFile::path(m_directory);
}

void MeetingStore::load()
{
    std::optional<QString> failure = MeetingLibraryFile::prepareFolder(m_directory);
    if (failure && !QFileInfo::exists(libraryPath()) && !QFileInfo(libraryPath()).isSymLink()) {
        // With no library there is nothing to guard: none is shown because there is none, and
        // what is recorded or imported fails, with its reason, where it is written.
        qCWarning(lcMeetings, "the meetings folder could not be made: %s", qPrintable(*failure));
        setErrorMessage(QStringLiteral("Meetings cannot be saved: ") + *failure);
        return;
    }
    if (!failure) {
        const QFileInfo info(libraryPath());
        if (!info.exists())
            return;
        if (info.size() > readAtOnceLimit) {
            // Parsing megabytes of transcripts would hold up start-up and the window: the library
            // is read on a worker, and every operation is refused as busy until it is in, so that
            // nothing is written over it.
            m_loading = true;
            m_operationBusy = true;
            auto *watcher = new QFutureWatcher<MeetingLibraryFile::Loaded>(this);
            connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
                watcher->deleteLater();
                finishLoading(watcher->result());
            });
            watcher->setFuture(
                QtConcurrent::run([directory = m_directory] { return MeetingLibraryFile::readAndRecover(directory); }));
            return;
        }
        MeetingLibraryFile::Loaded library = MeetingLibraryFile::readAndRecover(m_directory);
        failure = library.failure;
        m_meetings = std::move(library.records);
        if (library.repaired)
            m_writer->schedule(m_meetings);
    }
    if (failure)
        refuseChanges(*failure);
}

void MeetingStore::finishLoading(MeetingLibraryFile::Loaded library)
{
    m_loading = false;
    m_operationBusy = false;
    if (library.failure) {
        refuseChanges(*library.failure);
        return;
    }
    publishMeetings(library.records);
    if (library.repaired)
        m_writer->schedule(library.records);
}

void MeetingStore::refuseChanges(const QString &failure)
{
    m_meetings.clear();
    m_loadFailure = true;
    qCWarning(lcMeetings, "meeting library could not be loaded: %s", qPrintable(failure));
    setErrorMessage(QStringLiteral("Meeting library could not be loaded: ") + failure);
}

QString MeetingStore::audioFilePath(const MeetingRecord &record) const
{
    return m_directory + QLatin1Char('/') + QFileInfo(record.audioFilename).fileName();
}

std::optional<MeetingRecord> MeetingStore::meeting(const QUuid &id) const
{
    const int index = indexOf(id);
    return index < 0 ? std::nullopt : std::optional<MeetingRecord>(m_meetings[index]);
}

bool MeetingStore::liveTranscriptCutShort() const
{
    return m_liveTask && m_live.transcribedFrames() < m_recorder->framesWritten();
}

int MeetingStore::indexOf(const QUuid &id) const
{
    for (int i = 0; i < m_meetings.size(); ++i) {
        if (m_meetings[i].id == id)
            return i;
    }
    return -1;
}

QCoro::Task<> MeetingStore::saveLibrary(QList<MeetingRecord> records)
{
    keepLibrary(records);
    auto flushing = flushLibrary();
    co_await flushing;
}

QCoro::Task<MeetingStore::SaveOutcome> MeetingStore::saveLibraryOutcome(QList<MeetingRecord> records)
{
    SaveOutcome outcome;
    try {
        auto saving = saveLibrary(std::move(records));
        co_await saving;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

void MeetingStore::keepLibrary(const QList<MeetingRecord> &records)
{
    publishMeetings(records);
    m_writer->schedule(records);
}

QCoro::Task<> MeetingStore::flushLibrary()
{
    auto flushing = m_writer->flush();
    co_await flushing;
}

void MeetingStore::libraryWriteFailed(int code)
{
    if (m_destroying)
        return;
    const QString description = meetingErrorDescription(PosixError(code));
    qCWarning(lcMeetings, "meeting library could not be written: %s", qPrintable(description));
    // A recording stopped by its full disk has told why; the library failing on that same disk
    // says nothing new (its lines stay, and go to disk with the next write that succeeds). The
    // last writes of that recording may come after it has ended, while its alert still shows.
    if (m_recordingWriteFailure && (m_activeMeetingID || m_errorMessage == m_recordingWriteFailure))
        return;
    if (m_liveGeneration)
        m_live.liveFailure(*m_liveGeneration, description);
    else
        setErrorMessage(description);
}

void MeetingStore::publishMeetings(const QList<MeetingRecord> &records)
{
    m_meetings = records;
    emit meetingsChanged();
}

void MeetingStore::revertLibrary(const std::function<void(QList<MeetingRecord> &)> &undo)
{
    QList<MeetingRecord> records = m_meetings;
    undo(records);
    publishMeetings(records);
    m_writer->replacePending(records);
}

// Edits and deletion.

QCoro::Task<> MeetingStore::updateMeeting(const MeetingRecord &record)
{
    if (m_loadFailure)
        throw MeetingError(MeetingError::damagedLibrary);
    const int index = indexOf(record.id);
    if (index < 0)
        throw MeetingError(MeetingError::invalidRecord);
    const MeetingRecord &stored = m_meetings[index];
    if (stored.audioFilename != record.audioFilename || stored.createdAt != record.createdAt)
        throw MeetingError(MeetingError::invalidRecord);
    QList<MeetingRecord> copy = m_meetings;
    MeetingRecord &edited = copy[index];
    if (edited.title != record.title)
        edited.titleWasEdited = true;
    edited.title = record.title;
    edited.notes = record.notes;
    const MeetingRecord after = edited;
    return saveEdit(std::move(copy), stored, after);
}

QCoro::Task<> MeetingStore::saveEdit(QList<MeetingRecord> records, MeetingRecord before, MeetingRecord after)
{
    QPointer<MeetingStore> self(this);
    auto saving = saveLibraryOutcome(std::move(records));
    const std::exception_ptr failure = (co_await saving).failure;
    if (!failure)
        co_return;
    // The edit shows what the disk holds again, unless a newer edit of the meeting replaced it.
    if (self) {
        revertLibrary([&](QList<MeetingRecord> &list) {
            for (MeetingRecord &r : list) {
                if (r.id == after.id && r.title == after.title && r.notes == after.notes
                    && r.titleWasEdited == after.titleWasEdited) {
                    r.title = before.title;
                    r.notes = before.notes;
                    r.titleWasEdited = before.titleWasEdited;
                }
            }
        });
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> MeetingStore::deleteMeeting(MeetingRecord record)
{
    if (m_loadFailure)
        throw MeetingError(MeetingError::damagedLibrary);
    const int index = indexOf(record.id);
    if (index < 0)
        throw MeetingError(MeetingError::busy);
    if (m_isRecording && m_activeMeetingID == record.id)
        throw MeetingError(MeetingError::busy);
    if (m_isTranscribing || m_isFinalizing || m_notesGenerationID || m_operationBusy)
        throw MeetingError(MeetingError::busy);

    // The stored record names the file, never the caller's copy: a stale or forged record must
    // not reach another file of the folder.
    const MeetingRecord stored = m_meetings[index];
    const QString name = QFileInfo(stored.audioFilename).fileName();
    QList<MeetingRecord> copy = m_meetings;
    copy.removeAt(index);
    // Nothing else starts until the library without the record is on disk.
    m_operationBusy = true;
    QPointer<MeetingStore> self(this);
    auto saving = saveLibraryOutcome(copy);
    const std::exception_ptr failure = (co_await saving).failure;
    if (!self)
        co_return;
    m_operationBusy = false;
    if (failure) {
        // The library on disk still holds the meeting, and its audio stays: show it again.
        revertLibrary([&](QList<MeetingRecord> &records) {
            for (const MeetingRecord &r : records) {
                if (r.id == stored.id)
                    return;
            }
            records.insert(std::min(index, int(records.size())), stored);
        });
        std::rethrow_exception(failure);
    }

    const bool reserved = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name == MeetingLibraryFile::fileName() || name.startsWith(MeetingLibraryFile::fileName() + QLatin1Char('.'))
        || (name.startsWith(QLatin1String(".meetings-")) && name.endsWith(QLatin1String(".tmp")));
    if (reserved)
        throw MeetingError(MeetingError::missing);
    const QByteArray path = QFile::encodeName(m_directory + QLatin1Char('/') + name);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        throw PosixError(errno);
    if (!S_ISREG(info.st_mode))
        throw MeetingError(MeetingError::missing);
    if (::unlink(path.constData()) != 0)
        throw PosixError(errno);
}

// Published setters.

void MeetingStore::setRecording(bool value)
{
    if (assign(m_isRecording, value))
        emit isRecordingChanged();
}

void MeetingStore::setImporting(bool value)
{
    if (m_isImporting == value)
        return;
    m_isImporting = value;
    emit isImportingChanged();
}

void MeetingStore::setTranscribing(bool value)
{
    if (assign(m_isTranscribing, value))
        emit isTranscribingChanged();
}

void MeetingStore::setPaused(bool value)
{
    if (assign(m_isPaused, value))
        emit isPausedChanged();
}

void MeetingStore::setFinalizing(bool value)
{
    if (assign(m_isFinalizing, value))
        emit isFinalizingChanged();
}

void MeetingStore::setNotesGenerationID(const std::optional<QUuid> &id)
{
    if (assign(m_notesGenerationID, id))
        emit notesGenerationIDChanged();
}

void MeetingStore::setNotesFailureID(const std::optional<QUuid> &id)
{
    if (assign(m_notesFailureID, id))
        emit notesFailureIDChanged();
}

void MeetingStore::setNotesError(const std::optional<QString> &value)
{
    if (assign(m_notesError, value))
        emit notesErrorChanged();
}

void MeetingStore::setNotesGenerationStatus(const std::optional<QString> &value, std::optional<double> percent)
{
    const bool newPercent = assign(m_notesGenerationPercent, percent);
    if (assign(m_notesGenerationStatus, value) || newPercent)
        emit notesGenerationStatusChanged();
}

void MeetingStore::setNotesCompletionID(const std::optional<QUuid> &value)
{
    if (assign(m_notesCompletionID, value))
        emit notesCompletionIDChanged();
}

void MeetingStore::setNotesCompletionMessage(const std::optional<QString> &value)
{
    if (assign(m_notesCompletionMessage, value))
        emit notesCompletionMessageChanged();
}

void MeetingStore::setActiveMeetingID(const std::optional<QUuid> &value)
{
    if (assign(m_activeMeetingID, value))
        emit activeMeetingIDChanged();
}

void MeetingStore::setTranscriptionStatus(const std::optional<QString> &value, std::optional<double> percent)
{
    const bool newPercent = assign(m_transcriptionPercent, percent);
    if (assign(m_transcriptionStatus, value) || newPercent)
        emit transcriptionStatusChanged();
}

void MeetingStore::setErrorMessage(const std::optional<QString> &value)
{
    // An error is announced every time it happens, also when it repeats the previous one: the
    // window shows each as it comes.
    if (assign(m_errorMessage, value) || value)
        emit errorMessageChanged();
}

void MeetingStore::notesProgressMessage(int completed, int total)
{
    setNotesGenerationStatus(QStringLiteral("Generating notes: %1/%2 parts").arg(completed).arg(total),
                             total > 0 ? std::optional<double>(100.0 * completed / total) : std::nullopt);
}

// The work of the other concerns.

QCoro::Task<> MeetingStore::startRecording(TranscriptionFunction transcribe,
                                           std::optional<AudioInput::Format> sourceFormat)
{
    return m_recording.start(std::move(transcribe), sourceFormat);
}

QCoro::Task<> MeetingStore::stopRecording()
{
    return m_recording.stop();
}

void MeetingStore::pause()
{
    m_recording.pause();
}

void MeetingStore::resume()
{
    m_recording.resume();
}

QCoro::Task<> MeetingStore::generateNotes(QUuid id, MeetingSummarizer::Responder responder, bool automatic,
                                          CancellationToken token)
{
    return m_notesGeneration.generate(id, std::move(responder), automatic, std::move(token));
}

QCoro::Task<MeetingRecord> MeetingStore::importAudio(QString sourcePath, CancellationToken token)
{
    return m_import.importAudio(std::move(sourcePath), std::move(token));
}

QCoro::Task<> MeetingStore::transcribeImported(MeetingRecord record, Recognizer recognizer, QString language,
                                               CancellationToken token)
{
    return m_import.transcribeSavedAudio(std::move(record), std::move(recognizer), std::move(language),
                                         std::move(token));
}

QCoro::Task<> MeetingStore::retranscribe(MeetingRecord record, Recognizer recognizer, QString language,
                                         CancellationToken token)
{
    return m_import.transcribeSavedAudio(std::move(record), std::move(recognizer), std::move(language),
                                         std::move(token));
}

MeetingStore::Recognizer MeetingStore::recognizer(Transcriber &transcriber)
{
    QPointer<Transcriber> target(&transcriber);
    return [target](std::vector<float> samples, QString language, CancellationToken token) -> QCoro::Task<QString> {
        if (!target)
            throw CancelledError();
        auto recognition = target->transcribe(std::move(samples), std::move(language), std::move(token));
        co_return co_await recognition;
    };
}
