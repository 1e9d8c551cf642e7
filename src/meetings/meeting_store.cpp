#include "meetings/meeting_store.h"

#include <QDir>
#include <QFile>

MeetingStore::MeetingStore(const QString &folder, std::chrono::seconds recordingLimit, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_recordingLimit(recordingLimit)
{
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void MeetingStore::setRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}

void MeetingStore::setTranscribing(bool value)
{
    if (m_isTranscribing == value)
        return;
    m_isTranscribing = value;
    emit isTranscribingChanged();
}

void MeetingStore::setFinalizing(bool value)
{
    if (m_isFinalizing == value)
        return;
    m_isFinalizing = value;
    emit isFinalizingChanged();
}

void MeetingStore::setNotesGenerationID(const std::optional<QUuid> &id)
{
    if (m_notesGenerationID == id)
        return;
    m_notesGenerationID = id;
    emit notesGenerationIDChanged();
}

void MeetingStore::setNotesFailureID(const std::optional<QUuid> &id)
{
    if (m_notesFailureID == id)
        return;
    m_notesFailureID = id;
    emit notesFailureIDChanged();
}
