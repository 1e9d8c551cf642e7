#pragma once

#include "platform/memory_clipboard.h"
#include "platform/paste_keystroke.h"

#include <QSet>

// A clipboard for logic tests, with the faults and the other writers a real one has.
class FakeDictationPasteboard final : public MemoryClipboard {
public:
    std::optional<QByteArray> data(qsizetype item, const QString &type) const override;
    bool setString(const QString &text) override;
    bool writeItems(const QList<Item> &items) override;
    bool pasteFetched() const override { return m_fetched; }
    // Stands in for the desktop's paste keystroke as well (see keystroke()).
    bool press(PasteShortcut shortcut);
    PasteKeystroke keystroke()
    {
        return [this](PasteShortcut shortcut) { return press(shortcut); };
    }

    // Another application writes the clipboard (the change count rises).
    void writeFromElsewhere(const QList<Item> &items);
    void writeTextFromElsewhere(const QString &text);

    // This type lists but gives no data.
    void makeUnreadable(const QString &type) { m_unreadable.insert(type); }
    void failWrites(bool fail) { m_failWrites = fail; }
    void failKeystrokes(bool fail) { m_failKeystrokes = fail; }
    void setFetched(bool fetched) { m_fetched = fetched; }
    // Runs when a keystroke is posted (a target fetching, or writing, in response).
    void onKeystroke(std::function<void()> action) { m_onKeystroke = std::move(action); }

    QList<PasteShortcut> keystrokes() const { return m_keystrokes; }
    QString text() const;

private:
    QSet<QString> m_unreadable;
    bool m_failWrites = false;
    bool m_failKeystrokes = false;
    bool m_fetched = false;
    std::function<void()> m_onKeystroke;
    QList<PasteShortcut> m_keystrokes;
};
