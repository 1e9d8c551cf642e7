/*
 * Adds faults and outside writers to an in-memory clipboard. The overrides check the test's
 * switches first and otherwise defer to MemoryClipboard, while writes from elsewhere change its
 * items directly.
 */
#include "fake_dictation_pasteboard.h"

std::optional<QByteArray> FakeDictationPasteboard::data(qsizetype item, const QString &type) const
{
    if (m_unreadable.contains(type))
        return std::nullopt;
    return MemoryClipboard::data(item, type);
}

bool FakeDictationPasteboard::setString(const QString &text)
{
    if (m_failWrites)
        return false;
    // New text has not been fetched by anyone yet; a failed write leaves the flag alone.
    m_fetched = false;
    return MemoryClipboard::setString(text);
}

bool FakeDictationPasteboard::writeItems(const QList<Item> &items)
{
    if (m_failWrites)
        return false;
    return MemoryClipboard::writeItems(items);
}

bool FakeDictationPasteboard::press(PasteShortcut shortcut)
{
    if (m_failKeystrokes)
        return false;
    // Recorded before the action runs, so the action already sees this keystroke; a failed one is
    // not recorded.
    m_keystrokes << shortcut;
    if (m_onKeystroke)
        m_onKeystroke();
    return true;
}

void FakeDictationPasteboard::writeFromElsewhere(const QList<Item> &items)
{
    m_items = items;
    ++m_changeCount;
}

void FakeDictationPasteboard::writeTextFromElsewhere(const QString &text)
{
    writeFromElsewhere({Item{{plainTextType, text.toUtf8()}}});
}

QString FakeDictationPasteboard::text() const
{
    // Reads through the base class, so makeUnreadable() does not hide the text from the test.
    const auto bytes = MemoryClipboard::data(0, plainTextType);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}
