/*
 * Owns and reads the CLIPBOARD selection over a private xcb connection, which a worker thread
 * opens and link() adopts on first need. Events reach handle() by two ways: pump(), run by the
 * socket notifier and by the methods themselves, and waitFor(), which blocks for one event and
 * handles the others meanwhile. Writing goes through own(), after which serve() answers other
 * clients from m_contents. Reading another owner's data goes through convert(). Contents,
 * ownership and the change count can therefore change during any call that waits.
 */
#include "platform/linux/x11_selection_clipboard.h"

#include "core/logging.h"
#include "platform/linux/dictation_mime_data.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

VNT_DECLARE_LOGGING_CATEGORY(lcDesktop)

struct X11SelectionClipboard::Link {
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_NONE;
    // The server assigns extension event numbers per connection, so handle() adds this base to the
    // XFixes event code.
    uint8_t fixesEvent = 0;
    // The server states its limit in units of four bytes: 65535 units would give 65535 * 4 - 64 =
    // 262076 bytes.
    uint32_t maxBytes = 0; // the largest property one request can carry
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t timestamp = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t utf8 = XCB_NONE;
    xcb_atom_t text = XCB_NONE;
    xcb_atom_t property = XCB_NONE; // where conversions for us are put
    // Set once by link() and not reset, so the loss is logged a single time and link() returns
    // null from then on.
    bool lost = false;

    ~Link()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

namespace {

using Link = X11SelectionClipboard::Link;

// Owners answer within a frame or two; a busy desktop gets generous room, a dead one no more.
constexpr std::chrono::milliseconds conversionBound{1500};
// The compositor lists a new X11 owner's types before it offers them to the focused application.
constexpr std::chrono::milliseconds takenUpBound{1500};

const QString utf8Text = QStringLiteral("text/plain;charset=utf-8");

xcb_atom_t intern(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Runs on a worker thread: Xwayland may be started on demand by the first connection.
Link *openLink(const QByteArray &display)
{
    auto link = std::make_unique<Link>();
    int screenNumber = 0;
    link->connection = xcb_connect(display.constData(), &screenNumber);
    // xcb_connect() returns an object even when it fails, so the error state is what tells.
    // Returning here lets the unique_ptr disconnect it.
    if (xcb_connection_has_error(link->connection))
        return nullptr;
    xcb_connection_t *c = link->connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return nullptr;
    const xcb_query_extension_reply_t *fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!fixes || !fixes->present)
        return nullptr;
    // XFixes wants the client to announce its version before other requests. The reply itself is
    // not needed, only freed.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    link->fixesEvent = fixes->first_event;

    link->window = xcb_generate_id(c);
    // Without property events on this window neither serverTime() nor the piecewise transfer in
    // convert() would get the notices they wait for.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, link->window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    link->clipboard = intern(c, "CLIPBOARD");
    link->targets = intern(c, "TARGETS");
    link->timestamp = intern(c, "TIMESTAMP");
    link->incr = intern(c, "INCR");
    link->utf8 = intern(c, "UTF8_STRING");
    link->text = intern(c, "TEXT");
    link->property = intern(c, "VANTELO_SELECTION");
    xcb_xfixes_select_selection_input(c, link->window, link->clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Room for the request's own header.
    link->maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    xcb_flush(c);
    // An xcb connection error is permanent, so this one check covers the requests above it.
    if (xcb_connection_has_error(c))
        return nullptr;
    // Ownership passes through the future to whoever takes its result: adopt(), or the destructor
    // if nothing was adopted.
    return link.release();
}

uint8_t eventType(const xcb_generic_event_t *event)
{
    // The top bit marks events sent by another client, as selection answers are: 159 becomes 31,
    // XCB_SELECTION_NOTIFY.
    return event->response_type & ~0x80;
}

// The protocol's own targets, and formats made up from others that come back with them.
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

bool isText(const QString &type)
{
    return type.startsWith(QLatin1String("text/plain")) || type == QLatin1String("UTF8_STRING")
        || type == QLatin1String("STRING") || type == QLatin1String("TEXT");
}

} // namespace

std::unique_ptr<X11SelectionClipboard> X11SelectionClipboard::create()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    return std::unique_ptr<X11SelectionClipboard>(new X11SelectionClipboard());
}

// The connection starts opening at once without holding up the caller. m_opening reads m_display,
// so m_display has to be declared before it in the class.
X11SelectionClipboard::X11SelectionClipboard()
    : m_display(qEnvironmentVariable("DISPLAY"))
    , m_opening(QtConcurrent::run(&openLink, m_display.toLocal8Bit()))
{
}

// The notifier goes first because it watches the link's socket. A link that was not adopted still
// belongs to the future, so the destructor waits for the worker and deletes the result.
X11SelectionClipboard::~X11SelectionClipboard()
{
    delete m_notifier;
    if (!m_adopted) {
        m_opening.waitForFinished();
        delete m_opening.result();
    }
    delete m_link;
}

// The gate to the connection: null means there is none or it was lost. The first call may block
// until the worker has finished, and adopts its result. Later calls look for a connection error,
// which turns into a lasting loss.
X11SelectionClipboard::Link *X11SelectionClipboard::link() const
{
    if (!m_adopted) {
        m_opening.waitForFinished();
        const_cast<X11SelectionClipboard *>(this)->adopt(m_opening.result());
    }
    if (m_link && !m_link->lost && xcb_connection_has_error(m_link->connection)) {
        m_link->lost = true;
        m_notifier->setEnabled(false);
        qCWarning(lcDesktop) << "Clipboard: the connection to the session's X11 display was lost; results wait in"
                             << "Review results until Vantelo is started again.";
    }
    return m_link && !m_link->lost ? m_link : nullptr;
}

void X11SelectionClipboard::adopt(Link *link)
{
    // Set for a null link too, so a failed opening is reported once and the future is not asked
    // again.
    m_adopted = true;
    m_link = link;
    if (!m_link) {
        qCWarning(lcDesktop) << "Clipboard: the session's X11 display" << m_display
                             << "did not answer; results wait in Review results.";
        return;
    }
    qCInfo(lcDesktop) << "Clipboard: owned through the session's X11 display" << m_display
                      << "(Xwayland), which the desktop hands to the focused application.";
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_link->connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { pump(); });
}

