/*
 * Checks that logging categories share the prefix "app.vantelo.", whether they come from the macro
 * or from Logging::categoryName, and that Qt's filter rules switch them by that full name.
 */
#include "core/logging.h"

#include <QtTest>

// Takes the bare component name; the prefix is added to it.
VNT_LOGGING_CATEGORY(lcTestComponent, "testcomponent")

class TestLogging : public QObject {
    Q_OBJECT

private slots:
    void categoriesShareOnePrefix()
    {
        QCOMPARE(QLatin1String(lcTestComponent().categoryName()), QLatin1String("app.vantelo.testcomponent"));
        QCOMPARE(QLatin1String(lcSettings().categoryName()), QLatin1String("app.vantelo.settings"));
        QCOMPARE(QLatin1String(lcStorage().categoryName()), QLatin1String("app.vantelo.storage"));
        QCOMPARE(QLatin1String(lcAsync().categoryName()), QLatin1String("app.vantelo.async"));
        QCOMPARE(Logging::categoryName(u"controller"), QStringLiteral("app.vantelo.controller"));
    }

    void rulesFilterByCategory()
    {
        // Names one category and one level, so its warnings stay on.
        QLoggingCategory::setFilterRules(QStringLiteral("app.vantelo.testcomponent.debug=false"));
        QVERIFY(!lcTestComponent().isDebugEnabled());
        QVERIFY(lcTestComponent().isWarningEnabled());
        // Replaces the earlier rules for the whole process, so the debug=false above no longer
        // applies.
        QLoggingCategory::setFilterRules(QStringLiteral("app.vantelo.*.debug=true"));
        QVERIFY(lcTestComponent().isDebugEnabled());
        // Has to come before the warning. If the message never arrives, the test fails.
        QTest::ignoreMessage(QtWarningMsg, "visible");
        qCWarning(lcTestComponent, "visible");
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "test_logging.moc"
