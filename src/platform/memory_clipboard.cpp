/*
 * Keeps clipboard items in memory, each an ordered list of type and data pairs. Only
 * clearContents() moves the change count; setString() and writeItems() replace the items without
 * touching it.
 */
#include "platform/memory_clipboard.h"

qint64 MemoryClipboard::clearContents()
{
    m_items.clear();
    return ++m_changeCount;
}

bool MemoryClipboard::setString(const QString &text)
{
    m_items = {Item{{plainTextType, text.toUtf8()}}};
    return true;
}

QList<QStringList> MemoryClipboard::itemTypes() const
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

std::optional<QByteArray> MemoryClipboard::data(qsizetype item, const QString &type) const
{
    if (item < 0 || item >= m_items.size())
        return std::nullopt;
    // The loop runs to the end, so the last entry wins when a type appears twice.
    std::optional<QByteArray> found;
    for (const auto &entry : m_items[item]) {
        if (entry.first == type)
            found = entry.second;
    }
    return found;
}

bool MemoryClipboard::writeItems(const QList<Item> &items)
{
    m_items = items;
    return true;
}
