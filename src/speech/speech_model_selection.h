#pragma once

#include "core/async/cancellation_token.h"
#include "speech/download_progress.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class DownloadProgressReceiver;
class ModelPreparationStatus;
class SpeechModelHost;
class Transcriber;

// The controller's speech-model operations: change the selected model (refused while meeting
// work runs), ask whether it is loaded, and prepare it. They keep the settings'
// `whisperModel`, the controller's `modelSelectionGeneration` and the transcriber's
// selection in step, and check both again after every wait. Main thread only.
class SpeechModelSelection : public QObject {
    Q_OBJECT

public:
    SpeechModelSelection(SpeechModelHost &host, Transcriber &transcriber, ModelPreparationStatus &status,
                         QObject *parent = nullptr);

    // The model-selection generation the selection stands at. Throws MeetingBusyError,
    // CancelledError, SibiloError(unsupportedArchitecture).
    QCoro::Task<qint64> selectSpeechModel(QString model, CancellationToken token = {});
    // Never throws; an outdated question gets false.
    QCoro::Task<bool> isSpeechModelReady(QString model, qint64 selection);
    QCoro::Task<void> prepareSelectedModel(QString model, qint64 selection, DownloadProgress progress);
    QCoro::Task<void> prepareSelectedModelForDownloadStep(QString model, qint64 selection, qint64 downloadGeneration,
                                                          QPointer<DownloadProgressReceiver> step);

private:
    bool isCurrent(const QString &model, qint64 selection) const;

    SpeechModelHost &m_host;
    Transcriber &m_transcriber;
    ModelPreparationStatus &m_status;
};
