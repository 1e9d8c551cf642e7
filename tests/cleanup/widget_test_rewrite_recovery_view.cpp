#include "cleanup/ui/rewrite_recovery_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(Backend)
Q_DECLARE_METATYPE(RewriteFailure)

namespace {

struct CheckCall {
    std::optional<QString> key;
    std::optional<QString> model;
};

struct Harness {
    QList<CheckCall> checks;
    int dismissals = 0;
    std::unique_ptr<RewriteRecoveryView> view;

    Harness(Backend backend, RewriteFailure reason, bool paused,
            const QString &modelDraft = QStringLiteral("gpt-4o-mini"))
    {
        view = std::make_unique<RewriteRecoveryView>(
            RewriteRecoveryIssue::make(backend, reason, paused), modelDraft,
            [this](const std::optional<QString> &key, const std::optional<QString> &model) {
                checks.append({key, model});
            },
            [this] { ++dismissals; });
    }
};

bool shown(QWidget *widget)
{
    return widget && !widget->isHidden();
}

} // namespace

class TestRewriteRecoveryView : public QObject {
    Q_OBJECT

private slots:
    void textsVerbatim()
    {
        Harness h(Backend::groq, RewriteFailure::rateLimited, false);
        const RewriteRecoveryIssue &issue = h.view->issue();
        QCOMPARE(h.view->titleLabel()->text(), issue.title());
        QCOMPARE(h.view->detailLabel()->text(), issue.detail());
        QCOMPARE(h.view->noteLabel()->text(),
                 QStringLiteral("If a transcript is waiting, open Review results to Copy it before quitting. Results "
                                "remain in memory until dismissed or the app quits."));
        QCOMPARE(
            h.view->creditNote()->text(),
            QStringLiteral("Checking your key sends one tiny provider request and may consume API credits. It never "
                           "includes dictated words."));
        QCOMPARE(h.view->keyField()->placeholderText(), QStringLiteral("New API key"));
        QCOMPARE(h.view->keyField()->echoMode(), QLineEdit::Password);
        QCOMPARE(h.view->width(), 520);
        QVERIFY(h.view->detailLabel()->wordWrap());
    }

