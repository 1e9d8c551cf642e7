/*
 * Reads accessibility state over D-Bus: the switch on the session bus, and the applications'
 * element trees on a separate accessibility bus whose address the session bus supplies. To find a
 * process's focused field, its bus names are looked up first, then the element last remembered for
 * each is checked, and a bounded tree search runs only when that fails. Focus events and
 * successful searches both fill the remembered paths. These caches are shared between threads
 * under one mutex, while the switch is an atomic copy. Nothing is followed until followFocus() and
 * followEnabled() have been called.
 */
#include "platform/linux/atspi_client.h"

#include "platform/linux/atspi_focus_search.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>

VNT_LOGGING_CATEGORY(lcAccessibility, "accessibility")

namespace {

// Limits a single call, not a whole operation: walking up ten parents may take up to ten times
// this long.
constexpr int callTimeoutMs = 100;
constexpr int searchLimit = 1500;
constexpr int searchBudgetMs = 400;
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
using AtspiFocusSearch::stateActive;
using AtspiFocusSearch::States;

// Blocks the calling thread until the reply or the time-out. A failure comes back as an error
// message rather than an exception, so results go through ok() before they are read.
QDBusMessage callElement(const QDBusConnection &bus, const AccessibleElement &element, const QString &method,
                         const QVariantList &arguments = {}, const QString &interface = accessibleInterface)
{
    QDBusMessage message = QDBusMessage::createMethodCall(element.service, element.path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, callTimeoutMs);
}

// Also asks for at least one argument, so that callers can take constFirst() at once. A method
// that answers with nothing, such as a property Set, would fail this test.
bool ok(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

std::optional<States> statesOf(const QDBusMessage &reply)
{
    if (!ok(reply))
        return std::nullopt;
    const auto words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    States states;
    // The states come as 32-bit words, low word first: bit 0 of the second word becomes bit 32 of
    // the set. Words after the second are ignored, since shifting a 64-bit value by 64 or more is
    // undefined.
    for (int i = 0; i < words.size() && i < 2; ++i)
        states.bits |= quint64(words[i]) << (32 * i);
    return states;
}

std::optional<States> statesOf(const QDBusConnection &bus, const AccessibleElement &element)
{
    return statesOf(callElement(bus, element, QStringLiteral("GetState")));
}

std::optional<uint> roleOf(const QDBusMessage &reply)
{
    if (!ok(reply))
        return std::nullopt;
    return reply.arguments().constFirst().toUInt();
}

std::optional<QString> roleNameOf(const QDBusMessage &reply)
{
    if (!ok(reply))
        return std::nullopt;
    return reply.arguments().constFirst().toString();
}

// A reference is a structure of bus name and object path, and must be read in that order. Reading
// moves the argument's own cursor, which is how the loop in childrenOf() gets to the end of the
// array.
AccessibleElement readReference(const QDBusArgument &argument)
{
    AccessibleElement element;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> element.service >> path;
    argument.endStructure();
    element.path = path.path();
    return element;
}

// Absent means that the element did not answer; an empty list means that it answered and has no
// children. Callers rely on the difference.
std::optional<QList<AccessibleElement>> childrenOf(const QDBusConnection &bus, const AccessibleElement &element)
{
    const QDBusMessage reply = callElement(bus, element, QStringLiteral("GetChildren"));
    if (!ok(reply))
        return std::nullopt;
    QList<AccessibleElement> children;
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd())
        children << readReference(argument);
    argument.endArray();
    return children;
}

std::optional<AccessibleElement> parentOf(const QDBusConnection &bus, const AccessibleElement &element)
{
    const QDBusMessage reply
        = callElement(bus, element, QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Parent")},
                      QStringLiteral("org.freedesktop.DBus.Properties"));
    if (!ok(reply))
        return std::nullopt;
    // Properties.Get wraps its value in a variant, and the structure inside arrives still
    // undecoded as a QDBusArgument. Anything else in there is no reference and is turned down.
    const QVariant variant = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (!variant.canConvert<QDBusArgument>())
        return std::nullopt;
    return readReference(variant.value<QDBusArgument>());
}

QDBusMessage statusCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                         QStringLiteral("org.freedesktop.DBus.Properties"), method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 1000);
}

} // namespace

