// The scheme check of the layout audit: grounds and the text the toolkit paints by itself.
#include "support/ui/layout_audit.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QToolButton>

#include <cstdlib>

namespace LayoutAudit {

namespace {

// A dark ground is at most about (80, 80, 80); a light one at least about (205, 205, 205).
bool belongsTo(QRgb ground, Scheme scheme)
{
    const double level = luminance(QColor::fromRgb(ground));
    return scheme == Scheme::dark ? level <= 0.08 : level >= 0.6;
}

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

QRgb commonest(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb best = 0xff000000u;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

class SchemeAudit {
public:
    SchemeAudit(QWidget *window, Scheme scheme)
        : m_window(window)
        , m_scheme(scheme)
    {
    }

    QStringList run()
    {
        QApplication::processEvents();
        m_image = m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        m_scale = m_image.devicePixelRatio();
        const QRgb ground = commonest(m_image, m_image.rect());
        if (!belongsTo(ground, m_scheme))
            m_faults << QStringLiteral("%1: drawn on %2, not a %3 ground")
                            .arg(objectPath(m_window), QColor::fromRgb(ground).name(),
                                 m_scheme == Scheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // What the layout audit reads of labels, buttons and fields.
        Options plain;
        plain.minimumSize = false;
        for (const QString &fault : faults(m_window, plain)) {
            if (fault.contains(QStringLiteral("contrast")))
                m_faults << fault;
        }
        // What the toolkit paints by itself.
        if (auto *menu = qobject_cast<QMenu *>(m_window))
            checkMenu(menu);
        for (QAbstractItemView *view : m_window->findChildren<QAbstractItemView *>())
            checkView(view);
        if (auto *view = qobject_cast<QAbstractItemView *>(m_window))
            checkView(view);
        for (QWidget *control : m_window->findChildren<QWidget *>())
            checkBoundary(control);
        return m_faults;
    }

private:
    QRect inWindow(const QWidget *widget, const QRect &rect) const
    {
        return QRect(widget->mapTo(m_window, rect.topLeft()), rect.size());
    }

    // The text in `area` (window coordinates) against the ground drawn behind it: the ground is
    // the commonest colour there, the ink the pixel that stands out from it most.
    void measure(const QWidget *owner, const QString &what, const QRect &area, const QFont &font)
    {
        const QRect visible = area & m_window->rect();
        if (visible.width() < 4 || visible.height() < 4)
            return;
        const QRect pixels((QPointF(visible.topLeft()) * m_scale).toPoint(),
                           (QSizeF(visible.size()) * m_scale).toSize());
        const QRgb ground = commonest(m_image, pixels);
        double best = 1;
        QRgb ink = ground;
        int marked = 0;
        const QRect inside = pixels & m_image.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if ((line[x] | 0xff000000u) == ground)
                    continue;
                ++marked;
                const double ratio = contrastRatio(QColor::fromRgb(line[x]), QColor::fromRgb(ground));
                if (ratio > best) {
                    best = ratio;
                    ink = line[x];
                }
            }
        }
        if (marked < 4)
            return; // nothing painted there
        const double needed = isLargeText(font) ? 3.0 : 4.5;
        if (best < needed - 0.005)
            m_faults << QStringLiteral("%1 \"%2\": contrast %3:1 (text %4 on %5), needs %6:1")
                            .arg(objectPath(owner), what.left(80))
                            .arg(best, 0, 'f', 2)
                            .arg(QColor::fromRgb(ink).name(), QColor::fromRgb(ground).name())
                            .arg(needed, 0, 'f', 1);
    }

    // A menu's disabled entries are read too: its status lines are drawn as disabled entries.
    // Where the control itself is drawn, in window coordinates; empty for widgets that are no
    // control with a boundary. A check box or radio button is its indicator; a field, drop-down
    // menu or button its whole rectangle.
    QRect controlArea(QWidget *widget) const
    {
        // A control of the product's own drawing that shows its state by an indicator inside it
        // (a list row with a radio mark) names where that is, and is measured there.
        if (const QVariant indicator = widget->property("vanteloIndicator"); indicator.isValid())
            return inWindow(widget, indicator.toRect());
        if (auto *box = qobject_cast<QCheckBox *>(widget); box || qobject_cast<QRadioButton *>(widget)) {
            QStyleOptionButton option;
            option.initFrom(widget);
            const QRect indicator = widget->style()->subElementRect(
                box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, widget);
            return inWindow(widget, indicator);
        }
        auto *edit = qobject_cast<QLineEdit *>(widget);
        auto *spin = qobject_cast<QAbstractSpinBox *>(widget);
        auto *button = qobject_cast<QPushButton *>(widget);
        auto *area = qobject_cast<QFrame *>(widget);
        const bool framedText = (qobject_cast<QTextEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget))
            && area->frameShape() != QFrame::NoFrame;
        // A control of the product's own drawing that is switched on and off (a switch).
        auto *toggle = qobject_cast<QAbstractButton *>(widget);
        if (toggle && toggle->isCheckable() && !button && !qobject_cast<QToolButton *>(widget)
            && !qobject_cast<QCheckBox *>(widget) && !qobject_cast<QRadioButton *>(widget))
            return inWindow(widget, widget->rect());
        if ((edit && edit->hasFrame() && !qobject_cast<QAbstractSpinBox *>(widget->parentWidget())
             && !qobject_cast<QComboBox *>(widget->parentWidget()))
            || (spin && spin->hasFrame()) || qobject_cast<QComboBox *>(widget) || (button && !button->isFlat())
            || framedText)
            return inWindow(widget, widget->rect());
        return {};
    }

