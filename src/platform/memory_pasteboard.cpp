/*
 * Holds pasteboard items in memory and serves them by item index and type. clearContents() raises
 * the change count, while the two writing methods replace the items and leave it alone.
 */
#include "platform/memory_pasteboard.h"

qint64 MemoryPasteboard::clearContents()
{
    m_items.clear();
    return ++m_changeCount;
}

bool MemoryPasteboard::setString(const QString &text)
{
    m_items = {Item{{plainTextType, text.toUtf8()}}};
    return true;
}

QList<QStringList> MemoryPasteboard::itemTypes() const
{
    QList<QStringList> types;
    for (const auto &item : m_items) {
        QStringList names;
        for (const auto &entry : item)
            names << entry.first;
        types << names;
    }
    return types;
}

std::optional<QByteArray> MemoryPasteboard::data(qsizetype item, const QString &type) const
{
    if (item < 0 || item >= m_items.size())
        return std::nullopt;
    // Stays empty when the item lacks the type; with duplicates the last entry wins.
    std::optional<QByteArray> found;
    for (const auto &entry : m_items[item]) {
        if (entry.first == type)
            found = entry.second;
    }
    return found;
}

bool MemoryPasteboard::writeItems(const QList<Item> &items)
{
    m_items = items;
    return true;
}

// Tells the caller that no keys were sent, whichever shortcut is asked for.
bool MemoryPasteboard::postPasteKeystroke(PasteShortcut)
{
    return false;
}
