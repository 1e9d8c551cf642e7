/*
 * Turns failures into text for the user. meetingErrorDescription() takes an exception or an
 * exception_ptr, tries the types that carry their own wording and then falls back to what(). The
 * remaining helpers build longer sentences around a reason.
 */
#include "meetings/meeting_error.h"

#include "core/async/cancelled_error.h"
#include "meetings/meeting_formatting.h"
#include "meetings/meeting_recorder.h"

#include <cerrno>
#include <cstring>

// The text is stored as UTF-8 bytes because what() returns a pointer into it, which has to stay
// valid while the exception lives.
MeetingError::MeetingError(Case errorCase)
    : m_case(errorCase)
    , m_what(description(errorCase).toUtf8())
{
}

QString MeetingError::description(Case errorCase)
{
    switch (errorCase) {
    case busy:
        return QStringLiteral("Finish the current meeting operation first.");
    case missing:
        return QStringLiteral("This meeting or its audio file is missing.");
    case invalidAudio:
        return QStringLiteral("This audio file could not be opened.");
    case invalidRecord:
        return QStringLiteral("This meeting cannot be changed.");
    case damagedLibrary:
        return QStringLiteral("Meeting library could not be loaded. No changes were made.");
    case emptyTranscript:
        return QStringLiteral("This meeting has no transcript to summarize.");
    case emptyNotes:
        return QStringLiteral("No meaningful notes could be generated from this transcript.");
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn about
    // a case that has no text.
    return {};
}

PosixError::PosixError(int code)
    : std::runtime_error(std::strerror(code))
    , m_code(code)
{
}

QString meetingErrorDescription(const std::exception &error)
{
    if (dynamic_cast<const CancelledError *>(&error))
        return QStringLiteral("The operation was cancelled.");
    if (const auto *meeting = dynamic_cast<const MeetingError *>(&error))
        return meeting->localizedDescription();
    if (const auto *recording = dynamic_cast<const MeetingRecorder::RecordingError *>(&error))
        return recording->localizedDescription();
    // Other exceptions, such as PosixError, supply their own text here; a blank one gets the
    // generic sentence.
    const QString text = QString::fromUtf8(error.what()).trimmed();
    return text.isEmpty() ? QStringLiteral("An unknown error occurred.") : text;
}

QString meetingErrorDescription(const std::exception_ptr &error)
{
    try {
        // An exception_ptr cannot be inspected directly, so it is rethrown and caught by type. A
        // null pointer, or a thrown type outside std::exception, ends at the generic text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return meetingErrorDescription(e);
    } catch (...) {
    }
    return QStringLiteral("An unknown error occurred.");
}

QString recordingWriteFailureDescription(int code, double seconds)
{
    const QString kept = MeetingFormatting::formatMeetingDuration(seconds);
    switch (code) {
    case ENOSPC:
        return QStringLiteral("The disk is full; the recording was saved up to ") + kept;
    case EDQUOT:
        return QStringLiteral("Your disk quota is used up; the recording was saved up to ") + kept;
    case EROFS:
        return QStringLiteral("The disk can no longer be written to (read-only); the recording was saved up to ")
            + kept;
    // Both values go into a single arg() call, so a percent sign in the system's text is not
    // mistaken for a placeholder.
    default:
        return QStringLiteral("The recording could not be written (%1); it was saved up to %2")
            .arg(QString::fromLocal8Bit(std::strerror(code)), kept);
    }
}

QString joinDescription(const QString &prefix, const QString &description, const QString &rest)
{
    QString middle = description;
    // Trailing full stops are all removed before one is added: "Disk full." and "Disk full..."
    // both give "Disk full. " ahead of the rest.
    while (middle.endsWith(QLatin1Char('.')))
        middle.chop(1);
    return prefix + middle + QStringLiteral(". ") + rest;
}
