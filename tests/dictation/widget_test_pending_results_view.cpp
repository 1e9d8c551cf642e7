#include "dictation/app_controller.h"
#include "dictation/ui/pending_results_view.h"
#include "support/ui/layout_audit.h"
#include "support/controller_harness.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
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

QList<QFrame *> rows(PendingResultsView &view)
{
    QList<QFrame *> found;
    for (QFrame *frame : view.findChildren<QFrame *>(QStringLiteral("resultRow"))) {
        if (!frame->property("dying").toBool())
            found.append(frame);
    }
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
        ControllerHarness h(withoutAutoPaste());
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
        ControllerHarness h(withoutAutoPaste());
        PendingResultsView view(h.controller());
        view.show();
        QVERIFY(h->startListening());
        h.dictate(1.0);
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
            const QRect needed = notice->fontMetrics().boundingRect(QRect(0, 0, size.width(), 10000),
                                                                    Qt::TextWordWrap, notice->text());
            QVERIFY2(size.height() >= needed.height(),
                     qPrintable(QStringLiteral("%1 < %2 at %3 wide").arg(size.height()).arg(needed.height()).arg(size.width())));
        }
        VERIFY_LAYOUT_WITH(&view, QStringLiteral("results-long-notice"), withFocus());
    }
};

QTEST_MAIN(WidgetTestPendingResultsView)
#include "widget_test_pending_results_view.moc"
