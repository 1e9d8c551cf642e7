#include "platform/linux/system_dictation_pasteboard.h"

#include "platform/linux/dictation_mime_data.h"
#include "platform/linux/x11_connection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <X11/Xlib.h>

namespace {

// Targets that are not content: the selection protocol's own (listed by Qt among the formats)
// and formats Qt makes up from others, which come back by themselves when those are restored.
bool isSynthesized(const QString &type)
{
    static const QStringList skipped{
        QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"),       QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("application/x-qt-image"),
    };
    return skipped.contains(type);
}

} // namespace

SystemDictationPasteboard::SystemDictationPasteboard(QObject *parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            clipboardChanged();
    });
}

void SystemDictationPasteboard::clipboardChanged()
{
    // Our own writes count once, at clearing; every other writer (another application, or
    // another part of this one) counts when it takes the clipboard. The notice of a clipboard
    // left without owner arrives late for our own clearing and is not a write of anybody.
    if (m_ownWrite)
        return;
    if (Display *display = threadX11Display()) {
        if (XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False)) == None)
            return;
    }
    ++m_changeCount;
}

qint64 SystemDictationPasteboard::clearContents()
{
    m_ownWrite = true;
    m_clipboard->clear(QClipboard::Clipboard);
    m_ownWrite = false;
    contentsReplaced();
    return ++m_changeCount;
}

bool SystemDictationPasteboard::setString(const QString &text)
{
    QPointer<SystemDictationPasteboard> self(this);
    auto *mime = new DictationMimeData([self] {
        if (self)
            self->textFetched();
    });
    mime->setText(text);
    mime->setData(DictationMimeData::passwordManagerHint, QByteArrayLiteral("secret"));
    contentsReplaced();
    m_ownWrite = true;
    m_clipboard->setMimeData(mime, QClipboard::Clipboard);
    m_ownWrite = false;
    return m_clipboard->ownsClipboard();
}

QList<QStringList> SystemDictationPasteboard::itemTypes() const
{
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return {};
    QStringList types;
    for (const QString &type : mime->formats()) {
        if (!isSynthesized(type))
            types << type;
    }
    return asItems(types);
}

std::optional<QByteArray> SystemDictationPasteboard::data(qsizetype item, const QString &type) const
{
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (item != 0 || !mime || !mime->hasFormat(type))
        return std::nullopt;
    // Empty bytes are kept as they are: X11 cannot tell an owner that refused the conversion
    // from one whose data is empty, and failing here would stop the whole paste.
    return mime->data(type);
}

bool SystemDictationPasteboard::writeItems(const QList<QList<QPair<QString, QByteArray>>> &items)
{
    auto *mime = new QMimeData;
    for (const auto &[type, bytes] : merged(items))
        mime->setData(type, bytes);
    m_ownWrite = true;
    m_clipboard->setMimeData(mime, QClipboard::Clipboard);
    m_ownWrite = false;
    return m_clipboard->ownsClipboard();
}
