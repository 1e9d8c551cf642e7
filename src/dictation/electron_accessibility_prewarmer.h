#pragma once

#include "dictation/dictation_destination.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class WorkspaceActivation;

// Makes Chromium and Electron editors expose their accessibility tree before the user dictates
// into them, so that the focused field can be verified: once per process of a listed
// application, when it comes to the front, in the background.
class ElectronAccessibilityPrewarmer : public QObject {
    Q_OBJECT

public:
    struct Access {
        std::function<std::optional<DestinationApplication>()> frontmost;
        std::function<bool()> trusted;
        // Asks the application to build its accessibility tree; true when it was asked.
        std::function<bool(const DestinationApplication &)> request;
    };

    // Runs one job later on another thread.
    using Enqueue = std::function<void(std::function<void()>)>;

    // The live access of this desktop, and an enqueue onto the prewarmer's own serial thread.
    static Access liveAccess();
    static Enqueue queueEnqueue();

    // The desktop-entry ids of the applications to prepare (Visual Studio Code).
    static const QSet<QString> &targets();

    // Follows `activations`; without them it acts only when enabled and when asked directly.
    ElectronAccessibilityPrewarmer(Access access, Enqueue enqueue, WorkspaceActivation *activations = nullptr,
                                   QObject *parent = nullptr);
    ~ElectronAccessibilityPrewarmer() override;

    void setEnabled(bool enabled);

    // An application came to the front (main thread).
    void handleActivation();

    // For inspection.
    bool isEnabled() const;
    qint64 generation() const;
    QSet<qint32> attemptedPIDs() const;

private:
    struct Shared;

    // The queued job (prewarmer thread); it holds the shared state weakly.
    static void runPrewarmJob(const std::weak_ptr<Shared> &shared, const DestinationApplication &application,
                              qint64 generation);

    Enqueue m_enqueue;
    std::shared_ptr<Shared> m_shared;
};
