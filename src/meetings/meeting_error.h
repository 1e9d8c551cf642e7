#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

// Why a meeting operation refused or failed; the description is shown to the user verbatim.
class MeetingError : public std::exception {
public:
    enum Case {
        busy,
        missing,
        invalidAudio,
        invalidRecord,
        damagedLibrary,
        emptyTranscript,
        emptyNotes,
    };

    explicit MeetingError(Case errorCase);

    Case errorCase() const { return m_case; }
    QString localizedDescription() const { return description(m_case); }
    const char *what() const noexcept override { return m_what.constData(); }

    static QString description(Case errorCase);

    bool operator==(const MeetingError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
    QByteArray m_what;
};

// A failed system call, described with the system's own words (strerror).
class PosixError : public std::runtime_error {
public:
    explicit PosixError(int code);
    int code() const { return m_code; }

private:
    int m_code;
};

// The text a user sees for any error that ended a meeting operation.
QString meetingErrorDescription(const std::exception_ptr &error);
QString meetingErrorDescription(const std::exception &error);

// What the user is told when the recording's file could not take more audio (errno `code`)
// after `seconds` of it were saved: the disk's reason in plain words, and how much was kept.
QString recordingWriteFailureDescription(int code, double seconds);

// "<prefix><description>. <rest>" without a doubled full stop when the description already
// ends with one.
QString joinDescription(const QString &prefix, const QString &description, const QString &rest);
