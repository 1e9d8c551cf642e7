// The layout audit the window tests lean on, and the focus ring it expects of flat controls: a
// helper that passed what a user cannot read or find would leave every window test blind.
#include "core/ui/app_scheme.h"
#include "core/ui/app_style.h"
#include "core/ui/focus_ring.h"
#include "support/ui/layout_audit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextEdit>
#include <QtTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A plain white window holding the widgets under test.
struct Window {
    QWidget widget;
    QVBoxLayout *layout = new QVBoxLayout(&widget);
    Window()
    {
        widget.setStyleSheet(QStringLiteral("QWidget { background: white; }"));
        widget.resize(320, 240);
    }
    void show()
    {
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }
};

QWidget *field(const QString &kind, Window &window)
{
    QWidget *made = nullptr;
    if (kind == QLatin1String("single"))
        made = new QLineEdit(&window.widget);
    else if (kind == QLatin1String("plain"))
        made = new QPlainTextEdit(&window.widget);
    else
        made = new QTextEdit(&window.widget);
    made->setObjectName(kind);
    window.layout->addWidget(made);
    return made;
}

void setPlaceholder(QWidget *edit, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->setPlaceholderText(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(edit))
        plain->setPlaceholderText(text);
    else
        qobject_cast<QTextEdit *>(edit)->setPlaceholderText(text);
}

void setText(QWidget *edit, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->setText(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(edit))
        plain->setPlainText(text);
    else
        qobject_cast<QTextEdit *>(edit)->setPlainText(text);
}

// A line of text painted by hand in one colour, as the product's own controls draw theirs.
class PaintedLine : public QWidget {
public:
    PaintedLine(const QColor &ink, QWidget *parent)
        : QWidget(parent)
        , m_ink(ink)
    {
        setMinimumHeight(40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(m_ink);
        painter.drawText(rect(), Qt::AlignVCenter, QStringLiteral("This is much faster than typing."));
    }

private:
    QColor m_ink;
};

LayoutAudit::Options once(bool focus = false)
{
    LayoutAudit::Options options;
    options.minimumSize = false;
    options.focus = focus;
    return options;
}

} // namespace

class WidgetTestLayoutAudit : public QObject {
    Q_OBJECT

private slots:
    // A field's hint is read against the field's own background, single-line or not; a field
    // that holds text shows no hint.
    void fieldHintsAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QColor>("hint");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("fault");
        for (const char *kind : {"single", "plain", "rich"}) {
            QTest::addRow("%s faint", kind) << QString::fromLatin1(kind) << QColor(0xbb, 0xbb, 0xbb) << false << true;
            QTest::addRow("%s readable", kind)
                << QString::fromLatin1(kind) << QColor(0x59, 0x59, 0x59) << false << false;
        }
        QTest::newRow("plain faint, with text") << QStringLiteral("plain") << QColor(0xbb, 0xbb, 0xbb) << true << false;
        QTest::newRow("rich faint, with text") << QStringLiteral("rich") << QColor(0xbb, 0xbb, 0xbb) << true << false;
    }
    void fieldHintsAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(QColor, hint);
        QFETCH(bool, typed);
        QFETCH(bool, fault);
        Window window;
        QWidget *edit = field(kind, window);
        setPlaceholder(edit, QStringLiteral("What would make it better?"));
        if (typed)
            setText(edit, QStringLiteral("Quicker start"));
        QPalette palette = edit->palette();
        palette.setColor(QPalette::PlaceholderText, hint);
        palette.setColor(QPalette::Text, Qt::black);
        edit->setPalette(palette);
        window.show();
        const QStringList faults = LayoutAudit::faults(&window.widget, once());
        const bool contrastFault = std::any_of(faults.cbegin(), faults.cend(), [&kind](const QString &f) {
            return f.contains(QLatin1Char('#') + kind) && f.contains(QStringLiteral("contrast"));
        });
        QVERIFY2(contrastFault == fault, qPrintable(faults.join(QLatin1Char('\n'))));
        if (fault)
            QVERIFY2(faults.join(QLatin1Char('\n')).contains(QStringLiteral("\"What would make it better?\"")),
                     qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Text painted in colours of its own, by hand or as rich text, is measured as it is drawn:
    // a faint word fails even where the rest of the line is readable.
    void paintedTextIsRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<bool>("fault");
        for (const char *kind : {"painted", "rich"}) {
            QTest::addRow("%s faint", kind) << QString::fromLatin1(kind) << QColor(198, 192, 178) << true;
            QTest::addRow("%s readable", kind) << QString::fromLatin1(kind) << QColor(0x59, 0x59, 0x59) << false;
        }
    }
    void paintedTextIsRead()
    {
        QFETCH(QString, kind);
        QFETCH(QColor, ink);
        QFETCH(bool, fault);
        Window window;
        QWidget *made = nullptr;
        if (kind == QLatin1String("painted")) {
            made = new PaintedLine(ink, &window.widget);
        } else {
            auto *label = new QLabel(&window.widget);
            label->setTextFormat(Qt::RichText);
            label->setText(QStringLiteral("<span style=\"color:#000000\">This is</span> <span style=\"color:%1\">much "
                                          "faster than typing.</span>")
                               .arg(ink.name()));
            made = label;
        }
        made->setObjectName(kind);
        window.layout->addWidget(made);
        window.show();
        // Measured without being asked for: every audit reads what is painted.
        const QStringList faults = LayoutAudit::faults(&window.widget, once());
        const bool contrastFault = std::any_of(faults.cbegin(), faults.cend(), [&kind](const QString &f) {
            return f.contains(QLatin1Char('#') + kind) && f.contains(QStringLiteral("contrast"));
        });
        QVERIFY2(contrastFault == fault, qPrintable(faults.join(QLatin1Char('\n'))));
        if (fault)
            QVERIFY2(faults.join(QLatin1Char('\n')).contains(ink.name()), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A button drawn flat by a style sheet shows nothing of the focus (a faint dotted frame at
    // most) until it wears a ring, which shows outside it even where its parent hugs it; the ring
    // stands for keyboard focus only.
    // Non-text contrast: a check box, a field, a drop-down menu and a button show where they are
    // at 3:1 against their ground in either scheme.
    void controlBoundariesAreRead_data();
    void controlBoundariesAreRead();

    void aFlatButtonNeedsItsRing_data()
    {
        QTest::addColumn<bool>("ring");
        QTest::addColumn<bool>("hugged");
        QTest::newRow("bare") << false << false;
        QTest::newRow("with a ring") << true << false;
        QTest::newRow("with a ring, in a parent that hugs it") << true << true;
    }
    void aFlatButtonNeedsItsRing()
    {
        QFETCH(bool, ring);
        QFETCH(bool, hugged);
        Window window;
        QWidget *parent = &window.widget;
        if (hugged) {
            parent = new QWidget(&window.widget);
            auto *tight = new QVBoxLayout(parent);
            tight->setContentsMargins(0, 0, 0, 0);
            window.layout->addWidget(parent, 0, Qt::AlignTop);
        }
        auto *button = new QPushButton(QStringLiteral("Record meeting"), parent);
        button->setObjectName(QStringLiteral("flat"));
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #a05b1c; border: none;"
                                             " border-radius: 6px; padding: 6px 10px; }"));
        parent->layout()->addWidget(button);
        window.layout->setContentsMargins(12, 12, 12, 12);
        if (ring)
            FocusRing::attach(button, QColor(0xa0, 0x5b, 0x1c), 6);
        window.show();
        const QStringList faults = LayoutAudit::faults(&window.widget, once(true));
        const bool focusFault = faults.join(QLatin1Char('\n')).contains(QStringLiteral("shows no focus indication"));
        QVERIFY2(focusFault != ring, qPrintable(faults.join(QLatin1Char('\n'))));

        if (ring) {
            // A click gives the focus without a ring; Tab draws it.
            const QImage unfocused = window.widget.grab().toImage();
            button->setFocus(Qt::MouseFocusReason);
            QCoreApplication::processEvents();
            QVERIFY(button->hasFocus());
            QCOMPARE(window.widget.grab().toImage(), unfocused);
            button->clearFocus();
            button->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            QVERIFY(window.widget.grab().toImage() != unfocused);
        }
    }
};