AtspiClient &AtspiClient::shared()
{
    // Created at the first call and not deleted, so no destructor runs at exit while other threads
    // may still use it. The thread of that first call becomes the object's thread, where its slots
    // run.
    static AtspiClient *client = new AtspiClient;
    return *client;
}

AtspiClient::AtspiClient() = default;

bool AtspiClient::isEnabled()
{
    // A negative copy means that the switch is not followed, and the question goes to the session
    // bus. A failed read then counts as switched off.
    const int followed = shared().m_enabled.load(std::memory_order_acquire);
    if (followed >= 0)
        return followed == 1;
    const QDBusMessage reply
        = statusCall(QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    return ok(reply) && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void AtspiClient::followEnabled()
{
    // The early returns below leave the flag unset, so a later call can try again after the
    // session bus was missing.
    if (m_followingEnabled)
        return;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return;
    // Subscribed before the first read, so that no change can fall between the two.
    if (!session.connect(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
                         SLOT(onStatusChanged(QString, QVariantMap, QStringList))))
        return;
    // A launcher that goes away or starts anew is read again.
    auto *watcher = new QDBusServiceWatcher(QStringLiteral("org.a11y.Bus"), session,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &AtspiClient::readEnabled);
    m_followingEnabled = true;
    readEnabled();
}

void AtspiClient::readEnabled()
{
    // Read with the copy cleared, so that the bus itself answers.
    m_enabled.store(-1, std::memory_order_release);
    // Another thread that asks during this call also finds -1 and asks the bus itself: it waits
    // longer but gets no outdated answer.
    const bool enabled = isEnabled();
    m_enabled.store(enabled ? 1 : 0, std::memory_order_release);
}

// The signal carries new values in `changed`, but only names in `invalidated`; in the second case
// the value has to be fetched.
void AtspiClient::onStatusChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    if (interface != QLatin1String("org.a11y.Status"))
        return;
    if (changed.contains(QStringLiteral("IsEnabled")))
        m_enabled.store(changed.value(QStringLiteral("IsEnabled")).toBool() ? 1 : 0, std::memory_order_release);
    else if (invalidated.contains(QStringLiteral("IsEnabled")))
        readEnabled();
}

bool AtspiClient::setEnabled(bool enabled)
{
    const QDBusMessage reply = statusCall(
        QStringLiteral("Set"),
        {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(enabled))});
    // Set replies without arguments, so ok() would report a success as a failure; only the message
    // type is checked.
    const bool set = reply.type() == QDBusMessage::ReplyMessage;
    // A followed switch shows our own change at once, not only when its signal comes in.
    AtspiClient &client = shared();
    // An unfollowed switch keeps its -1. Storing a value there would make isEnabled() answer from
    // a copy that no signal keeps current.
    if (set && client.m_enabled.load(std::memory_order_acquire) >= 0)
        client.m_enabled.store(enabled ? 1 : 0, std::memory_order_release);
    return set;
}

std::optional<QDBusConnection> AtspiClient::bus()
{
    // Held through the blocking calls below, so that two threads cannot both open the connection.
    // The mutex is not recursive: calling this function with it already locked would deadlock.
    std::lock_guard guard(m_mutex);
    if (!m_address.isEmpty()) {
        QDBusConnection connection(QStringLiteral("vantelo-a11y"));
        if (connection.isConnected())
            return connection;
        // The dead connection must give up its name first, because connectToBus() hands back an
        // existing connection of the same name. The address is then asked for again, as a
        // restarted bus may have a new one.
        QDBusConnection::disconnectFromBus(QStringLiteral("vantelo-a11y"));
    }
    QDBusMessage message
        = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                         QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 1000);
    if (!ok(reply))
        return std::nullopt;
    m_address = reply.arguments().constFirst().toString();
    QDBusConnection connection = QDBusConnection::connectToBus(m_address, QStringLiteral("vantelo-a11y"));
    if (!connection.isConnected())
        return std::nullopt;
    return connection;
}

