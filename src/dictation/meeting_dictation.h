#pragma once

#include <QString>

#include <optional>

// What meeting work asks of dictation: whether a take is under way (meeting work that would
// collide with it waits), the speech language of the settings as they are now, and where the
// failure of a meeting operation is told to the user. The dictation controller answers it.
class MeetingDictation {
public:
    virtual bool isTakeActive() const = 0;
    virtual QString speechLanguage() const = 0;
    // Empty clears the error shown before.
    virtual void setMeetingError(const std::optional<QString> &description) = 0;

protected:
    ~MeetingDictation() = default;
};
