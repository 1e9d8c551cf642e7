#pragma once

#include <QString>

#include <exception>
#include <optional>

// A take or a warm-up that failed because the selected speech model is not on this computer is
// no time-out: the status line says so with the download's own reason, the hint says what to do.
namespace SpeechModelProblem {

// 'Speech model "base.en" not downloaded: Host huggingface.co not found', or none when the error
// is something else (a decoding failure, a cancellation).
std::optional<QString> statusLine(const QString &model, const std::exception_ptr &error);
bool isStatusLine(const std::optional<QString> &line);
// What to do about it, for the line under the status.
QString advice();
// The HUD's error text (the pill is too narrow for the reason, which the tray carries), and its
// short form for a pill too narrow even for that.
QString hudText();
QString shortHUDText();

// What went wrong getting the engine called `engine` ready, in words a user without the error's
// vocabulary understands ("The Small engine could not be downloaded: …").
QString plainFailure(const QString &engine, const std::exception_ptr &error);
// The failure was in getting the file (transfer, check or saving), so placing the file by hand helps.
bool isFileFailure(const std::exception_ptr &error);

} // namespace SpeechModelProblem
