#pragma once

#include "platform/secret_store.h"

#include <chrono>

// Secrets in the Secret Service through QtKeychain. Never falls back to a plain file: when no
// service answers, reads and writes report `unavailable` and say so in the log.
class SecretServiceStore final : public SecretStore {
public:
    explicit SecretServiceStore(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QCoro::Task<ReadResult> read(QString service, QString account) override;
    QCoro::Task<Status> write(QString service, QString account, QByteArray secret) override;
    QCoro::Task<Status> remove(QString service, QString account) override;

private:
    std::chrono::milliseconds m_timeout;
};
