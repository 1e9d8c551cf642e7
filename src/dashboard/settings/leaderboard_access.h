#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the Privacy card asks of the community client: one upload, the leaderboard load, the
// deletion of this installation's remote data, the sync error it publishes and the nickname
// rule. Kept behind this small seam so the card does not depend on how the client is built.
class LeaderboardAccess : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<QString> syncError() const = 0;
    // True when the service accepted the upload.
    virtual QCoro::Task<bool> ingest() = 0;
    virtual QCoro::Task<> loadLeaderboard(QString deviceId) = 0;
    // A sentence about the outcome for the user, or none.
    virtual QCoro::Task<std::optional<QString>> deleteRemoteData(QString deviceId) = 0;
    // The cleaned nickname, or none when nothing usable is left.
    virtual std::optional<QString> sanitizedNickname(const QString &raw) const = 0;

signals:
    void syncErrorChanged();
};
