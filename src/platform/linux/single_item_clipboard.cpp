/*
 * Treats the clipboard as holding at most one item, and records whether its text was fetched while
 * a paste was expected.
 */
#include "platform/linux/single_item_clipboard.h"

#include <algorithm>

void SingleItemClipboard::expectPaste()
{
    m_pasteExpected = true;
}

QList<QStringList> SingleItemClipboard::asItems(const QStringList &types)
{
    if (types.isEmpty())
        return {};
    return {types};
}

SingleItemClipboard::Item SingleItemClipboard::merged(const QList<Item> &items)
{
    Item one;
    for (const auto &item : items) {
        for (const auto &entry : item) {
            // The earliest entry for a key wins: {a:1} and {a:2, b:3} merge to {a:1, b:3}.
            if (std::none_of(one.cbegin(), one.cend(), [&](const auto &kept) { return kept.first == entry.first; }))
                one << entry;
        }
    }
    return one;
}

void SingleItemClipboard::contentsReplaced()
{
    m_fetched = false;
    m_pasteExpected = false;
}

void SingleItemClipboard::textFetched()
{
    // Fetches count only between expectPaste() and the next contentsReplaced().
    if (m_pasteExpected)
        m_fetched = true;
}