// Handles what xcb has queued. The notifier alone is not enough: while waiting for a reply xcb
// also reads events off the socket into its own queue, and the socket then no longer signals them.
// That is why methods that make requests call this as well.
void X11SelectionClipboard::pump()
{
    Link *l = m_link;
    if (!l || l->lost)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(l->connection)) {
        handle(event);
        std::free(event);
    }
    xcb_flush(l->connection);
    // A closed connection keeps its socket readable: stop listening to it.
    if (xcb_connection_has_error(l->connection))
        link();
}

void X11SelectionClipboard::handle(xcb_generic_event_t *event)
{
    Link *l = m_link;
    const uint8_t type = eventType(event);
    if (type == XCB_SELECTION_REQUEST) {
        serve(event);
    } else if (type == XCB_SELECTION_CLEAR) {
        const auto *clear = reinterpret_cast<xcb_selection_clear_event_t *>(event);
        // Another client has taken the selection, so the contents can no longer be asked for from
        // us.
        if (clear->selection == l->clipboard && clear->owner == l->window) {
            m_owned = false;
            m_contents.clear();
        }
    } else if (type == l->fixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        // Our own writes count once, at clearing; a selection left without owner is nobody's write.
        const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->selection == l->clipboard && notify->owner != l->window && notify->owner != XCB_NONE)
            ++m_changeCount;
    }
}

