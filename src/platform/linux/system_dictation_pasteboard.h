#pragma once

#include "platform/dictation_pasteboard.h"

#include <QObject>

#include <functional>

class QClipboard;

// The desktop clipboard (CLIPBOARD selection) through Qt, with the paste shortcut sent by
// XTest, or by `keystroke` where one is given (a Wayland session). The change count follows every new owner of the
// clipboard: our own writes (one per clearing) and every other application's. Main thread only.
class SystemDictationPasteboard final : public QObject, public DictationPasteboard {
    Q_OBJECT

public:
    using Keystroke = std::function<bool(PasteShortcut)>;

    explicit SystemDictationPasteboard(QObject *parent = nullptr);
    explicit SystemDictationPasteboard(Keystroke keystroke, QObject *parent = nullptr);

    qint64 changeCount() const override { return m_changeCount; }
    qint64 clearContents() override;
    bool setString(const QString &text) override;
    QList<QStringList> itemTypes() const override;
    std::optional<QByteArray> data(qsizetype item, const QString &type) const override;
    bool writeItems(const QList<QList<QPair<QString, QByteArray>>> &items) override;
    bool postPasteKeystroke(PasteShortcut shortcut) override;
    bool pasteFetched() const override { return m_fetched; }

private:
    void clipboardChanged();

    QClipboard *m_clipboard;
    Keystroke m_keystroke;
    qint64 m_changeCount = 0;
    bool m_ownWrite = false;
    bool m_fetched = false;
    bool m_pastePosted = false; // since the last setString
};
