#include "support/ui/layout_audit.h"

#include "support/ui/painted_text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <memory>
#include <optional>
#include <typeinfo>

namespace LayoutAudit {

namespace {

// Layouts round to whole pixels; a pixel either way is not a cut.
constexpr int slack = 1;

double channel(double c)
{
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Whether the widget is of the product's own drawing rather than one of Qt's: its dynamic class,
// which a subclass without Q_OBJECT hides from the meta-object, is not a Qt class.
bool drawnByHand(const QWidget *widget)
{
    int status = 0;
    const std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !name)
        return false;
    QString type = QString::fromLatin1(name.get());
    type = type.mid(type.lastIndexOf(QLatin1String("::")) + 1).remove(QLatin1Char(':'));
    return !(type.size() > 1 && type.at(0) == QLatin1Char('Q') && type.at(1).isUpper());
}

// The hint a multi-line field shows while empty; none while it holds text.
QString multiLinePlaceholder(const QWidget *widget)
{
    if (auto *edit = qobject_cast<const QTextEdit *>(widget))
        return edit->document()->isEmpty() ? edit->placeholderText() : QString();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return edit->document()->isEmpty() ? edit->placeholderText() : QString();
    return {};
}

QString shownText(const QWidget *widget)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        text = label->text();
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText();
        }
    } else if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        text = button->text();
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
            .remove(QLatin1Char('&'))
            .replace(QLatin1Char('\x01'), QLatin1Char('&'));
    } else if (auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->displayText();
    } else {
        text = multiLinePlaceholder(widget);
    }
    return text.simplified();
}

bool isRichLabel(const QLabel *label)
{
    return label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

bool isScrollViewport(const QWidget *widget)
{
    auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget;
}

// Views that scroll their own content: their inside is theirs to manage.
bool drawsItsOwnContent(const QWidget *widget)
{
    return qobject_cast<const QAbstractItemView *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QGraphicsView *>(widget);
}

// A text field shows its focus by its text cursor, and leaving one may save what it holds: the
// focus walk passes over them, and over text a user selects by keyboard, which shows a cursor too.
bool takesText(const QWidget *widget)
{
    auto *combo = qobject_cast<const QComboBox *>(widget);
    auto *label = qobject_cast<const QLabel *>(widget);
    if (label && label->textInteractionFlags() & Qt::TextSelectableByKeyboard)
        return true;
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
        || (combo && combo->isEditable());
}

// Whether at least `pixels` pixels changed by 2:1 or more: the native styles' focus frames do, the
// faint dotted frame a style sheet leaves on a flat button does not.
bool visiblyChanged(const QImage &before, const QImage &after, int pixels)
{
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size())
        return true;
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (lineA[x] != lineB[x] && contrastRatio(QColor::fromRgb(lineA[x]), QColor::fromRgb(lineB[x])) >= 2.0)
                ++changed;
        }
    }
    return changed >= pixels;
}

class Audit {
public:
    Audit(QWidget *window, const Options &options)
        : m_window(window)
        , m_options(options)
    {
    }

