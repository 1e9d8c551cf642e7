#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

// The meeting library as far as dictation needs it today: where it lives and the flags that
// make push-to-talk and speech-model changes wait while meeting work runs.
class MeetingStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool isFinalizing READ isFinalizing NOTIFY isFinalizingChanged)

public:
    // Creates the folder (owner only) when it is missing; never fails.
    MeetingStore(const QString &folder, std::chrono::seconds recordingLimit, QObject *parent = nullptr);

    QString folder() const { return m_folder; }
    std::chrono::seconds recordingLimit() const { return m_recordingLimit; }

    bool isRecording() const { return m_isRecording; }
    void setRecording(bool value);
    bool isTranscribing() const { return m_isTranscribing; }
    void setTranscribing(bool value);
    bool isFinalizing() const { return m_isFinalizing; }
    void setFinalizing(bool value);
    // Any meeting work that blocks dictation and model changes.
    bool isBusy() const { return m_isRecording || m_isTranscribing || m_isFinalizing; }

    std::optional<QUuid> notesGenerationID() const { return m_notesGenerationID; }
    void setNotesGenerationID(const std::optional<QUuid> &id);
    std::optional<QUuid> notesFailureID() const { return m_notesFailureID; }
    void setNotesFailureID(const std::optional<QUuid> &id);

signals:
    void isRecordingChanged();
    void isTranscribingChanged();
    void isFinalizingChanged();
    void notesGenerationIDChanged();
    void notesFailureIDChanged();

private:
    QString m_folder;
    std::chrono::seconds m_recordingLimit;
    bool m_isRecording = false;
    bool m_isTranscribing = false;
    bool m_isFinalizing = false;
    std::optional<QUuid> m_notesGenerationID;
    std::optional<QUuid> m_notesFailureID;
};
