/*
 * Fills the tray icon's menu from a snapshot of dictation, settings, cleanup and model state, and
 * sends the chosen entries back to those sources. The constructor builds it once, and each
 * aboutToShow throws the old entries away and builds them anew. Between rebuilds, signals update
 * only the model submenu's title and the icon. An event filter on the menu matches the shortcuts
 * of its entries while it is open.
 */
#include "tray_menu.h"

#include "cleanup/cleanup_control.h"
#include "cleanup/ui/rewrite_mode_menu.h"
#include "core/notification_hub.h"
#include "dashboard/settings/settings_choices.h"
#include "dictation/dictation_activity.h"
#include "dictation/push_to_talk_listening.h"
#include "dictation/ui/status_icon_animator.h"
#include "platform/dictation_command.h"
#include "platform/platform_services.h"
#include "platform/push_to_talk_key_naming.h"
#include "platform/sound_server_status.h"
#include "settings/settings_source.h"
#include "shell/menu_content_model.h"
#include "speech/model_preparation_status.h"
#include "speech/speech_model_problem.h"
#include "speech/speech_model_selection.h"
#include "updates/updater_controller.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// Read once per rebuild, so the status line, the hint, the pause label and the cleanup text
// describe the same moment.
MenuSnapshot snapshotOf(const TrayMenuSources &sources)
{
    const DictationActivity &dictation = sources.activity;
    MenuSnapshot s;
    s.lastError = dictation.lastError();
    s.pausedUntil = dictation.pausedUntil();
    s.isRecording = dictation.isRecording();
    s.isWorking = dictation.isWorking();
    s.isListening = dictation.isListening();
    s.keyProblem = dictation.hotkeyUnavailableReason();
    const std::shared_ptr<SoundServerStatus> &server = SoundServerStatus::live();
    // Without a status object the server counts as running; only a status that says otherwise
    // makes this false.
    s.soundServerRunning = !server || server->isRunning();
    s.settings = sources.settings.settings();
    s.hasPendingResults = !dictation.lifecycle().pending.isEmpty();
    UpdaterController *updater = UpdaterController::shared();
    // No updater gives false here, which greys out the entry that checks for updates.
    s.canCheckForUpdates = updater && updater->canCheckForUpdates();
    s.onDeviceAvailable = sources.cleanup.onDeviceRewriteAvailable();
    s.modelStatus = sources.modelPreparation.message();
    return s;
}

// A disabled entry serves as a line of text: it shows but cannot be triggered. The action is
// returned so that a caller can enable it again, as rebuild() does for the hint.
QAction *addText(QMenu *menu, const QString &text)
{
    QAction *action = menu->addAction(MenuContent::literal(text));
    action->setEnabled(false);
    return action;
}

} // namespace

TrayMenu::TrayMenu(TrayMenuSources sources, StatusIconAnimator &icon, std::function<void()> showOnboarding,
                   OpenWindow openWindow, QObject *parent)
    : QObject(parent)
    , m_sources(sources)
    , m_icon(icon)
    , m_showOnboarding(std::move(showOnboarding))
    , m_openWindow(std::move(openWindow))
    , m_menu(new QMenu)
    , m_tray(new QSystemTrayIcon(this))
{
    m_menu->setTitle(QStringLiteral("Vantelo"));
    // The signal comes before the menu appears, so the user sees the fresh entries in this same
    // opening.
    connect(m_menu, &QMenu::aboutToShow, this, &TrayMenu::rebuild);
    // An open menu takes the keyboard, so the shortcuts it shows are matched here.
    m_menu->installEventFilter(this);
    // A download started from the menu reports in the model line, also while the menu is open.
    connect(&m_sources.modelPreparation, &ModelPreparationStatus::messageChanged, this, &TrayMenu::updateModelLine);
    // modelStatus() also looks at the last error, so the title has to follow this signal as well.
    connect(&m_sources.activity, &DictationActivity::lastErrorChanged, this, &TrayMenu::updateModelLine);
    m_tray->setContextMenu(m_menu);
    m_tray->setToolTip(QStringLiteral("Vantelo"));
    // A left click opens the menu too, as the only action of a tray item.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only the plain click is handled: the context click already opens the menu through
        // setContextMenu().
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });

    // The label's reactions: the icon follows dictation's state, and two notifications.
    m_icon.setState(m_sources.activity.statusIconState());
    connect(&m_sources.activity, &DictationActivity::statusIconStateChanged, this,
            [this] { m_icon.setState(m_sources.activity.statusIconState()); });
    connect(&m_icon, &StatusIconAnimator::imageChanged, this, &TrayMenu::updateIcon);
    connect(&NotificationHub::instance(), &NotificationHub::openDashboard, this,
            [this] { m_openWindow(QStringLiteral("dashboard")); });
    connect(&NotificationHub::instance(), &NotificationHub::playHello, this, [this] { m_icon.playHello(); });
    // The first setState() ran before imageChanged was connected, so the first image is fetched by
    // hand. The tray item is shown last, when it has both an icon and a filled menu.
    updateIcon();
    rebuild();
    m_tray->show();
}