qint32 AtspiClient::processOfService(const QDBusConnection &bus, const QString &service)
{
    {
        std::lock_guard guard(m_mutex);
        // Zero stands for unknown. A failed lookup is not stored, so it is tried again next time.
        // The lock is released before the bus is asked; two threads may then both ask, and simply
        // store the same answer.
        if (const qint32 known = m_processOfService.value(service, 0))
            return known;
    }
    const QDBusReply<uint> reply = bus.interface()->servicePid(service);
    if (!reply.isValid())
        return 0;
    const qint32 pid = qint32(reply.value());
    std::lock_guard guard(m_mutex);
    m_processOfService.insert(service, pid);
    return pid;
}

QStringList AtspiClient::applicationsOfProcess(qint32 processID)
{
    const auto connection = bus();
    // Process 0 must be refused here: processOfService() returns 0 for a name it cannot resolve,
    // and such names would otherwise match.
    if (!connection || processID <= 0)
        return {};
    const auto apps = childrenOf(*connection, {QStringLiteral("org.a11y.atspi.Registry"), rootPath});
    if (!apps)
        return {};
    QStringList services;
    for (const AccessibleElement &app : *apps) {
        if (processOfService(*connection, app.service) == processID)
            services << app.service;
    }
    return services;
}

std::optional<DestinationFocus> AtspiClient::describe(const QDBusConnection &bus, const AccessibleElement &field,
                                                      const std::optional<AccessibleElement> &knownWindow,
                                                      QString *problem)
{
    const auto fail = [problem](const QString &why) -> std::optional<DestinationFocus> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    std::optional<AccessibleElement> window = knownWindow;
    if (!window) {
        // The window is the ancestor right below the application's root.
        AccessibleElement current = field;
        // Climbs until the parent is the root. With field, panel, frame, root, the walk stops when
        // the frame's parent is the root, and the frame is the window. The limit of 64 steps ends
        // a chain of parents that runs in a circle.
        for (int depth = 0; depth < 64; ++depth) {
            const auto parent = parentOf(bus, current);
            // A parent on another bus name means that the walk has left the application without
            // meeting its root.
            if (!parent || parent->isNull() || parent->service != field.service)
                return fail(QStringLiteral("has no window above it that can be read"));
            if (parent->path == rootPath) {
                window = current;
                break;
            }
            current = *parent;
        }
        if (!window)
            return fail(QStringLiteral("has no window above it that can be read"));
    }
    // The field's role name, states and role number are asked for at once: the application
    // answers them in one turn instead of three round trips, one after the other.
    const auto ask = [&](const QString &method) {
        QDBusMessage message = QDBusMessage::createMethodCall(field.service, field.path, accessibleInterface, method);
        return bus.asyncCall(message, callTimeoutMs);
    };
    QDBusPendingCall roleNameCall = ask(QStringLiteral("GetRoleName"));
    QDBusPendingCall statesCall = ask(QStringLiteral("GetState"));
    QDBusPendingCall roleCall = ask(QStringLiteral("GetRole"));
    // The three calls are already under way, so their time-outs run side by side: a hung
    // application costs about 100 ms here, not 300.
    for (QDBusPendingCall *call : {&roleNameCall, &statesCall, &roleCall})
        call->waitForFinished();
    const auto role = roleNameOf(roleNameCall.reply());
    const auto states = statesOf(statesCall.reply());
    // The role name and the states are required. The role number is passed on as an optional, so
    // its absence alone does not fail the field.
    if (!role || !states) {
        const QDBusMessage failed = !role ? roleNameCall.reply() : statesCall.reply();
        return fail(QStringLiteral("did not answer within %1 ms (%2)")
                        .arg(callTimeoutMs)
                        .arg(failed.errorName().isEmpty() ? QStringLiteral("no reply") : failed.errorName()));
    }
    // The path may have been learnt a while ago, so the fresh states decide whether the element
    // still counts as focused.
    auto focus = AtspiFocusSearch::describeField(*window, field, *role, roleOf(roleCall.reply()), *states);
    if (!focus)
        return fail(QStringLiteral("no longer says it is focused"));
    return focus;
}

