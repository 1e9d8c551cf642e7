#pragma once

#include "settings/history_entry.h"

#include <QAbstractListModel>
#include <QList>

// The History pane's list: the kept dictations, newest first, one row each. A new history is
// compared with the one shown, so that a view hears only what changed (new entries at the top,
// entries deleted or cut from the end) and touches only those rows; anything else resets it.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { entryRole = Qt::UserRole + 1 };

    explicit HistoryListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display and accessible text: the dictation's words; entryRole: the HistoryEntry.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<HistoryEntry> &entries() const { return m_entries; }
    const HistoryEntry &entry(int row) const { return m_entries.at(row); }
    void setEntries(const QList<HistoryEntry> &entries);

private:
    // Whether the change is `removed` rows gone at `at` and nothing else.
    bool removeRun(const QList<HistoryEntry> &entries);
    void insert(int at, const QList<HistoryEntry> &added);
    void remove(int at, int count);

    QList<HistoryEntry> m_entries;
};
