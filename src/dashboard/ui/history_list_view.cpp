/*
 * Shows a long model as a column of equally high rows while keeping widgets only for those near
 * the visible part. The list claims the full height of all entries, so the surrounding scroll area
 * scrolls normally, and placeRows() makes and deletes widgets as the view moves. m_rows maps model
 * row to widget; its keys must match the model's numbering, so inserts and removals shift them
 * before anything is placed. Tab is handled here too, because the next row may not have a widget
 * yet.
 */
#include "dashboard/ui/history_list_view.h"

#include "dashboard/history_list_model.h"
#include "dashboard/ui/small_views.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <limits>

HistoryListView::HistoryListView(HistoryListModel &model, MakeRow makeRow, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_makeRow(std::move(makeRow))
{
    setObjectName(QStringLiteral("historyList"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        // Inserting two entries at 0 turns keys 0, 1, 2 into 2, 3, 4; the new rows 0 and 1 get
        // widgets in the later placeRows().
        shiftRows(first, last - first + 1);
        sizeChanged();
    });
    // Widgets of removed rows go before the shift that follows in rowsRemoved. Removing rows 3 to
    // 4 deletes those two, then key 5 becomes 3; were the old 3 still there, two widgets would
    // claim one key.
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { dropRows(first, last); });
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        shiftRows(last + 1, -(last - first + 1));
        sizeChanged();
    });
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        dropRows(0, std::numeric_limits<int>::max());
        sizeChanged();
    });
    measureRow();
}

void HistoryListView::measureRow()
{
    // Every row is one line high: one sample gives the height of them all.
    if (m_rowHeight > 0 || m_model.rowCount() == 0)
        return;
    HistoryRow *sample = m_makeRow(m_model.entry(0), nullptr);
    // At least 1, because placeRows() divides by this height and 0 stands for not yet measured.
    m_rowHeight = std::max(1, sample->sizeHint().height());
    delete sample;
}

QSize HistoryListView::sizeHint() const
{
    // Width 0 leaves the width to the layout. The height counts all entries, with or without a
    // widget.
    return {0, topMargin + m_rowHeight * m_model.rowCount()};
}

QSize HistoryListView::minimumSizeHint() const
{
    return sizeHint();
}

void HistoryListView::sizeChanged()
{
    measureRow();
    updateGeometry();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        placeRow(it.key(), it.value());
    chainFocus();
    // Placed once the new size is laid out.
    if (!m_placeScheduled) {
        // Several model changes before the event loop runs share one queued pass. The flag is
        // cleared before placeRows(), so a later change can queue another.
        m_placeScheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_placeScheduled = false;
                placeRows();
            },
            Qt::QueuedConnection);
    }
}

QList<HistoryRow *> HistoryListView::rows() const
{
    return m_rows.values();
}

void HistoryListView::placeRow(int modelRow, HistoryRow *row)
{
    row->setGeometry(0, topMargin + modelRow * m_rowHeight, width(), m_rowHeight);
}

// Returns the widget of a model row, making it on first use. The row must lie within the model, as
// nothing here checks it.
HistoryRow *HistoryListView::row(int modelRow)
{
    if (HistoryRow *made = m_rows.value(modelRow))
        return made;
    HistoryRow *made = m_makeRow(m_model.entry(modelRow), this);
    m_rows.insert(modelRow, made);
    placeRow(modelRow, made);
    // A child added to a parent already on screen stays hidden until it is shown.
    made->show();
    return made;
}

void HistoryListView::attachToScrollArea()
{
    // Show and ParentChange can come repeatedly; this keeps the scroll bar from being connected
    // twice.
    if (m_area)
        return;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            m_area = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryListView::placeRows);
            area->viewport()->installEventFilter(this);
            return;
        }
    }
}

bool HistoryListView::event(QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        attachToScrollArea();
        placeRows();
    }
    return QWidget::event(event);
}

bool HistoryListView::eventFilter(QObject *watched, QEvent *event)
{
    // A taller viewport uncovers more rows even when the list itself keeps its size, so its resize
    // is watched too.
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize)
        placeRows();
    return QWidget::eventFilter(watched, event);
}

void HistoryListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        placeRow(it.key(), it.value());
    placeRows();
}

void HistoryListView::placeRows()
{
    const int count = m_model.rowCount();
    if (count == 0 || m_rowHeight <= 0) {
        dropRows(0, std::numeric_limits<int>::max());
        return;
    }
    // The part of the list on screen, in the list's own coordinates; without a scroll area
    // around it, the part inside the window.
    QWidget *frame = m_area ? m_area->viewport() : window();
    const QRect shown(mapFrom(frame, QPoint(0, 0)), frame->size());
    const int margin = shown.height() / 2;
    // Half a screen is added above and below. Taking topMargin as 0, rows of 50 and a viewport of
    // 600 scrolled to 1000, shown spans 1000 to 1599 and the margin is 300, giving rows 14 to 37.
    const int first = std::clamp((shown.top() - margin - topMargin) / m_rowHeight, 0, count - 1);
    const int last = std::clamp((shown.bottom() + margin - topMargin) / m_rowHeight, 0, count - 1);
    // Rows far from the screen go, but the one the keyboard is on stays.
    const QWidget *focused = focusWidget();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if ((it.key() < first || it.key() > last) && !(focused && it.value()->isAncestorOf(focused))) {
            delete it.value();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Clamping yields at least one row even when the list is wholly out of view; this check keeps
    // such rows from being made.
    if (shown.bottom() >= 0 && shown.top() <= height()) {
        for (int i = first; i <= last; ++i)
            row(i);
    }
    chainFocus();
}

// Builds a new map because keys cannot be changed in place. With a negative shift, the keys being
// moved onto must already be free.
void HistoryListView::shiftRows(int from, int by)
{
    QMap<int, HistoryRow *> shifted;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        shifted.insert(it.key() >= from ? it.key() + by : it.key(), it.value());
    m_rows = shifted;
}

void HistoryListView::dropRows(int first, int last)
{
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (it.key() >= first && it.key() <= last) {
            delete it.value();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
}

int HistoryListView::rowOf(const QWidget *widget) const
{
    // isAncestorOf does not count the widget itself, hence the separate comparison. A null widget
    // gives -1.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (widget && (it.value() == widget || it.value()->isAncestorOf(widget)))
            return it.key();
    }
    return -1;
}

void HistoryListView::chainFocus()
{
    // Rows are made in any order as the list scrolls: the keyboard still meets them top to bottom.
    QToolButton *previous = nullptr;
    // QMap iterates in key order, which here is top to bottom.
    for (HistoryRow *made : std::as_const(m_rows)) {
        if (previous)
            setTabOrder(previous, made->copyButton());
        previous = made->copyButton();
    }
}

void HistoryListView::scrollToRow(int modelRow)
{
    if (!m_area)
        return;
    HistoryRow *made = row(modelRow);
    QWidget *frame = m_area->viewport();
    // Measured in the viewport: a row at 590 with height 40 ends at 629, so in a viewport of 600
    // the bar moves by 629 + 6 - 600 = 35.
    const QRect inFrame(made->mapTo(frame, QPoint(0, 0)), made->size());
    QScrollBar *bar = m_area->verticalScrollBar();
    constexpr int ring = 6; // room for the focus ring
    if (inFrame.top() - ring < 0)
        bar->setValue(bar->value() + inFrame.top() - ring);
    else if (inFrame.bottom() + ring > frame->height())
        bar->setValue(bar->value() + inFrame.bottom() + ring - frame->height());
}

bool HistoryListView::focusNextPrevChild(bool next)
{
    const int current = rowOf(focusWidget());
    // With ten entries, Tab on row 9 gives 10 and Shift+Tab on row 0 gives -1; both fall through
    // to Qt, which moves the focus out of the list.
    const int target = current + (next ? 1 : -1);
    if (current >= 0 && target >= 0 && target < m_model.rowCount()) {
        HistoryRow *made = row(target);
        // Scroll before focusing: moving the bar runs placeRows(), which keeps this row because it
        // is now in view.
        scrollToRow(target);
        made->copyButton()->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}
