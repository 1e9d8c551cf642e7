/*
 * Picks a referral token out of the clipboard text and keeps its code and signature on disk.
 * captureOnce drives the work: it consults the marker file, takes the text from the function its
 * caller supplies, has parseToken split it and saves the result. plainText reads a
 * DictationPasteboard and returns the form that function must give. captureOnce reports nothing
 * back, so the saved file is the only sign that a token was found.
 */
#include "community/referral_attribution_capture.h"

#include "platform/dictation_pasteboard.h"
#include "settings/store_file.h"

#include <QJsonObject>

namespace ReferralAttributionCapture {

std::optional<ReferralAttribution> parseToken(const QString &text)
{
    const QString prefix = QString::fromLatin1(tokenPrefix);
    if (!text.startsWith(prefix, Qt::CaseSensitive))
        return std::nullopt;
    const QString rest = text.mid(prefix.size());
    // Split once at the first ":" after a non-empty code; separators before the code are skipped.
    qsizetype start = 0;
    // With "::ab:cd:ef" left after the prefix, start stops at 2 and the next colon is at 4: the
    // code is "ab" and the signature "cd:ef", later colons included.
    while (start < rest.size() && rest[start] == QLatin1Char(':'))
        ++start;
    const qsizetype colon = rest.indexOf(QLatin1Char(':'), start);
    if (start >= rest.size() || colon < 0)
        return std::nullopt;
    const QString code = rest.mid(start, colon - start);
    const QString signature = rest.mid(colon + 1);
    if (code.isEmpty() || signature.isEmpty())
        return std::nullopt;
    return ReferralAttribution{code.toLower(), signature};
}

void captureOnce(const QString &deviceId, const std::function<std::optional<QString>()> &readClipboardText,
                 const QString &folder)
{
    StoreFile marker(folder, QString::fromLatin1(checkedFileName));
    const bool checked = marker.read([](const QJsonValue &value) {
        return value.isObject() && value.toObject().value(QStringLiteral("checked")).isBool();
    });
    if (checked)
        return;
    // The marker goes first: whatever happens next, the clipboard is looked at once only.
    marker.write(QJsonObject{{QStringLiteral("checked"), true}});

    const std::optional<QString> text = readClipboardText ? readClipboardText() : std::nullopt;
    if (!text)
        return;
    const std::optional<ReferralAttribution> attribution = parseToken(*text);
    // parseToken has already lowered the code, so lowering the device id makes the comparison
    // ignore case.
    if (!attribution || attribution->referredBy == deviceId.toLower())
        return;
    attribution->save(folder);
}

std::optional<QString> plainText(const DictationPasteboard *pasteboard)
{
    if (!pasteboard)
        return std::nullopt;
    const QList<QStringList> items = pasteboard->itemTypes();
    if (items.isEmpty())
        return std::nullopt;
    // UTF-8 forms first; X11 owners offer the same text under several names.
    for (const QLatin1String type :
         {QLatin1String("text/plain;charset=utf-8"), QLatin1String("UTF8_STRING"), QLatin1String("text/plain")}) {
        if (!items.first().contains(type))
            continue;
        // A type that is offered but yields no data falls through to the next name.
        if (const std::optional<QByteArray> bytes = pasteboard->data(0, type))
            return QString::fromUtf8(*bytes);
    }
    return std::nullopt;
}

} // namespace ReferralAttributionCapture