    // What is shown of `widget`: its rectangle cut by every parent's.
    QRect shownArea(QWidget *widget) const
    {
        QRect shown = inWindow(widget, widget->rect());
        for (QWidget *w = widget->parentWidget(); w && w != m_window; w = w->parentWidget())
            shown &= inWindow(w, w->rect());
        return shown & m_window->rect();
    }

    // Non-text contrast: the boundary (or fill) that shows where a control is reads at 3:1 against
    // the ground around it, most of the way round. A control that draws no boundary at all, a
    // link or a plain text button, is found by its text and is not measured here.
    void checkBoundary(QWidget *widget)
    {
        // The focused control shows its focus instead, which the focus audit looks at.
        if (!widget->isVisibleTo(m_window) || !widget->isEnabled() || widget->hasFocus())
            return;
        const QRect area = controlArea(widget);
        if (area.width() < 6 || area.height() < 6 || !shownArea(widget).contains(area)
            || !m_window->rect().contains(area))
            return;
        const QRect pixels((QPointF(area.topLeft()) * m_scale).toPoint(), (QSizeF(area.size()) * m_scale).toSize());
        const int band = qRound(3 * m_scale);
        const int gap = qRound(3 * m_scale);
        // The ground: the commonest colour in a ring just outside.
        QHash<QRgb, int> around;
        const QRect outer = pixels.adjusted(-gap, -gap, gap, gap) & m_image.rect();
        for (int y = outer.top(); y <= outer.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(m_image.constScanLine(y));
            for (int x = outer.left(); x <= outer.right(); ++x) {
                if (!pixels.contains(x, y))
                    ++around[line[x] | 0xff000000u];
            }
        }
        if (around.isEmpty())
            return;
        QRgb ground = around.constBegin().key();
        for (auto it = around.constBegin(); it != around.constEnd(); ++it) {
            if (it.value() > around.value(ground))
                ground = it.key();
        }
        // Along each side, the middle of it (corners may be rounded): whether something is drawn
        // in the band just inside the edge, and whether it reads at 3:1. A boundary or a fill is
        // drawn all along every side; text, even edge to edge, leaves gaps.
        const auto strongPixel
            = [&](QRgb pixel) { return contrastRatio(QColor::fromRgb(pixel), QColor::fromRgb(ground)) >= 3.0 - 0.005; };
        int positions = 0;
        int drawn = 0;
        int strong = 0;
        double weakest = 21;
        QRgb weakestInk = ground;
        const auto side = [&](bool horizontal, bool farSide) {
            const int length = horizontal ? pixels.width() : pixels.height();
            for (int i = length / 10; i < length - length / 10; ++i) {
                bool anyDrawn = false;
                double best = 1;
                QRgb bestInk = ground;
                for (int depth = 0; depth < band; ++depth) {
                    const int x
                        = horizontal ? pixels.left() + i : (farSide ? pixels.right() - depth : pixels.left() + depth);
                    const int y
                        = horizontal ? (farSide ? pixels.bottom() - depth : pixels.top() + depth) : pixels.top() + i;
                    if (!m_image.rect().contains(x, y))
                        continue;
                    const QRgb pixel = m_image.pixel(x, y) | 0xff000000u;
                    if (distance(pixel, ground) <= 6)
                        continue;
                    anyDrawn = true;
                    const double ratio = contrastRatio(QColor::fromRgb(pixel), QColor::fromRgb(ground));
                    if (ratio > best) {
                        best = ratio;
                        bestInk = pixel;
                    }
                }
                ++positions;
                drawn += anyDrawn ? 1 : 0;
                strong += strongPixel(bestInk) ? 1 : 0;
                if (anyDrawn && best < weakest) {
                    weakest = best;
                    weakestInk = bestInk;
                }
            }
        };
        side(true, false);
        side(true, true);
        side(false, false);
        side(false, true);
        // A mark of the product's own drawing (a radio ring of a line or two) is too thin for the
        // bands along its box: its own ink, where it is strongest, reads at 3:1.
        if (widget->property("vanteloIndicator").isValid()) {
            double best = 1;
            QRgb bestInk = ground;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    if (!m_image.rect().contains(x, y))
                        continue;
                    const QRgb pixel = m_image.pixel(x, y) | 0xff000000u;
                    if (const double ratio = contrastRatio(QColor::fromRgb(pixel), QColor::fromRgb(ground));
                        ratio > best) {
                        best = ratio;
                        bestInk = pixel;
                    }
                }
            }
            if (best < 3.0 - 0.005) {
                m_faults << QStringLiteral("%1: its mark's contrast %2:1 (%3 on %4), needs 3:1")
                                .arg(objectPath(widget))
                                .arg(best, 0, 'f', 2)
                                .arg(QColor::fromRgb(bestInk).name(), QColor::fromRgb(ground).name());
            }
            return;
        }
        if (positions == 0 || drawn * 10 < positions * 9)
            return; // no boundary drawn all round: a control found by its text
        if (strong * 10 >= positions * 9)
            return;
        const QRgb shown = weakestInk;
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text().remove(QLatin1Char('&'));
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            text = combo->currentText();
        m_faults << QStringLiteral("%1 \"%2\": boundary contrast %3:1 (%4 on %5), needs 3:1")
                        .arg(objectPath(widget), text.left(60))
                        .arg(weakest, 0, 'f', 2)
                        .arg(QColor::fromRgb(shown).name(), QColor::fromRgb(ground).name());
    }

    void checkMenu(QMenu *menu)
    {
        for (QAction *action : menu->actions()) {
            if (!action->isVisible() || action->isSeparator())
                continue;
            QString text = action->text();
            text.remove(QLatin1Char('&'));
            measure(menu, text, inWindow(menu, menu->actionGeometry(action)), menu->font());
        }
    }

    void checkView(QAbstractItemView *view)
    {
        if (!view->isVisible() || !view->model())
            return;
        QWidget *viewport = view->viewport();
        const QRect shown = viewport->rect();
        QAbstractItemModel *model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root) && row < 40; ++row) {
            for (int column = 0; column < model->columnCount(root); ++column) {
                const QModelIndex index = model->index(row, column, root);
                if (!(model->flags(index) & Qt::ItemIsEnabled))
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                const QRect cell = view->visualRect(index) & shown;
                if (text.trimmed().isEmpty() || cell.isEmpty())
                    continue;
                measure(view, text, inWindow(viewport, cell), view->font());
            }
        }
        if (auto *header = view->findChild<QHeaderView *>(); header && header->isVisible()) {
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section))
                    continue;
                const QRect cell(header->sectionViewportPosition(section), 0, header->sectionSize(section),
                                 header->height());
                measure(header, header->model()->headerData(section, header->orientation()).toString(),
                        inWindow(header->viewport(), cell & header->viewport()->rect()), header->font());
            }
        }
    }

    QWidget *m_window;
    Scheme m_scheme;
    QImage m_image;
    double m_scale = 1;
    QStringList m_faults;
};

} // namespace

QStringList schemeFaults(QWidget *window, Scheme scheme)
{
    return SchemeAudit(window, scheme).run();
}

QStringList schemeFaultsAtDefaultAndMinimumSize(QWidget *window, Scheme scheme)
{
    // Popups and menus have the one size they open in.
    return atDefaultAndMinimumSize(window, window->windowType() != Qt::Popup,
                                   [&] { return schemeFaults(window, scheme); });
}

} // namespace LayoutAudit