// Connects the search to the bus: the search asks for states and children through the two
// functions below, starting from the application's top levels. They hold `bus` by reference, so
// the tree must not outlive this call.
std::optional<AccessibleElement> AtspiClient::searchFocused(const QDBusConnection &bus, const QString &service,
                                                            QString *problem)
{
    const auto windows = childrenOf(bus, {service, rootPath});
    if (!windows) {
        if (problem)
            *problem = QStringLiteral("its top levels cannot be read");
        return std::nullopt;
    }
    AtspiFocusSearch::Tree tree;
    tree.states = [&bus](const AccessibleElement &element) { return statesOf(bus, element); };
    tree.children = [&bus](const AccessibleElement &element) { return childrenOf(bus, element); };
    AtspiFocusSearch::SearchReport report;
    auto found = AtspiFocusSearch::findFocused(tree, *windows, {searchLimit, std::chrono::milliseconds(searchBudgetMs)},
                                               &report);
    // The limit text has its own numbers filled in before it takes the place of %4, so its %1 and
    // %2 do not mix with the outer ones.
    if (!found && problem)
        *problem = QStringLiteral("a search found no focused element: %1 of %2 top levels active, %3 elements seen%4")
                       .arg(report.activeWindows)
                       .arg(report.windows)
                       .arg(report.visited)
                       .arg(report.limitReached ? QStringLiteral(", stopped at its limit (%1 elements, %2 ms)")
                                                      .arg(searchLimit)
                                                      .arg(searchBudgetMs)
                                                : QString());
    return found;
}

std::optional<DestinationFocus> AtspiClient::focusOf(qint32 processID)
{
    const auto connection = bus();
    if (!connection) {
        qCInfo(lcAccessibility) << "No focused element of process" << processID
                                << "read: the accessibility bus cannot be reached";
        return std::nullopt;
    }
    const QStringList services = applicationsOfProcess(processID);
    QStringList why;
    // The first application that yields a field ends the loop. Reasons are gathered along the way
    // and logged only if none does.
    for (const QString &service : services) {
        QString tracked;
        {
            // Locked just long enough to copy the path; describe() makes blocking calls, and other
            // threads should not wait for those.
            std::lock_guard guard(m_mutex);
            tracked = m_focusedPathOfService.value(service);
        }
        if (!tracked.isEmpty()) {
            QString problem;
            if (auto focus = describe(*connection, {service, tracked}, std::nullopt, &problem))
                return focus;
            why << QStringLiteral("%1: the element its focus events named (%2) %3").arg(service, tracked, problem);
        }
        QString problem;
        if (const auto found = searchFocused(*connection, service, &problem)) {
            if (auto focus = describe(*connection, *found, std::nullopt, &problem)) {
                // Asked first next time, as if a focus event had named it: an application that
                // sends none (GTK 4) and answers slowly while busy after a paste would otherwise
                // be searched at every check, and a search can run out of time before the field.
                std::lock_guard guard(m_mutex);
                m_focusedPathOfService.insert(service, found->path);
                return focus;
            }
            why << QStringLiteral("%1: the focused element a search found (%2) %3").arg(service, found->path, problem);
        } else {
            why << QStringLiteral("%1: %2").arg(service, problem);
        }
    }
    if (services.isEmpty())
        why << QStringLiteral("the process has no application on the accessibility bus");
    qCInfo(lcAccessibility).noquote() << QStringLiteral("No focused element of process %1 read: %2")
                                             .arg(processID)
                                             .arg(why.join(QStringLiteral("; ")));
    return std::nullopt;
}

bool AtspiClient::isAccessible(qint32 processID)
{
    const auto connection = bus();
    if (!connection || processID <= 0)
        return true;
    // Reads the registry itself instead of using applicationsOfProcess(), whose empty list can
    // mean either no application or no answer. Here, no answer has to count as accessible.
    const auto apps = childrenOf(*connection, {QStringLiteral("org.a11y.atspi.Registry"), rootPath});
    if (!apps)
        return true;
    return std::any_of(apps->begin(), apps->end(), [&](const AccessibleElement &app) {
        return processOfService(*connection, app.service) == processID;
    });
}

