#pragma once

#include "settings/backend.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class SecretStore;

// The cloud providers' API keys, one Secret Service item each: service "app.vantelo.apikeys",
// account = the provider's raw value. Keys never go into a file or a log line.
namespace ApiKeys {

QString serviceName();

// The stored key, or nullopt when there is none, the store cannot be reached or refuses,
// or the stored bytes are not UTF-8 text.
QCoro::Task<std::optional<QString>> readAPIKey(SecretStore &store, Backend backend);

// Stores `key` for `backend`, without the white space and line breaks a paste often brings
// around it. An absent or empty key deletes the item (true also when there was none). False
// when the store fails or cannot be reached, and for a key with a control character inside
// it (see keyProblem), which is never stored.
QCoro::Task<bool> storeAPIKey(SecretStore &store, std::optional<QString> key, Backend backend);

// The key as it will be stored: white space and line breaks around it removed.
QString normalizedKey(const QString &key);

// Why `key` cannot be stored, in words for the user; nullopt when it can.
std::optional<QString> keyProblem(const QString &key);

} // namespace ApiKeys
