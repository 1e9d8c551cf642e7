/*
 * Asks the portal two kinds of question over D-Bus. The small queries block the caller: property()
 * makes one call and turns a failure into an invalid value, and the version and keyboard checks
 * build on it. request() is asynchronous: it creates a PendingRequest that listens on a path
 * computed beforehand, then sends the call. The call's reply either fails the request or starts
 * its answer timer. Response, failure and time-out all end in finish(), where emptying m_done
 * makes the first of them win.
 */
#include "platform/desktop_portal.h"

#include "core/logging.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace DesktopPortal {

QVariant property(const QDBusConnection &bus, const QString &interface, const QString &name, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interface, name});
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    // An error reply, which is also how a time-out arrives, and a reply without arguments both
    // become an invalid QVariant, so callers need a single check.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get returns its value wrapped in a D-Bus variant, so the wrapper has to come off before
    // toUInt and the like can work.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<uint> interfaceVersion(const QDBusConnection &bus, const QString &interface, int timeoutMs)
{
    const QVariant version = property(bus, interface, QStringLiteral("version"), timeoutMs);
    bool ok = false;
    const uint value = version.toUInt(&ok);
    // Version 0 counts as absent, like an unreadable or non-numeric one, so a returned version is
    // at least 1.
    if (!version.isValid() || !ok || value == 0)
        return std::nullopt;
    return value;
}

bool isInstalled(const QDBusConnection &bus)
{
    QDBusConnectionInterface *daemon = bus.interface();
    if (!daemon)
        return false;
    // A running portal settles the question with one call. The list of activatable names is
    // fetched only for one that has not started yet.
    if (daemon->isServiceRegistered(service).value())
        return true;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    const QDBusMessage reply = bus.call(message, QDBus::Block, 500);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toStringList().contains(service);
}

bool remoteDesktopOffersKeyboard(const QDBusConnection &bus)
{
    constexpr uint keyboardDevice = 1;
    // Two blocking calls in a row, each with the default 500 ms limit, so a slow portal can hold
    // the caller for about a second.
    if (!interfaceVersion(bus, remoteDesktopInterface))
        return false;
    const QVariant types = property(bus, remoteDesktopInterface, QStringLiteral("AvailableDeviceTypes"));
    // The property is a bit mask: 3 & 1 is non-zero and means yes, 2 & 1 is 0 and means no.
    return types.isValid() && (types.toUInt() & keyboardDevice);
}

QString requestPath(const QDBusConnection &bus, const QString &token)
{
    // The sender's unique name without its colon, dots as underscores.
    QString sender = bus.baseService();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // With the unique name ":1.42" and token "vantelo_request_7" the path ends in
    // "/request/1_42/vantelo_request_7". It must match the path the portal derives, or the
    // Response goes unheard.
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString newToken(const QString &prefix)
{
    // One counter serves every prefix, and it is atomic so that concurrent callers get different
    // numbers: "request" then "session" give vantelo_request_1 and vantelo_session_2.
    static std::atomic<int> counter{0};
    return QStringLiteral("vantelo_%1_%2").arg(prefix).arg(++counter);
}

} // namespace DesktopPortal

VNT_LOGGING_CATEGORY(lcPortal, "portal")

namespace {

QString responseName(uint code)
{
    switch (code) {
    case 0:
        return QStringLiteral("success");
    case 1:
        return QStringLiteral("cancelled by the user");
    default:
        return QStringLiteral("failed (%1)").arg(code);
    }
}

QString duration(qint64 ms)
{
    // 850 gives "850 ms", 5000 gives "5.0 s".
    return ms < 1000 ? QStringLiteral("%1 ms").arg(ms) : QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
}

// Waits for the Response of one request object and hands it on once.
class PendingRequest : public QObject {
    Q_OBJECT

public:
    // The context becomes the parent: if it is destroyed first, this object goes with it and
    // `done` does not run.
    PendingRequest(QDBusConnection bus, QString path, QString name, std::function<void(uint, const QVariantMap &)> done,
                   QObject *context)
        : QObject(context)
        , m_bus(std::move(bus))
        , m_path(std::move(path))
        , m_name(std::move(name))
        , m_done(std::move(done))
    {
        m_since.start();
        m_bus.connect(DesktopPortal::service, m_path, DesktopPortal::requestInterface, QStringLiteral("Response"), this,
                      SLOT(onResponse(uint, QVariantMap)));
    }