// Answers one request for our selection. The data is put into the requestor's property first and
// the notice is sent after it, since the requestor reads the property when the notice arrives.
// Refusals get a notice too, with no property named, so that the requestor need not wait for its
// timeout.
void X11SelectionClipboard::serve(xcb_generic_event_t *event)
{
    Link *l = m_link;
    const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
    // Requests from clients of the last century name no property: the target stands for it.
    const xcb_atom_t property = request->property == XCB_NONE ? request->target : request->property;
    bool answered = false;
    // A request stamped before we took the selection was meant for earlier contents. With
    // ownership since 5000, a request at 4900 is refused and one at 5100 is served.
    const bool current = request->time == XCB_CURRENT_TIME || request->time >= m_ownedSince;
    if (request->selection == l->clipboard && request->owner == l->window && m_owned && current) {
        if (request->target == l->targets) {
            // The list is built from the stored types, preceded by the two targets that are
            // answered without looking at the contents.
            QList<xcb_atom_t> atoms{l->targets, l->timestamp};
            for (const auto &[type, bytes] : m_contents)
                atoms << xcb_atom_t(atom(type));
            xcb_change_property(l->connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(atoms.size()), atoms.constData());
            answered = true;
            m_targetsAsked = true;
        } else if (request->target == l->timestamp) {
            const uint32_t time = m_ownedSince;
            xcb_change_property(l->connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER,
                                32, 1, &time);
            answered = true;
        } else {
            const QString name = atomName(request->target);
            for (const auto &[type, bytes] : m_contents) {
                if (type != name)
                    continue;
                // Larger contents would need the incremental transfer; they are refused instead.
                if (uint32_t(bytes.size()) > l->maxBytes)
                    break;
                // TEXT leaves the encoding to the owner, so the answer's type has to name the real
                // one, UTF8_STRING.
                const xcb_atom_t kind = request->target == l->text ? l->utf8 : request->target;
                xcb_change_property(l->connection, XCB_PROP_MODE_REPLACE, request->requestor, property, kind, 8,
                                    uint32_t(bytes.size()), bytes.constData());
                answered = true;
                // Reported only after the text has been handed over, and only for a dictation;
                // listing the types or a refused request does not count.
                if (m_dictation && isText(type))
                    textFetched();
                break;
            }
        }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = answered ? property : XCB_NONE;
    // xcb_send_event() reads a full 32 bytes, while the notice is shorter, so it is copied into a
    // zeroed buffer of that size.
    char wire[32] = {};
    static_assert(sizeof(notify) <= sizeof(wire));
    std::memcpy(wire, &notify, sizeof(notify));
    xcb_send_event(l->connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, wire);
    xcb_flush(l->connection);
}

// Returns the first event that `wanted` accepts, unhandled and for the caller to free, or null on
// timeout or a lost connection. Other events go through handle(), so clients asking for our
// selection are still answered during the wait.
xcb_generic_event_t *X11SelectionClipboard::waitFor(const std::function<bool(xcb_generic_event_t *)> &wanted,
                                                    std::chrono::milliseconds bound)
{
    Link *l = m_link;
    xcb_flush(l->connection);
    const QDeadlineTimer deadline(bound);
    for (;;) {
        // The queue is emptied before polling, because events xcb has already read would not make
        // the socket readable.
        while (xcb_generic_event_t *event = xcb_poll_for_event(l->connection)) {
            if (wanted(event))
                return event;
            handle(event);
            std::free(event);
        }
        xcb_flush(l->connection);
        if (xcb_connection_has_error(l->connection) || deadline.hasExpired())
            return nullptr;
        pollfd descriptor{xcb_get_file_descriptor(l->connection), POLLIN, 0};
        // The bound covers the whole wait: if an unrelated event arrives after 400 of 1500 ms, the
        // next poll lasts at most 1100. At least 1 is passed, as 0 would return at once and a
        // negative value would wait without limit.
        poll(&descriptor, 1, int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

unsigned X11SelectionClipboard::serverTime()
{
    // An empty append to a property of our window: its notice carries the server's time, which
    // selection ownership is to be taken with.
    Link *l = m_link;
    xcb_change_property(l->connection, XCB_PROP_MODE_APPEND, l->window, l->timestamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_generic_event_t *event = waitFor(
        [l](xcb_generic_event_t *e) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
            return eventType(e) == XCB_PROPERTY_NOTIFY && notify->window == l->window && notify->atom == l->timestamp;
        },
        conversionBound);
    // The fallback is 0. Stored as m_ownedSince, it makes the time checks in serve() and
    // setString() accept every request.
    if (!event)
        return XCB_CURRENT_TIME;
    const unsigned time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
    std::free(event);
    return time;
}

// Takes the selection and stores what serve() hands out; false leaves us with no contents. Callers
// that write again replace the previous contents entirely.
bool X11SelectionClipboard::own(const Item &contents, bool dictation)
{
    Link *l = link();
    if (!l)
        return false;
    // Events about the previous selection are handled before the new contents are stored. A queued
    // notice of its loss, handled later, would clear the new contents.
    pump();
    const unsigned time = serverTime();
    m_contents = contents;
    m_dictation = dictation;
    m_targetsAsked = false;
    xcb_set_selection_owner(l->connection, l->window, l->clipboard, time);
    // The server ignores a claim with an outdated time without reporting an error, so the owner is
    // asked for to learn whether it worked.
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(l->connection, xcb_get_selection_owner(l->connection, l->clipboard), nullptr);
    m_owned = owner && owner->owner == l->window;
    std::free(owner);
    m_ownedSince = time;
    if (!m_owned)
        m_contents.clear();
    return m_owned;
}

// Asks the current owner for one target and returns the raw bytes. Absent means no connection, no
// answer in time, a refusal, or a piecewise transfer that stopped midway.
std::optional<QByteArray> X11SelectionClipboard::convert(unsigned target)
{
    Link *l = link();
    if (!l)
        return std::nullopt;
    // Removes what an earlier conversion may have left in the property.
    xcb_delete_property(l->connection, l->window, l->property);
    xcb_convert_selection(l->connection, l->window, l->clipboard, target, l->property, XCB_CURRENT_TIME);
    xcb_generic_event_t *event = waitFor(
        [l, target](xcb_generic_event_t *e) {
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(e);
            return eventType(e) == XCB_SELECTION_NOTIFY && notify->requestor == l->window
                && notify->selection == l->clipboard && notify->target == target;
        },
        conversionBound);
    if (!event)
        return std::nullopt;
    // An owner refuses by naming no property.
    const xcb_atom_t property = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property;
    std::free(event);
    if (property == XCB_NONE)
        return std::nullopt;

    // Reads the property and deletes it in the same request. In a piecewise transfer the deletion
    // is what asks the owner for the next piece. The length is in units of four bytes, hence the
    // division.
    const auto take = [l]() -> std::optional<std::pair<xcb_atom_t, QByteArray>> {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            l->connection,
            xcb_get_property(l->connection, 1, l->window, l->property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
            nullptr);
        if (!reply)
            return std::nullopt;
        std::pair<xcb_atom_t, QByteArray> value{
            reply->type,
            QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply))};
        std::free(reply);
        return value;
    };
    auto first = take();
    if (!first)
        return std::nullopt;
    // Any type but INCR means the property held the complete data.
    if (first->first != l->incr)
        return first->second;
    // Large contents come in pieces, each announced by a new value of the property we deleted.
    QByteArray all;
    // Every piece has its own time limit, so a large transfer may take longer than conversionBound
    // in total. The deletions raise property notices as well, which the check for a new value
    // leaves out.
    for (;;) {
        xcb_generic_event_t *piece = waitFor(
            [l](xcb_generic_event_t *e) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(e);
                return eventType(e) == XCB_PROPERTY_NOTIFY && notify->window == l->window && notify->atom == l->property
                    && notify->state == XCB_PROPERTY_NEW_VALUE;
            },
            conversionBound);
        if (!piece)
            return std::nullopt;
        std::free(piece);
        const auto chunk = take();
        if (!chunk)
            return std::nullopt;
        // An empty piece marks the end of the transfer.
        if (chunk->second.isEmpty())
            return all;
        all += chunk->second;
    }
}

// Asks the server once per name and remembers the pair in both directions, so atomName() profits
// too. A failure is not remembered and is tried again next time. m_link is used unchecked: callers
// must have got a link first.
unsigned X11SelectionClipboard::atom(const QString &name) const
{
    if (const auto found = m_atoms.constFind(name); found != m_atoms.cend())
        return found.value();
    const QByteArray bytes = name.toUtf8();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_link->connection, xcb_intern_atom(m_link->connection, 0, uint16_t(bytes.size()), bytes.constData()), nullptr);
    const unsigned value = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    if (value != XCB_NONE) {
        m_atoms.insert(name, value);
        m_atomNames.insert(value, name);
    }
    return value;
}

