#pragma once

#include "meetings/meeting_record.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class MeetingDisclosure;
class MeetingSelection;
class MeetingsAlert;

// Exporting a meeting's notes: the text as the detail shows it now (unsaved edits included),
// the proposed file name, and the write of the chosen file on a worker (a failure goes to the
// alert).
class MeetingNotesExport : public QObject {
    Q_OBJECT

public:
    // Writes the text to the path; the reason when it could not.
    using Writer = std::function<std::optional<QString>(const QString &path, const QString &text)>;

    // Without a writer, writeMeetingExportFile.
    MeetingNotesExport(const MeetingSelection &selection, const MeetingDisclosure &disclosure, MeetingsAlert &alert,
                       Writer write, QObject *parent = nullptr);

    std::optional<QString> exportText(const MeetingRecord &record, bool markdown) const;
    QString proposedExportName(bool markdown) const;
    void writeExport(const QString &path, const QString &text);

signals:
    // The file was written: the window confirms it, as a save dialog that closes says nothing.
    void exported(const QString &path);

private:
    const MeetingSelection &m_selection;
    const MeetingDisclosure &m_disclosure;
    MeetingsAlert &m_alert;
    Writer m_write;
};
