/*
 * Keeps track of which meeting is shown and of the title and notes being typed for it. Each field
 * has a draft and a baseline, the store's value it is compared with, and a difference between them
 * is an unsaved edit. Typed text is also kept per meeting, so it can return when that meeting is
 * selected again. Edits are saved on a commit or a change of selection, and the store's signals
 * then bring fields, baselines and selection into line with the library.
 */
#include "meetings/meeting_selection.h"

#include "core/text.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_store.h"
#include "meetings/meetings_alert.h"

#include <QPointer>

MeetingSelection::MeetingSelection(MeetingStore &store, MeetingsAlert &alert, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_alert(alert)
    , m_seenActiveID(store.activeMeetingID())
    , m_seenTranscribing(store.isTranscribing())
{
    connect(&store, &MeetingStore::meetingsChanged, this, &MeetingSelection::meetingsChanged);
    connect(&store, &MeetingStore::activeMeetingIDChanged, this, &MeetingSelection::activeMeetingChanged);
    connect(&store, &MeetingStore::isTranscribingChanged, this, &MeetingSelection::transcribingChanged);
    // The new meeting is shown while it is transcribed, with its progress and Cancel.
    connect(&store, &MeetingStore::meetingImported, this, [this](QUuid id) { setSelectedID(id); });
}

std::optional<MeetingRecord> MeetingSelection::selectedMeeting() const
{
    if (!m_selectedID)
        return std::nullopt;
    return m_store.meeting(*m_selectedID);
}

void MeetingSelection::selectMeeting(const std::optional<QUuid> &id)
{
    setSelectedID(id);
}

void MeetingSelection::setSelectedID(const std::optional<QUuid> &id)
{
    if (id == m_selectedID)
        return;
    const std::optional<QUuid> old = m_selectedID;
    // The selection moves on before the save, so if the write fails later, keepDraftsIfUnsaved()
    // sees that another meeting is shown and files the text under the old id instead of putting it
    // into the fields.
    m_selectedID = id;
    // The drafts still belong to the meeting that was shown: its edits are saved, not lost.
    if (old && hasUnsavedEdits()) {
        if (const auto record = m_store.meeting(*old))
            saveEdits(*record);
    }
    emit selectionChanged();
    loadDrafts();
}

void MeetingSelection::editTitle(const QString &text)
{
    m_titleDraft = text;
    // Both fields are stored together on each change, so an entry is complete even when just one
    // of them was edited.
    if (m_selectedID)
        m_pendingDrafts.insert(*m_selectedID, Draft{m_titleDraft, m_notesDraft});
    emit changed();
}

void MeetingSelection::editNotes(const QString &text)
{
    m_notesDraft = text;
    if (m_selectedID)
        m_pendingDrafts.insert(*m_selectedID, Draft{m_titleDraft, m_notesDraft});
    emit changed();
}

bool MeetingSelection::hasUnsavedEdits() const
{
    // Compares texts and keeps no flag: changing "Plan" to "Plans" and back to "Plan" leaves
    // nothing to save.
    return m_titleDraft != m_titleBaseline || m_notesDraft != m_notesBaseline;
}

void MeetingSelection::commitPendingEdits()
{
    if (!hasUnsavedEdits())
        return;
    if (const auto record = selectedMeeting())
        saveEdits(*record);
}

void MeetingSelection::saveEdits(const MeetingRecord &record)
{
    const auto stored = m_store.meeting(record.id);
    if (!stored)
        return;
    // Starts from the store's present record and replaces only the edited fields, so a transcript
    // or length saved in the meantime is not overwritten with older values.
    MeetingRecord copy = *stored;
    if (m_titleDraft != m_titleBaseline)
        copy.title = Text::trimmedWhitespace(m_titleDraft);
    if (m_notesDraft != m_notesBaseline)
        copy.notes = m_notesDraft;

    // The store publishes the saved list before it returns; the reaction to it waits until the
    // drafts describe the saved record.
    m_savingEdits = true;
    // The optional lets the task be created inside the try and handed on after it. A throw at this
    // point leaves the drafts as typed; a failure of the write itself shows up later, when the
    // task is awaited.
    std::optional<QCoro::Task<>> saving;
    try {
        saving.emplace(m_store.updateMeeting(copy));
    } catch (const std::exception &error) {
        // Lowered before the postponed reaction runs, as meetingsChanged() would otherwise just
        // postpone itself again.
        m_savingEdits = false;
        m_alert.show(meetingErrorDescription(error));
        if (m_meetingsChangedWhileSaving) {
            m_meetingsChangedWhileSaving = false;
            meetingsChanged();
        }
        return;
    }
    m_savingEdits = false;
    m_pendingDrafts.remove(copy.id);
    // The saved title was trimmed, so the field takes it over: "  Budget " becomes "Budget".
    // Without this the draft would differ from its baseline and count as unsaved at once.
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

// Both parameters are taken by value, so the coroutine's frame owns them: saveEdits() returns at
// the first suspension and its locals are gone by the time the write ends.
QCoro::Task<> MeetingSelection::keepDraftsIfUnsaved(QCoro::Task<> saving, MeetingRecord edited)
{
    QPointer<MeetingSelection> self(this);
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
        // Say "A" was edited to "B" and the store went back to "A": draft and baseline are both
        // "A", so "B" is put back as an unsaved edit. Had the user typed "C" by then, draft and
        // baseline would differ and "C" would stay.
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
        // Reached only without a pending draft for that meeting, so text typed later wins over the
        // edit that failed.
        m_pendingDrafts.insert(edited.id, Draft{edited.title, edited.notes});
    }
    m_alert.show(meetingErrorDescription(failure));
}

void MeetingSelection::loadDrafts()
{
    const auto record = selectedMeeting();
    // The baselines come from the store even when a pending draft fills the fields, so a restored
    // draft still counts as unsaved and the next commit saves it.
    m_titleBaseline = record ? record->title : QString();
    m_notesBaseline = record ? record->notes : QString();
    const auto draft = record ? m_pendingDrafts.constFind(record->id) : m_pendingDrafts.constEnd();
    const bool hasDraft = record && draft != m_pendingDrafts.constEnd();
    m_titleDraft = hasDraft ? draft->title : m_titleBaseline;
    m_notesDraft = hasDraft ? draft->notes : m_notesBaseline;
    emit draftsReloaded();
    emit changed();
}

void MeetingSelection::ensureSelection()
{
    // The choice goes in order: the active meeting if nothing is selected, then the present
    // selection while it still exists, then the first meeting in the list, or none if the list is
    // empty.
    if (m_store.activeMeetingID() && !m_selectedID) {
        setSelectedID(m_store.activeMeetingID());
        return;
    }
    if (m_selectedID && m_store.meeting(*m_selectedID))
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

// Reactions to the store.

void MeetingSelection::meetingsChanged()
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
        // Moved only after both comparisons, which need the old baselines to tell an untouched
        // field from an edited one. If the store now holds exactly what the user typed, the field
        // stops being unsaved here.
        m_titleBaseline = record->title;
        m_notesBaseline = record->notes;
        if (reloaded)
            emit draftsReloaded();
    }
    ensureSelection();
    emit changed();
}

void MeetingSelection::activeMeetingChanged()
{
    const std::optional<QUuid> active = m_store.activeMeetingID();
    if (active == m_seenActiveID)
        return;
    m_seenActiveID = active;
    if (active) {
        // Needed although setSelectedID() saves too: when the active meeting is already the
        // selected one, that call returns at once and would leave the edits unsaved.
        commitPendingEdits();
        setSelectedID(active);
    }
    emit changed();
}

void MeetingSelection::transcribingChanged()
{
    const bool transcribing = m_store.isTranscribing();
    if (transcribing == m_seenTranscribing)
        return;
    m_seenTranscribing = transcribing;
    // The reload is skipped while there are unsaved edits, because loadDrafts() replaces both
    // fields.
    if (!transcribing && selectedMeeting() && !hasUnsavedEdits())
        loadDrafts();
}
