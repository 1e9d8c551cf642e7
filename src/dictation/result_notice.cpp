/*
 * Words the notice of a delivery at two lengths. ResultNotice::suffix() gives the full text with
 * advice, while shorterForms() builds fallbacks from the terser shortSuffix(), shortening the
 * label too when cleanupFailureOf() recognises it. Both suffix functions look at the outcome first
 * and read the failure only for a refused delivery. The result depends on the arguments alone, so
 * a new outcome or failure needs its wording in both functions.
 */
#include "dictation/result_notice.h"

#include "cleanup/rewrite_recovery_issue.h"

#include <optional>

namespace {

// Capitalised because it opens the shortened forms; the tail that cleanupFailureOf() looks for is
// spelled in lower case and is kept apart.
const QString rawTranscript = QStringLiteral("Raw transcript");

// The cleanup failure a label names, when it is one ("<title> — raw transcript").
std::optional<RewriteFailure> cleanupFailureOf(const QString &label)
{
    // Has to match the end of the label to the letter, dash and spaces included. A label that ends
    // otherwise counts as no cleanup failure and gets no brief reason.
    static const QString tail = QStringLiteral(" — raw transcript");
    if (!label.endsWith(tail))
        return std::nullopt;
    const QString title = label.chopped(tail.size());
    // The label carries only text, so the failure is found backwards: each failure's title is
    // generated and compared with what stands before the tail. The titles are those worded for
    // Backend::none, so a label with a different wording finds no match. Should two failures share
    // a title, the first entry wins.
    for (const auto &entry : RawValueTable<RewriteFailure>::entries) {
        if (RewriteRecoveryIssue{{}, Backend::none, entry.value, false}.title() == title)
            return entry.value;
    }
    return std::nullopt;
}

// A cleanup failure in two or three words.
QString briefReason(RewriteFailure failure)
{
    // These stand in brackets after "Raw transcript", hence the lower case and the missing full
    // stop.
    switch (failure) {
    case RewriteFailure::missingKey:
        return QStringLiteral("no API key");
    case RewriteFailure::invalidKey:
        return QStringLiteral("key rejected");
    case RewriteFailure::accessDenied:
        return QStringLiteral("access denied");
    case RewriteFailure::insufficientCredits:
        return QStringLiteral("no credits");
    case RewriteFailure::invalidModel:
        return QStringLiteral("model unavailable");
    case RewriteFailure::badRequest:
        return QStringLiteral("request rejected");
    case RewriteFailure::rateLimited:
        return QStringLiteral("rate limit");
    case RewriteFailure::contextOverflow:
        return QStringLiteral("too long to rewrite");
    case RewriteFailure::timeout:
        return QStringLiteral("rewrite timed out");
    case RewriteFailure::malformedResponse:
        return QStringLiteral("odd response");
    case RewriteFailure::storageUnavailable:
        return QStringLiteral("key not saved");
    case RewriteFailure::suspiciousOutput:
        return QStringLiteral("cleanup skipped");
    // Named one by one instead of under a default, so that a compiler's switch check can point out
    // a failure added later. All four share the general words below.
    case RewriteFailure::off:
    case RewriteFailure::unavailable:
    case RewriteFailure::providerError:
    case RewriteFailure::cancelled:
        break;
    }
    return QStringLiteral("cleanup unavailable");
}

// What became of the result, and why it was not pasted, without the advice.
QString shortSuffix(ResultNotice::Outcome outcome, DestinationFailure failure, bool copied)
{
    // Each text starts with " — " or with a space and a word, and has more after that.
    // shorterForms() relies on it when it makes the suffix stand alone, so keep to this shape when
    // adding one.
    switch (outcome) {
    case ResultNotice::Outcome::dispatched:
        return copied ? QStringLiteral(" — pasted · copied to clipboard") : QStringLiteral(" — paste dispatched");
    case ResultNotice::Outcome::untouched:
        return copied ? QStringLiteral(" — copied; paste manually") : QStringLiteral(" ready to copy");
    case ResultNotice::Outcome::refused:
        break;
    }
    // Only a refused delivery gets here; for the other outcomes the failure passed in has no
    // effect.
    switch (failure) {
    case DestinationFailure::targetChanged:
        return copied ? QStringLiteral(" — copied; focus changed") : QStringLiteral(" ready to copy — focus changed");
    case DestinationFailure::fieldUnverified:
        return copied ? QStringLiteral(" — copied; editor not verified")
                      : QStringLiteral(" ready to copy — editor not verified");
    case DestinationFailure::typingRefused:
        return copied ? QStringLiteral(" — copied; pasting not allowed")
                      : QStringLiteral(" ready to copy — pasting not allowed");
    // Leaves the switch for the return below, which also gives the function a value on every path.
    case DestinationFailure::accessibilityMissing:
        break;
    }
    return copied ? QStringLiteral(" — copied; paste needs Accessibility")
                  : QStringLiteral(" ready to copy — needs Accessibility");
}

} // namespace

