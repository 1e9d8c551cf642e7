#pragma once

#include "cleanup/rewrite_app_target.h"

#include <QObject>
#include <QString>

#include <optional>

class WorkspaceActivation;
struct ActivatedApplication;

// Follows application activations and publishes the application the user was working in.
// While this program is in front (its menu, windows or panels), the last external
// application stays the target, marked `lastActive`.
class RewriteTargetTracker : public QObject {
    Q_OBJECT

public:
    // With `observe` false (or no workspace) the tracker never changes.
    RewriteTargetTracker(bool observe, QString ownBundleID, qint32 ownPID, WorkspaceActivation *workspace,
                         QObject *parent = nullptr);

    const std::optional<RewriteAppTarget> &selection() const { return m_selection; }
    const std::optional<RewriteAppTarget> &lastExternal() const { return m_lastExternal; }

    void handleActivation(const ActivatedApplication &application);
    void record(const std::optional<QString> &appId, const std::optional<QString> &name, qint32 processID);

signals:
    // Emitted on every recorded activation, even when the selection did not change.
    void selectionChanged();

private:
    void keep();
    void clear();

    std::optional<RewriteAppTarget> m_selection;
    std::optional<RewriteAppTarget> m_lastExternal;
    QString m_ownBundleID;
    qint32 m_ownPID;
};
