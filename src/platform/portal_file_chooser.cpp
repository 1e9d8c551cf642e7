/*
 * Asks the desktop portal for one file and turns its asynchronous answer into a plain return
 * value. openFile() packs the filters into D-Bus structures, sends the request and turns a local
 * event loop until the answer callback has run. The stream operators set the wire layout, and
 * their types must be registered with Qt D-Bus before filters can travel inside the options.
 */
#include "platform/portal_file_chooser.h"

#include "platform/desktop_portal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QEventLoop>
#include <QFile>
#include <QUrl>

namespace {

const QString fileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// One filter on the wire: (name, [(0 for a glob, pattern)]).
struct WirePattern {
    uint kind = 0;
    QString pattern;
};
struct WireFilter {
    QString name;
    QList<WirePattern> patterns;
};
using WireFilters = QList<WireFilter>;

// Field order fixes the D-Bus signature: a pattern travels as (us), a filter as (sa(us)) and the
// whole list as a(sa(us)). The reading operators must keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const WirePattern &pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, WirePattern &pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const WireFilter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, WireFilter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(WirePattern)
Q_DECLARE_METATYPE(WireFilter)
Q_DECLARE_METATYPE(WireFilters)

namespace PortalFileChooser {

namespace {

// The user may take as long as they like over a file; only a portal that never answers at all
// is given up on, much later.
constexpr int answerTimeoutMs = 6 * 60 * 60 * 1000;

} // namespace

std::optional<QString> openFile(const QDBusConnection &bus, const Request &request)
{
    qDBusRegisterMetaType<WirePattern>();
    qDBusRegisterMetaType<WireFilter>();
    qDBusRegisterMetaType<WireFilters>();
    if (!bus.isConnected())
        return std::nullopt;

    WireFilters filters;
    for (const Filter &filter : request.filters) {
        WireFilter wire{filter.name, {}};
        for (const QString &pattern : filter.patterns)
            wire.patterns.append({0, pattern});
        filters.append(wire);
    }
    QVariantMap options;
    options.insert(QStringLiteral("modal"), true);
    options.insert(QStringLiteral("multiple"), false);
    if (!request.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    if (!filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        // The portal expects the preselected filter to be one of those in the list, so the first
        // is sent again unchanged.
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.constFirst()));
    }
    // The portal takes the folder as a null-terminated byte array in the file system's encoding,
    // not as a string, hence the explicit zero byte.
    if (!request.folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(request.folder) + '\0');

    QEventLoop loop;
    std::optional<QString> answer;
    bool answered = false;
    DesktopPortal::request(
        bus, fileChooserInterface, QStringLiteral("OpenFile"), {request.parentWindow, request.title}, options,
        [&](uint code, const QVariantMap &results) {
            answered = true;
            if (code == 0) {
                const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
                const QUrl url = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
                // Success without a local file, such as an empty list or a remote address, gives
                // the same empty string as a cancel, so the caller does not open a second dialog.
                answer = url.isLocalFile() ? url.toLocalFile() : QString();
            } else if (code == 1) {
                answer = QString(); // cancelled by the user
            }
            // Anything else: no chooser answered; the caller falls back to its own.
            loop.quit();
        },
        &loop, answerTimeoutMs);
    // Should the callback run before request() returns, its quit() finds no running loop. Without
    // this check exec() would then wait with nothing left to end it.
    if (!answered)
        loop.exec(QEventLoop::DialogExec);
    return answer;
}

QString windowIdentifier(quintptr x11Window, bool onX11)
{
    if (!onX11 || x11Window == 0)
        return {};
    // Hexadecimal without prefix or padding: window 31457284 becomes "x11:1e00004".
    return QStringLiteral("x11:%1").arg(x11Window, 0, 16);
}

} // namespace PortalFileChooser
