/*
 * Builds the export text and file name from the drafts being edited, and writes the chosen file
 * away from the window's thread. The write's outcome comes back as either an alert or the exported
 * signal, never both.
 */
#include "meetings/meeting_notes_export.h"

#include "core/async/run_on_worker.h"
#include "core/async/task_handle.h"
#include "meetings/meeting_disclosure.h"
#include "meetings/meeting_export_file.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_notes_presentation.h"
#include "meetings/meeting_selection.h"
#include "meetings/meetings_alert.h"

#include <QPointer>

// The selection, the disclosure and the alert are held by reference, so they must outlive this
// object.
MeetingNotesExport::MeetingNotesExport(const MeetingSelection &selection, const MeetingDisclosure &disclosure,
                                       MeetingsAlert &alert, Writer write, QObject *parent)
    : QObject(parent)
    , m_selection(selection)
    , m_disclosure(disclosure)
    , m_alert(alert)
    , m_write(write ? std::move(write) : Writer(writeMeetingExportFile))
{
}

std::optional<QString> MeetingNotesExport::exportText(const MeetingRecord &record, bool markdown) const
{
    // Title and private notes come from the drafts, the generated notes from the record. The
    // result is none when the generated notes are blank, even if there are private notes.
    return meetingExportText(m_selection.titleDraft(), MeetingFormatting::completeDateText(record.createdAt),
                             record.generatedNotes, m_selection.notesDraft(), m_disclosure.includePrivateNotes(),
                             markdown);
}

QString MeetingNotesExport::proposedExportName(bool markdown) const
{
    return exportFileName(m_selection.titleDraft()) + (markdown ? QStringLiteral(".md") : QStringLiteral(".txt"));
}

void MeetingNotesExport::writeExport(const QString &path, const QString &text)
{
    // Alert and exporter are watched separately: a failure is still shown when the exporter is
    // gone by the time the write ends.
    QPointer<MeetingsAlert> alert(&m_alert);
    QPointer<MeetingNotesExport> self(this);
    // The task uses its own copy of the writer, so the worker does not reach into this object.
    auto write = m_write;
    // A slow or stalled disk must not freeze the window: the file is written on a worker.
    startTask(
        [alert, self, write, path, text](CancellationToken) -> QCoro::Task<> {
            auto work = [write, path, text] { return write(path, text); };
            auto writing = Async::runOnWorker(std::move(work));
            const std::optional<QString> failure = co_await writing;
            if (alert && failure)
                alert->show(*failure);
            else if (self && !failure)
                emit self->exported(path);
        },
        QStringLiteral("meetings.export"));
}