// The reverse lookup, with the same caches and the same need for a link. The name is empty when
// the server does not know the atom.
QString X11SelectionClipboard::atomName(unsigned value) const
{
    if (const auto found = m_atomNames.constFind(value); found != m_atomNames.cend())
        return found.value();
    xcb_get_atom_name_reply_t *reply
        = xcb_get_atom_name_reply(m_link->connection, xcb_get_atom_name(m_link->connection, value), nullptr);
    if (!reply)
        return {};
    const QString name = QString::fromUtf8(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    m_atoms.insert(name, value);
    m_atomNames.insert(value, name);
    return name;
}

bool X11SelectionClipboard::isConnected() const
{
    return link() != nullptr;
}

qint64 X11SelectionClipboard::changeCount() const
{
    // Never waits for a connection still opening: nobody's change can have been seen before it.
    if (m_adopted || m_opening.isFinished()) {
        // Queued notices of other clients' writes are counted before the number is returned.
        if (link())
            const_cast<X11SelectionClipboard *>(this)->pump();
    }
    return m_changeCount;
}

// Returns the count that stands for our write. If the count is 7 and one foreign write is still
// queued, that makes 8 and the clearing returns 9. The writes that follow from us do not raise it,
// so a higher count later means that another client wrote.
qint64 X11SelectionClipboard::clearContents()
{
    // Changes seen before ours are counted before it.
    changeCount();
    contentsReplaced();
    // An empty selection of ours rather than none: told that the clipboard has no owner, the
    // compositor takes it over itself, and could do so after our next write. Taken on the next
    // turn of the event loop, unless a write comes first (the usual case): each new owner is
    // listed by the compositor, and a paste must not meet the listing of the empty one.
    m_clearPending = true;
    // setString() and writeItems() reset the flag, which turns this call into nothing if they come
    // first. Until it runs, itemTypes() and data() already report an empty clipboard.
    QTimer::singleShot(0, this, [this] {
        if (m_clearPending) {
            m_clearPending = false;
            own({}, false);
            pump();
        }
    });
    return ++m_changeCount;
}

// Offers the text under the names that X11 and MIME clients ask for, then waits until some client
// has listed the types. Running out of time there is no failure; losing the selection is.
bool X11SelectionClipboard::setString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // STRING is Latin-1 by X11 convention, so characters outside it are lost in that entry; the
    // others carry UTF-8.
    const Item item{
        {utf8Text, utf8},
        {QStringLiteral("UTF8_STRING"), utf8},
        {QStringLiteral("text/plain"), utf8},
        {QStringLiteral("TEXT"), utf8},
        {QStringLiteral("STRING"), text.toLatin1()},
        {DictationMimeData::passwordManagerHint, QByteArrayLiteral("secret")},
    };
    contentsReplaced();
    m_clearPending = false;
    if (!own(item, true))
        return false;
    // The compositor offers a new X11 owner's text to the focused application once it has listed
    // its types: a paste before that would get the old clipboard.
    // Requests about an earlier selection of ours are answered on the way (refused as stale).
    Link *l = m_link;
    const unsigned since = m_ownedSince;
    xcb_generic_event_t *asked = waitFor(
        [l, since](xcb_generic_event_t *event) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            return eventType(event) == XCB_SELECTION_REQUEST && request->owner == l->window
                && request->selection == l->clipboard && request->target == l->targets
                && (request->time == XCB_CURRENT_TIME || request->time >= since);
        },
        takenUpBound);
    if (asked) {
        // waitFor() hands the accepted request over unanswered, so it has to be served here for
        // the listing to complete.
        handle(asked);
        std::free(asked);
    } else {
        qCInfo(lcDesktop) << "Clipboard: nobody listed the new clipboard's types in time; pasting anyway.";
    }
    pump();
    // Ownership is read again because another client may have taken the selection during the wait.
    return m_owned;
}

