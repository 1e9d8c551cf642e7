#include "dictation/app_controller.h"
#include "dictation/ui/pending_results_view.h"
#include "support/ui/layout_audit.h"
#include "support/controller_harness.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QList<QFrame *> rows(PendingResultsView &view)
{
    QList<QFrame *> found;
    for (QFrame *frame : view.findChildren<QFrame *>(QStringLiteral("resultRow"))) {
        if (!frame->property("dying").toBool())
            found.append(frame);
    }
    return found;
}

QString label(QWidget *row, const char *name)
{
    return row->findChild<QLabel *>(QString::fromLatin1(name))->text();
}

} // namespace

class WidgetTestPendingResultsView : public QObject {
    Q_OBJECT

private slots:
    void emptyList()
    {
        ControllerHarness h;
        PendingResultsView view(h.controller());
        QCOMPARE(view.windowTitle(), QStringLiteral("Dictation results"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Dictation results"));
        QVERIFY(view.findChild<QLabel *>(QStringLiteral("explanation"))->text().startsWith(
            QStringLiteral("Finished dictation may be copied automatically")));
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("emptyLine"))->isHidden());
        QCOMPARE(rows(view).size(), 0);
    }

    void rowsFollowTheResults()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.autoPaste = false;
        ControllerHarness h(settings);
        PendingResultsView view(h.controller());
        view.show();
        QVERIFY(h->startListening());
        h.dictate(1.0);
        h.speech->setDefaultText(QStringLiteral("second take"));
        h.dictate(1.0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QList<QFrame *> shown = rows(view);
        QCOMPARE(shown.size(), 2);
        QVERIFY(view.findChild<QLabel *>(QStringLiteral("emptyLine"))->isHidden());
        QCOMPARE(label(shown[0], "text"), QStringLiteral("second take")); // newest first
        QCOMPARE(label(shown[0], "status"), QStringLiteral("Waiting for Copy"));
        QCOMPARE(label(shown[0], "notice"), QStringLiteral("Raw transcript ready to copy"));

        shown[0]->findChild<QPushButton *>(QStringLiteral("copy"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shown = rows(view);
        QCOMPARE(label(shown[0], "status"), QStringLiteral("Copied or paste dispatched"));
        QCOMPARE(label(shown[0], "notice"), QStringLiteral("Copied — paste manually"));
        QCOMPARE(h.pasteboard->text(), QStringLiteral("second take"));
        VERIFY_LAYOUT(&view, QStringLiteral("results-two"));

        shown[1]->findChild<QPushButton *>(QStringLiteral("dismiss"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows(view).size(), 1);
        rows(view)[0]->findChild<QPushButton *>(QStringLiteral("dismiss"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows(view).size(), 0);
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("emptyLine"))->isHidden());
    }

    // The status pill shows a long notice only briefly: here it is whole, wrapped at the window's
    // narrowest width.
    void aLongNoticeIsShownWhole()
    {
        ControllerHarness h;
        PendingResultsView view(h.controller());
        view.resize(480, 300);
        view.show();
        QVERIFY(h->startListening());
        h.press();
        h.speak(1.0);
        h.desktop.trusted = false;
        h.release();
        h.waitUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const QList<QFrame *> shown = rows(view);
        QCOMPARE(shown.size(), 1);
        auto *notice = shown[0]->findChild<QLabel *>(QStringLiteral("notice"));
        QCOMPARE(notice->text(), h->lifecycle().pending[0].notice);
        QVERIFY(notice->text().contains(QStringLiteral("pending results disappear when you quit")));
        QVERIFY(notice->wordWrap());
        QTRY_VERIFY(notice->width() > 0);
        QVERIFY(notice->width() <= 480);
        const QRect needed = notice->fontMetrics().boundingRect(QRect(0, 0, notice->width(), 10000),
                                                                Qt::TextWordWrap, notice->text());
        QVERIFY2(notice->height() >= needed.height(), qPrintable(QStringLiteral("%1 < %2").arg(notice->height()).arg(needed.height())));
        VERIFY_LAYOUT(&view, QStringLiteral("results-long-notice"));
    }
};

QTEST_MAIN(WidgetTestPendingResultsView)
#include "widget_test_pending_results_view.moc"