    void pausedAndNotPaused_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("dismiss");
        QTest::newRow("paused") << true << "exclamationmark.triangle"
                                << "Check & turn on AI cleanup"
                                << "Continue with raw dictation";
        QTest::newRow("still on") << false << "info.circle"
                                  << "Check again"
                                  << "Continue dictating";
    }
    void pausedAndNotPaused()
    {
        QFETCH(bool, paused);
        QFETCH(QString, symbol);
        QFETCH(QString, check);
        QFETCH(QString, dismiss);
        Harness h(Backend::openai, RewriteFailure::insufficientCredits, paused);
        QCOMPARE(h.view->symbolName(), symbol);
        QVERIFY(h.view->findChild<QLabel *>(symbol));
        QCOMPARE(h.view->checkTitle(), check);
        QCOMPARE(h.view->checkButton()->text().replace(QLatin1String("&&"), QLatin1String("&")), check);
        QCOMPARE(h.view->continueButton()->text(), dismiss);
        h.view->setChecking(true);
        QCOMPARE(h.view->checkTitle(), QStringLiteral("Checking…"));
        QVERIFY(!h.view->checkButton()->isEnabled());
    }

    void providersWithoutKeyFields_data()
    {
        QTest::addColumn<Backend>("backend");
        QTest::newRow("ollama") << Backend::ollama;
        QTest::newRow("on device") << Backend::onDevice;
        QTest::newRow("none") << Backend::none;
    }
    void providersWithoutKeyFields()
    {
        QFETCH(Backend, backend);
        Harness h(backend, RewriteFailure::unavailable, false);
        QVERIFY(!h.view->keyField());
        QVERIFY(!h.view->modelField());
        QVERIFY(!h.view->creditNote());
        QVERIFY(h.view->checkButton()->isEnabled());
        h.view->checkButton()->click();
        QCOMPARE(h.checks.size(), 1);
        QVERIFY(!h.checks[0].key);
        QVERIFY(!h.checks[0].model);
    }

    void modelFieldOnlyForAModelProblem()
    {
        Harness model(Backend::openrouter, RewriteFailure::invalidModel, true, QStringLiteral("some/model"));
        QVERIFY(model.view->modelField());
        QCOMPARE(model.view->modelField()->text(), QStringLiteral("some/model"));
        QCOMPARE(model.view->modelField()->placeholderText(), QStringLiteral("Model (optional)"));
        model.view->modelField()->setText(QStringLiteral("other/model"));
        model.view->checkButton()->click();
        QCOMPARE(model.checks.size(), 1);
        QVERIFY(!model.checks[0].key);
        QCOMPARE(model.checks[0].model, std::optional<QString>(QStringLiteral("other/model")));

        Harness credits(Backend::openrouter, RewriteFailure::insufficientCredits, true);
        QVERIFY(!credits.view->modelField());
        credits.view->checkButton()->click();
        QVERIFY(!credits.checks[0].model);
    }

    void keyRequiredReasons_data()
    {
        QTest::addColumn<RewriteFailure>("reason");
        QTest::addColumn<bool>("required");
        QTest::newRow("missing key") << RewriteFailure::missingKey << true;
        QTest::newRow("invalid key") << RewriteFailure::invalidKey << true;
        QTest::newRow("storage") << RewriteFailure::storageUnavailable << true;
        QTest::newRow("rate limited") << RewriteFailure::rateLimited << false;
        QTest::newRow("access denied") << RewriteFailure::accessDenied << false;
    }
    void keyRequiredReasons()
    {
        QFETCH(RewriteFailure, reason);
        QFETCH(bool, required);
        Harness h(Backend::anthropic, reason, true);
        QCOMPARE(h.view->checkButton()->isEnabled(), !required);
        h.view->keyField()->setText(QStringLiteral("  \t "));
        QCOMPARE(h.view->checkButton()->isEnabled(), !required);
        h.view->keyField()->setText(QStringLiteral("  sk-ant-123 "));
        QVERIFY(h.view->checkButton()->isEnabled());
        h.view->checkButton()->click();
        QCOMPARE(h.checks.size(), 1);
        QCOMPARE(h.checks[0].key, std::optional<QString>(QStringLiteral("  sk-ant-123 "))); // as typed
    }

    void noKeyPassedWhenTheFieldIsEmpty()
    {
        Harness h(Backend::groq, RewriteFailure::rateLimited, false);
        h.view->checkButton()->click();
        QCOMPARE(h.checks.size(), 1);
        QVERIFY(!h.checks[0].key);
        QVERIFY(!h.checks[0].model);
    }

    void whileATakeRuns()
    {
        Harness h(Backend::openai, RewriteFailure::rateLimited, false);
        QVERIFY(!shown(h.view->busyNote()));
        h.view->setCanCheck(false);
        QVERIFY(shown(h.view->busyNote()));
        QCOMPARE(h.view->busyNote()->text(),
                 QStringLiteral("Finish this dictation before checking the key or model again."));
        QVERIFY(!h.view->checkButton()->isEnabled());
        h.view->checkButton()->click();
        QCOMPARE(h.checks.size(), 0);
        h.view->continueButton()->click();
        QCOMPARE(h.dismissals, 1);
        h.view->setCanCheck(true);
        QVERIFY(h.view->checkButton()->isEnabled());
    }

    void typedTextSurvivesStatusChanges()
    {
        Harness h(Backend::openai, RewriteFailure::invalidModel, true, QStringLiteral("gpt"));
        h.view->keyField()->setText(QStringLiteral("sk-1"));
        h.view->modelField()->setText(QStringLiteral("gpt-x"));
        h.view->setChecking(true);
        h.view->setChecking(false);
        h.view->setCanCheck(false);
        h.view->setCanCheck(true);
        QCOMPARE(h.view->keyField()->text(), QStringLiteral("sk-1"));
        QCOMPARE(h.view->modelField()->text(), QStringLiteral("gpt-x"));
    }
};

QTEST_MAIN(TestRewriteRecoveryView)
#include "widget_test_rewrite_recovery_view.moc"
