#pragma once

#include <QLoggingCategory>

// Every component logs under its own category "app.vantelo.<component>", so a user can
// filter with QT_LOGGING_RULES="app.vantelo.settings.debug=true".
//
// In a header:  VNT_DECLARE_LOGGING_CATEGORY(lcTranscriber)
// In one .cpp:  VNT_LOGGING_CATEGORY(lcTranscriber, "transcriber")
#define VNT_DECLARE_LOGGING_CATEGORY(name) Q_DECLARE_LOGGING_CATEGORY(name)
#define VNT_LOGGING_CATEGORY(name, component) Q_LOGGING_CATEGORY(name, "app.vantelo." component)

// Categories of the shared core pieces.
VNT_DECLARE_LOGGING_CATEGORY(lcAsync) // "async": tasks, cancellation, worker jobs
VNT_DECLARE_LOGGING_CATEGORY(lcStorage) // "storage": data-folder files
VNT_DECLARE_LOGGING_CATEGORY(lcSettings) // "settings": settings file, API keys, usage counters

namespace Logging {

// "app.vantelo." + component.
QString categoryName(QStringView component);

// A readable default line format (time, category, level, message) for the program's output,
// unless the user set QT_MESSAGE_PATTERN.
void installMessagePattern();

} // namespace Logging