// Lists our own contents from memory and asks a foreign owner for its TARGETS. The selection holds
// a single item, so the types form one flat list, without duplicates and in the owner's order.
QList<QStringList> X11SelectionClipboard::itemTypes() const
{
    auto *self = const_cast<X11SelectionClipboard *>(this);
    Link *l = link();
    if (!l || m_clearPending)
        return {};
    self->pump();
    QStringList types;
    if (m_owned) {
        for (const auto &[type, bytes] : m_contents)
            types << type;
    } else {
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            l->connection, xcb_get_selection_owner(l->connection, l->clipboard), nullptr);
        const bool owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        const auto listed = owned ? self->convert(l->targets) : std::nullopt;
        if (listed) {
            // The answer is a packed array of four-byte atoms: 20 bytes hold 5 types.
            const auto *atoms = reinterpret_cast<const xcb_atom_t *>(listed->constData());
            for (qsizetype i = 0; i < listed->size() / qsizetype(sizeof(xcb_atom_t)); ++i) {
                const QString name = atomName(atoms[i]);
                if (!name.isEmpty() && !isSynthesized(name) && !types.contains(name))
                    types << name;
            }
        }
    }
    self->pump();
    return asItems(types);
}

std::optional<QByteArray> X11SelectionClipboard::data(qsizetype item, const QString &type) const
{
    auto *self = const_cast<X11SelectionClipboard *>(this);
    // An X11 selection has one item, so only index 0 exists.
    if (item != 0 || !link() || m_clearPending)
        return std::nullopt;
    // Our own contents are exact: a type that is not there is absent, unlike a foreign owner's
    // refusal below, which reads as empty.
    if (m_owned) {
        for (const auto &[kept, bytes] : m_contents) {
            if (kept == type)
                return bytes;
        }
        return std::nullopt;
    }
    // A refused conversion reads as empty: X11 cannot tell it from empty data, and failing here
    // would stop the whole paste.
    const auto bytes = self->convert(atom(type));
    self->pump();
    return bytes.value_or(QByteArray());
}

// Writes the items folded into one set of types. Unlike setString() it does not wait for the types
// to be listed, and with dictation off, text fetches are not reported.
bool X11SelectionClipboard::writeItems(const QList<QList<QPair<QString, QByteArray>>> &items)
{
    m_clearPending = false;
    const bool owned = own(merged(items), false);
    pump();
    return owned;
}

void X11SelectionClipboard::expectPaste()
{
    SingleItemClipboard::expectPaste();
    qCInfo(lcDesktop) << "Paste: the text is on the X11 clipboard (Xwayland); the paste keystroke follows.";
}