std::optional<QString> AtspiClient::textBeforeCaret(const AccessibleElement &field)
{
    const auto connection = bus();
    if (!connection || field.isNull())
        return std::nullopt;
    const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
    const QDBusMessage caretReply
        = callElement(*connection, field, QStringLiteral("Get"), {textInterface, QStringLiteral("CaretOffset")},
                      QStringLiteral("org.freedesktop.DBus.Properties"));
    if (!ok(caretReply))
        return std::nullopt;
    bool isNumber = false;
    const int caret = caretReply.arguments().constFirst().value<QDBusVariant>().variant().toInt(&isNumber);
    if (!isNumber || caret < 0)
        return std::nullopt;
    // An empty string inside the optional says that the caret is at the start, which differs from
    // the absent result for a field that cannot be read.
    if (caret == 0)
        return QString();
    // Offsets count characters, not UTF-16 units: one step back is one whole character.
    const QDBusMessage textReply
        = callElement(*connection, field, QStringLiteral("GetText"), {caret - 1, caret}, textInterface);
    if (!ok(textReply))
        return std::nullopt;
    // Some terminals answer with the rest of the line as well: the first character is the one.
    const QList<uint> before = textReply.arguments().constFirst().toString().toUcs4();
    if (before.isEmpty())
        return std::nullopt;
    const char32_t character = before.front();
    return QString::fromUcs4(&character, 1);
}

std::optional<qint32> AtspiClient::processOfActiveWindow()
{
    const auto connection = bus();
    if (!connection)
        return std::nullopt;
    auto apps = childrenOf(*connection, {QStringLiteral("org.a11y.atspi.Registry"), rootPath});
    if (!apps)
        return std::nullopt;
    // The application that last reported a focus change is the likely one: ask it first.
    QString hint;
    {
        std::lock_guard guard(m_mutex);
        hint = m_lastFocusedService;
    }
    // Moves the hinted application to the front and keeps the order of the others. The hint saves
    // time only: its window must still say that it is active.
    std::stable_partition(apps->begin(), apps->end(),
                          [&](const AccessibleElement &app) { return app.service == hint; });
    const qint32 ownProcess = qint32(QCoreApplication::applicationPid());
    for (const AccessibleElement &app : *apps) {
        // Our own windows answer on the main thread, which may be the one waiting here.
        if (processOfService(*connection, app.service) == ownProcess)
            continue;
        const auto windows = childrenOf(*connection, {app.service, rootPath});
        if (!windows)
            continue;
        for (const AccessibleElement &window : *windows) {
            const auto states = statesOf(*connection, window);
            if (!states || !states->has(stateActive))
                continue;
            // When the bus cannot name a process, the search goes on with the next window rather
            // than returning 0.
            const QDBusReply<uint> pid = connection->interface()->servicePid(app.service);
            if (pid.isValid() && pid.value() > 0)
                return qint32(pid.value());
        }
    }
    return std::nullopt;
}

bool AtspiClient::touchApplicationTree(qint32 processID)
{
    const auto connection = bus();
    if (!connection)
        return false;
    bool touched = false;
    for (const QString &service : applicationsOfProcess(processID)) {
        const auto windows = childrenOf(*connection, {service, rootPath});
        if (!windows)
            continue;
        touched = true;
        // The reply is dropped on purpose; being asked is what makes the application build its
        // tree.
        for (const AccessibleElement &window : *windows)
            childrenOf(*connection, window);
    }
    return touched;
}

void AtspiClient::followFocus()
{
    if (m_following)
        return;
    // Without a bus the flag stays unset, so a later call can still start the following.
    auto connection = bus();
    if (!connection)
        return;
    m_following = true;
    // The empty service and path match every sender and object, so one subscription covers
    // applications that start later. It is in place before the registration below, so early events
    // are not lost.
    connection->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                        QStringLiteral("StateChanged"), this, SLOT(onStateChanged(QDBusMessage)));
    // Applications send focus events only while somebody has asked for them.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    message.setArguments({QStringLiteral("object:state-changed:focused")});
    // Sent without waiting for an answer, so the main thread is not held up by the registry.
    connection->call(message, QDBus::NoBlock);
}

void AtspiClient::onStateChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].toString() != QLatin1String("focused"))
        return;
    std::lock_guard guard(m_mutex);
    // The second argument is 1 when focus is gained and 0 when it is lost. A loss removes the path
    // only if it is still the remembered one: when focus moves from A to B and the gain of B comes
    // in first, the late loss of A leaves B in place.
    if (arguments[1].toInt() == 1) {
        m_focusedPathOfService.insert(message.service(), message.path());
        m_lastFocusedService = message.service();
    } else if (m_focusedPathOfService.value(message.service()) == message.path())
        m_focusedPathOfService.remove(message.service());
}
