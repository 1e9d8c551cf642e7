/*
 * Encodes the text as UTF-8 and passes it to AtomicFile, whose result goes straight back.
 */
#include "meetings/meeting_export_file.h"

#include "core/atomic_file.h"

std::optional<QString> writeMeetingExportFile(const QString &path, const QString &text)
{
    return AtomicFile::replace(path, text.toUtf8());
}
