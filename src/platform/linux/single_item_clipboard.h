#pragma once

#include "platform/dictation_pasteboard.h"

#include <QPair>

// What the desktop clipboards have in common (the Qt one, the X11 selection and the Wayland
// data-control selection): a single item, saved by listing its types and restored by writing
// them back as one, and a dictated text whose fetch after the paste keystroke is the paste's.
class SingleItemClipboard : public DictationPasteboard {
public:
    using Item = QList<QPair<QString, QByteArray>>;

    void expectPaste() override;
    bool pasteFetched() const override { return m_fetched; }

protected:
    // The clipboard's types as the list of its items: one, or none when it lists no type.
    static QList<QStringList> asItems(const QStringList &types);
    // The items of a snapshot as the one item a restore writes; a type given twice keeps its
    // first bytes.
    static Item merged(const QList<Item> &items);

    // Our contents were replaced: nothing of the new ones is fetched, and no paste expected yet.
    void contentsReplaced();
    // The target asked for our text: the paste's fetch when it follows the keystroke.
    void textFetched();

private:
    bool m_fetched = false;
    bool m_pasteExpected = false; // since our contents were last replaced
};
