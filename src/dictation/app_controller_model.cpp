// Speech-model selection: the controller keeps the settings, its selection generation and the
// transcriber in step through SpeechModelSelection.

#include "dictation/app_controller.h"

#include "dictation/electron_accessibility_prewarmer.h"
#include "dictation/meeting_work.h"
#include "speech/speech_model_problem.h"
#include "speech/speech_model_selection.h"

QString AppController::whisperModel() const
{
    return m_settings.whisperModel;
}

void AppController::storeWhisperModel(const QString &model)
{
    Settings changed = m_settings;
    changed.whisperModel = model;
    setSettings(changed);
    saveSettings();
}

void AppController::setModelSelectionGeneration(qint64 generation)
{
    m_modelSelectionGeneration = generation;
}

bool AppController::isMeetingBusy() const
{
    return m_meetingOperations->isBusy();
}

void AppController::clearLastError()
{
    setLastError(std::nullopt);
}

void AppController::reportSpeechModelLoad(const std::exception_ptr &error)
{
    if (const auto problem = SpeechModelProblem::statusLine(m_settings.whisperModel, error)) {
        // Another error already shown stays: it was there first and has its own hint.
        if (!lastError() || SpeechModelProblem::isStatusLine(lastError()))
            setLastError(problem);
    } else if (!error && SpeechModelProblem::isStatusLine(lastError())) {
        setLastError(std::nullopt);
    }
}

void AppController::frontmostApplicationChanged()
{
    m_electronAccessibility->handleActivation();
}
