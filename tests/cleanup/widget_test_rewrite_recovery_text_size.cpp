// The recovery window's text on a screen whose dpi is not 96: every other window sizes its text
// in pixels, so a point size computed for 96 dpi would make this one larger or smaller than the rest.

#include "cleanup/ui/rewrite_recovery_view.h"
#include "core/ui/ui_font.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QtTest>

class TestRewriteRecoveryTextSize : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The premise: a screen of 144 dpi, where a point is two pixels, not 4/3.
        QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch()), 144);
    }

    void textIsAsLargeAsInEveryOtherWindow_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("demiBold");
        QTest::newRow("title") << "title" << 17 << true;
        QTest::newRow("detail") << "detail" << 13 << false;
        QTest::newRow("note") << "note" << 12 << false;
        QTest::newRow("credit note") << "credit" << 10 << false;
        QTest::newRow("busy note") << "busy" << 10 << false;
    }
    void textIsAsLargeAsInEveryOtherWindow()
    {
        QFETCH(QString, label);
        QFETCH(int, pixels);
        QFETCH(bool, demiBold);
        RewriteRecoveryView view(
            RewriteRecoveryIssue::make(Backend::groq, RewriteFailure::rateLimited, true), QString(),
            [](const std::optional<QString> &, const std::optional<QString> &) {}, [] {});
        const QHash<QString, QLabel *> labels{{QStringLiteral("title"), view.titleLabel()},
                                              {QStringLiteral("detail"), view.detailLabel()},
                                              {QStringLiteral("note"), view.noteLabel()},
                                              {QStringLiteral("credit"), view.creditNote()},
                                              {QStringLiteral("busy"), view.busyNote()}};
        QLabel *shown = labels.value(label);
        QVERIFY(shown);
        // The same nominal size as the settings, meetings and status windows give their text.
        const QFont elsewhere = UiFont::pixels(pixels, demiBold ? QFont::DemiBold : QFont::Normal);
        QCOMPARE(QFontInfo(shown->font()).pixelSize(), QFontInfo(elsewhere).pixelSize());
        QCOMPARE(QFontInfo(shown->font()).pixelSize(), pixels);
    }
};

int main(int argc, char **argv)
{
    // Fonts at 144 dpi while the layout stays unscaled, as on a desktop that sets a font dpi.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_FONT_DPI", "144");
    QApplication app(argc, argv);
    TestRewriteRecoveryTextSize test;
    return QTest::qExec(&test, argc, argv);
}

#include "widget_test_rewrite_recovery_text_size.moc"
