#include "meetings/meeting_store.h"

#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/logging.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_library_recovery.h"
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

const QString kLibraryName = QStringLiteral("meetings.json");

template <typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// "[hh:mm:ss]" of a frame position at 16 kHz; hours are not limited to two digits.
QString liveStamp(qint64 start)
{
    return QString::asprintf("[%02lld:%02lld:%02lld]", start / 57600000, (start / 960000) % 60, (start / 16000) % 60);
}

} // namespace

MeetingStore::MeetingStore(const QString &directory, std::unique_ptr<MeetingRecorder> recorder,
                           std::chrono::seconds recordingLimit, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_directory(QDir::cleanPath(directory))
    , m_recorder(recorder ? std::move(recorder) : std::make_unique<MeetingRecorder>())
    , m_recordingLimit(recordingLimit)
    , m_clock(clock ? clock : &Clock::system())
    , m_writer(std::make_unique<MeetingLibraryWriter>(m_directory + QLatin1Char('/') + kLibraryName))
{
    connect(m_writer.get(), &MeetingLibraryWriter::writeFailed, this, &MeetingStore::libraryWriteFailed);
    m_recorder->setOnDeviceLost([this](const QString &error) { recordingDeviceLost(error); });
    load();
}

MeetingStore::~MeetingStore()
{
    // Work that wakes up while the store goes away must neither publish nor go on.
    m_destroying = true;
    // A live transcript still following the recording, or catching up after its stop, ends here
    // short of the audio's end.
    const bool recording = m_isRecording && !m_isFinalizing;
    const bool liveCut = m_liveTask && !m_liveTask->isFinished() && (recording || m_isFinalizing);
    m_lifetime.cancel();
    m_liveGeneration.reset();
    if (m_liveTask)
        m_liveTask->cancel();
    if (m_deadlineTask)
        m_deadlineTask->cancel();
    // Quitting while recording ends the recording as its stop would: with its length. A transcript
    // cut short is marked incomplete, as after a crash, so that transcribing the saved audio
    // completes it.
    const double seconds = m_recorder->stop();
    if (const int index = m_activeMeetingID ? indexOf(*m_activeMeetingID) : -1; (recording || liveCut) && index >= 0) {
        QList<MeetingRecord> copy = m_meetings;
        if (recording)
            copy[index].duration = seconds;
        if (liveCut)
            copy[index].transcriptIncomplete = true;
        m_writer->schedule(copy);
    }
    // Quitting in the middle of a transcription keeps every line made so far.
    if (!m_writer->flushBlocking())
        qCWarning(lcMeetings, "the meeting library could not be written while closing");
}

MeetingStore::LoadedLibrary MeetingStore::readLibrary(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    if (file.size() > librarySizeLimit) {
        return {{}, QStringLiteral("%1 is %2 MB, far larger than any library Vantelo writes, so it was not read. It "
                                   "was left as it is.")
                        .arg(QDir::toNativeSeparators(path))
                        .arg(file.size() / (1024 * 1024))};
    }
    try {
        return {MeetingRecord::decodeLibrary(file.readAll()), std::nullopt};
    } catch (const std::exception &) {
        return {{}, QStringLiteral("The data couldn't be read because it isn't in the correct format.")};
    }
}

MeetingStore::LoadedLibrary MeetingStore::readAndRecover(const QString &directory)
{
    LoadedLibrary library = readLibrary(directory + QLatin1Char('/') + kLibraryName);
    if (library.failure)
        return library; // a library that cannot be read names no file: nothing is removed
    library.repaired = MeetingLibraryRecovery::finishInterruptedRecordings(directory, library.records);
    MeetingLibraryRecovery::removeUnreferencedAudio(directory, library.records);
    return library;
}

QString MeetingStore::libraryPath() const
{
    return m_directory + QLatin1Char('/') + kLibraryName;
}

void MeetingStore::load()
{
    std::optional<QString> failure;
    const QByteArray folder = QFile::encodeName(m_directory);
    if (!QDir().mkpath(m_directory)) {
        const QString dataFolder = QFileInfo(m_directory).absolutePath();
        failure = ::access(QFile::encodeName(dataFolder).constData(), W_OK) != 0
                      ? QStringLiteral("the data folder %1 cannot be written").arg(QDir::toNativeSeparators(dataFolder))
                      : QString::fromUtf8(std::strerror(errno ? errno : EACCES));
    } else if (::chmod(folder.constData(), 0700) != 0) {
        failure = QString::fromUtf8(std::strerror(errno));
    } else {
        const QString path = libraryPath();
        const QFileInfo info(path);
        if (!info.exists())
            return;
        if (info.size() > readAtOnceLimit) {
            // Parsing megabytes of transcripts would hold up start-up and the window: the library
            // is read on a worker, and every operation is refused as busy until it is in, so that
            // nothing is written over it.
            m_loading = true;
            m_operationBusy = true;
            auto *watcher = new QFutureWatcher<LoadedLibrary>(this);
            connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
                watcher->deleteLater();
                finishLoading(watcher->result());
            });
            watcher->setFuture(QtConcurrent::run([directory = m_directory] { return readAndRecover(directory); }));
            return;
        }
        LoadedLibrary library = readAndRecover(m_directory);
        failure = library.failure;
        m_meetings = std::move(library.records);
        if (library.repaired)
            m_writer->schedule(m_meetings);
    }
    if (failure)
        refuseChanges(*failure);
}

