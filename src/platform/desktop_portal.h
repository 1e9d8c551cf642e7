#pragma once

#include "core/logging.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

// The portal's answers: "app.vantelo.portal".
VNT_DECLARE_LOGGING_CATEGORY(lcPortal)

// The desktop's portal service (xdg-desktop-portal) on the session bus: which of its
// interfaces it offers. Every question is bounded by a short time-out.
namespace DesktopPortal {

inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString globalShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
inline const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The version of one portal interface; absent when the portal does not offer it.
std::optional<uint> interfaceVersion(const QDBusConnection &bus, const QString &interface, int timeoutMs = 500);

// A property of one portal interface; invalid when it cannot be read.
QVariant property(const QDBusConnection &bus, const QString &interface, const QString &name, int timeoutMs = 500);

// Whether the portal runs or the bus can start it. Asks the bus only, so it answers at once even
// while the portal itself is still starting (at login).
bool isInstalled(const QDBusConnection &bus);

// Whether the remote-desktop portal can type: its AvailableDeviceTypes include the keyboard.
bool remoteDesktopOffersKeyboard(const QDBusConnection &bus);

// The object path of the request a call with this handle token will answer on.
QString requestPath(const QDBusConnection &bus, const QString &token);

// A fresh token for a request or a session handle.
QString newToken(const QString &prefix);

} // namespace DesktopPortal

#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <functional>

namespace DesktopPortal {

// How long a request may wait for its Response once the portal has taken the call. A question
// that shows nothing is answered at once by a portal that works; a dialog waits for the user.
inline constexpr int quickAnswerMs = 5000;
inline constexpr int userAnswerMs = 120000;
// How long the call itself may take: the bus may have to start the portal first (at login).
inline constexpr int callTimeoutMs = 25000;

// One portal request: the call goes out with a fresh handle token, and `done` runs once with
// the Response's code (0 success, 1 cancelled by the user, 2 other) and results, or with code 2
// and no results when the call itself fails or no Response comes within `answerTimeoutMs` of the
// portal taking the call. A request given up on is closed, so that its dialog goes away. Each
// outcome is logged at info level ("app.vantelo.portal"): the code, the time and the names of
// the results, never their values.
void request(const QDBusConnection &bus, const QString &interface, const QString &method, QVariantList arguments,
             QVariantMap options, std::function<void(uint, const QVariantMap &)> done, QObject *context,
             int answerTimeoutMs = quickAnswerMs);

// "RemoteDesktop.Start": an interface's last name and the method, as the log lines name a call.
QString callName(const QString &interface, const QString &method);

// A secret (a restore token) as a log line may show it: its length only.
QString redacted(const QString &secret);

} // namespace DesktopPortal
