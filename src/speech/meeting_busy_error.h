#pragma once

#include <QString>

#include <stdexcept>

// The speech model cannot change while meeting work runs (domain "Vantelo", code 1).
class MeetingBusyError : public std::runtime_error {
public:
    MeetingBusyError()
        : std::runtime_error(message().toStdString())
    {
    }

    static QString domain() { return QStringLiteral("Vantelo"); }
    static int code() { return 1; }
    static QString message()
    {
        return QStringLiteral("Finish the meeting transcription before changing speech models.");
    }
};
