#include "dictation/app_controller.h"
#include "dictation/dictation_activity.h"
#include "dictation/result_notice.h"
#include "dictation/ui/pending_results_view.h"
#include "support/controller_harness.h"
#include "support/fake_dictation_activity.h"
#include "support/ui/layout_audit.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

// Every control shows where the keyboard focus is, too.
LayoutAudit::Options withFocus()
{
    LayoutAudit::Options options;
    options.focus = true;
    return options;
}

// Finished takes wait in the window rather than being pasted.
Settings withoutAutoPaste()
{
    Settings settings = ControllerHarness::defaultSettings();
    settings.autoPaste = false;
    return settings;
}

// The rows as the window lists them, top first.
QList<QFrame *> rows(PendingResultsView &view)
{
    QList<QFrame *> found;
    for (QFrame *frame : view.findChildren<QFrame *>(QStringLiteral("resultRow"))) {
        if (!frame->property("dying").toBool())
            found.append(frame);
    }
    std::sort(found.begin(), found.end(), [](QFrame *a, QFrame *b) {
        return a->parentWidget()->layout()->indexOf(a) < b->parentWidget()->layout()->indexOf(b);
    });
    return found;
}

// The palette of a dark desktop scheme, for the window drawn in the desktop's own colours.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x1f));
    palette.setColor(QPalette::AlternateBase, QColor(0x36, 0x36, 0x36));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xe6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// A result's notice as a take's delivery words it.
QString rawTranscriptNotice(ResultNotice::Outcome outcome, DestinationFailure failure)
{
    return QStringLiteral("Raw transcript") + ResultNotice::suffix(outcome, failure, false);
}

QString label(QWidget *row, const char *name)
{
    return row->findChild<QLabel *>(QString::fromLatin1(name))->text();
}

// The sizes a widget had each time it was painted: what the screen showed of it.
class PaintedSizes : public QObject {
public:
    QList<QSize> sizes;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            sizes.append(static_cast<QWidget *>(watched)->size());
        return false;
    }
};

} // namespace