    // The portal took the call: from now on it has `timeoutMs` to answer.
    void accepted(const QString &requestPath, int timeoutMs)
    {
        // The Response signal can overtake the reply to the call. The request is then already
        // finished and needs no timer.
        if (!m_done)
            return;
        const QString object = requestPath.isEmpty() ? m_path : requestPath;
        // Passing `this` ties the timer to the object's life, so it cannot fire after deletion.
        // The m_done check inside covers a request answered in the meantime.
        QTimer::singleShot(timeoutMs, this, [this, timeoutMs, object] {
            if (!m_done)
                return;
            qCInfo(lcPortal).noquote()
                << QStringLiteral("%1: no answer within %2; the request is closed").arg(m_name, duration(timeoutMs));
            // Ends the desktop's dialog too, if one is still open.
            m_bus.send(QDBusMessage::createMethodCall(DesktopPortal::service, object, DesktopPortal::requestInterface,
                                                      QStringLiteral("Close")));
            // The same code as a failed call, so the callback cannot tell a time-out from other
            // failures; only the log does.
            finish(2, {});
        });
    }

    void callFailed(const QDBusError &error)
    {
        if (!m_done)
            return;
        qCInfo(lcPortal).noquote() << QStringLiteral("%1: the call failed after %2: %3: %4")
                                          .arg(m_name, duration(m_since.elapsed()), error.name(), error.message());
        finish(2, {});
    }

    void finish(uint code, const QVariantMap &results)
    {
        if (!m_done)
            return;
        // Taking the callback out first marks the request as finished for every other path. It
        // runs last, from a local, because it may destroy the context and this object with it; no
        // member may be touched after it. Deletion is deferred since this can run inside the
        // object's own slot.
        auto done = std::exchange(m_done, {});
        m_bus.disconnect(DesktopPortal::service, m_path, DesktopPortal::requestInterface, QStringLiteral("Response"),
                         this, SLOT(onResponse(uint, QVariantMap)));
        deleteLater();
        done(code, results);
    }

public slots:
    // Connected by its signature as a string, so a changed name or parameter type still compiles
    // but no longer receives the signal.
    void onResponse(uint code, const QVariantMap &results)
    {
        if (!m_done)
            return;
        // The names of the results only: their values may be secrets (a restore token).
        qCInfo(lcPortal).noquote() << QStringLiteral("%1: %2 after %3 (%4)")
                                          .arg(m_name, responseName(code), duration(m_since.elapsed()),
                                               results.isEmpty() ? QStringLiteral("no results")
                                                                 : results.keys().join(QStringLiteral(", ")));
        finish(code, results);
    }

private:
    QDBusConnection m_bus;
    QString m_path;
    QString m_name;
    QElapsedTimer m_since;
    // Non-empty exactly while the request is open, so request() needs a callable `done`.
    std::function<void(uint, const QVariantMap &)> m_done;
};

} // namespace

namespace DesktopPortal {

QString callName(const QString &interface, const QString &method)
{
    return interface.section(QLatin1Char('.'), -1) + QLatin1Char('.') + method;
}

QString redacted(const QString &secret)
{
    return secret.isEmpty() ? QStringLiteral("none") : QStringLiteral("%1 characters").arg(secret.size());
}

void request(const QDBusConnection &bus, const QString &interface, const QString &method, QVariantList arguments,
             QVariantMap options, std::function<void(uint, const QVariantMap &)> done, QObject *context,
             int answerTimeoutMs)
{
    const QString token = newToken(QStringLiteral("request"));
    // Replaces a handle_token the caller may have set: the token must be the one requestPath() was
    // given.
    options.insert(QStringLiteral("handle_token"), token);
    // Subscribed before the call, so that a quick answer is not missed.
    auto *pending
        = new PendingRequest(bus, requestPath(bus, token), callName(interface, method), std::move(done), context);
    QPointer<PendingRequest> guard(pending);

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    // The options map, now carrying the token, goes last in the argument list.
    arguments.append(options);
    call.setArguments(arguments);
    // callTimeoutMs bounds the reply to the call alone; the wait for the Response starts
    // afterwards. With the defaults a request can take 25 s + 5 s = 30 s. As a child of `pending`,
    // the watcher is deleted with it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, pending,
                     [guard, answerTimeoutMs](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         if (!guard)
                             return;
                         if (w->isError()) {
                             guard->callFailed(w->error());
                             return;
                         }
                         const QDBusPendingReply<QDBusObjectPath> reply = *w;
                         // A reply that holds no object path passes an empty string, and
                         // accepted() falls back to the computed path.
                         guard->accepted(reply.isValid() ? reply.value().path() : QString(), answerTimeoutMs);
                     });
}

} // namespace DesktopPortal

#include "desktop_portal.moc"
