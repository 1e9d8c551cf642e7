/*
 * Reads and sets the Wayland selection by sending raw requests on wl_proxy objects, so one code
 * path serves both protocols. The device announces offers and then the current selection, which
 * onSelection stores; data fetches another client's bytes through a pipe. Writes go through
 * setSelection, which creates a source that onSend later serves from m_ownContents. While
 * m_ownSource is set, reads are answered from that copy. m_ownWrite marks the roundtrips whose
 * selection events must not raise the change count.
 */
#include "platform/linux/wayland_data_control_clipboard.h"

#include "platform/linux/dictation_mime_data.h"
#include "platform/linux/wayland_client.h"

#include <QElapsedTimer>

#include <ext-data-control-v1-client.h>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace {

// Request numbers, the same in both protocols.
enum : uint32_t {
    managerCreateDataSource = 0,
    managerGetDataDevice = 1,
    deviceSetSelection = 0,
    deviceDestroy = 1,
    sourceOffer = 0,
    sourceDestroy = 1,
    offerReceive = 0,
    offerDestroy = 1,
};

// Limits the whole transfer in data, not each single read, because the main thread is blocked
// meanwhile.
constexpr int readTimeoutMs = 1000;

// Requests and events line up in both protocols, so these interface tables are all that differs
// between them.
const WaylandDataControlClipboard::Interfaces extInterfaces{
    &ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
    &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface};
const WaylandDataControlClipboard::Interfaces wlrInterfaces{
    &zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
    &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface};

// The events of each object, in protocol order; the dispatcher calls them through these tables.
struct DeviceListener {
    void (*dataOffer)(void *, wl_proxy *, wl_proxy *);
    // A null offer means the clipboard is empty.
    void (*selection)(void *, wl_proxy *, wl_proxy *);
    void (*finished)(void *, wl_proxy *);
    void (*primarySelection)(void *, wl_proxy *, wl_proxy *);
};
struct SourceListener {
    void (*send)(void *, wl_proxy *, const char *, int32_t);
    void (*cancelled)(void *, wl_proxy *);
};
struct OfferListener {
    void (*offer)(void *, wl_proxy *, const char *);
};

