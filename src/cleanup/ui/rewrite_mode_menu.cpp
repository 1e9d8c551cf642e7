/*
 * Shows the rewrite mode in force for the current target app and lets the user choose another for
 * it. addTo places a status line and a submenu once; rebuild then refills them from the tracker
 * and the settings, both when the target changes and just before the menu opens. A choice goes out
 * through the callback with the app's id, and nothing is stored here.
 */
#include "cleanup/ui/rewrite_mode_menu.h"

#include "cleanup/rewrite_routing.h"
#include "cleanup/rewrite_target_tracker.h"
#include "core/raw_value.h"

#include <QAction>
#include <QMenu>

RewriteModeMenu::RewriteModeMenu(RewriteTargetTracker *tracker, SettingsSource settings,
                                 SetAppRewriteMode setAppRewriteMode, QObject *parent)
    : QObject(parent)
    , m_tracker(tracker)
    , m_settings(std::move(settings))
    , m_setAppRewriteMode(std::move(setAppRewriteMode))
{
    if (m_tracker)
        connect(m_tracker, &RewriteTargetTracker::selectionChanged, this, &RewriteModeMenu::rebuild);
}

QString RewriteModeMenu::modeLineText(const std::optional<RewriteAppTarget> &target, const Settings &settings)
{
    if (settings.backend() == Backend::none)
        return QStringLiteral("Raw transcript — rewriting off");
    // Without a target the id stays empty, so the line shows the general mode, or prose when that
    // is `automatic`.
    const std::optional<QString> appId = target ? std::optional<QString>(target->bundleID) : std::nullopt;
    return rewriteModeTitle(resolveRewriteMode(appId, settings));
}

QString RewriteModeMenu::submenuTitle(const std::optional<RewriteAppTarget> &target)
{
    if (!target)
        return QStringLiteral("Rewrite mode — no target app identified");
    // Both values go in with one call, so a "%2" inside an application name is not taken for a
    // placeholder.
    return QStringLiteral("Rewrite mode — %1 (%2)").arg(target->name, target->bundleID);
}

void RewriteModeMenu::addTo(QMenu *menu)
{
    // The text stays empty until the rebuild at the end of this method, which needs both the line
    // and the submenu in place.
    m_line = menu->addAction(QString());
    m_line->setEnabled(false);
    m_submenu = new QMenu(menu);
    menu->addMenu(m_submenu);
    connect(menu, &QMenu::aboutToShow, this, &RewriteModeMenu::rebuild);
    rebuild();
}

void RewriteModeMenu::rebuild()
{
    // The tracker is connected from construction on, so a target change can arrive before addTo
    // has made the entries.
    if (!m_line || !m_submenu)
        return;
    const std::optional<RewriteAppTarget> target = m_tracker ? m_tracker->selection() : std::nullopt;
    const Settings settings = m_settings ? m_settings() : Settings();
    const bool rewritingOff = settings.backend() == Backend::none;

    // Menus read "&" as a mnemonic marker; application names show it literally.
    auto literal = [](QString text) { return text.replace(QLatin1String("&"), QLatin1String("&&")); };
    // Doubling comes last, on the finished text, so an app called "R&D" is set as "R&&D" and shows
    // as "R&D".
    m_line->setText(literal(modeLineText(target, settings)));
    m_submenu->setTitle(literal(submenuTitle(target)));
    m_submenu->menuAction()->setEnabled(!rewritingOff && target.has_value());
    // Deferred deletion: a rebuild may run from inside one of these actions' handlers.
    for (QAction *old : m_submenu->actions()) {
        // Removal takes the old entry out of the submenu at once, so it does not stand beside the
        // new ones while its deletion waits.
        m_submenu->removeAction(old);
        old->deleteLater();
    }
    if (!target) {
        m_submenu
            ->addAction(QStringLiteral("Activate the destination app first, or choose an app explicitly in Settings."))
            ->setEnabled(false);
        return;
    }
    m_submenu
        ->addAction(target->lastActive
                        ? QStringLiteral("Last active app before Vantelo. Applies to all its windows and browser tabs.")
                        : QStringLiteral("Applies only to this named app, across all its windows and browser tabs."))
        ->setEnabled(false);
    const QString appId = target->bundleID; // the application as it was when the menu was built
    // `automatic` is offered too: resolveRewriteMode treats it as no choice for the app, so it is
    // the way back to the general setting.
    for (RewriteMode mode : allCases<RewriteMode>()) {
        QAction *choice = m_submenu->addAction(rewriteModeTitle(mode));
        choice->setData(toRaw(mode));
        // Mode and id are captured by value, so a later change of target cannot redirect this
        // entry to another app.
        connect(choice, &QAction::triggered, this, [this, mode, appId] {
            if (m_setAppRewriteMode)
                m_setAppRewriteMode(mode, appId);
        });
    }
}
