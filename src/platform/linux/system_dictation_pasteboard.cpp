#include "platform/linux/system_dictation_pasteboard.h"

#include "platform/linux/dictation_mime_data.h"
#include "platform/linux/x11_connection.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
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

// Keys that would turn Ctrl+V into another shortcut while held: Shift, Alt, Super, AltGr.
bool otherModifierHeld(Display *display)
{
    static const KeySym modifiers[] = {XK_Shift_L, XK_Shift_R, XK_Alt_L,  XK_Alt_R,           XK_Super_L,
                                       XK_Super_R, XK_Meta_L,  XK_Meta_R, XK_ISO_Level3_Shift};
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym sym : modifiers) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code && (keys[code / 8] & (1 << (code % 8))))
            return true;
    }
    return false;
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

SystemDictationPasteboard::SystemDictationPasteboard(Keystroke keystroke, QObject *parent)
    : SystemDictationPasteboard(parent)
{
    m_keystroke = std::move(keystroke);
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
    m_fetched = false;
    m_pastePosted = false;
    return ++m_changeCount;
}

bool SystemDictationPasteboard::setString(const QString &text)
{
    QPointer<SystemDictationPasteboard> self(this);
    auto *mime = new DictationMimeData([self] {
        if (self && self->m_pastePosted)
            self->m_fetched = true;
    });
    mime->setText(text);
    mime->setData(DictationMimeData::passwordManagerHint, QByteArrayLiteral("secret"));
    m_fetched = false;
    m_pastePosted = false;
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
    // The X11 clipboard holds a single item; no formats means it is empty.
    if (types.isEmpty())
        return {};
    return {types};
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
    // One item is all the X11 clipboard has; a type given twice keeps its first bytes.
    for (const auto &item : items) {
        for (const auto &[type, bytes] : item) {
            if (!mime->hasFormat(type))
                mime->setData(type, bytes);
        }
    }
    m_ownWrite = true;
    m_clipboard->setMimeData(mime, QClipboard::Clipboard);
    m_ownWrite = false;
    return m_clipboard->ownsClipboard();
}

bool SystemDictationPasteboard::postPasteKeystroke(PasteShortcut shortcut)
{
    m_pastePosted = true;
    if (m_keystroke)
        return m_keystroke(shortcut);
    Display *display = threadX11Display();
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    // The push-to-talk key may still be held (a take ended by its time limit): wait briefly for
    // it, since Alt or Super with Ctrl+V is another shortcut.
    QElapsedTimer waited;
    waited.start();
    while (otherModifierHeld(display) && waited.elapsed() < 500)
        QThread::msleep(20);
    if (otherModifierHeld(display))
        return false;

    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    KeyCode v = XKeysymToKeycode(display, XK_v);
    if (!v)
        v = 55; // the V key under the evdev keymap, for layouts without a Latin v
    if (!control || (shortcut == PasteShortcut::ctrlShiftV && !shift))
        return false;
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    if (shortcut == PasteShortcut::ctrlShiftV)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    if (shortcut == PasteShortcut::ctrlShiftV)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    return true;
}
