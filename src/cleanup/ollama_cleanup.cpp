/*
 * Sends a dictation to Ollama's generate endpoint and extracts the rewritten text. A rewrite runs
 * on a copy of the provider: the address is checked and the body built first, then the transport
 * is called, and its answer must pass status, size and JSON checks in turn. The address check
 * compares the host as written with the host Qt parsed, and both must name the local machine.
 * Failures found here are thrown as RewriteFailureError, while errors of the transport pass
 * through unchanged.
 */
#include "cleanup/ollama_cleanup.h"

#include "cleanup/cleanup_logging.h"
#include "cleanup/rewrite_failure.h"
#include "cleanup/rewrite_routing.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The host exactly as written in the address (Qt lower-cases and unbrackets it), so that the
// comparison with the allowed names is exact.
QString writtenHost(const QString &address)
{
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return {};
    QString authority = address.mid(schemeEnd + 3);
    const qsizetype authorityEnd = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (authorityEnd >= 0)
        authority.truncate(authorityEnd);
    // Whatever stands before the last @ is user information and not the host: "localhost@other"
    // yields "other", so a local name placed there does not count.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority.remove(0, at + 1);
    // An IPv6 address has colons of its own, so it is cut after the bracket and not at the first
    // colon: "[::1]:11434" gives "[::1]".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        return close < 0 ? authority : authority.left(close + 1);
    }
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    return colon < 0 ? authority : authority.left(colon);
}

QCoro::Task<QString> generate(OllamaCleanup provider, QString text, Settings::Style style, QString reference,
                              RewriteMode mode, CancellationToken token)
{
    TransportRequest request;
    // Throws for a refused address, so the transport is not even called then.
    request.url = provider.generateURL();
    request.timeout = provider.options().timeout;
    request.maxResponseBytes = provider.options().maxResponseBytes;
    request.addHeader("Content-Type", "application/json");
    request.body = provider.requestBody(text, style, reference, mode);

    auto sent = provider.transport()(std::move(request), token);
    const TransportResponse response = co_await sent;
    // A missing status counts as a failure and is logged as 0. Redirects fail too, as only 200 to
    // 299 passes.
    if (!response.statusCode || *response.statusCode < 200 || *response.statusCode > 299) {
        qCInfo(lcCleanup) << "Ollama answered with HTTP" << response.statusCode.value_or(0);
        throw RewriteFailureError(RewriteFailure::providerError);
    }
    // An oversized body is cut short, so it is rejected without trying to parse it.
    if (response.oversized)
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    const QJsonValue generated = document.object().value(QLatin1String("response"));
    if (!generated.isString())
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    // A reply of nothing but white space is a failure, so a returned rewrite is never empty.
    const QString result = generated.toString().trimmed();
    if (result.isEmpty())
        throw RewriteFailureError(RewriteFailure::malformedResponse);
    co_return result;
}

} // namespace

OllamaCleanup::OllamaCleanup(QString model, QString baseURL, HttpTransport transport, OllamaOptions options)
    : m_model(std::move(model))
    , m_baseURL(std::move(baseURL))
    , m_transport(std::move(transport))
    , m_options(options)
{
}

QUrl OllamaCleanup::generateURL() const
{
    static const QStringList allowedHosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                          QStringLiteral("[::1]"), QStringLiteral("::1")};
    // The path is appended before the checks, so they cover the very address that is returned.
    const QString address = m_baseURL + QStringLiteral("/api/generate");
    const QUrl url(address, QUrl::StrictMode);
    const QString host = writtenHost(address);
    QString bare = host;
    // Qt's host() has no brackets, so they are removed for the comparison: "[::1]" is compared as
    // "::1". The list lookup is case-sensitive, so "LOCALHOST" is refused although Qt would
    // lower-case it.
    if (bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']')))
        bare = bare.mid(1, bare.size() - 2);
    // The parsed host must be the one written, or Qt would connect somewhere else.
    const bool local = allowedHosts.contains(host) && url.host() == bare;
    // Qt lower-cases the scheme; the written one must already be exact.
    const QString scheme = address.left(qMax<qsizetype>(0, address.indexOf(QLatin1String("://"))));
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.scheme() == scheme;
    if (!url.isValid() || !web || !local) {
        qCWarning(lcCleanup) << "Ollama address refused: only http or https on the local host is allowed";
        throw RewriteFailureError(RewriteFailure::providerError);
    }
    return url;
}

QByteArray OllamaCleanup::requestBody(const QString &text, Settings::Style style, const QString &reference,
                                      RewriteMode mode) const
{
    QJsonObject body;
    body.insert(QStringLiteral("model"), m_model);
    body.insert(QStringLiteral("system"), rewriteSystemPrompt(mode, style));
    body.insert(QStringLiteral("prompt"), rewriteUserMessage(text, reference));
    // Ollama streams a series of JSON objects by default. generate() parses the body as one
    // document, so streaming has to stay off.
    body.insert(QStringLiteral("stream"), false);
    // A low temperature keeps the model's word choice nearly the same from run to run.
    body.insert(QStringLiteral("options"), QJsonObject{{QStringLiteral("temperature"), 0.1}});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<QString> OllamaCleanup::rewrite(QString text, Settings::Style style, QString reference, RewriteMode mode,
                                            CancellationToken token)
{
    // Passing *this copies the provider into the coroutine, so the task does not depend on this
    // object staying alive.
    return generate(*this, std::move(text), style, std::move(reference), mode, std::move(token));
}
