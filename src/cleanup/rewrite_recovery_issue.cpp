/*
 * Turns a failed cleanup into the texts a user reads. The issue stores facts, not sentences: title
 * and detail are worked out at each call, so they follow a changed field. The title depends on the
 * reason alone, while the detail joins advice, which may name the provider, to a sentence on
 * whether cleanup is now off.
 */
#include "cleanup/rewrite_recovery_issue.h"

// The result has to read well in mid-sentence, since adviceSentence sets it between fixed words,
// as in "Check Groq account access, key permissions and region".
QString providerDisplayName(Backend backend)
{
    switch (backend) {
    case Backend::openrouter:
        return QStringLiteral("OpenRouter");
    case Backend::openai:
        return QStringLiteral("OpenAI");
    case Backend::anthropic:
        return QStringLiteral("Anthropic");
    case Backend::groq:
        return QStringLiteral("Groq");
    case Backend::ollama:
        return QStringLiteral("Ollama");
    case Backend::onDevice:
        return QStringLiteral("On-device");
    // Without a backend the general name below fills the gap, so the advice on a missing key
    // starts "Enter or replace the AI cleanup API key".
    case Backend::none:
        break;
    }
    return QStringLiteral("AI cleanup");
}

// Each call draws a new id, and comparison includes it, so two issues made from the same backend,
// reason and flag are still unequal.
RewriteRecoveryIssue RewriteRecoveryIssue::make(Backend backend, RewriteFailure reason, bool paused)
{
    return RewriteRecoveryIssue{QUuid::createUuid(), backend, reason, paused};
}

QString RewriteRecoveryIssue::title() const
{
    // There is no default label, so a compiler that checks enum switches can point out a reason
    // added without a title.
    switch (reason) {
    case RewriteFailure::missingKey:
        return QStringLiteral("API key needed");
    case RewriteFailure::invalidKey:
        return QStringLiteral("API key rejected");
    case RewriteFailure::accessDenied:
        return QStringLiteral("Provider access denied");
    case RewriteFailure::insufficientCredits:
        return QStringLiteral("API credits unavailable");
    case RewriteFailure::invalidModel:
        return QStringLiteral("Selected model unavailable");
    case RewriteFailure::badRequest:
        return QStringLiteral("Provider rejected the selected request");
    case RewriteFailure::rateLimited:
        return QStringLiteral("Provider rate limit");
    case RewriteFailure::contextOverflow:
        return QStringLiteral("Dictation too long to rewrite");
    case RewriteFailure::timeout:
        return QStringLiteral("Rewrite timed out");
    case RewriteFailure::malformedResponse:
        return QStringLiteral("Unexpected provider response");
    case RewriteFailure::storageUnavailable:
        return QStringLiteral("Could not save API key");
    case RewriteFailure::suspiciousOutput:
        return QStringLiteral("AI cleanup skipped");
    // These four share the general title below, and only the detail separates them: `unavailable`
    // points to the local model or service, `providerError` to the connection.
    case RewriteFailure::off:
    case RewriteFailure::unavailable:
    case RewriteFailure::providerError:
    case RewriteFailure::cancelled:
        break;
    }
    return QStringLiteral("AI rewrite unavailable");
}

// Gives the first sentence of the detail. The name goes into the advice on keys, access, credits,
// models and bad requests; the other reasons ignore it.
static QString adviceSentence(RewriteFailure reason, const QString &name)
{
    switch (reason) {
    case RewriteFailure::off:
    case RewriteFailure::cancelled:
        return QStringLiteral("Your original words are still available.");
    case RewriteFailure::missingKey:
    case RewriteFailure::invalidKey:
        return QStringLiteral("Enter or replace the ") + name + QStringLiteral(" API key, then check it again.");
    case RewriteFailure::accessDenied:
        return QStringLiteral("Check ") + name
            + QStringLiteral(" account access, key permissions and region, then check again.");
    case RewriteFailure::insufficientCredits:
        return QStringLiteral("Check credits or billing in your ") + name
            + QStringLiteral(
                   " account, then check the same key again. Vantelo will not add credits or change billing.");
    case RewriteFailure::invalidModel:
        return QStringLiteral("Choose an available ") + name
            + QStringLiteral(" model in AI Cleanup settings, then check again. You may keep the same key.");
    case RewriteFailure::badRequest:
        return QStringLiteral("Check the selected ") + name
            + QStringLiteral(" model and account settings, then check again. Your original words were retained.");
    case RewriteFailure::rateLimited:
        return QStringLiteral("Check your provider's usage limits or try again later.");
    case RewriteFailure::unavailable:
        return QStringLiteral(
            "Check that this model is available on this computer or that its local service is running.");
    case RewriteFailure::contextOverflow:
        return QStringLiteral("Use a shorter take or less reference context, then try again.");
    case RewriteFailure::timeout:
    case RewriteFailure::providerError:
        return QStringLiteral("Check your connection and the provider's status, then try again.");
    case RewriteFailure::malformedResponse:
        return QStringLiteral("Check the selected model or provider status, then check again.");
    case RewriteFailure::storageUnavailable:
        return QStringLiteral("Unlock your keyring and re-enter the key; it was not enabled.");
    case RewriteFailure::suspiciousOutput:
        return QStringLiteral("The rewrite changed or added details, so your original words were used. "
                              "Try another model or style if it keeps happening.");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return {};
}

QString RewriteRecoveryIssue::detail() const
{
    // The flag picks the wording and switches nothing, so whoever builds the issue must set it to
    // match the real state of cleanup. A `rateLimited` issue that is not paused reads "Check your
    // provider's usage limits or try again later. AI cleanup stays on; this take used your
    // original words."
    const QString pauseSentence = paused
        ? QStringLiteral("AI cleanup is off until a check succeeds; raw dictation still works.")
        : QStringLiteral("AI cleanup stays on; this take used your original words.");
    return adviceSentence(reason, providerDisplayName(backend)) + QLatin1Char(' ') + pauseSentence;
}
