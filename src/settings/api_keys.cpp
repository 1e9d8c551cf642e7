/*
 * Keeps one API key per backend in the secret store, under a shared service name with the
 * backend's raw value as account. Both coroutines build that same pair, so a key is found again
 * only while neither part changes. Writing trims the key, lets an empty result mean deletion, and
 * refuses a key with an inner control character before the store is touched.
 */
#include "settings/api_keys.h"

#include "core/logging.h"
#include "core/text.h"
#include "platform/secret_store.h"

#include <QStringDecoder>

namespace ApiKeys {

QString serviceName()
{
    return QStringLiteral("app.vantelo.apikeys");
}

QString normalizedKey(const QString &key)
{
    return Text::trimmedWhitespace(key);
}

// Trims first, so "abc\n" passes while "ab\ncd" is refused; an empty key is no problem here.
std::optional<QString> keyProblem(const QString &key)
{
    const QString normalized = normalizedKey(key);
    for (const QChar c : normalized) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The API key contains a line break, tab or other control character. "
                                  "Copy the key again and paste it as a single line.");
    }
    return std::nullopt;
}

// The store is held by reference across the suspension, so it must outlive the task.
QCoro::Task<std::optional<QString>> readAPIKey(SecretStore &store, Backend backend)
{
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    auto reading = store.read(serviceName(), toRaw(backend));
    const auto result = co_await reading;
    if (result.status != SecretStore::Status::success)
        co_return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: converting to QString here runs it, which hasError() below relies
    // on.
    QString text = decoder(result.secret);
    if (decoder.hasError()) {
        qCWarning(lcSettings, "the stored API key of %s is not UTF-8 text; it is ignored",
                  qUtf8Printable(toRaw(backend)));
        co_return std::nullopt;
    }
    co_return text;
}

QCoro::Task<bool> storeAPIKey(SecretStore &store, std::optional<QString> key, Backend backend)
{
    const QString account = toRaw(backend);
    const QString normalized = key ? normalizedKey(*key) : QString();
    if (normalized.isEmpty()) {
        // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
        auto removal = store.remove(serviceName(), account);
        const auto status = co_await removal;
        co_return status == SecretStore::Status::success || status == SecretStore::Status::notFound;
    }
    if (keyProblem(normalized)) {
        qCWarning(lcSettings, "the API key of %s was not stored: it contains a control character",
                  qUtf8Printable(account));
        co_return false;
    }
    auto writing = store.write(serviceName(), account, normalized.toUtf8());
    const auto status = co_await writing;
    co_return status == SecretStore::Status::success;
}

} // namespace ApiKeys