TrayMenu::~TrayMenu()
{
    // The menu was created without a parent, since a QMenu takes only a widget for one and this
    // object is none. The tray icon is a child of this object and goes with it.
    delete m_menu;
}

void TrayMenu::updateIcon()
{
    m_tray->setIcon(QIcon(QPixmap::fromImage(m_icon.image())));
}

// Lists what is missing first, then what is in use, and lets the title ask for setup only when
// something is missing.
void TrayMenu::addDesktopSupportMenu()
{
    // Where dictation reaches the desktop by other ways than X11, say which, and what is missing.
    const PlatformServices &platform = PlatformServices::live();
    // Once a key binding has sent a step, it needs no more setting up; what the desktop answered
    // later (a portal that bound no key, or failed) comes first, with its way out.
    const QString keyProblem = m_sources.activity.hotkeyUnavailableReason();
    const bool stepsArrived = PushToTalkKeyNaming::shared().stepsArrived();
    // The stored report holds as long as there is neither a key problem nor an arrived step;
    // either one calls for a new description. With an empty problem and stepsArrived true,
    // describeDictationNow() is used. The result is a copy, so the lines prepended below do not
    // pile up in the platform's own report from one opening to the next.
    CapabilityReport report = keyProblem.isEmpty() && !stepsArrived
        ? platform.capabilityReport
        : describeDictationNow(platform.capabilities, platform.mechanisms, keyProblem, stepsArrived);
    if (platform.typingRefused && platform.typingRefused())
        report.missing.prepend(typingRefusedAdvice());
    if (const QString note = PushToTalkKeyNaming::shared().desktopKeyNote(); !note.isEmpty())
        report.inUse.prepend(note);
    // Tested after the lines were prepended, so a single note or advice is enough to bring the
    // submenu up. With the xinput key there is no submenu, whatever the lists hold.
    if (platform.mechanisms.key == DictationMechanisms::Key::xinput
        || (report.inUse.isEmpty() && report.missing.isEmpty()))
        return;
    QMenu *menu = m_menu->addMenu(report.missing.isEmpty() ? QStringLiteral("Desktop Support")
                                                           : QStringLiteral("Desktop Support: Setup Needed"));
    for (const QString &line : report.missing)
        addText(menu, line);
    // The custom shortcut's command, to paste into the desktop's settings as it is.
    const bool watcherFailed
        = !keyProblem.isEmpty() && platform.mechanisms.key == DictationMechanisms::Key::globalShortcutsPortal;
    // The command is offered only until the first step arrives. A key problem while the portal is
    // the key mechanism counts as a failed watcher, and the choice of route takes that into
    // account.
    if (!stepsArrived && gnomeCustomShortcutIsTheRoute(platform.capabilities, platform.mechanisms, watcherFailed)) {
        menu->addAction(QStringLiteral("Copy the Shortcut's Command"), this, [] {
            QGuiApplication::clipboard()->setText(dictationStepCommandLine(DictationCommand::toggle));
        });
    }
    if (!report.missing.isEmpty())
        menu->addSeparator();
    for (const QString &line : report.inUse)
        addText(menu, line);
}

