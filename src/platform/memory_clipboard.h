#pragma once

#include "platform/dictation_pasteboard.h"

#include <QPair>

// A clipboard that lives in this process only: the stand-in where no desktop clipboard exists.
class MemoryClipboard : public DictationPasteboard {
public:
    using Item = QList<QPair<QString, QByteArray>>;

    qint64 changeCount() const override { return m_changeCount; }
    qint64 clearContents() override;
    bool setString(const QString &text) override;
    QList<QStringList> itemTypes() const override;
    std::optional<QByteArray> data(qsizetype item, const QString &type) const override;
    bool writeItems(const QList<Item> &items) override;
    void expectPaste() override {}
    bool pasteFetched() const override { return false; }

    // The current items, as written.
    const QList<Item> &items() const { return m_items; }

    static inline const QString plainTextType = QStringLiteral("text/plain;charset=utf-8");

protected:
    QList<Item> m_items;
    qint64 m_changeCount = 0;
};
