#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

class HistoryListModel;
class HistoryRow;
class QAbstractScrollArea;
struct HistoryEntry;

// The History pane's list, as tall as every row of its model, with row widgets only for the rows
// on screen (and a screen's worth around them): a history of any length costs a few dozen rows,
// and a deletion or a new dictation touches only the rows it moves. The scrolling is the
// enclosing scroll area's. Tab and Shift+Tab go from row to row through the whole history,
// making each row as the keyboard reaches it.
class HistoryListView : public QWidget {
    Q_OBJECT

public:
    using MakeRow = std::function<HistoryRow *(const HistoryEntry &entry, QWidget *parent)>;

    HistoryListView(HistoryListModel &model, MakeRow makeRow, QWidget *parent = nullptr);

    // The rows that exist now, top to bottom.
    QList<HistoryRow *> rows() const;
    // The row widget of a model row, made if it does not exist yet.
    HistoryRow *row(int modelRow);
    // Scrolls the enclosing scroll area until the model row is on screen.
    void scrollToRow(int modelRow);
    int rowHeight() const { return m_rowHeight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    static constexpr int topMargin = 10;

    void measureRow();
    void attachToScrollArea();
    // Makes the rows of the area on screen and drops those far from it.
    void placeRows();
    void placeRow(int modelRow, HistoryRow *row);
    void shiftRows(int from, int by);
    void dropRows(int first, int last);
    int rowOf(const QWidget *widget) const;
    void chainFocus();
    void sizeChanged();

    HistoryListModel &m_model;
    MakeRow m_makeRow;
    QMap<int, HistoryRow *> m_rows; // by model row
    QPointer<QAbstractScrollArea> m_area;
    int m_rowHeight = 0;
    bool m_placeScheduled = false;
};
