#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

// The desktop's store of secrets (on Linux the Secret Service of GNOME Keyring or KWallet),
// one item per service and account. Calls are asynchronous because the store is another
// process that may be slow, locked, or missing; an implementation bounds every wait.
class SecretStore {
public:
    enum class Status {
        success,
        notFound, // no item for this service and account
        unavailable, // no store answered (not running, no D-Bus session, time-out)
        failed, // the store answered with an error (locked, access refused, ...)
    };

    struct ReadResult {
        Status status = Status::failed;
        QByteArray secret; // only with success
    };

    virtual ~SecretStore() = default;

    virtual QCoro::Task<ReadResult> read(QString service, QString account) = 0;
    // Creates the item or replaces its secret.
    virtual QCoro::Task<Status> write(QString service, QString account, QByteArray secret) = 0;
    virtual QCoro::Task<Status> remove(QString service, QString account) = 0;
};
