#pragma once

#include "platform/destination_probes.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <mutex>

class QDBusMessage;

// The accessibility bus (AT-SPI) spoken over D-Bus: whether it is enabled, the applications
// registered on it, and the focused field of a process. Every call to an application is
// bounded by a short time-out, so a hung application cannot stall the caller. Calls are safe
// from any thread; focus events are followed on the thread that created the client.
class AtspiClient : public QObject {
    Q_OBJECT

public:
    static AtspiClient &shared();

    // The desktop's accessibility switch (org.a11y.Status IsEnabled on the session bus). Once
    // followEnabled() ran, it is answered from a copy that the bus launcher's change signal
    // keeps current, so the checks around every paste cost no round trip to another process.
    static bool isEnabled();
    static bool setEnabled(bool enabled);

    // The bus names of the accessible applications of a process.
    QStringList applicationsOfProcess(qint32 processID);

    // The focused element of a process with its window, role and states; absent when it
    // cannot be read.
    std::optional<DestinationFocus> focusOf(qint32 processID);

    // Whether the process has an application on the bus at all. A bus that cannot be reached
    // tells nothing: the process then counts as accessible.
    bool isAccessible(qint32 processID);

    // The character before the caret of a text element (empty at the start of its text); absent
    // when it has no caret or does not answer.
    std::optional<QString> textBeforeCaret(const AccessibleElement &field);

    // The process whose window is active, read from the windows' states (where no display
    // server names the active window: Wayland); absent when no accessible window is active.
    std::optional<qint32> processOfActiveWindow();

    // Asks each accessible application of the process for its top levels and their children,
    // which makes Chromium-based applications build their accessibility tree.
    bool touchApplicationTree(qint32 processID);

    // Starts following focus changes (main thread).
    void followFocus();
    // Starts following the accessibility switch (main thread).
    void followEnabled();

private slots:
    void onStateChanged(const QDBusMessage &message);
    void onStatusChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void readEnabled();

private:
    AtspiClient();

    std::optional<QDBusConnection> bus();
    // Absent with `problem` telling why, for the log.
    std::optional<DestinationFocus> describe(const QDBusConnection &bus, const AccessibleElement &field,
                                             const std::optional<AccessibleElement> &window,
                                             QString *problem = nullptr);
    std::optional<AccessibleElement> searchFocused(const QDBusConnection &bus, const QString &service,
                                                   QString *problem = nullptr);
    // The process behind a bus name, as the bus itself tells (0 when it cannot); remembered.
    qint32 processOfService(const QDBusConnection &bus, const QString &service);

    std::mutex m_mutex;
    QString m_address;
    QHash<QString, qint32> m_processOfService;
    QHash<QString, QString> m_focusedPathOfService;
    QString m_lastFocusedService;
    bool m_following = false;
    bool m_followingEnabled = false;
    std::atomic<int> m_enabled{-1}; // the followed switch: -1 not followed (ask the bus), else 0 or 1
};
