/*
 * Serves the history entries as a flat list and turns each new full list into the smallest row
 * change it recognises. setEntries() tries a deletion first, then new entries at the top, and
 * falls back to a reset. The precise changes let attached views keep their selection and scroll
 * position, which a reset discards.
 */
#include "dashboard/history_list_model.h"

#include <algorithm>

HistoryListModel::HistoryListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const HistoryEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.text;
    case entryRole:
        return QVariant::fromValue(entry);
    default:
        return {};
    }
}

void HistoryListModel::insert(int at, const QList<HistoryEntry> &added)
{
    // An empty range would give beginInsertRows() a last row before its first.
    if (added.isEmpty())
        return;
    beginInsertRows({}, at, at + int(added.size()) - 1);
    m_entries.insert(at, added.size(), HistoryEntry{});
    std::copy(added.cbegin(), added.cend(), m_entries.begin() + at);
    endInsertRows();
}

void HistoryListModel::remove(int at, int count)
{
    if (count <= 0)
        return;
    beginRemoveRows({}, at, at + count - 1);
    m_entries.remove(at, count);
    endRemoveRows();
}

bool HistoryListModel::removeRun(const QList<HistoryEntry> &entries)
{
    // The same list but for one run of rows somewhere: a deletion.
    const qsizetype removed = m_entries.size() - entries.size();
    if (removed <= 0)
        return false;
    // Finds where the lists part, then checks that the rest matches after the gap. From A B C D to
    // A D, two rows are missing, the lists part at 1, and D matches old row 3, so rows 1 and 2 go.
    // An empty new list removes every row.
    const auto split = std::mismatch(entries.cbegin(), entries.cend(), m_entries.cbegin());
    const qsizetype at = split.first - entries.cbegin();
    if (!std::equal(entries.cbegin() + at, entries.cend(), m_entries.cbegin() + at + removed))
        return false;
    remove(int(at), int(removed));
    return true;
}

void HistoryListModel::setEntries(const QList<HistoryEntry> &entries)
{
    if (entries == m_entries)
        return;
    if (removeRun(entries))
        return;
    // New dictations at the top, and as many of the oldest gone from the end.
    if (!m_entries.isEmpty()) {
        // From C B A to D C B, the old first entry is found at 1: one row is added and two are
        // kept.
        const auto top = std::find(entries.cbegin(), entries.cend(), m_entries.first());
        const qsizetype added = top - entries.cbegin();
        const qsizetype kept = entries.size() - added;
        if (top != entries.cend() && added > 0 && kept <= m_entries.size()
            && std::equal(top, entries.cend(), m_entries.cbegin())) {
            // The old tail goes first, while `kept` still counts rows from the old top; inserting
            // first would shift them.
            remove(int(kept), int(m_entries.size() - kept));
            insert(0, entries.mid(0, added));
            return;
        }
    }
    // Reached by reordered or edited entries, several separate deletions, or a first fill.
    beginResetModel();
    m_entries = entries;
    endResetModel();
}