void MeetingStore::finishLoading(LoadedLibrary library)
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
    if (m_liveGeneration)
        liveFailure(*m_liveGeneration, description);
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
                          || name == kLibraryName || name.startsWith(kLibraryName + QLatin1Char('.'))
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

// The live loop.

void MeetingStore::liveFailure(const QUuid &generation, const QString &description)
{
    if (m_liveGeneration != generation)
        return;
    m_liveTranscriptionFailed = true;
    setTranscriptionStatus(joinDescription(QStringLiteral("Live transcription failed: "), description,
                                           QStringLiteral("Audio is saved; retry after stopping.")));
    setErrorMessage(description);
}

void MeetingStore::setLiveStatus(const QString &text)
{
    // After the stop the loop is catching up; while paused the user is told that the
    // microphone is not heard, however the loop goes on with what was recorded before. A
    // failure stays in view.
    if (m_liveTranscriptionFailed)
        return;
    if (!m_isRecording)
        setTranscriptionStatus(catchUpStatus(), catchUpPercent());
    else if (m_isPaused)
        setTranscriptionStatus(QStringLiteral("Paused — microphone audio is not saved"));
    else
        setTranscriptionStatus(text);
}

std::optional<double> MeetingStore::catchUpPercent() const
{
    if (m_recordedFrames <= 0)
        return std::nullopt;
    const qint64 done = std::min(m_recorder->readFramePosition(), m_recordedFrames);
    return 100.0 * double(done) / double(m_recordedFrames);
}

QString MeetingStore::catchUpStatus() const
{
    const QString text = QStringLiteral("Catching up on saved audio");
    if (m_recordedFrames <= 0)
        return text;
    const qint64 done = std::min(m_recorder->readFramePosition(), m_recordedFrames);
    return text + QStringLiteral(" — ") + MeetingFormatting::formatMeetingDuration(double(done) / 16000.0)
           + QStringLiteral(" of ") + MeetingFormatting::formatMeetingDuration(double(m_recordedFrames) / 16000.0);
}

QCoro::Task<> MeetingStore::runLiveTranscription(QUuid id, QUuid generation, TranscriptionFunction transcribe,
                                                 CancellationToken token)
{
    QPointer<MeetingStore> self(this);
    std::optional<QString> failure;
    // Every chunk handled is progress a waiting stop can see; it is told on the next turn of
    // the event loop, never from inside this loop.
    const auto chunkDone = [this] {
        ++m_liveChunksDone;
        if (m_liveProgress)
            QTimer::singleShot(0, this, [progress = m_liveProgress] { progress(); });
    };
    while (true) {
        if (m_liveGeneration != generation)
            co_return;
        const qint64 start = m_recorder->readFramePosition();
        std::vector<float> samples;
        try {
            samples = m_recorder->readNewSamples(liveMaximumFrames, m_isRecording ? liveMinimumFrames : 1);
        } catch (const std::exception &error) {
            failure = meetingErrorDescription(error);
            break;
        }
        if (samples.empty()) {
            if (!m_isRecording) {
                if (!m_liveTranscriptionFailed)
                    setTranscriptionStatus(std::nullopt);
                break;
            }
            setLiveStatus(QStringLiteral("Listening — transcript updates every few seconds"));
            try {
                auto sleep = m_clock->sleep(livePollInterval, token);
                co_await sleep;
            } catch (const std::exception &error) {
                if (!self)
                    co_return;
                failure = meetingErrorDescription(error);
                break;
            }
            if (!self)
                co_return;
            continue;
        }
        if (!containsSpeech(samples)) {
            setLiveStatus(QStringLiteral("Listening — microphone audio is quiet"));
            chunkDone();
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
            if (!self)
                co_return;
            failure = meetingErrorDescription(std::current_exception());
            break;
        }
        if (!self || m_liveGeneration != generation)
            co_return;
        text = text.trimmed();
        if (text.isEmpty()) {
            chunkDone();
            continue;
        }
        const int index = indexOf(id);
        if (index < 0) {
            failure = MeetingError::description(MeetingError::missing);
            break;
        }
        QList<MeetingRecord> copy = m_meetings;
        QString &transcript = copy[index].transcript;
        if (!transcript.isEmpty())
            transcript += QLatin1Char('\n');
        transcript += liveStamp(start) + QLatin1Char(' ') + text;
        keepLibrary(copy);
        chunkDone();
    }
    if (failure)
        liveFailure(generation, *failure);
    if (m_liveGeneration == generation)
        setTranscribing(false);
}
