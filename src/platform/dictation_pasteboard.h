#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The system clipboard as dictation delivery needs it. Reads and writes happen on the main
// thread. The change count rises on every write by anybody; clearing starts a write of ours
// and returns the new count, and the writes that follow it keep that count.
class DictationPasteboard {
public:
    virtual ~DictationPasteboard() = default;

    virtual qint64 changeCount() const = 0;

    // Empties the clipboard; returns the new change count.
    virtual qint64 clearContents() = 0;

    // Puts `text` as plain text on the clipboard, marked so that clipboard managers skip it.
    virtual bool setString(const QString &text) = 0;

    // The types of every item on the clipboard, in order (an empty list: the clipboard is empty).
    virtual QList<QStringList> itemTypes() const = 0;

    // The bytes of one type of one item; absent when the owner does not provide them.
    virtual std::optional<QByteArray> data(qsizetype item, const QString &type) const = 0;

    // Writes these items (type → bytes) at once, replacing the contents.
    virtual bool writeItems(const QList<QList<QPair<QString, QByteArray>>> &items) = 0;

    // The paste keystroke is about to be sent: a fetch of our text from now on is the paste's.
    virtual void expectPaste() = 0;

    // Whether the target has fetched the text of our last setString since expectPaste, that is
    // since the paste keystroke was posted. Reads before it (a clipboard manager copying every new selection) do not
    // count. A clipboard that cannot tell answers false, and the settle delay then waits its bound.
    virtual bool pasteFetched() const = 0;
};
