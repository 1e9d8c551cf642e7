/*
 * Runs one notes generation from refusal to published outcome. The store's flags are checked first
 * and its notes generation id is then set, which turns away further runs until this one ends. The
 * transcript is summarized, the result is put into a copy of the library and saved, and success is
 * announced after the save. Errors from the run are published on the store and rethrown to the
 * caller, while the early refusals are thrown without touching the store's notes state.
 */
#include "meetings/meeting_notes_generation.h"

#include "core/async/cancelled_error.h"
#include "meetings/meeting_store.h"

#include <QPointer>

QCoro::Task<> MeetingNotesGeneration::generate(QUuid id, MeetingSummarizer::Responder responder, bool automatic,
                                               CancellationToken token)
{
    if (m_store.m_loadFailure)
        throw MeetingError(MeetingError::damagedLibrary);
    if (m_store.m_isRecording || m_store.m_operationBusy || m_store.m_isTranscribing || m_store.m_notesGenerationID)
        throw MeetingError(MeetingError::busy);
    if (!automatic && m_store.m_isFinalizing)
        throw MeetingError(MeetingError::busy);
    // An automatic run belongs to the finalizing of a recording. With an active meeting set it
    // must be that very meeting; with none set, the id is not compared.
    if (automatic && (!m_store.m_isFinalizing || (m_store.m_activeMeetingID && *m_store.m_activeMeetingID != id)))
        throw MeetingError(MeetingError::busy);
    const auto stored = m_store.meeting(id);
    if (!stored)
        throw MeetingError(MeetingError::missing);

    // A copy, since it is compared with the stored transcript after the summarizer's wait.
    const QString transcript = stored->transcript;
    m_store.setNotesError(std::nullopt);
    m_store.setNotesFailureID(std::nullopt);
    m_store.setNotesCompletionID(std::nullopt);
    m_store.setNotesCompletionMessage(std::nullopt);
    // There is no co_await between the busy checks and this line, so two calls cannot both get
    // past them.
    m_store.setNotesGenerationID(id);
    const int total = int(MeetingSummarizer::windows(transcript).size());
    m_store.notesProgressMessage(0, total);

    QPointer<MeetingStore> self(&m_store);
    // Touches the store directly, so after a wait it may be called only once self has been tested.
    auto complete = [this, id](const QString &message) {
        m_store.setNotesCompletionID(id);
        m_store.setNotesCompletionMessage(message);
        m_store.setNotesGenerationID(std::nullopt);
        m_store.setNotesGenerationStatus(std::nullopt);
    };

    std::exception_ptr failure;
    try {
        if (transcript.trimmed().isEmpty()) {
            // After a recording, silence is an ordinary outcome and completes with a message; a
            // user who asked for notes gets an error instead.
            if (automatic) {
                complete(QStringLiteral("No conversation text found. Audio is saved."));
                co_return;
            }
            throw MeetingError(MeetingError::emptyTranscript);
        }
        MeetingSummarizer::Progress progress = [self](int completed, int all) {
            if (self)
                self->notesProgressMessage(completed, all);
        };
        auto summarizing = MeetingSummarizer::summarize(transcript, responder, std::move(progress), token);
        const MeetingSummarizer::Summary summary = co_await summarizing;
        if (!self)
            co_return;
        // A cancellation that the summarizer did not act on still stops the run before anything is
        // saved.
        token.throwIfCancelled();
        if (summary.notes.trimmed().isEmpty()) {
            if (automatic) {
                complete(QStringLiteral("No meaningful notes found. Transcript and audio are saved."));
                co_return;
            }
            throw MeetingError(MeetingError::emptyNotes);
        }
        const int index = m_store.indexOf(id);
        // Notes made from an older transcript must not be stored beside a newer one, so a change
        // during the wait ends the run.
        if (index < 0 || m_store.m_meetings[index].transcript != transcript)
            throw MeetingError(MeetingError::busy);
        QList<MeetingRecord> copy = m_store.m_meetings;
        // Both states of the record, before and saved, are kept so that a failed save can be
        // undone field by field.
        const MeetingRecord before = copy[index];
        MeetingRecord &record = copy[index];
        record.generatedNotes = summary.notes;
        if (!record.titleWasEdited && summary.title)
            record.title = *summary.title;
        // Decided before the save, against the old record: the same notes and title give the
        // "unchanged" message, though the library is saved all the same.
        const bool unchanged = record == before;
        const MeetingRecord saved = record;
        auto saving = m_store.saveLibraryOutcome(copy);
        const std::exception_ptr saveFailure = (co_await saving).failure;
        if (saveFailure) {
            // Notes that are not on disk are not shown as made; what changed since stays.
            if (self) {
                m_store.revertLibrary([&](QList<MeetingRecord> &records) {
                    for (MeetingRecord &r : records) {
                        if (r.id != id)
                            continue;
                        // Undone only where the value is still the one this run wrote. If notes A
                        // became B and the save fails, B goes back to A, but a C put there in the
                        // meantime stays.
                        if (r.generatedNotes == saved.generatedNotes)
                            r.generatedNotes = before.generatedNotes;
                        if (r.title == saved.title && !r.titleWasEdited)
                            r.title = before.title;
                    }
                });
            }
            std::rethrow_exception(saveFailure);
        }
        if (!self)
            co_return;
        complete(unchanged ? QStringLiteral("Notes unchanged — the existing notes are already up to date.")
                           : QStringLiteral("Notes updated."));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Without the store there is nowhere to publish the failure, so only the caller hears of it.
    if (!self)
        std::rethrow_exception(failure);
    m_store.setNotesFailureID(id);
    m_store.setNotesError(joinDescription(QStringLiteral("Notes failed: "), meetingErrorDescription(failure),
                                          QStringLiteral("Try creating the notes again.")));
    // Cleared on failure as well; left set, it would make every later run throw busy.
    m_store.setNotesGenerationID(std::nullopt);
    m_store.setNotesGenerationStatus(std::nullopt);
    std::rethrow_exception(failure);
}
