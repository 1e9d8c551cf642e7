/*
 * Keeps secrets in a map keyed by service and account together; each call is counted first, then
 * answers with the forced status if one is set, leaving the map untouched.
 */
#include "support/fake_secret_store.h"

QCoro::Task<SecretStore::ReadResult> FakeSecretStore::read(QString service, QString account)
{
    ++calls;
    if (forcedStatus)
        co_return ReadResult{*forcedStatus, {}};
    const auto it = items.constFind({service, account});
    if (it == items.constEnd())
        co_return ReadResult{Status::notFound, {}};
    co_return ReadResult{Status::success, *it};
}

QCoro::Task<SecretStore::Status> FakeSecretStore::write(QString service, QString account, QByteArray secret)
{
    ++calls;
    if (forcedStatus)
        co_return *forcedStatus;
    items.insert({service, account}, secret);
    co_return Status::success;
}

QCoro::Task<SecretStore::Status> FakeSecretStore::remove(QString service, QString account)
{
    ++calls;
    if (forcedStatus)
        co_return *forcedStatus;
    // QMap::remove returns how many entries it took out, so zero means there was no such secret.
    co_return items.remove({service, account}) > 0 ? Status::success : Status::notFound;
}
