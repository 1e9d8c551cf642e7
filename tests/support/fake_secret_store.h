#pragma once

#include "platform/secret_store.h"

#include <QMap>
#include <QPair>

// An in-memory secret store for logic tests. `status` forces every call to answer with it
// (for example `unavailable`, as when no Secret Service runs).
class FakeSecretStore final : public SecretStore {
public:
    QCoro::Task<ReadResult> read(QString service, QString account) override;
    QCoro::Task<Status> write(QString service, QString account, QByteArray secret) override;
    QCoro::Task<Status> remove(QString service, QString account) override;

    std::optional<Status> forcedStatus;
    QMap<QPair<QString, QString>, QByteArray> items;
    int calls = 0;
};