QString ResultNotice::suffix(Outcome outcome, DestinationFailure failure, bool copied)
{
    switch (outcome) {
    case Outcome::dispatched:
        return copied ? QStringLiteral(" — paste dispatched · copied to clipboard")
                      : QStringLiteral(" — paste dispatched");
    case Outcome::untouched:
        return copied ? QStringLiteral(" — copied to clipboard; paste manually") : QStringLiteral(" ready to copy");
    case Outcome::refused:
        break;
    }
    switch (failure) {
    case DestinationFailure::targetChanged:
        return copied ? QStringLiteral(" — copied to clipboard; focus changed. Paste manually.")
                      : QStringLiteral(" ready to copy — focus changed during dictation. Use Copy in Review results to "
                                       "paste manually.");
    case DestinationFailure::fieldUnverified:
        return copied ? QStringLiteral(" — copied to clipboard; this editor could not be verified. Paste manually.")
                      : QStringLiteral(" ready to copy — this editor could not be verified for automatic paste. Use "
                                       "Copy in Review results.");
    case DestinationFailure::typingRefused:
        // The brackets matter: + binds tighter than ?:, so without them the explanation would
        // follow only the uncopied text. It is wanted in both cases, because a copied result does
        // not tell the user how to allow pasting again.
        return (copied ? QStringLiteral(" — copied to clipboard; paste manually with Ctrl+V.")
                       : QStringLiteral(" ready to copy — use Copy in Review results."))
            + QStringLiteral(" Pasting is not allowed: you answered Cancel when the desktop asked whether Vantelo "
                             "may type. To allow pasting again, quit Vantelo and start it again; at the first "
                             "paste tick \"Allow remote interaction\", then press \"Share\".");
    case DestinationFailure::accessibilityMissing:
        break;
    }
    return copied ? QStringLiteral(" — copied to clipboard; automatic paste needs Accessibility. Paste manually with "
                                   "Ctrl+V.")
                  : QStringLiteral(" ready to copy — Vantelo needs Accessibility access. In Settings → Accessibility, "
                                   "turn on assistive technologies for Vantelo; if already on, turn it off and on. Use "
                                   "Copy before restarting: pending results disappear when you quit.");
}

// For a label naming the timeout failure, refused with targetChanged and copied, the forms after
// the first are "Raw transcript (rewrite timed out) — copied; focus changed", "Raw transcript —
// copied; focus changed" and "Copied; focus changed". A plain label yields just two forms: itself
// with the short suffix, and the suffix alone.
QStringList ResultNotice::shorterForms(const QString &label, Outcome outcome, DestinationFailure failure, bool copied)
{
    const QString suffix = shortSuffix(outcome, failure, copied);
    QStringList forms{label + suffix};
    // The reason for the failed cleanup is given up before the fate of the result, which stays in
    // every form.
    if (const std::optional<RewriteFailure> cleanup = cleanupFailureOf(label)) {
        forms.append(rawTranscript + QStringLiteral(" (") + briefReason(*cleanup) + QLatin1Char(')') + suffix);
        forms.append(rawTranscript + suffix);
    }
    // Whatever the label: what became of the result and why.
    QString bare = suffix.startsWith(QStringLiteral(" — ")) ? suffix.mid(3) : suffix.trimmed();
    // The lead-in is gone by now: three characters for " — ", or the single space of " ready to
    // copy", which becomes "Ready to copy". Indexing the first character needs a text that is not
    // empty, which each short suffix provides.
    bare[0] = bare[0].toUpper();
    forms.append(bare);
    return forms;
}