void WidgetTestLayoutAudit::controlBoundariesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("ownStyle");
    QTest::addColumn<bool>("fault");
    for (const char *kind : {"check box", "field", "menu", "button"}) {
        for (const bool dark : {false, true}) {
            const char *scheme = dark ? "dark" : "light";
            // Fusion's own outline is a shade off the window colour in either scheme.
            QTest::addRow("%s, %s, Fusion", kind, scheme) << QString::fromLatin1(kind) << dark << false << true;
            QTest::addRow("%s, %s, the app's style", kind, scheme)
                << QString::fromLatin1(kind) << dark << true << false;
        }
    }
    // Found by its text, a link draws no boundary to measure; a boundary drawn faintly fails.
    QTest::newRow("link") << QStringLiteral("link") << false << true << false;
    QTest::newRow("faint outline by a style sheet") << QStringLiteral("faint") << true << true << true;
}

void WidgetTestLayoutAudit::controlBoundariesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, dark);
    QFETCH(bool, ownStyle);
    QFETCH(bool, fault);
    QApplication::setStyle(ownStyle ? static_cast<QStyle *>(new AppStyle)
                                    : QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(AppScheme::palette(dark));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QWidget *control = nullptr;
    if (kind == QLatin1String("check box")) {
        control = new QCheckBox(QStringLiteral("Do not show again"), &window);
    } else if (kind == QLatin1String("field")) {
        control = new QLineEdit(QStringLiteral("Weekly sync"), &window);
    } else if (kind == QLatin1String("menu")) {
        auto *menu = new QComboBox(&window);
        menu->addItems({QStringLiteral("Right Ctrl"), QStringLiteral("F9")});
        control = menu;
    } else {
        auto *button = new QPushButton(QStringLiteral("Import audio"), &window);
        if (kind == QLatin1String("link"))
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: #8a4a12; background: transparent; border: none; padding: 0px; }"));
        else if (kind == QLatin1String("faint"))
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: #eae6dd; background: #211f1b; border: 1px solid #4a463e;"
                               " border-radius: 6px; padding: 4px 10px; }"));
        control = button;
    }
    control->setObjectName(QStringLiteral("control"));
    layout->addWidget(control);
    // Something else holds the keyboard focus: the control's own boundary is measured.
    auto *other = new QLineEdit(&window);
    other->setFrame(false);
    layout->addWidget(other);
    other->setFocus();
    layout->addStretch(1);
    window.resize(320, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList boundaries;
    for (const QString &found :
         LayoutAudit::schemeFaults(&window, dark ? LayoutAudit::Scheme::dark : LayoutAudit::Scheme::light)) {
        if (found.contains(QStringLiteral("boundary contrast")))
            boundaries << found;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(AppScheme::palette(false));
    QVERIFY2(boundaries.isEmpty() != fault, qPrintable(boundaries.join(QLatin1Char('\n'))));
    if (fault)
        QVERIFY2(boundaries.join(QLatin1Char('\n')).contains(QStringLiteral("#control")),
                 qPrintable(boundaries.join(QLatin1Char('\n'))));
}

QTEST_MAIN(WidgetTestLayoutAudit)
#include "widget_test_layout_audit.moc"
