// The scheme check of the layout audit: grounds and the text the toolkit paints by itself.
#include "support/ui/layout_audit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

namespace LayoutAudit {

namespace {

// A dark ground is at most about (80, 80, 80); a light one at least about (205, 205, 205).
bool belongsTo(QRgb ground, Scheme scheme)
{
    const double level = luminance(QColor::fromRgb(ground));
    return scheme == Scheme::dark ? level <= 0.08 : level >= 0.6;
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
    SchemeAudit(QWidget *window, Scheme scheme) : m_window(window), m_scheme(scheme) {}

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
        const QRect pixels((QPointF(visible.topLeft()) * m_scale).toPoint(), (QSizeF(visible.size()) * m_scale).toSize());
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

    void checkMenu(QMenu *menu)
    {
        for (QAction *action : menu->actions()) {
            if (!action->isVisible() || action->isSeparator() || !action->isEnabled())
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
                const QRect cell(header->sectionViewportPosition(section), 0, header->sectionSize(section), header->height());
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
