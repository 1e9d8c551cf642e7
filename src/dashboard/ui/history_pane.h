#pragma once

#include "dashboard/ui/dashboard_context.h"
#include "settings/history_entry.h"

class HistoryRow;
class QVBoxLayout;

// The History pane: every kept dictation, newest first, each with its copy button.
//
// Rows are made a batch per turn of the event loop, so that a long history opens without
// freezing the window, and a new dictation adds its row at the top instead of building the
// list again.
class HistoryPane : public RebuildingView {
    Q_OBJECT

public:
    // Rows made in one turn of the event loop.
    static constexpr qsizetype rowsPerTurn = 40;

    explicit HistoryPane(DashboardContext &context, QWidget *parent = nullptr);

    // Puts the entry's text on the clipboard and marks its row for a moment; a write that does
    // not take leaves the clipboard as it was, marks nothing and counts nothing.
    static bool copyEntry(DashboardContext &context, const HistoryEntry &entry);

protected:
    void rebuild() override;

private:
    void entriesChanged(const QList<HistoryEntry> &entries);
    // Adds rows for entries that came in at the top and drops those cut from the end; false
    // when the change is not of that kind.
    bool addNewestRows(const QList<HistoryEntry> &entries);
    void buildMoreRows();
    // Hides the list on screen and deletes it a page per turn of the event loop: thousands of
    // rows deleted at once would hold the window.
    void retireList();
    HistoryRow *makeRow(const HistoryEntry &entry, QWidget *page);
    void refreshCopiedMarks();

    DashboardContext &m_context;
    QList<HistoryEntry> m_shown; // what the list stands for, newest first; rows exist for a prefix
    QList<HistoryRow *> m_rows;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
    bool m_moreScheduled = false;
};
