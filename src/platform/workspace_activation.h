#pragma once

#include <QObject>
#include <QString>

#include <optional>

// An application that became (or is) the frontmost one. A window without a usable owner has
// no id, no name and process id 0.
struct ActivatedApplication {
    std::optional<QString> appId; // desktop-entry id, e.g. "org.gnome.TextEditor"
    std::optional<QString> name; // the application's display name, when it reports one
    qint32 processId = 0;

    bool operator==(const ActivatedApplication &) const = default;
};

// The desktop's notion of the frontmost application and its changes (on X11: the owner of
// _NET_ACTIVE_WINDOW). Signals are delivered on the main thread.
class WorkspaceActivation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The application in front right now, or none when no window is active.
    virtual std::optional<ActivatedApplication> frontmostApplication() const = 0;

signals:
    // Another application (or none) came to the front.
    void applicationActivated(const ActivatedApplication &application);
};
