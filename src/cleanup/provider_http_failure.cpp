/*
 * Turns a refused HTTP answer into one failure. The error code is pulled from the JSON body first;
 * then the status decides, with the code splitting those statuses that have more than one cause.
 */
#include "cleanup/provider_http_failure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

QString errorCode(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return {};
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (!error.isObject())
        return {};
    const QJsonValue code = error.toObject().value(QLatin1String("code"));
    // An empty or non-string code falls through to the type: {"code": null, "type":
    // "insufficient_quota"} gives `insufficient_quota`.
    if (code.isString() && !code.toString().isEmpty())
        return code.toString();
    const QJsonValue type = error.toObject().value(QLatin1String("type"));
    if (type.isString())
        return type.toString();
    return {};
}

} // namespace

RewriteFailure classifyProviderHTTPFailure(int status, const QByteArray &body)
{
    static const QStringList creditCodes{QStringLiteral("insufficient_quota"), QStringLiteral("insufficient_credits"),
                                         QStringLiteral("credits_exhausted"), QStringLiteral("payment_required")};
    static const QStringList modelCodes{QStringLiteral("model_not_found"), QStringLiteral("model_unavailable"),
                                        QStringLiteral("invalid_model"), QStringLiteral("model_deprecated")};

    QString code = errorCode(body);
    // A code over 64 characters counts as absent; lower case lets "Model_Not_Found" match the
    // lists.
    code = code.size() <= 64 ? code.toLower() : QString();

    if (status == 402)
        return RewriteFailure::insufficientCredits;
    // Must come before the switch, where 429 means `rateLimited`: 429 with `insufficient_quota` is
    // reported as missing credits instead.
    if ((status == 403 || status == 429) && creditCodes.contains(code))
        return RewriteFailure::insufficientCredits;
    if (status == 400)
        return modelCodes.contains(code) ? RewriteFailure::invalidModel : RewriteFailure::badRequest;
    switch (status) {
    case 401:
        return RewriteFailure::invalidKey;
    case 403:
        return RewriteFailure::accessDenied;
    case 404:
        return RewriteFailure::invalidModel;
    case 429:
        return RewriteFailure::rateLimited;
    // Takes whatever no test above matched, such as 500 or 503.
    default:
        return RewriteFailure::providerError;
    }
}