// Sees the menu's key presses before QMenu does. Only the entries of the top level are searched,
// not those of the submenus; a press that matches none of them goes on to QMenu.
bool TrayMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menu && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Number pad keys carry a modifier of their own, which would spoil the comparison with a
        // shortcut.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Plain keys and keys with Shift alone stay with QMenu, for its arrow and letter
        // navigation. Ctrl+D passes, becomes the sequence of D with the control modifier, and
        // matches the dashboard entry's shortcut.
        if (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) {
            const QKeySequence pressed(key->key() | modifiers);
            for (QAction *action : m_menu->actions()) {
                if (!action->shortcut().isEmpty() && action->shortcut() == pressed && action->isEnabled()) {
                    // Closed before the action runs, so that a window the entry opens does not
                    // meet a popup still holding the keyboard.
                    m_menu->close();
                    action->trigger();
                    return true;
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// Changes the title alone and leaves the entries in place, so it can run while the menu is open.
// The guarded pointer is null from the moment a rebuild deletes the old submenu until
// addModelMenu() makes the next one.
void TrayMenu::updateModelLine()
{
    if (!m_modelMenu)
        return;
    m_modelMenu->setTitle(MenuContent::literal(MenuContent::modelTitle(m_sources.settings.settings(), modelStatus())));
}

QString TrayMenu::modelStatus() const
{
    // The preparation's own message wins; the last error is consulted only while that message is
    // empty.
    const QString preparing = m_sources.modelPreparation.message();
    // A model the warm-up or a take could not download failed as a download does.
    if (preparing.isEmpty() && SpeechModelProblem::isStatusLine(m_sources.activity.lastError()))
        return QStringLiteral("Download failed");
    return preparing;
}

// Entries appear in the order they are added, so the sequence of calls below is the layout of the
// menu. Actions and submenus taken from menu() before a rebuild are gone afterwards and must be
// looked up again.
void TrayMenu::rebuild()
{
    const MenuSnapshot s = snapshotOf(m_sources);
    // clear() drops the actions but not the submenus they opened: those go explicitly.
    delete m_rewriteModes;
    m_rewriteModes = nullptr;
    m_menu->clear();
    // Direct children only: deleting a submenu also deletes the menus nested in it, so a recursive
    // search would have them deleted twice.
    qDeleteAll(m_menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
    addText(m_menu, MenuContent::statusLine(s));
    QAction *hint = addText(m_menu, MenuContent::hintLine(s));
    // Why dictation is off must be reachable from the keyboard: the line pointing to Setup is an
    // entry the arrow keys stop at, and it opens Setup.
    if (MenuContent::hintOpensSetup(s)) {
        hint->setEnabled(true);
        connect(hint, &QAction::triggered, this, [this] { m_showOnboarding(); });
    }
    addDesktopSupportMenu();
    m_menu->addSeparator();
    if (MenuContent::showsTurnOnDictation(s)) {
        QAction *on = m_menu->addAction(QStringLiteral("Turn On Dictation"), this,
                                        [this] { m_sources.listening.startListening(); });
        on->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
    }
    // The label comes from the snapshot, but the handler asks again at the click, so pausing or
    // resuming follows the state at that moment.
    m_menu->addAction(MenuContent::pauseItemLabel(s), this, [this] {
        if (m_sources.activity.pausedUntil())
            m_sources.listening.resume();
        else
            m_sources.listening.pause(3600);
    });
    m_menu->addSeparator();
    // The rewrite-mode entries are rebuilt with the menu; the previous builder goes with them.
    m_rewriteModes = new RewriteModeMenu(
        &m_sources.rewriteTargets, [this] { return m_sources.settings.settings(); },
        [this](RewriteMode mode, const QString &appId) { m_sources.cleanup.setAppRewriteMode(mode, appId); }, this);
    m_rewriteModes->addTo(m_menu);
    // The text is optional: without one, neither the line nor the entry that fixes the cleanup
    // appears.
    if (const auto paused = MenuContent::pausedCleanupText(s)) {
        addText(m_menu, *paused);
        m_menu->addAction(QStringLiteral("Fix AI cleanup\u2026"), this,
                          [this] { m_sources.cleanup.applyRecoveryIssue(); });
    }
    if (s.hasPendingResults)
        m_menu->addAction(QStringLiteral("Review results / Copy\u2026"), this,
                          [this] { m_openWindow(QStringLiteral("dictation-results")); });
    addHotkeyMenu();
    addModelMenu();
    addCleanupMenu();
    m_menu->addSeparator();
    QAction *dashboard = m_menu->addAction(QStringLiteral("Open Dashboard\u2026"), this,
                                           [this] { m_openWindow(QStringLiteral("dashboard")); });
    dashboard->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    m_menu->addAction(MenuContent::literal(QStringLiteral("Setup & Permissions\u2026")), this,
                      [this] { m_showOnboarding(); });
    // The updater is looked up again at the click, because the enabled state below dates from the
    // last rebuild.
    QAction *updates = m_menu->addAction(QStringLiteral("Check for Updates\u2026"), this, [] {
        if (UpdaterController *updater = UpdaterController::shared())
            updater->checkForUpdates();
    });
    updates->setEnabled(s.canCheckForUpdates);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Vantelo"), qApp, &QApplication::quit);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
}

// Lists each Hotkey case, also those this desktop cannot use, so the user finds the key with a
// reason instead of missing it. Choosing one only reports it to the listening side; the check mark
// is taken from the settings at each rebuild.
void TrayMenu::addHotkeyMenu()
{
    const Settings &settings = m_sources.settings.settings();
    QMenu *menu = m_menu->addMenu(MenuContent::hotkeyTitle(settings));
    // Shows why an entry cannot be chosen.
    menu->setToolTipsVisible(true);
    // An action group is exclusive by default, so one entry at most is checked. As a child of the
    // submenu it is deleted with it at the next rebuild.
    auto *group = new QActionGroup(menu);
    const DesktopCapabilities &desktop = PlatformServices::live().capabilities;
    // A key the user gave Vantelo's shortcut in the desktop's settings dictates instead of the one
    // checked below: said first.
    if (const QString note = PushToTalkKeyNaming::shared().desktopKeyNote(); !note.isEmpty()) {
        addText(menu, note);
        menu->addSeparator();
    }
    for (Hotkey key : allCases<Hotkey>()) {
        // Two reasons of different weight: the first disables the entry, the second only changes
        // label and tooltip and leaves the key selectable. If both are set, the first decides
        // label and tooltip.
        const QString reason = SettingsChoices::hotkeyUnavailableReason(key, desktop);
        const QString notAShortcut = SettingsChoices::hotkeyNotADesktopShortcutReason(key, desktop);
        QString label
            = reason.isEmpty() ? MenuContent::hotkeyItemLabel(key) : SettingsChoices::unavailableHotkeyLabel(key);
        if (reason.isEmpty() && !notAShortcut.isEmpty())
            label = SettingsChoices::notADesktopShortcutLabel(label);
        QAction *item = menu->addAction(label, this, [this, key] { m_sources.listening.hotkeyChanged(key); });
        item->setCheckable(true);
        group->addAction(item);
        item->setChecked(key == settings.hotkey);
        // A key this desktop never delivers cannot be chosen; a stored one still shows checked.
        item->setEnabled(reason.isEmpty());
        item->setToolTip(reason.isEmpty() ? notAShortcut : reason);
    }
    menu->addSeparator();
    addText(menu, MenuContent::hotkeyFooter());
}

// Choosing a model starts its preparation; the setting is not written here, and the check mark
// shows what the settings hold at the rebuild. The submenu is remembered so that updateModelLine()
// can retitle it later.
void TrayMenu::addModelMenu()
{
    const Settings &settings = m_sources.settings.settings();
    ModelPreparationStatus &preparation = m_sources.modelPreparation;
    QMenu *menu = m_menu->addMenu(MenuContent::literal(MenuContent::modelTitle(settings, modelStatus())));
    m_modelMenu = menu;
    auto *group = new QActionGroup(menu);
    // The handler copies the identifier, because the rows live only as long as this loop.
    for (const SpeechModelRow &row : MenuContent::speechModelRows(settings)) {
        QAction *item = menu->addAction(row.label, this, [this, id = row.identifier] {
            m_sources.modelPreparation.begin(id, m_sources.modelSelection);
        });
        item->setCheckable(true);
        group->addAction(item);
        item->setChecked(row.identifier == settings.whisperModel);
    }
    if (preparation.hasErrorDetail()) {
        menu->addSeparator();
        addText(menu, preparation.message());
        addText(menu, preparation.errorDetail());
    }
    // Retrying is offered when the preparation allows it, and also when the failure is known only
    // from dictation's last error. If the error detail was added above, its separator already sets
    // this group apart.
    if (preparation.canRetry() || SpeechModelProblem::isStatusLine(m_sources.activity.lastError())) {
        if (!preparation.hasErrorDetail())
            menu->addSeparator();
        menu->addAction(QStringLiteral("Try again"), this, [this] {
            ModelPreparationStatus &status = m_sources.modelPreparation;
            // The target is optional: when the preparation names none, the model selected in the
            // settings at the click is tried.
            status.begin(status.target().value_or(m_sources.settings.settings().whisperModel),
                         m_sources.modelSelection);
        });
    }
}

// Choosing a provider hands it to checkCloudKey() and stores nothing here; the check mark comes
// from the settings at each rebuild.
void TrayMenu::addCleanupMenu()
{
    const Settings &settings = m_sources.settings.settings();
    QMenu *menu = m_menu->addMenu(MenuContent::cleanupTitle(settings, m_sources.cleanup.onDeviceRewriteAvailable()));
    // Shows why an entry cannot be chosen.
    menu->setToolTipsVisible(true);
    auto *group = new QActionGroup(menu);
    // One reading serves both the label and the reason of each entry, so the two cannot disagree.
    const bool onDevice = m_sources.cleanup.onDeviceRewriteAvailable();
    for (Backend backend : MenuContent::backendMenuOrder()) {
        QAction *item = menu->addAction(MenuContent::backendMenuLabel(backend, onDevice), this,
                                        [this, backend] { m_sources.cleanup.checkCloudKey(backend); });
        item->setCheckable(true);
        group->addAction(item);
        item->setChecked(backend == settings.backend());
        // A provider that cannot run here cannot be chosen; a stored one still shows checked.
        const QString reason = SettingsChoices::providerUnavailableReason(backend, onDevice);
        item->setEnabled(reason.isEmpty());
        item->setToolTip(reason);
    }
    menu->addSeparator();
    addText(menu, MenuContent::cleanupFooter());
}
