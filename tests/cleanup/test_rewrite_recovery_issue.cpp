#include "cleanup/rewrite_recovery_issue.h"

#include <QtTest>

class TestRewriteRecoveryIssue : public QObject {
    Q_OBJECT

private slots:
    void rawValuesParseExactly_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("parses");
        for (const auto failure : allCases<RewriteFailure>())
            QTest::addRow("%s", qPrintable(toRaw(failure))) << toRaw(failure) << true;
        QTest::newRow("capitalised") << "MissingKey" << false;
        QTest::newRow("upper") << "TIMEOUT" << false;
        QTest::newRow("leading space") << " timeout" << false;
        QTest::newRow("trailing space") << "timeout " << false;
        QTest::newRow("empty") << "" << false;
    }
    void rawValuesParseExactly()
    {
        QFETCH(QString, raw);
        QFETCH(bool, parses);
        const auto parsed = fromRaw<RewriteFailure>(raw);
        QCOMPARE(parsed.has_value(), parses);
        if (parses)
            QCOMPARE(toRaw(*parsed), raw);
    }

    void texts_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<RewriteFailure>("reason");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");

        const QString on = "AI cleanup stays on; this take used your original words.";
        const QString off = "AI cleanup is off until a check succeeds; raw dictation still works.";
        QTest::newRow("off") << Backend::none << RewriteFailure::off << false << "AI rewrite unavailable"
                             << "Your original words are still available. " + on;
        QTest::newRow("missingKey") << Backend::openrouter << RewriteFailure::missingKey << true << "API key needed"
                                    << "Enter or replace the OpenRouter API key, then check it again. " + off;
        QTest::newRow("invalidKey") << Backend::openai << RewriteFailure::invalidKey << true << "API key rejected"
                                    << "Enter or replace the OpenAI API key, then check it again. " + off;
        QTest::newRow("accessDenied")
            << Backend::anthropic << RewriteFailure::accessDenied << true << "Provider access denied"
            << "Check Anthropic account access, key permissions and region, then check again. " + off;
        QTest::newRow("insufficientCredits")
            << Backend::groq << RewriteFailure::insufficientCredits << false << "API credits unavailable"
            << "Check credits or billing in your Groq account, then check the same key again. Vantelo will not add "
               "credits or change billing. "
                + on;
        QTest::newRow("invalidModel for none")
            << Backend::none << RewriteFailure::invalidModel << true << "Selected model unavailable"
            << "Choose an available AI cleanup model in AI Cleanup settings, then check again. You may keep the same "
               "key. "
                + off;
        QTest::newRow("badRequest")
            << Backend::ollama << RewriteFailure::badRequest << false << "Provider rejected the selected request"
            << "Check the selected Ollama model and account settings, then check again. Your original words were "
               "retained. "
                + on;
        QTest::newRow("rateLimited") << Backend::groq << RewriteFailure::rateLimited << false << "Provider rate limit"
                                     << "Check your provider's usage limits or try again later. " + on;
        QTest::newRow("unavailable")
            << Backend::onDevice << RewriteFailure::unavailable << false << "AI rewrite unavailable"
            << "Check that this model is available on this computer or that its local service is running. " + on;
        QTest::newRow("contextOverflow") << Backend::openai << RewriteFailure::contextOverflow << false
                                         << "Dictation too long to rewrite"
                                         << "Use a shorter take or less reference context, then try again. " + on;
        QTest::newRow("timeout") << Backend::openai << RewriteFailure::timeout << false << "Rewrite timed out"
                                 << "Check your connection and the provider's status, then try again. " + on;
        QTest::newRow("providerError") << Backend::openai << RewriteFailure::providerError << true
                                       << "AI rewrite unavailable"
                                       << "Check your connection and the provider's status, then try again. " + off;
        QTest::newRow("malformedResponse")
            << Backend::openai << RewriteFailure::malformedResponse << false << "Unexpected provider response"
            << "Check the selected model or provider status, then check again. " + on;
        QTest::newRow("storageUnavailable")
            << Backend::openai << RewriteFailure::storageUnavailable << true << "Could not save API key"
            << "Unlock your keyring and re-enter the key; it was not enabled. " + off;
        QTest::newRow("suspiciousOutput")
            << Backend::openai << RewriteFailure::suspiciousOutput << false << "AI cleanup skipped"
            << "The rewrite changed or added details, so your original words were used. Try another model or style "
               "if it keeps happening. "
                + on;
        QTest::newRow("cancelled") << Backend::openai << RewriteFailure::cancelled << false << "AI rewrite unavailable"
                                   << "Your original words are still available. " + on;
    }
    void texts()
    {
        QFETCH(Backend, backend);
        QFETCH(RewriteFailure, reason);
        QFETCH(bool, paused);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        const auto issue = RewriteRecoveryIssue::make(backend, reason, paused);
        QCOMPARE(issue.title(), title);
        QCOMPARE(issue.detail(), detail);
    }

    void equalityCoversEveryField()
    {
        const auto issue = RewriteRecoveryIssue::make(Backend::groq, RewriteFailure::rateLimited, false);
        auto same = issue;
        QCOMPARE(same, issue);
        const auto other = RewriteRecoveryIssue::make(Backend::groq, RewriteFailure::rateLimited, false);
        QVERIFY(other.id != issue.id);
        QVERIFY(!(other == issue));
        same.paused = true;
        QVERIFY(!(same == issue));
    }
};

QTEST_GUILESS_MAIN(TestRewriteRecoveryIssue)
#include "test_rewrite_recovery_issue.moc"
