#include "meetings/meetings_view_state.h"

#include "core/async/run_on_worker.h"
#include "core/async/task_handle.h"
#include "core/text.h"
#include "dictation/app_controller.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_export_file.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_notes_presentation.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "platform/audio_file_player.h"
#include "platform/file_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

constexpr double framesPerSecond = 16000.0;

std::optional<MeetingRecord> findMeeting(const MeetingStore &store, const std::optional<QUuid> &id)
{
    if (!id)
        return std::nullopt;
    for (const MeetingRecord &record : store.meetings()) {
        if (record.id == *id)
            return record;
    }
    return std::nullopt;
}

} // namespace

MeetingsViewState::MeetingsViewState(AppController &controller, MeetingStore &store, MeetingsViewServices services,
                                     QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_store(store)
    , m_services(std::move(services))
    , m_defaults(m_services.defaultsPath)
    , m_seenActiveID(store.activeMeetingID())
    , m_seenRecording(store.isRecording())
    , m_seenTranscribing(store.isTranscribing())
{
    connect(&store, &MeetingStore::meetingsChanged, this, &MeetingsViewState::meetingsChanged);
    connect(&store, &MeetingStore::activeMeetingIDChanged, this, &MeetingsViewState::activeMeetingChanged);
    connect(&store, &MeetingStore::isRecordingChanged, this, &MeetingsViewState::recordingChanged);
    connect(&store, &MeetingStore::isTranscribingChanged, this, &MeetingsViewState::transcribingChanged);
    connect(&store, &MeetingStore::errorMessageChanged, this, &MeetingsViewState::errorMessageChanged);
    // The new meeting is shown while it is transcribed, with its progress and Cancel.
    connect(&store, &MeetingStore::meetingImported, this, [this](QUuid id) { setSelectedID(id); });

    // Everything else the window draws from only needs a redraw.
    for (auto signal : {&MeetingStore::isPausedChanged, &MeetingStore::isFinalizingChanged,
                        &MeetingStore::notesErrorChanged, &MeetingStore::notesFailureIDChanged,
                        &MeetingStore::notesGenerationIDChanged, &MeetingStore::notesGenerationStatusChanged,
                        &MeetingStore::notesCompletionIDChanged, &MeetingStore::notesCompletionMessageChanged,
                        &MeetingStore::transcriptionStatusChanged, &MeetingStore::isImportingChanged})
        connect(&store, signal, this, &MeetingsViewState::changed);
    connect(&controller, &AppController::isRecordingChanged, this, &MeetingsViewState::changed);
    for (auto signal : {&AppController::isWorkingChanged, &AppController::meetingOperationChanged,
                        &AppController::notesRequestErrorChanged})
        connect(&controller, signal, this, &MeetingsViewState::changed);
}

MeetingsViewState::~MeetingsViewState()
{
    if (m_player)
        m_player->stop();
}

void MeetingsViewState::appear()
{
    ensureSelection();
}

void MeetingsViewState::disappear()
{
    commitPendingEdits();
    stopPlayback();
}

std::optional<MeetingRecord> MeetingsViewState::selectedMeeting() const
{
    return findMeeting(m_store, m_selectedID);
}

void MeetingsViewState::selectMeeting(const std::optional<QUuid> &id)
{
    setSelectedID(id);
}

void MeetingsViewState::setSelectedID(const std::optional<QUuid> &id)
{
    if (id == m_selectedID)
        return;
    const std::optional<QUuid> old = m_selectedID;
    m_selectedID = id;
    // The drafts still belong to the meeting that was shown: its edits are saved, not lost.
    if (old && hasUnsavedEdits()) {
        if (const auto record = findMeeting(m_store, old))
            saveEdits(*record);
    }
    stopPlayback();
    m_detailsExpanded = false;
    m_includePrivateNotes = false;
    m_expandedSections.clear();
    loadDrafts();
    emit changed();
}

void MeetingsViewState::editTitle(const QString &text)
{
    m_titleDraft = text;
    if (m_selectedID)
        m_pendingDrafts.insert(*m_selectedID, Draft{m_titleDraft, m_notesDraft});
    emit changed();
}

void MeetingsViewState::editNotes(const QString &text)
{
    m_notesDraft = text;
    if (m_selectedID)
        m_pendingDrafts.insert(*m_selectedID, Draft{m_titleDraft, m_notesDraft});
    emit changed();
}

bool MeetingsViewState::hasUnsavedEdits() const
{
    return m_titleDraft != m_titleBaseline || m_notesDraft != m_notesBaseline;
}

void MeetingsViewState::commitPendingEdits()
{
    if (!hasUnsavedEdits())
        return;
    if (const auto record = selectedMeeting())
        saveEdits(*record);
}

void MeetingsViewState::saveEdits(const MeetingRecord &record)
{
    const auto stored = findMeeting(m_store, record.id);
    if (!stored)
        return;
    MeetingRecord copy = *stored;
    if (m_titleDraft != m_titleBaseline)
        copy.title = Text::trimmedWhitespace(m_titleDraft);
    if (m_notesDraft != m_notesBaseline)
        copy.notes = m_notesDraft;

    // The store publishes the saved list before it returns; the reaction to it waits until the
    // drafts describe the saved record.
    m_savingEdits = true;
    std::optional<QCoro::Task<>> saving;
    try {
        saving.emplace(m_store.updateMeeting(copy));
    } catch (const std::exception &error) {
        m_savingEdits = false;
        setAlertMessage(meetingErrorDescription(error));
        if (m_meetingsChangedWhileSaving) {
            m_meetingsChangedWhileSaving = false;
            meetingsChanged();
        }
        return;
    }
    m_savingEdits = false;
    m_pendingDrafts.remove(copy.id);
    m_titleDraft = copy.title;
    m_titleBaseline = copy.title;
    m_notesBaseline = copy.notes;
    emit draftsReloaded();
    emit changed();
    if (m_meetingsChangedWhileSaving) {
        m_meetingsChangedWhileSaving = false;
        meetingsChanged();
    }
    // The write goes on off the main thread; should it fail, the edit becomes a draft again.
    keepDraftsIfUnsaved(std::move(*saving), copy);
}

QCoro::Task<> MeetingsViewState::keepDraftsIfUnsaved(QCoro::Task<> saving, MeetingRecord edited)
{
    QPointer<MeetingsViewState> self(this);
    std::exception_ptr failure;
    try {
        co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    // The store took the edit back as it could not be written: it becomes a draft again, so
    // nothing typed is lost and the next commit tries again. Text typed since stays as it is.
    if (m_selectedID == edited.id) {
        bool restored = false;
        if (m_titleDraft == m_titleBaseline && m_titleDraft != edited.title) {
            m_titleDraft = edited.title;
            restored = true;
        }
        if (m_notesDraft == m_notesBaseline && m_notesDraft != edited.notes) {
            m_notesDraft = edited.notes;
            restored = true;
        }
        if (restored) {
            m_pendingDrafts.insert(edited.id, Draft{m_titleDraft, m_notesDraft});
            emit draftsReloaded();
            emit changed();
        }
    } else if (!m_pendingDrafts.contains(edited.id)) {
        m_pendingDrafts.insert(edited.id, Draft{edited.title, edited.notes});
    }
    setAlertMessage(meetingErrorDescription(failure));
}

void MeetingsViewState::loadDrafts()
{
    const auto record = selectedMeeting();
    m_titleBaseline = record ? record->title : QString();
    m_notesBaseline = record ? record->notes : QString();
    const auto draft = record ? m_pendingDrafts.constFind(record->id) : m_pendingDrafts.constEnd();
    const bool hasDraft = record && draft != m_pendingDrafts.constEnd();
    m_titleDraft = hasDraft ? draft->title : m_titleBaseline;
    m_notesDraft = hasDraft ? draft->notes : m_notesBaseline;
    emit draftsReloaded();
    emit changed();
}

void MeetingsViewState::ensureSelection()
{
    if (m_store.activeMeetingID() && !m_selectedID) {
        setSelectedID(m_store.activeMeetingID());
        return;
    }
    if (m_selectedID && findMeeting(m_store, m_selectedID))
        return;
    const auto &meetings = m_store.meetings();
    const std::optional<QUuid> first = meetings.isEmpty() ? std::nullopt : std::optional(meetings.first().id);
    if (first == m_selectedID) {
        // Nothing to select and nothing selected before: the drafts are still loaded afresh.
        loadDrafts();
        return;
    }
    setSelectedID(first);
}

bool MeetingsViewState::isMeetingActionBlocked() const
{
    return m_controller.isRecording() || m_controller.isWorking() || m_controller.meetingOperation()
        || m_store.isRecording() || m_store.isTranscribing() || m_store.isFinalizing()
        || m_store.notesGenerationID().has_value();
}

void MeetingsViewState::setAlertMessage(const std::optional<QString> &text)
{
    m_alertMessage = text;
    // Announced on every assignment: the same failure twice is shown twice.
    emit alertMessageChanged();
    emit changed();
}

void MeetingsViewState::dismissAlert()
{
    if (!m_alertMessage)
        return;
    m_alertMessage.reset();
    emit alertMessageChanged();
    emit changed();
}

// Consent and recording.

bool MeetingsViewState::consentDismissed() const
{
    return m_defaults.boolValue(QString::fromLatin1(consentKey), false);
}

void MeetingsViewState::setConsentDismissed(bool value)
{
    m_defaults.setBool(QString::fromLatin1(consentKey), value);
    emit changed();
}

void MeetingsViewState::setSkipFutureConsent(bool value)
{
    if (m_skipFutureConsent == value)
        return;
    m_skipFutureConsent = value;
    emit changed();
}

void MeetingsViewState::setShowConsent(bool value)
{
    if (m_showConsent == value)
        return;
    m_showConsent = value;
    emit showConsentChanged();
    emit changed();
}

void MeetingsViewState::recordTapped()
{
    commitPendingEdits();
    stopPlayback();
    if (consentDismissed()) {
        startMeeting();
        return;
    }
    setSkipFutureConsent(false);
    setShowConsent(true);
}

void MeetingsViewState::showDisclaimer()
{
    setSkipFutureConsent(consentDismissed());
    setShowConsent(true);
}

void MeetingsViewState::resetDisclaimer()
{
    setConsentDismissed(false);
}

void MeetingsViewState::cancelConsent()
{
    setShowConsent(false);
}

void MeetingsViewState::confirmStartRecording()
{
    // The dialog's button is disabled meanwhile; a click that still arrives starts nothing.
    if (isMeetingActionBlocked())
        return;
    setConsentDismissed(m_skipFutureConsent);
    setShowConsent(false);
    startMeeting();
}

void MeetingsViewState::startMeeting()
{
    AppController *controller = &m_controller;
    startTask([controller](CancellationToken) -> QCoro::Task<> { co_await controller->startMeeting(); },
              QStringLiteral("meetings.start"));
}

void MeetingsViewState::stopTapped()
{
    MeetingStore *store = &m_store;
    startTask([store](CancellationToken) -> QCoro::Task<> { co_await store->stopRecording(); },
              QStringLiteral("meetings.stop"));
}

void MeetingsViewState::togglePause()
{
    if (!m_store.isPaused()) {
        m_store.pause();
        return;
    }
    try {
        m_store.resume();
    } catch (const std::exception &) {
        // The store has put the reason in its error message, which the alert shows.
    }
}

double MeetingsViewState::elapsedSeconds() const
{
    return double(m_store.recorder().framesWritten()) / framesPerSecond;
}

bool MeetingsViewState::prepareImport()
{
    if (isMeetingActionBlocked())
        return false;
    if (m_store.loadFailure()) {
        setAlertMessage(QStringLiteral("Nothing can be imported while the meeting library cannot be read, so that "
                                       "nothing is written over it. Its file is kept unchanged at %1.")
                            .arg(QDir::toNativeSeparators(m_store.libraryPath())));
        return false;
    }
    commitPendingEdits();
    stopPlayback();
    return true;
}

QString MeetingsViewState::unreadableLibraryText() const
{
    if (!m_store.loadFailure())
        return {};
    return QStringLiteral("Your meetings could not be read, so none are shown. The library file is kept unchanged "
                          "at %1.")
        .arg(QDir::toNativeSeparators(m_store.libraryPath()));
}

void MeetingsViewState::importAudio(const QString &path)
{
    if (path.isEmpty())
        return;
    AppController *controller = &m_controller;
    startTask([controller, path](CancellationToken) -> QCoro::Task<> { co_await controller->importMeeting(path); },
              QStringLiteral("meetings.import"));
}

bool MeetingsViewState::canCancelTranscription() const
{
    return m_controller.canCancelMeetingTranscription() && (m_store.isImporting() || m_store.isTranscribing())
        && !m_store.isRecording();
}

void MeetingsViewState::cancelTranscription()
{
    m_controller.cancelMeetingTranscription();
}

// Deletion.

void MeetingsViewState::setShowDelete(bool value)
{
    if (m_showDelete == value)
        return;
    m_showDelete = value;
    emit showDeleteChanged();
    emit changed();
}

void MeetingsViewState::requestDelete()
{
    setShowDelete(true);
}

void MeetingsViewState::cancelDelete()
{
    setShowDelete(false);
}

void MeetingsViewState::deleteSelected()
{
    setShowDelete(false);
    if (isMeetingActionBlocked())
        return;
    const auto record = selectedMeeting();
    if (!record)
        return;
    stopPlayback();
    deleteMeeting(*record);
}

QCoro::Task<> MeetingsViewState::deleteMeeting(MeetingRecord record)
{
    QPointer<MeetingsViewState> self(this);
    std::exception_ptr failure;
    try {
        auto deleting = m_store.deleteMeeting(record);
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        emit meetingDeleted();
        co_return;
    }
    QString message = meetingErrorDescription(failure);
    // The meeting has left the library but its audio stayed: say where, so the file is not
    // left behind unnoticed.
    if (!findMeeting(m_store, record.id))
        message += QStringLiteral("\n\nThe meeting was removed, but its audio file could not be deleted: ")
            + audioPath(record);
    setAlertMessage(message);
}

// Detail disclosure, sections, sharing.

void MeetingsViewState::setDetailsExpanded(bool value)
{
    if (m_detailsExpanded == value)
        return;
    m_detailsExpanded = value;
    emit changed();
}

void MeetingsViewState::setIncludePrivateNotes(bool value)
{
    if (m_includePrivateNotes == value)
        return;
    m_includePrivateNotes = value;
    emit changed();
}

void MeetingsViewState::toggleSection(int id)
{
    if (!m_expandedSections.remove(id))
        m_expandedSections.insert(id);
    emit changed();
}

// Notes.

void MeetingsViewState::setPendingNotesID(const std::optional<QUuid> &id)
{
    if (m_pendingNotesID == id)
        return;
    m_pendingNotesID = id;
    emit changed();
}

bool MeetingsViewState::notesInProgress(const MeetingRecord &record) const
{
    return m_pendingNotesID == record.id || m_store.notesGenerationID() == record.id;
}

bool MeetingsViewState::notesWorking(const MeetingRecord &record) const
{
    return notesInProgress(record) || (m_store.isFinalizing() && m_store.activeMeetingID() == record.id);
}

QString MeetingsViewState::notesStatusText(const MeetingRecord &record) const
{
    if (m_store.notesGenerationID() == record.id && m_store.notesGenerationStatus())
        return *m_store.notesGenerationStatus();
    return QStringLiteral("Creating local meeting notes\u2026");
}

std::optional<QString> MeetingsViewState::notesCompletionText(const MeetingRecord &record) const
{
    if (notesWorking(record) || m_store.notesCompletionID() != record.id)
        return std::nullopt;
    return m_store.notesCompletionMessage();
}

std::optional<QString> MeetingsViewState::notesErrorText(const MeetingRecord &record) const
{
    if (m_store.notesError() && m_store.notesFailureID() == record.id)
        return m_store.notesError();
    if (m_controller.notesRequestError() && m_controller.notesRequestErrorID() == record.id)
        return m_controller.notesRequestError();
    return std::nullopt;
}

bool MeetingsViewState::showsCreateNotes(const MeetingRecord &record) const
{
    return !record.transcript.isEmpty() && m_store.activeMeetingID() != record.id;
}

bool MeetingsViewState::canCreateNotes() const
{
    return !(m_controller.meetingOperation() || m_store.isRecording() || m_store.isTranscribing()
             || m_store.isFinalizing() || m_pendingNotesID || m_store.notesGenerationID());
}

QString MeetingsViewState::createNotesTitle(const MeetingRecord &record) const
{
    if (notesInProgress(record))
        return QStringLiteral("Regenerating notes\u2026");
    return record.generatedNotes.isEmpty() ? QStringLiteral("Create notes") : QStringLiteral("Regenerate notes");
}

void MeetingsViewState::createNotes(const MeetingRecord &record)
{
    if (m_pendingNotesID || m_store.notesGenerationID())
        return;
    const QUuid id = record.id;
    setPendingNotesID(id);
    AppController *controller = &m_controller;
    QPointer<MeetingsViewState> self(this);
    startTask(
        [controller, id, self](CancellationToken) -> QCoro::Task<> {
            co_await controller->createMeetingNotes(id);
            if (self && self->m_pendingNotesID == id)
                self->setPendingNotesID(std::nullopt);
        },
        QStringLiteral("meetings.notes"));
}

// Export.

std::optional<QString> MeetingsViewState::exportText(const MeetingRecord &record, bool markdown) const
{
    return meetingExportText(m_titleDraft, MeetingFormatting::completeDateText(record.createdAt),
                             record.generatedNotes, m_notesDraft, m_includePrivateNotes, markdown);
}

QString MeetingsViewState::proposedExportName(bool markdown) const
{
    return exportFileName(m_titleDraft) + (markdown ? QStringLiteral(".md") : QStringLiteral(".txt"));
}

void MeetingsViewState::writeExport(const QString &path, const QString &text)
{
    QPointer<MeetingsViewState> self(this);
    auto write = m_services.writeExportFile;
    if (!write)
        write = writeMeetingExportFile;
    // A slow or stalled disk must not freeze the window: the file is written on a worker.
    startTask(
        [self, write, path, text](CancellationToken) -> QCoro::Task<> {
            auto work = [write, path, text] { return write(path, text); };
            auto writing = Async::runOnWorker(std::move(work));
            const std::optional<QString> failure = co_await writing;
            if (self && failure)
                self->setAlertMessage(*failure);
        },
        QStringLiteral("meetings.export"));
}

// Audio and transcript.

QString MeetingsViewState::audioPath(const MeetingRecord &record) const
{
    return m_store.audioFilePath(record);
}

void MeetingsViewState::togglePlayback(const MeetingRecord &record)
{
    if (m_playingID == record.id)
        stopPlayback();
    else
        playAudio(record);
}

void MeetingsViewState::playAudio(const MeetingRecord &record)
{
    stopPlayback();
    if (!m_services.makePlayer) {
        setAlertMessage(QStringLiteral("Unable to play this audio file."));
        return;
    }
    std::unique_ptr<AudioFilePlayer> player = m_services.makePlayer();
    if (const auto failure = player->open(audioPath(record))) {
        setAlertMessage(*failure);
        return;
    }
    if (!player->play()) {
        setAlertMessage(QStringLiteral("Unable to play this audio file."));
        return;
    }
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
        setAlertMessage(reason);
    });
    m_player = std::move(player);
    m_playingID = record.id;
    emit changed();
}