class WidgetTestPendingResultsView : public QObject {
    Q_OBJECT

private slots:
    void emptyList()
    {
        FakeDictationActivity results;
        PendingResultsView view(results);
        QCOMPARE(view.windowTitle(), QStringLiteral("Dictation results"));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Dictation results"));
        QVERIFY(view.findChild<QLabel *>(QStringLiteral("explanation"))
                    ->text()
                    .startsWith(QStringLiteral("Finished dictation may be copied automatically")));
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("emptyLine"))->isHidden());
        QCOMPARE(rows(view).size(), 0);
    }

    // Real takes of the program's controller, copied and dismissed from the window.
    void rowsFollowTheResults()
    {
        ControllerHarness h(withoutAutoPaste());
        PendingResultsView view(h.controller().activity());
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
        VERIFY_LAYOUT_WITH(&view, QStringLiteral("results-two"), withFocus());

        shown[1]->findChild<QPushButton *>(QStringLiteral("dismiss"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows(view).size(), 1);
        rows(view)[0]->findChild<QPushButton *>(QStringLiteral("dismiss"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows(view).size(), 0);
        QVERIFY(!view.findChild<QLabel *>(QStringLiteral("emptyLine"))->isHidden());
    }

    void everyControlReadsAndShowsItsFocus_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void everyControlReadsAndShowsItsFocus()
    {
        QFETCH(bool, dark);
        const QPalette before = QApplication::palette();
        if (dark)
            QApplication::setPalette(darkPalette());
        FakeDictationActivity results;
        PendingResultsView view(results);
        view.show();
        results.keep(QStringLiteral("hello world"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows(view).size(), 1);
        const QString state = dark ? QStringLiteral("results-dark") : QStringLiteral("results-light");
        if (const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !dir.isEmpty())
            view.grab().save(dir + QLatin1Char('/') + state + QStringLiteral(".png"));
        const QStringList faults = LayoutAudit::faultsAtDefaultAndMinimumSize(&view, withFocus());
        QApplication::setPalette(before);
        for (const QString &fault : faults)
            qWarning().noquote() << state + QStringLiteral(": ") + fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 layout faults, listed above").arg(faults.size())));
    }

    // The status pill shows a long notice only briefly: here it is whole, wrapped at the window's
    // narrowest width.
    void aLongNoticeIsShownWhole()
    {
        FakeDictationActivity results;
        PendingResultsView view(results);
        view.resize(480, 300);
        view.show();
        // A take whose paste the desktop refused for want of accessibility access.
        results.keep(QStringLiteral("hello world"),
                     rawTranscriptNotice(ResultNotice::Outcome::refused, DestinationFailure::accessibilityMissing));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const QList<QFrame *> shown = rows(view);
        QCOMPARE(shown.size(), 1);
        auto *notice = shown[0]->findChild<QLabel *>(QStringLiteral("notice"));
        QCOMPARE(notice->text(), results.lifecycle().pending[0].notice);
        QVERIFY(notice->text().contains(QStringLiteral("pending results disappear when you quit")));
        QVERIFY(notice->wordWrap());
        // Every change of the results makes new rows, hidden until the event loop shows and lays
        // them out: the one made by the take's last change may not be on screen yet. What counts
        // is what is painted.
        PaintedSizes painted;
        notice->installEventFilter(&painted);
        notice->update();
        QTRY_VERIFY(!painted.sizes.isEmpty());
        painted.sizes.append(notice->size());
        for (const QSize size : std::as_const(painted.sizes)) {
            QVERIFY(size.width() > 0 && size.width() <= 480);
            const QRect needed = notice->fontMetrics().boundingRect(QRect(0, 0, size.width(), 10000), Qt::TextWordWrap,
                                                                    notice->text());
            QVERIFY2(
                size.height() >= needed.height(),
                qPrintable(
                    QStringLiteral("%1 < %2 at %3 wide").arg(size.height()).arg(needed.height()).arg(size.width())));
        }
        VERIFY_LAYOUT_WITH(&view, QStringLiteral("results-long-notice"), withFocus());
    }

    // A long take shows its first lines with a way to see all; Copy and Dismiss stand at the
    // top of its row, in view at the window's smallest size, and name the result they act on.
    void aLongTakeKeepsItsButtonsInView()
    {
        FakeDictationActivity results;
        PendingResultsView view(results);
        view.resize(view.minimumSize());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString long_ = QStringLiteral("Every word of a take that runs on for minutes. ").repeated(40).trimmed();
        results.keep(long_);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QFrame *row = rows(view).value(0);
        QVERIFY(row);
        auto *viewport = view.findChild<QScrollArea *>()->viewport();
        const QRect seen(viewport->mapTo(&view, QPoint(0, 0)), viewport->size());
        for (const char *name : {"copy", "dismiss"}) {
            auto *button = row->findChild<QPushButton *>(QString::fromLatin1(name));
            const QRect at(button->mapTo(&view, QPoint(0, 0)), button->size());
            QVERIFY2(seen.contains(at), name);
        }
        // Named after the words they act on, cut short.
        for (const char *name : {"copy", "dismiss"}) {
            const QString accessible = row->findChild<QPushButton *>(QString::fromLatin1(name))->accessibleName();
            QVERIFY2(accessible.contains(QStringLiteral("\u201CEvery word of a take"))
                         && accessible.endsWith(QStringLiteral("\u2026\u201D")) && accessible.size() < 60,
                     qPrintable(accessible));
        }

        if (const QString dir = qEnvironmentVariable("VANTELO_SCREENSHOTS"); !dir.isEmpty())
            view.grab().save(dir + QStringLiteral("/results-long-take-minimum-size.png"));

        auto *text = row->findChild<QLabel *>(QStringLiteral("text"));
        auto *showAll = row->findChild<QPushButton *>(QStringLiteral("showAll"));
        QVERIFY(showAll->isVisible());
        QVERIFY(text->text().endsWith(QChar(0x2026)));
        QVERIFY(text->height() <= text->fontMetrics().lineSpacing() * 5);
        showAll->click();
        QCoreApplication::processEvents();
        QCOMPARE(text->text(), long_);
        QCOMPARE(showAll->text(), QStringLiteral("Show less"));
        VERIFY_LAYOUT_WITH(&view, QStringLiteral("results-long-take-unfolded"), withFocus());
        showAll->click();
        QCoreApplication::processEvents();
        QVERIFY(text->text().endsWith(QChar(0x2026)));
        VERIFY_LAYOUT_WITH(&view, QStringLiteral("results-long-take"), withFocus());
    }

    // Copy keeps the focus on its button; Dismiss hands it to the same button of the row that
    // takes the dismissed one's place, or to the window when none is left.
    void theFocusStaysWithTheResults()
    {
        FakeDictationActivity results;
        PendingResultsView view(results);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        QApplication::setActiveWindow(&view);
        results.keep(QStringLiteral("older take"));
        const QUuid newer = results.keep(QStringLiteral("newer take"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        auto *copy = rows(view)[0]->findChild<QPushButton *>(QStringLiteral("copy"));
        copy->setFocus(Qt::TabFocusReason);
        QTest::keyClick(copy, Qt::Key_Space);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(results.copied, QList<QUuid>{newer});
        QCOMPARE(label(rows(view)[0], "status"), QStringLiteral("Copied or paste dispatched"));
        QCOMPARE(QApplication::focusWidget(), copy);

        auto *dismiss = rows(view)[0]->findChild<QPushButton *>(QStringLiteral("dismiss"));
        dismiss->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dismiss, Qt::Key_Space);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows(view).size(), 1);
        QCOMPARE(label(rows(view)[0], "text"), QStringLiteral("older take"));
        QCOMPARE(QApplication::focusWidget(), rows(view)[0]->findChild<QPushButton *>(QStringLiteral("dismiss")));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows(view).size(), 0);
        QCOMPARE(QApplication::focusWidget(), &view);
    }

    // Inside the results window, advice to use Copy "in Review results" points at the button
    // beside it.
    void theNoticeSpeaksOfThisWindow()
    {
        FakeDictationActivity results;
        PendingResultsView view(results);
        // A take whose focus moved while it was spoken.
        results.keep(QStringLiteral("hello world"),
                     rawTranscriptNotice(ResultNotice::Outcome::refused, DestinationFailure::targetChanged));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(results.lifecycle().pending[0].notice.contains(QStringLiteral("Use Copy in Review results")));
        const QString shown = label(rows(view)[0], "notice");
        QVERIFY2(!shown.contains(QStringLiteral("Review results")), qPrintable(shown));
        QCOMPARE(shown,
                 QStringLiteral("Raw transcript ready to copy \u2014 focus changed during dictation. Use Copy here to "
                                "paste manually."));
    }
};

QTEST_MAIN(WidgetTestPendingResultsView)
#include "widget_test_pending_results_view.moc"