// Types that describe the selection protocol rather than content.
bool isSynthesized(const QString &type)
{
    static const QStringList skipped{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                     QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE")};
    return skipped.contains(type);
}

bool isTextType(const QString &type)
{
    // The prefix match also accepts parameters, as in "text/plain;charset=utf-8".
    return type.startsWith(QLatin1String("text/plain")) || type == QLatin1String("UTF8_STRING")
        || type == QLatin1String("STRING") || type == QLatin1String("TEXT");
}

// Hands the bytes to a reader on another thread, so a slow reader never holds the event loop.
void writeDetached(int fd, QByteArray bytes)
{
    // The thread takes over fd and holds its own copy of the bytes, so the selection may change
    // while it writes. With empty bytes the loop is skipped and the reader just sees the end of
    // the data.
    std::thread([fd, bytes = std::move(bytes)] {
        // A reader that goes away makes the write fail instead of ending the program.
        sigset_t pipe;
        // The signal mask belongs to this thread alone, so the rest of the program keeps its
        // SIGPIPE handling.
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        qsizetype done = 0;
        while (done < bytes.size()) {
            // A pipe may take only part: after 65536 of 100000 bytes, the next call offers the
            // remaining 34464.
            const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        // Closing is what tells the reader that the data is complete.
        close(fd);
    }).detach();
}

} // namespace

std::unique_ptr<WaylandDataControlClipboard> WaylandDataControlClipboard::create(WaylandClient &client)
{
    // A data device belongs to a seat, so without one there is nothing to follow.
    if (!client.seat())
        return nullptr;
    const Interfaces *interfaces = nullptr;
    // The ext protocol wins when the compositor offers both.
    if (client.hasGlobal(extInterfaces.manager->name))
        interfaces = &extInterfaces;
    else if (client.hasGlobal(wlrInterfaces.manager->name))
        interfaces = &wlrInterfaces;
    if (!interfaces)
        return nullptr;
    std::unique_ptr<WaylandDataControlClipboard> pasteboard(new WaylandDataControlClipboard(client, *interfaces));
    // The constructor leaves the device null when the manager could not be bound.
    if (!pasteboard->m_device)
        return nullptr;
    return pasteboard;
}

WaylandDataControlClipboard::WaylandDataControlClipboard(WaylandClient &client, const Interfaces &interfaces)
    : m_client(client)
    , m_interfaces(interfaces)
{
    // Version 1 of both: the primary selection is not ours to follow.
    m_manager = client.bind(interfaces.manager, 1);
    if (!m_manager)
        return;
    // The nullptr holds the place of the new object's id; libwayland creates the proxy from the
    // given interface.
    m_device = wl_proxy_marshal_flags(m_manager, managerGetDataDevice, interfaces.device, 1, 0, nullptr, client.seat());
    static const DeviceListener listener{&onDataOffer, &onSelection, &onFinished, &onPrimarySelection};
    // libwayland treats the listener as an array of function pointers indexed by event number,
    // hence the cast and the need to keep the fields in protocol order.
    wl_proxy_add_listener(m_device, reinterpret_cast<void (**)(void)>(const_cast<DeviceListener *>(&listener)), this);
    // The selection that exists already is announced now and is nobody's new write.
    m_ownWrite = true;
    // Runs the announcing events before the constructor returns, so m_selection is known while the
    // count still stands at 0.
    client.roundtrip();
    m_ownWrite = false;
}

WaylandDataControlClipboard::~WaylandDataControlClipboard()
{
    dropOwnSource();
    for (wl_proxy *offer : m_offerTypes.keys())
        wl_proxy_marshal_flags(offer, offerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (m_device)
        wl_proxy_marshal_flags(m_device, deviceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (m_manager)
        wl_proxy_destroy(m_manager);
    // The destroy requests above are only queued; this sends them.
    m_client.flush();
}

QString WaylandDataControlClipboard::protocolName() const
{
    return QString::fromLatin1(m_interfaces.manager->name);
}

void WaylandDataControlClipboard::onDataOffer(void *data, wl_proxy *, wl_proxy *offer)
{
    auto *self = static_cast<WaylandDataControlClipboard *>(data);
    // The entry and the listener have to be in place before this returns, because the offer's
    // types follow as its next events.
    self->m_offerTypes.insert(offer, {});
    static const OfferListener listener{&onOfferType};
    wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener *>(&listener)), self);
}

void WaylandDataControlClipboard::onOfferType(void *data, wl_proxy *offer, const char *type)
{
    auto *self = static_cast<WaylandDataControlClipboard *>(data);
    auto found = self->m_offerTypes.find(offer);
    if (found != self->m_offerTypes.end())
        found->append(QString::fromUtf8(type));
}

// Makes the given offer the current selection and destroys all others. A null offer matches no
// key, so it empties the table.
void WaylandDataControlClipboard::onSelection(void *data, wl_proxy *, wl_proxy *offer)
{
    auto *self = static_cast<WaylandDataControlClipboard *>(data);
    // Every other offer is stale now.
    for (auto it = self->m_offerTypes.begin(); it != self->m_offerTypes.end();) {
        if (it.key() != offer) {
            wl_proxy_marshal_flags(it.key(), offerDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
            it = self->m_offerTypes.erase(it);
        } else {
            ++it;
        }
    }
    self->m_selection = offer;
    // The echo of our own write arrives during the roundtrip in setSelection and is skipped, as
    // clearContents does the counting. Clearing and then calling setString thus takes the count
    // from 5 to 6, although two selections were set.
    if (!self->m_ownWrite)
        ++self->m_changeCount;
}

void WaylandDataControlClipboard::onFinished(void *data, wl_proxy *)
{
    // The seat went away; the clipboard reads as empty from now on.
    auto *self = static_cast<WaylandDataControlClipboard *>(data);
    self->m_selection = nullptr;
}

void WaylandDataControlClipboard::onPrimarySelection(void *, wl_proxy *, wl_proxy *) {}

// Serves a paste from our source with the first entry of the requested type. An unknown type or a
// source that is no longer current gets empty bytes, because the descriptor must still be closed
// for the reader to finish.
void WaylandDataControlClipboard::onSend(void *data, wl_proxy *source, const char *type, int32_t fd)
{
    auto *self = static_cast<WaylandDataControlClipboard *>(data);
    const QString wanted = QString::fromUtf8(type);
    QByteArray bytes;
    if (source == self->m_ownSource) {
        for (const auto &[t, b] : self->m_ownContents) {
            if (t == wanted) {
                bytes = b;
                break;
            }
        }
        // A request for another type, such as image/png, does not count as the text being fetched.
        if (isTextType(wanted))
            self->textFetched();
    }
    writeDetached(fd, bytes);
}

void WaylandDataControlClipboard::onCancelled(void *data, wl_proxy *source)
{
    auto *self = static_cast<WaylandDataControlClipboard *>(data);
    if (source == self->m_ownSource) {
        // Clearing m_ownSource sends later reads to m_selection, and tells a setSelection still
        // waiting in its roundtrip that its source lost the selection.
        self->dropOwnSource();
    } else {
        wl_proxy_marshal_flags(source, sourceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    }
}

void WaylandDataControlClipboard::dropOwnSource()
{
    if (m_ownSource)
        wl_proxy_marshal_flags(m_ownSource, sourceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    m_ownSource = nullptr;
    m_ownContents.clear();
}

// Offers a copy of the contents as the new selection, or unsets the selection when contents is
// null, then waits for the compositor. The caller may pass a local item, since m_ownContents keeps
// the data for later pastes.
bool WaylandDataControlClipboard::setSelection(const Item *contents)
{
    if (!m_device)
        return false;
    // The old source is destroyed only after the new selection is set; destroying it first would
    // leave the clipboard empty in between.
    wl_proxy *previous = m_ownSource;
    m_ownSource = nullptr;
    wl_proxy *source = nullptr;
    if (contents) {
        source = wl_proxy_marshal_flags(m_manager, managerCreateDataSource, m_interfaces.source, 1, 0, nullptr);
        static const SourceListener listener{&onSend, &onCancelled};
        wl_proxy_add_listener(source, reinterpret_cast<void (**)(void)>(const_cast<SourceListener *>(&listener)), this);
        // Every type has to be offered before the source becomes the selection; offering one
        // afterwards is a protocol error.
        for (const auto &[type, bytes] : *contents)
            wl_proxy_marshal_flags(source, sourceOffer, nullptr, 1, 0, type.toUtf8().constData());
        m_ownSource = source;
        m_ownContents = *contents;
    } else {
        m_ownContents.clear();
    }
    // Must span the roundtrip, since onSelection runs inside it.
    m_ownWrite = true;
    wl_proxy_marshal_flags(m_device, deviceSetSelection, nullptr, 1, 0, source);
    if (previous)
        wl_proxy_marshal_flags(previous, sourceDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    const bool answered = m_client.roundtrip();
    m_ownWrite = false;
    // Still ours unless somebody took the selection during the roundtrip.
    return answered && m_ownSource == source;
}

qint64 WaylandDataControlClipboard::clearContents()
{
    setSelection(nullptr);
    contentsReplaced();
    // Raised here because onSelection skipped the event; this is the single count for a clearing
    // and the write that follows it.
    return ++m_changeCount;
}

bool WaylandDataControlClipboard::setString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The same bytes go out under five names, because applications ask for text by different ones.
    // The order matters to itemTypes, which lists our types as they stand here.
    const Item item{
        {QStringLiteral("text/plain;charset=utf-8"), utf8},
        {QStringLiteral("text/plain"), utf8},
        {QStringLiteral("UTF8_STRING"), utf8},
        {QStringLiteral("TEXT"), utf8},
        {QStringLiteral("STRING"), utf8},
        {DictationMimeData::passwordManagerHint, QByteArrayLiteral("secret")},
    };
    // Comes before the write because the roundtrip in setSelection can already deliver a paste
    // request, whose textFetched then refers to the new contents.
    contentsReplaced();
    return setSelection(&item);
}

QList<QStringList> WaylandDataControlClipboard::itemTypes() const
{
    QStringList types;
    if (m_ownSource) {
        // Our own types are listed unfiltered from memory; only another client's offer is stripped
        // of protocol types and duplicates.
        for (const auto &[type, bytes] : m_ownContents)
            types << type;
    } else if (m_selection) {
        for (const QString &type : m_offerTypes.value(m_selection)) {
            if (!isSynthesized(type) && !types.contains(type))
                types << type;
        }
    }
    return asItems(types);
}

std::optional<QByteArray> WaylandDataControlClipboard::data(qsizetype item, const QString &type) const
{
    // The selection is one item in several types, so only index 0 exists.
    if (item != 0)
        return std::nullopt;
    // Our own data must not go through the pipe: onSend runs on this same thread, so the read
    // below would block it until the timeout.
    if (m_ownSource) {
        for (const auto &[t, bytes] : m_ownContents) {
            if (t == type)
                return bytes;
        }
        return std::nullopt;
    }
    if (!m_selection || !m_offerTypes.value(m_selection).contains(type))
        return std::nullopt;

    int fds[2];
    // Close-on-exec keeps a child process from inheriting the write end, which would hold back the
    // end of the data.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    wl_proxy_marshal_flags(m_selection, offerReceive, nullptr, 1, 0, type.toUtf8().constData(), fds[1]);
    // libwayland duplicates the descriptor for sending, so ours can go. If it stayed open, the
    // read below would never see the end of the data.
    close(fds[1]);
    // The owner cannot start writing until the request has left the queue.
    m_client.flush();

    QByteArray bytes;
    bool complete = false;
    QElapsedTimer clock;
    clock.start();
    char buffer[65536];
    while (clock.elapsed() < readTimeoutMs) {
        pollfd descriptor{fds[0], POLLIN, 0};
        // Waits only for what is left of the limit: after 400 ms at most 600 ms more, so a slow
        // trickle cannot extend the total.
        const int ready = poll(&descriptor, 1, int(readTimeoutMs - clock.elapsed()));
        if (ready <= 0)
            break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0)
            break;
        // Only the end of the pipe proves the data complete; after a timeout or an error, the
        // bytes read so far are discarded.
        if (n == 0) {
            complete = true;
            break;
        }
        bytes.append(buffer, n);
    }
    close(fds[0]);
    // An owner that did not finish in time could not provide this type; one that closed the pipe
    // at once has empty data, which is kept as it is.
    if (!complete)
        return std::nullopt;
    return bytes;
}

bool WaylandDataControlClipboard::writeItems(const QList<QList<QPair<QString, QByteArray>>> &items)
{
    // The selection holds a single item, so several have to become one; an empty result unsets the
    // selection instead of offering a source without types.
    const Item one = merged(items);
    if (one.isEmpty())
        return setSelection(nullptr);
    return setSelection(&one);
}
