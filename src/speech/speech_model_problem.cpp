/*
 * Turns a stored exception into text for the user by rethrowing it and branching on the kind of
 * SpeechEngineError. One path builds a status line that keeps the download's own reason, and
 * isStatusLine later recognises such a line by the same two text pieces. The other builds plain
 * sentences around an engine name. Nothing here keeps state between calls.
 */
#include "speech/speech_model_problem.h"

#include "speech/meeting_busy_error.h"
#include "speech/speech_engine_error.h"

#include <QRegularExpression>

namespace {

// Begins with the quote that closes the one `prefix` opens, so the model name goes between them
// bare. statusLine and isStatusLine share both pieces; changing the wording in only one of them
// would break recognition.
const QString notDownloaded = QStringLiteral("\" not downloaded: ");
const QString prefix = QStringLiteral("Speech model \"");

} // namespace

std::optional<QString> SpeechModelProblem::statusLine(const QString &model, const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const SpeechEngineError &e) {
        switch (e.kind()) {
        case SpeechEngineError::Kind::network:
        case SpeechEngineError::Kind::verification:
        case SpeechEngineError::Kind::storage:
        case SpeechEngineError::Kind::unknownModel:
            break;
        // These kinds arise once a file is in place, so "not downloaded" would be untrue.
        case SpeechEngineError::Kind::load:
        case SpeechEngineError::Kind::transcription:
            return std::nullopt;
        }
        // The downloader says 'The speech model "x" could not be downloaded: <why>'; the line
        // keeps the why.
        QString reason = e.message();
        static const QRegularExpression lead(QStringLiteral("^The speech model \"[^\"]*\" could not be downloaded: "));
        // 'The speech model "base.en" could not be downloaded: Host not found' shrinks to 'Host
        // not found', giving 'Speech model "base.en" not downloaded: Host not found'. A message
        // without that lead stays whole.
        reason.remove(lead);
        return prefix + model + notDownloaded + reason;
    } catch (...) {
        return std::nullopt;
    }
}

bool SpeechModelProblem::isStatusLine(const std::optional<QString> &line)
{
    return line && line->startsWith(prefix) && line->contains(notDownloaded);
}

QString SpeechModelProblem::advice()
{
    return QStringLiteral("Retry under Model, choose another model, or place the file (see README)");
}

QString SpeechModelProblem::hudText()
{
    return QStringLiteral("Speech model not downloaded — audio kept.");
}

QString SpeechModelProblem::shortHUDText()
{
    return QStringLiteral("Model missing — audio kept.");
}

// `error` must not be null, since rethrowing a null exception_ptr is undefined; only statusLine
// checks for that.
QString SpeechModelProblem::plainFailure(const QString &engine, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeechEngineError &e) {
        switch (e.kind()) {
        case SpeechEngineError::Kind::network:
            return QStringLiteral("The %1 engine could not be downloaded: this computer cannot reach the "
                                  "download server.")
                .arg(engine);
        case SpeechEngineError::Kind::verification:
            return QStringLiteral("The %1 engine arrived damaged and was removed.").arg(engine);
        case SpeechEngineError::Kind::storage:
            return QStringLiteral("The %1 engine could not be saved on this computer.").arg(engine);
        case SpeechEngineError::Kind::unknownModel:
            return QStringLiteral("The %1 engine is not one this version can download.").arg(engine);
        // Both leave the switch for the general sentence at the end, which also serves exceptions
        // of other types.
        case SpeechEngineError::Kind::load:
        case SpeechEngineError::Kind::transcription:
            break;
        }
    } catch (const MeetingBusyError &) {
        return MeetingBusyError::message();
    } catch (...) {
    }
    return QStringLiteral("The %1 engine could not be loaded.").arg(engine);
}

bool SpeechModelProblem::isFileFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SpeechEngineError &e) {
        // unknownModel is left out although statusLine reports it.
        return e.kind() == SpeechEngineError::Kind::network || e.kind() == SpeechEngineError::Kind::verification
            || e.kind() == SpeechEngineError::Kind::storage;
    } catch (...) {
        return false;
    }
}
