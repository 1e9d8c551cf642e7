#pragma once

#include "platform/linux/single_item_clipboard.h"

#include <QObject>

class QClipboard;

// The desktop clipboard (CLIPBOARD selection) through Qt. The change count follows every new
// owner of the clipboard: our own writes (one per clearing) and every other application's. Main
// thread only.
class SystemDictationPasteboard final : public QObject, public SingleItemClipboard {
    Q_OBJECT

public:
    explicit SystemDictationPasteboard(QObject *parent = nullptr);

    qint64 changeCount() const override { return m_changeCount; }
    qint64 clearContents() override;
    bool setString(const QString &text) override;
    QList<QStringList> itemTypes() const override;
    std::optional<QByteArray> data(qsizetype item, const QString &type) const override;
    bool writeItems(const QList<QList<QPair<QString, QByteArray>>> &items) override;

private:
    void clipboardChanged();

    QClipboard *m_clipboard;
    qint64 m_changeCount = 0;
    bool m_ownWrite = false;
};
