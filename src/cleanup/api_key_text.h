#pragma once

#include <QString>

// An API key as pasted by the user, made ready to store and to send: white space and line
// breaks around it are removed; a key with a control character inside is refused, because it
// cannot be a real key and would break the request header it travels in.
struct ApiKeyText {
    QString key;     // trimmed
    QString problem; // empty when the key may be used; otherwise a message for the user

    bool isUsable() const { return problem.isEmpty(); }

    static ApiKeyText clean(const QString &pasted);
};