    QStringList run()
    {
        QApplication::processEvents();
        // The focus walk leaves the focus where it found it.
        const QPointer<QWidget> focused = m_options.focus ? m_window->focusWidget() : nullptr;
        if (m_options.focus)
            clearFocus();
        m_image = m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        m_scale = m_image.devicePixelRatio();
        const QRect whole = m_window->rect();
        visit(m_window, whole, whole);
        if (m_options.focus) {
            checkFocus();
            if (focused && focused->isVisible() && focused->isEnabled())
                focused->setFocus(Qt::OtherFocusReason);
            QApplication::processEvents();
        }
        QStringList kept;
        for (const QString &fault : std::as_const(m_faults)) {
            if (std::none_of(m_options.knownFaults.cbegin(), m_options.knownFaults.cend(),
                             [&fault](const QString &known) { return fault.contains(known); }))
                kept << fault;
        }
        return kept;
    }

private:
    void fault(const QWidget *widget, const QString &what)
    {
        const QString text = shownText(widget);
        m_faults << QStringLiteral("%1%2: %3")
                        .arg(objectPath(widget),
                             text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text.left(80)), what);
    }

    QRect inWindow(const QWidget *widget) const { return QRect(widget->mapTo(m_window, QPoint(0, 0)), widget->size()); }

    // bound: where the widget may reach (a scroll viewport's content may run on downwards);
    // visible: what of the window a user actually sees there.
    void visit(QWidget *widget, const QRect &bound, const QRect &visible)
    {
        const QRect rect = inWindow(widget);
        if (widget != m_window) {
            const QRect inside = bound.adjusted(-slack, -slack, slack, slack);
            if (!inside.contains(rect)) {
                fault(widget,
                      QStringLiteral("reaches past the visible area (%1,%2 %3×%4 outside %5,%6 %7×%8)")
                          .arg(rect.x())
                          .arg(rect.y())
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(bound.x())
                          .arg(bound.y())
                          .arg(bound.width())
                          .arg(bound.height()));
                return;
            }
        }
        const QRect seen = rect & visible;
        checkText(widget, seen);
        if (widget->focusPolicy() & Qt::TabFocus && widget->isEnabled() && widget != m_window && seen.height() >= 4
            && seen.width() >= 4 && !takesText(widget))
            m_focusable << widget;
        if (drawsItsOwnContent(widget))
            return;
        for (QObject *object : widget->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (!child || child->isWindow() || !child->isVisibleTo(m_window) || child->width() <= 0
                || child->height() <= 0)
                continue;
            if (qobject_cast<QScrollBar *>(child))
                continue;
            QRect childBound = bound & rect;
            QRect childVisible = visible & rect;
            if (isScrollViewport(widget)) {
                // Content may scroll down, never sideways: no pane is wider than its window.
                childBound = QRect(rect.x(), std::numeric_limits<int>::min() / 4, rect.width(),
                                   std::numeric_limits<int>::max() / 2);
            } else if (isScrollViewport(child)) {
                childBound = inWindow(child);
            }
            visit(child, childBound, childVisible);
        }
    }

    void checkText(QWidget *widget, const QRect &seen)
    {
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->text().isEmpty() || label->movie())
                return;
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + slack)
                    fault(label,
                          QStringLiteral("wrapped text needs %1 px height, has %2").arg(needed).arg(label->height()));
            } else if (label->property("elidesText").toBool()) {
                // Draws its text shortened with an ellipsis where it does not fit: cut on purpose.
            } else if (label->sizeHint().width() > label->width() + slack) {
                fault(label,
                      QStringLiteral("text needs %1 px width, has %2")
                          .arg(label->sizeHint().width())
                          .arg(label->width()));
            }
            if (!isRichLabel(label))
                checkContrast(label, seen);
            else
                checkPaintedContrast(label, seen);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (drawnByHand(button))
                checkPaintedContrast(button, seen);
            if (button->text().isEmpty())
                return;
            // A button narrower than its size hint cuts its title (one that elides asks for less).
            const int needed = button->sizeHint().width();
            if (needed > button->width() + slack)
                fault(button, QStringLiteral("text needs %1 px width, has %2").arg(needed).arg(button->width()));
            // Buttons of the product's own drawing paint their titles in colours of their own.
            if (!drawnByHand(button))
                checkContrast(button, seen);
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            if (!edit->text().isEmpty() || !edit->placeholderText().isEmpty())
                checkContrast(edit, seen);
        } else if (!multiLinePlaceholder(widget).isEmpty()) {
            checkContrast(widget, seen);
        } else if (drawnByHand(widget)) {
            // Drawn by hand: its text is measured as painted.
            checkPaintedContrast(widget, seen);
        }
    }

    // The text runs a widget paints in colours of its own (rich text, hand-drawn controls), each
    // against what was drawn behind it; one fault per colour pair.
    void checkPaintedContrast(QWidget *widget, const QRect &seen)
    {
        if (!m_options.paintedText || !widget->isEnabled() || seen.width() < 4 || seen.height() < 4)
            return;
        const QPoint origin = inWindow(widget).topLeft();
        QSet<QPair<QRgb, QRgb>> reported;
        for (const PaintedText::Run &run : PaintedText::of(widget)) {
            if (std::none_of(run.text.cbegin(), run.text.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
                continue;
            const QRect area = run.rect.translated(origin).toAlignedRect() & seen;
            if (area.width() < 2 || area.height() < 4)
                continue;
            const auto back = backgroundBehind(area, run.color);
            if (!back)
                continue;
            const QColor shown = run.color.alpha() < 255 ? over(run.color, *back) : QColor(run.color.rgb());
            const double ratio = contrastRatio(shown, *back);
            const double needed = isLargeText(run.font) ? 3.0 : 4.5;
            if (ratio >= needed - 0.005 || reported.contains({shown.rgb(), back->rgb()}))
                continue;
            reported.insert({shown.rgb(), back->rgb()});
            fault(widget,
                  QStringLiteral("painted \"%1\": contrast %2:1 (text %3 on %4), needs %5:1")
                      .arg(run.text.simplified().left(40))
                      .arg(ratio, 0, 'f', 2)
                      .arg(shown.name(), back->name())
                      .arg(needed, 0, 'f', 1));
        }
    }

    // What was drawn behind text of colour `ink` in `area` (window coordinates): the commonest
    // colour there that is not the ink; none where nothing else shows.
    std::optional<QColor> backgroundBehind(const QRect &area, const QColor &ink) const
    {
        const QRect pixels((QPointF(area.topLeft()) * m_scale).toPoint(), (QSizeF(area.size()) * m_scale).toSize());
        QHash<QRgb, int> counts;
        const QRgb inkRgb = ink.rgb();
        for (int y = std::max(0, pixels.top()); y <= pixels.bottom() && y < m_image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
            for (int x = std::max(0, pixels.left()); x <= pixels.right() && x < m_image.width(); ++x) {
                if (distance(line[x], inkRgb) > 48)
                    ++counts[line[x] | 0xff000000u];
            }
        }
        if (counts.isEmpty())
            return std::nullopt;
        QRgb background = counts.constBegin().key();
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
            if (it.value() > counts.value(background))
                background = it.key();
        }
        return QColor::fromRgb(background);
    }

    void checkContrast(QWidget *widget, const QRect &seen)
    {
        const QString text = shownText(widget);
        // Symbols and emoji draw in their own colours; only letters and digits are read.
        const bool readable = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
        if (!widget->isEnabled() || seen.width() < 4 || seen.height() < 4 || !readable)
            return;
        QColor ink = widget->palette().color(widget->foregroundRole());
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            ink = widget->palette().color(edit->text().isEmpty() ? QPalette::PlaceholderText : QPalette::Text);
        else if (!multiLinePlaceholder(widget).isEmpty())
            ink = widget->palette().color(QPalette::PlaceholderText);
        // The background is what was drawn behind the text: the commonest colour that is not ink,
        // inside a control's frame (a solid frame can outnumber the shades of a gradient fill).
        const bool framed = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
            || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSpinBox *>(widget);
        const QRect inside = framed && seen.width() > 12 && seen.height() > 12 ? seen.adjusted(3, 3, -3, -3) : seen;
        const auto drawn = backgroundBehind(inside, ink);
        if (!drawn)
            return;
        const QColor back = *drawn;
        const QColor shown = ink.alpha() < 255 ? over(ink, back) : QColor(ink.rgb());
        const double ratio = contrastRatio(shown, back);
        const double needed = isLargeText(widget->font()) ? 3.0 : 4.5;
        if (ratio < needed - 0.005)
            fault(widget,
                  QStringLiteral("contrast %1:1 (text %2 on %3), needs %4:1")
                      .arg(ratio, 0, 'f', 2)
                      .arg(shown.name(), back.name())
                      .arg(needed, 0, 'f', 1));
    }

    void clearFocus()
    {
        m_window->activateWindow();
        QApplication::setActiveWindow(m_window);
        if (QWidget *focused = m_window->focusWidget())
            focused->clearFocus();
        QApplication::processEvents();
    }

    void checkFocus()
    {
        // As after a press of Tab: styles draw the focus frame only when the focus moved by keyboard.
        const bool keyboardBefore = m_window->testAttribute(Qt::WA_KeyboardFocusChange);
        m_window->setAttribute(Qt::WA_KeyboardFocusChange);
        for (const QPointer<QWidget> &control : std::as_const(m_focusable)) {
            // Focusing one control may rebuild others.
            if (!control || !control->isVisible() || !control->isEnabled())
                continue;
            // Taking the focus may scroll a control into view: it is looked at where it then stands.
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            control->clearFocus();
            QApplication::processEvents();
            const QRect area = inWindow(control).adjusted(-4, -4, 4, 4) & m_window->rect();
            const QImage before = m_window->grab(area).toImage();
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (!control->hasFocus())
                continue; // an inactive window: nothing can show the focus
            const QImage after = m_window->grab(area).toImage();
            control->clearFocus();
            if (!visiblyChanged(before, after, std::max(control->width(), control->height()) / 2))
                fault(control, QStringLiteral("shows no focus indication when it has the keyboard focus"));
        }
        m_window->setAttribute(Qt::WA_KeyboardFocusChange, keyboardBefore);
        QApplication::processEvents();
    }

    QWidget *m_window;
    Options m_options;
    QImage m_image;
    double m_scale = 1;
    QList<QPointer<QWidget>> m_focusable;
    QStringList m_faults;
};

} // namespace

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isLargeText(const QFont &font)
{
    const QFontInfo info(font);
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4.0 / 3.0;
    return px >= 24 - 0.01 || (px >= 18.66 - 0.01 && info.weight() >= QFont::Bold);
}

QString objectPath(const QWidget *widget)
{
    QStringList parts;
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QString name = w->objectName();
        if (!name.isEmpty())
            parts.prepend(QStringLiteral("%1#%2").arg(QString::fromLatin1(w->metaObject()->className()), name));
        else if (w == widget || w->isWindow())
            parts.prepend(QString::fromLatin1(w->metaObject()->className()));
    }
    return parts.join(QLatin1Char('/'));
}

QStringList faults(QWidget *window, const Options &options)
{
    return Audit(window, options).run();
}

QStringList atDefaultAndMinimumSize(QWidget *window, bool atMinimum, const std::function<QStringList()> &audit)
{
    QStringList found = audit();
    const QSize before = window->size();
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    if (atMinimum && minimum.isValid() && !minimum.isEmpty() && minimum != before) {
        window->resize(minimum);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        for (const QString &fault : audit())
            found << QStringLiteral("at minimum size %1×%2: %3").arg(window->width()).arg(window->height()).arg(fault);
        window->resize(before);
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    return found;
}

QStringList faultsAtDefaultAndMinimumSize(QWidget *window, const Options &options)
{
    return atDefaultAndMinimumSize(window, options.minimumSize, [&] { return faults(window, options); });
}

} // namespace LayoutAudit
