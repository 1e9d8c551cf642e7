#pragma once

#include "dashboard/history_list_model.h"
#include "dashboard/ui/dashboard_context.h"
#include "settings/history_entry.h"

class HistoryListView;
class HistoryRow;

// The History pane: every kept dictation, newest first, each with its copy button.
//
// The list is a view of a model of the entries that makes rows only for what is on screen, so a
// long history opens at once and in little memory, and a change (a new dictation, a deletion)
// touches only the rows it moves.
class HistoryPane : public RebuildingView {
    Q_OBJECT

public:
    explicit HistoryPane(DashboardContext &context, QWidget *parent = nullptr);

    // Puts the entry's text on the clipboard and marks its row for a moment; a write that does
    // not take leaves the clipboard as it was, marks nothing and counts nothing.
    static bool copyEntry(DashboardContext &context, const HistoryEntry &entry);

    const HistoryListModel &model() const { return m_model; }
    // The list, while the history is not empty.
    HistoryListView *list() const { return m_list; }

protected:
    void rebuild() override;

private:
    void entriesChanged(const QList<HistoryEntry> &entries);
    HistoryRow *makeRow(const HistoryEntry &entry, QWidget *parent);
    void refreshCopiedMarks();

    DashboardContext &m_context;
    HistoryListModel m_model;
    HistoryListView *m_list = nullptr;
};
