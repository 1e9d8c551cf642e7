#pragma once

#include "platform/linux/single_item_clipboard.h"

#include <QFuture>
#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

// The clipboard (CLIPBOARD selection) owned and read over a connection of our own to the
// session's X display. On a Wayland desktop without a clipboard-manager protocol (GNOME) that
// display is Xwayland: an X11 program may own the selection without a focused window, and the
// compositor offers what it owns to the focused Wayland application, so a paste there gets our
// text. The connection opens on a worker thread (Xwayland may start on demand) and is waited
// for only when first used. The change count follows every new owner but us; our own writes
// count once, at clearing. Main thread.
class X11SelectionClipboard final : public QObject, public SingleItemClipboard {
    Q_OBJECT

public:
    // Absent when no X display is named ($DISPLAY).
    static std::unique_ptr<X11SelectionClipboard> create();
    ~X11SelectionClipboard() override;

    qint64 changeCount() const override;
    qint64 clearContents() override;
    bool setString(const QString &text) override;
    QList<QStringList> itemTypes() const override;
    std::optional<QByteArray> data(qsizetype item, const QString &type) const override;
    bool writeItems(const QList<QList<QPair<QString, QByteArray>>> &items) override;
    void expectPaste() override;

    // Whether the display answered (waits for the connection when it is still opening).
    bool isConnected() const;

    struct Link;

private:
    X11SelectionClipboard();

    Link *link() const;
    void adopt(Link *link);
    void pump();
    void handle(xcb_generic_event_t *event);
    void serve(xcb_generic_event_t *event);
    // Waits for the first event `wanted` accepts, handling all others; null on time-out.
    xcb_generic_event_t *waitFor(const std::function<bool(xcb_generic_event_t *)> &wanted,
                                 std::chrono::milliseconds bound);
    unsigned serverTime();
    bool own(const Item &contents, bool dictation);
    std::optional<QByteArray> convert(unsigned target);
    unsigned atom(const QString &name) const;
    QString atomName(unsigned atom) const;

    QString m_display; // as named at start
    mutable QFuture<Link *> m_opening;
    mutable Link *m_link = nullptr;
    mutable bool m_adopted = false;
    QSocketNotifier *m_notifier = nullptr;
    mutable QHash<QString, unsigned> m_atoms;
    mutable QHash<unsigned, QString> m_atomNames;

    Item m_contents; // what we serve while we own the selection
    bool m_owned = false;
    bool m_clearPending = false; // cleared, and the empty selection not taken yet
    unsigned m_ownedSince = 0;
    bool m_dictation = false; // the contents are a dictated text (their fetch is the paste's)
    bool m_targetsAsked = false; // somebody listed our types since we took the selection
    qint64 m_changeCount = 0;
};
