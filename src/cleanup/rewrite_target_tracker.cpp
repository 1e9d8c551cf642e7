/*
 * Keeps two records: the last outside application, and the selection shown to others. An outside
 * activation sets both, one of this program derives the selection from the last outside
 * application, and an unidentified one empties both. Listeners are told afterwards, when both are
 * settled.
 */
#include "cleanup/rewrite_target_tracker.h"

#include "platform/workspace_activation.h"

RewriteTargetTracker::RewriteTargetTracker(bool observe, QString ownBundleID, qint32 ownPID,
                                           WorkspaceActivation *workspace, QObject *parent)
    : QObject(parent)
    , m_ownBundleID(std::move(ownBundleID))
    , m_ownPID(ownPID)
{
    if (!observe || !workspace)
        return;
    // Takes in the application already in front, as the connection below delivers later
    // activations only. No one can be listening to this object yet, so users must read the
    // selection themselves at first.
    if (const auto front = workspace->frontmostApplication())
        record(front->appId, front->name, front->processId);
    // The connection ends with either object, so a late activation never reaches a dead tracker.
    connect(workspace, &WorkspaceActivation::applicationActivated, this, &RewriteTargetTracker::handleActivation);
}

void RewriteTargetTracker::handleActivation(const ActivatedApplication &application)
{
    record(application.appId, application.name, application.processId);
}

void RewriteTargetTracker::record(const std::optional<QString> &appId, const std::optional<QString> &name,
                                  qint32 processID)
{
    static const QString programId = QStringLiteral("app.vantelo");
    // The process is tested before the id, so this program is recognised even when its activation
    // carries no id and would otherwise clear the target.
    if (processID == m_ownPID)
        keep();
    else if (!appId)
        clear();
    else if (*appId == m_ownBundleID || *appId == programId)
        keep();
    else if (processID >= 1 && !appId->isEmpty()) {
        const QString shownName = name ? *name : *appId;
        m_lastExternal = RewriteAppTarget{*appId, shownName, processID, false};
        m_selection = m_lastExternal;
    } else {
        clear();
    }
    emit selectionChanged();
}

void RewriteTargetTracker::keep()
{
    if (m_lastExternal) {
        // Marks a copy, so the stored application keeps `lastActive` false.
        RewriteAppTarget target = *m_lastExternal;
        target.lastActive = true;
        m_selection = target;
    } else {
        m_selection.reset();
    }
}

void RewriteTargetTracker::clear()
{
    m_lastExternal.reset();
    m_selection.reset();
}
