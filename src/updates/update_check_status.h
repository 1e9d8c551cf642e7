#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// The state of software-update checking, as the updater publishes it.
struct UpdateCheckStatus {
    struct Result {
        enum class Kind { available, unverified, current, noCompatibleUpdate, failed };
        Kind kind = Kind::unverified;
        QString version; // only for `available`

        static Result available(const QString &version) { return {Kind::available, version}; }
        static Result unverified() { return {Kind::unverified, {}}; }
        static Result current() { return {Kind::current, {}}; }
        static Result noCompatibleUpdate() { return {Kind::noCompatibleUpdate, {}}; }
        static Result failed() { return {Kind::failed, {}}; }

        bool operator==(const Result &other) const
        {
            return kind == other.kind && (kind != Kind::available || version == other.version);
        }
    };

    Result result;
    bool isChecking = false;
    std::optional<QDateTime> lastSuccessfulCheckAt;
    bool receivedResult = false;

    void recordResult(const Result &value, const std::optional<QDateTime> &at = std::nullopt);
};

// The daily check runs at 15:00 wall-clock time in America/Los_Angeles, whatever the local zone.
QDateTime mostRecentCheckSlot(const QDateTime &instant);
QDateTime nextCheckSlot(const QDateTime &instant);

// The release-notes page anchored at a version ("…/releases.html#v1.4.2"); the page alone when
// the version makes the address unparsable.
QUrl releaseNotesURL(const QString &version);

// The product web site's origin; the VANTELO_WEB_ORIGIN environment variable overrides it.
QString productWebOrigin();