void MeetingsViewState::stopPlayback()
{
    if (!m_player && !m_playingID)
        return;
    if (m_player) {
        m_player->stop();
        // The player may be the sender of the signal that brought us here.
        m_player.release()->deleteLater();
    }
    m_playingID.reset();
    emit changed();
}

void MeetingsViewState::revealAudio(const MeetingRecord &record)
{
    const QString path = audioPath(record);
    if (!QFileInfo(path).isFile()) {
        setAlertMessage(QStringLiteral("The audio file could not be found."));
        return;
    }
    if (m_services.fileManager)
        m_services.fileManager->showFile(path);
}

void MeetingsViewState::retranscribe(const MeetingRecord &record)
{
    const QUuid id = record.id;
    AppController *controller = &m_controller;
    startTask([controller, id](CancellationToken) -> QCoro::Task<> { co_await controller->retranscribeMeeting(id); },
              QStringLiteral("meetings.retranscribe"));
}

// Reactions to the store.

void MeetingsViewState::meetingsChanged()
{
    if (m_savingEdits) {
        m_meetingsChangedWhileSaving = true;
        return;
    }
    if (const auto record = selectedMeeting()) {
        // A field with unsaved edits keeps the user's text; the baselines follow the store.
        bool reloaded = false;
        if (m_titleDraft == m_titleBaseline && m_titleDraft != record->title) {
            m_titleDraft = record->title;
            reloaded = true;
        }
        if (m_notesDraft == m_notesBaseline && m_notesDraft != record->notes) {
            m_notesDraft = record->notes;
            reloaded = true;
        }
        m_titleBaseline = record->title;
        m_notesBaseline = record->notes;
        if (reloaded)
            emit draftsReloaded();
    }
    ensureSelection();
    emit changed();
}

void MeetingsViewState::activeMeetingChanged()
{
    const std::optional<QUuid> active = m_store.activeMeetingID();
    if (active == m_seenActiveID)
        return;
    m_seenActiveID = active;
    if (active) {
        commitPendingEdits();
        setSelectedID(active);
    }
    emit changed();
}

void MeetingsViewState::recordingChanged()
{
    const bool recording = m_store.isRecording();
    if (recording == m_seenRecording)
        return;
    m_seenRecording = recording;
    if (recording)
        stopPlayback();
    emit changed();
}

void MeetingsViewState::transcribingChanged()
{
    const bool transcribing = m_store.isTranscribing();
    if (transcribing == m_seenTranscribing)
        return;
    m_seenTranscribing = transcribing;
    if (!transcribing && selectedMeeting() && !hasUnsavedEdits())
        loadDrafts();
    emit changed();
}

void MeetingsViewState::errorMessageChanged()
{
    if (const auto text = m_store.errorMessage())
        setAlertMessage(*text);
}
