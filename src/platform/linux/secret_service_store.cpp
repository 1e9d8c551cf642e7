#include "platform/linux/secret_service_store.h"

#include "core/async/cancellable_wait.h"
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "core/logging.h"

#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

const char *operationName(const QKeychain::Job *job)
{
    if (qobject_cast<const QKeychain::ReadPasswordJob *>(job))
        return "read";
    if (qobject_cast<const QKeychain::WritePasswordJob *>(job))
        return "store";
    return "delete";
}

SecretStore::Status statusOf(const QKeychain::Job *job)
{
    const QString detail = job->errorString();
    SecretStore::Status status = SecretStore::Status::failed;
    switch (job->error()) {
    case QKeychain::NoError:
        return SecretStore::Status::success;
    case QKeychain::EntryNotFound:
        return SecretStore::Status::notFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        status = SecretStore::Status::unavailable;
        break;
    default:
        // A missing D-Bus session or keyring daemon comes back as a generic error.
        if (detail.contains(QLatin1String("connect"), Qt::CaseInsensitive)
            || detail.contains(QLatin1String("ServiceUnknown")) || detail.contains(QLatin1String("not provided")))
            status = SecretStore::Status::unavailable;
        break;
    }
    qCWarning(lcSettings,
              "%s: could not %s the secret of %s (%s). Start and unlock a keyring such as GNOME Keyring or KWallet; "
              "secrets are never kept in plain files instead",
              status == SecretStore::Status::unavailable ? "no Secret Service is available"
                                                         : "the Secret Service refused the request",
              operationName(job), qUtf8Printable(job->key()), qUtf8Printable(detail));
    return status;
}

// Starts `job` and waits for it, at most `timeout`. The job deletes itself when it ends,
// also when it ends after we stopped waiting. False means the time-out passed first.
QCoro::Task<bool> finishes(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    CancellationSource timedOut;
    CancellableWait wait(timedOut.token());
    QObject::connect(job, &QKeychain::Job::finished, wait.waker());
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [timedOut]() mutable { timedOut.cancel(); });
    timer.start(timeout);
    job->start();
    try {
        co_await wait;
    } catch (const CancelledError &) {
        co_return false;
    }
    co_return true;
}

void logTimeOut(const char *operation, const QString &account, std::chrono::milliseconds timeout)
{
    qCWarning(lcSettings,
              "the Secret Service did not answer within %lld ms: cannot %s the secret of %s. Is a keyring such as "
              "GNOME Keyring running and unlocked?",
              static_cast<long long>(timeout.count()), operation, qUtf8Printable(account));
}

} // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

QCoro::Task<SecretStore::ReadResult> SecretServiceStore::read(QString service, QString account)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    QPointer<QKeychain::ReadPasswordJob> guard(job);
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto finished = finishes(job, m_timeout);
    const bool answered = co_await finished;
    if (!answered || !guard) {
        logTimeOut("read", account, m_timeout);
        co_return ReadResult{Status::unavailable, {}};
    }
    const Status status = statusOf(job);
    co_return ReadResult{status, status == Status::success ? job->binaryData() : QByteArray()};
}

QCoro::Task<SecretStore::Status> SecretServiceStore::write(QString service, QString account, QByteArray secret)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    // Stored as text so that other Secret Service tools show the key as it is.
    job->setTextData(QString::fromUtf8(secret));
    QPointer<QKeychain::WritePasswordJob> guard(job);
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto finished = finishes(job, m_timeout);
    const bool answered = co_await finished;
    if (!answered || !guard) {
        logTimeOut("store", account, m_timeout);
        co_return Status::unavailable;
    }
    co_return statusOf(job);
}

QCoro::Task<SecretStore::Status> SecretServiceStore::remove(QString service, QString account)
{
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    QPointer<QKeychain::DeletePasswordJob> guard(job);
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto finished = finishes(job, m_timeout);
    const bool answered = co_await finished;
    if (!answered || !guard) {
        logTimeOut("delete", account, m_timeout);
        co_return Status::unavailable;
    }
    co_return statusOf(job);
}
