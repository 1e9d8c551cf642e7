#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>

// The desktop portal as the desktop runs it (GlobalShortcuts, RemoteDesktop, FileChooser),
// reduced to what the portal tests need, owning the portal's real name on a private bus. Every
// request answers with its Response signal on the request object named by the caller's handle
// token, unless a test makes a method fail, answer late or never answer.
class PortalDouble : public QDBusVirtualObject {
public:
    // One shortcut on the wire: (id, {description, preferred_trigger, trigger_description}).
    struct Shortcut {
        QString id;
        QVariantMap properties;
    };
    using Shortcuts = QList<Shortcut>;

    struct Call {
        QString method;
        QVariantList arguments;
    };

    static constexpr int never = -1;

    explicit PortalDouble(QDBusConnection bus);
    // Registers the double on its connection (request objects included) and takes the portal's name.
    bool serve();

    QList<Call> calls;
    Shortcuts kept; // shortcuts the desktop remembers for the application
    uint bindResponse = 0; // 1: the user cancels the dialog
    uint startResponse = 0;
    uint chooserResponse = 0; // 1: the user cancels the file chooser
    QString chosenUri = QStringLiteral("file:///home/someone/Music/stand-up.m4a");
    int tokens = 0;
    int unansweredKeys = 0;
    int maxUnansweredKeys = 0; // key events sent before the one before was answered, plus one
    uint remoteDesktopVersion = 2; // GNOME 43 offers 1: no persistence, no restore token
    QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/vantelo");
    // Milliseconds before a method's Response goes out; `never` keeps it back for good (a portal
    // whose backend hangs, or a dialog nobody answers).
    QHash<QString, int> answerDelayMs;
    // Methods answered with an error reply instead of a request.
    QStringList failing;
    // Key events answered with an error.
    bool keysFail = false;
    // Request objects the caller closed.
    QStringList closedRequests;

    QStringList methods() const;
    void emitShortcut(const QString &signal, const QString &sessionPath, const QString &id) const;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusConnection m_bus;
};

class QDBusArgument;
QDBusArgument &operator<<(QDBusArgument &argument, const PortalDouble::Shortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalDouble::Shortcut &shortcut);

Q_DECLARE_METATYPE(PortalDouble::Shortcut)
Q_DECLARE_METATYPE(PortalDouble::Shortcuts)
