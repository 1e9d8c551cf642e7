/*
 * Builds the settings card for stored data, leaderboard sharing, remote deletion and updates, and
 * runs the actions behind its controls. Control flows in a loop: a toggle writes its setting, then
 * refresh() copies the settings, the sync error and the updater's state back into the widgets,
 * with signals blocked so that the copy does not count as a user action. Uploads, the leaderboard
 * load and the remote deletion run as coroutines that can outlast the objects they use, so they
 * hold QPointers and test them before use. A sync failure comes back through syncErrorChanged, not
 * through a return value handled here.
 */
#include "community/analytics_identity_store.h"
#include "core/async/task_handle.h"
#include "core/ui/ui_font.h"
#include "dashboard/settings/leaderboard_access.h"
#include "dashboard/settings/settings_write.h"
#include "dashboard/ui/settings_cards.h"
#include "settings/data_folder.h"
#include "settings/settings_source.h"
#include "settings/usage_counters.h"
#include "updates/update_check_status.h"
#include "updates/updater_controller.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The buttons arrive with another parent and are moved into the holder, so from then on they are
// shown, hidden and destroyed with it. The order of the arguments is the order on screen.
QWidget *buttonPair(QAbstractButton *first, QAbstractButton *second, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setProperty("keepFont", true);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    first->setParent(holder);
    second->setParent(holder);
    layout->addWidget(first);
    layout->addWidget(second);
    return holder;
}

} // namespace

PrivacyCard::PrivacyCard(SettingsSource &settings, LeaderboardAccess &leaderboard, UsageCounters &counters,
                         AnalyticsIdentityStore &identity, UpdaterController *updater, SettingsTheme &theme,
                         QWidget *parent)
    : SectionCard(QStringLiteral("PRIVACY + UPDATES"), theme, parent)
    , m_settings(settings)
    , m_leaderboard(leaderboard)
    , m_counters(counters)
    , m_identity(identity)
    , m_updater(updater)
    , m_theme(theme)
{
    // 1. Your data.
    QAbstractButton *reveal
        = SettingsRows::plainButton(QStringLiteral("Reveal in Files"), SettingsTheme::Role::accent, 12, theme, this);
    // This button deletes nothing itself. Its click is passed on as deleteHistoryRequested, which
    // SettingsPane relays in turn, so confirmation and deletion are left to whoever listens there.
    m_deleteHistory = SettingsRows::plainButton(QStringLiteral("Delete history…"), SettingsTheme::Role::destructive, 12,
                                                theme, this);
    connect(reveal, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl::fromLocalFile(DataFolder::storageDirectory())); });
    connect(m_deleteHistory, &QAbstractButton::clicked, this, &PrivacyCard::deleteHistoryRequested);
    content()->addWidget(
        SettingsRows::labeledRow(QStringLiteral("Your data"), buttonPair(reveal, m_deleteHistory, this), theme, this));

    // 2. HUD echo.
    content()->addWidget(
        SettingsRows::switchRow(QStringLiteral("Show what was typed in the HUD"), &m_echo, theme, this));
    // switchRow hands the new switch back through &m_echo, so the row has to be built before this
    // connect; until then the pointer is null. The same order holds for the sharing and update
    // switches.
    connect(m_echo, &QAbstractButton::toggled, this, [this](bool on) {
        SettingsWrite::apply(m_settings, [on](Settings &s) { s.echoInsertedText = on; });
        // Reads the setting back after the write, so that the switch shows what the settings hold
        // and not merely what was clicked.
        refresh();
    });

    // 3. Sharing: one immediate upload when turned on; turning it off sends and deletes nothing.
    content()->addWidget(
        SettingsRows::switchRow(QStringLiteral("Share anonymous usage & leaderboard rank"), &m_sharing, theme, this));
    m_sharing->setObjectName(QStringLiteral("shareAnalytics"));
    connect(m_sharing, &QAbstractButton::toggled, this, [this](bool on) {
        SettingsWrite::apply(m_settings, [on](Settings &s) { s.shareAnalytics = on; });
        // The setting is read again after the write: the upload starts only if sharing really
        // reads as on now, not just because the switch was moved.
        if (on && m_settings.settings().shareAnalytics) {
            startTask(
                [access = QPointer<LeaderboardAccess>(&m_leaderboard)](CancellationToken) -> QCoro::Task<> {
                    // The task has no hold on the leaderboard object; if that is gone when this
                    // body runs, the upload is dropped without a message.
                    if (!access)
                        co_return;
                    auto upload = access->ingest();
                    co_await upload;
                },
                QStringLiteral("sharing upload"));
        }
        refresh();
    });
    content()->addWidget(SettingsRows::rowCaption(
        QStringLiteral("Turning sharing off stops all uploads but removes nothing already sent. To remove your usage "
                       "totals and leaderboard entry from the Vantelo service, use Delete my leaderboard data."),
        theme, this));

    // 4. Nickname.
    m_nickname = new QLineEdit(this);
    m_nickname->setPlaceholderText(QStringLiteral("Display name"));
    m_nickname->setAccessibleName(QStringLiteral("Display name"));
    m_nickname->setFixedWidth(200);
    // The field is filled once, here. refresh() leaves its text alone, so a settings change or a
    // sync error arriving while the user types does not overwrite a half-finished name.
    m_nickname->setText(identity.identity().displayName);
    m_nickname->installEventFilter(this);
    // Return saves and leaves the focus in the field, so losing the focus later saves once more.
    // That second call normally ends early, because the name then equals the stored one.
    connect(m_nickname, &QLineEdit::returnPressed, this, &PrivacyCard::saveLeaderboardName);
    m_nicknameRow = SettingsRows::labeledRow(QStringLiteral("Leaderboard name"), m_nickname, theme, this);
    content()->addWidget(m_nicknameRow);

    // 5. Status.
    auto *statusLine = new QWidget(this);
    statusLine->setProperty("keepFont", true);
    // The width limit and the word wrap work together: a long error breaks into several lines
    // instead of pushing the button and the row's label aside.
    statusLine->setMaximumWidth(330);
    auto *statusLayout = new QHBoxLayout(statusLine);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(10);
    m_status = new QLabel(statusLine);
    // Sync errors are shown here as they come, so plain text keeps any characters that look like
    // markup from being interpreted.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(UiFont::pixels(11));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    theme.bind(m_status, SettingsTheme::Role::destructive);
    m_tryAgain
        = SettingsRows::plainButton(QStringLiteral("Try again"), SettingsTheme::Role::accent, 11, theme, statusLine);
    connect(m_tryAgain, &QAbstractButton::clicked, this, &PrivacyCard::refreshLeaderboard);
    // The stretch of 1 gives the label the spare width, while the button keeps its own size at the
    // right end.
    statusLayout->addWidget(m_status, 1);
    statusLayout->addWidget(m_tryAgain);
    m_statusRow = SettingsRows::labeledRow(QStringLiteral("Leaderboard status"), statusLine, theme, this);
    content()->addWidget(m_statusRow);

    // 6. Remote deletion, after a confirmation; its outcome is told under the row. Offered whether
    //    sharing is on or off: data sent earlier stays on the service until it is deleted.
    auto *deleteHolder = new QWidget(this);
    deleteHolder->setProperty("keepFont", true);
    auto *deleteLayout = new QVBoxLayout(deleteHolder);
    deleteLayout->setContentsMargins(0, 0, 0, 0);
    m_deleteRemote = SettingsRows::plainButton(QStringLiteral("Delete…"), SettingsTheme::Role::destructive, 12, theme,
                                               deleteHolder);
    deleteLayout->addWidget(m_deleteRemote, 0, Qt::AlignRight);
    m_deleteRow = SettingsRows::labeledRow(QStringLiteral("Delete my leaderboard data"), deleteHolder, theme, this);
    content()->addWidget(m_deleteRow);
    // Starts empty and hidden, and takes up no room until deleteRemoteData() has a message to
    // show.
    m_deletion = SettingsRows::rowCaption(QString(), theme, this);
    m_deletion->setAlignment(Qt::AlignRight);
    m_deletion->setVisible(false);
    content()->addWidget(m_deletion);
    connect(m_deleteRemote, &QAbstractButton::clicked, this, &PrivacyCard::confirmRemoteDeletion);

    // 7. Automatic updates.
    content()->addWidget(SettingsRows::switchRow(QStringLiteral("Automatic updates"), &m_updates, theme, this));
    // The setting is stored first and the running updater told second. With no updater the choice
    // is still saved, but nothing is switched at once.
    connect(m_updates, &QAbstractButton::toggled, this, [this](bool on) {
        SettingsWrite::apply(m_settings, [on](Settings &s) { s.automaticUpdates = on; });
        if (m_updater)
            m_updater->setAutomaticUpdates(on);
        refresh();
    });

    // 8. Version.
    const QString version = UpdaterController::currentAppVersion();
    m_versionHistory = SettingsRows::plainButton(QStringLiteral("Version history"), SettingsTheme::Role::secondaryInk,
                                                 12, theme, this);
    m_checkUpdates = SettingsRows::plainButton(QStringLiteral("Check for updates now"), SettingsTheme::Role::accent, 12,
                                               theme, this);
    // The version is captured by value because the local variable is gone by the time the button
    // is clicked.
    connect(m_versionHistory, &QAbstractButton::clicked, this, [this, version] {
        m_counters.increment(UsageEvent::versionHistoryOpened);
        QDesktopServices::openUrl(releaseNotesURL(version));
    });
    connect(m_checkUpdates, &QAbstractButton::clicked, this, [this] {
        // refresh() already disables the button in these cases, but the updater can be destroyed
        // without a signal that would redraw the card. The test comes before the counter, so that
        // a click which starts no check is not counted.
        if (!m_updater || !m_updater->canCheckForUpdates())
            return;
        m_counters.increment(UsageEvent::updateChecked);
        m_updater->checkForUpdates();
    });
    QWidget *versionRow = SettingsRows::labeledRow(QStringLiteral("You're on v") + version,
                                                   buttonPair(m_versionHistory, m_checkUpdates, this), theme, this);
    m_version = SettingsRows::rowLabel(versionRow);
    content()->addWidget(versionRow);

    connect(&settings, &SettingsSource::settingsChanged, this, &PrivacyCard::refresh);
    connect(&m_leaderboard, &LeaderboardAccess::syncErrorChanged, this, &PrivacyCard::refresh);
    // The updater is optional, and connecting to a null sender would fail with a runtime warning.
    if (m_updater)
        connect(m_updater, &UpdaterController::canCheckForUpdatesChanged, this, &PrivacyCard::refresh);
    theme.follow(this, [this] { m_nickname->setPalette(m_theme.controlPalette(m_nickname->palette())); });
    // Has to come last: it dereferences the switches, rows and labels created above. It also gives
    // the switches their first real positions, and does so without writing the settings.
    refresh();
}

// Sees the nickname field's events before the field does. The result of the base class is returned
// even after a save, so the field still handles its own loss of focus.
bool PrivacyCard::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the field saves, as Return does; gaining the focus does nothing.
    if (watched == m_nickname && event->type() == QEvent::FocusOut)
        saveLeaderboardName();
    return SectionCard::eventFilter(watched, event);
}

// Cleans the typed name, stores it and sends it. An unusable name changes neither the store nor
// the field; it only sets m_nameError, which stays on show until a later call gets a usable name.
void PrivacyCard::saveLeaderboardName()
{
    const std::optional<QString> name = m_leaderboard.sanitizedNickname(m_nickname->text());
    if (!name) {
        m_nameError = QStringLiteral("Enter a nickname to join the leaderboard.");
        refresh();
        return;
    }
    m_nameError.reset();
    // Setting the text moves the cursor to the end and clears the undo history, so it is done only
    // when cleaning changed something.
    if (m_nickname->text() != *name)
        m_nickname->setText(*name);
    AnalyticsIdentityStore &store = m_identity;
    const AnalyticsIdentity identity = store.identity();
    // A new name is counted and sent. An unchanged one is sent again only if the last sync left an
    // error, which makes Return a retry. Example: with "Ann" stored and no error, saving "Ann"
    // redraws the card and stops; with an error present it goes on to the upload.
    if (*name != identity.displayName)
        m_counters.increment(UsageEvent::leaderboardNameChanged);
    else if (!m_leaderboard.syncError()) {
        refresh();
        return;
    }
    // The device id is carried over unchanged, since it is what the leaderboard load and the
    // remote deletion identify this user by.
    store.setIdentity({identity.deviceId, *name});
    // Takes down an earlier nickname error at once, before the upload has had time to finish.
    refresh();
    refreshLeaderboard();
}

// Uploads first and loads the leaderboard only if the upload was accepted. Both saving a name and
// "Try again" end up here.
void PrivacyCard::refreshLeaderboard()
{
    startTask(
        [self = QPointer<PrivacyCard>(this),
         access = QPointer<LeaderboardAccess>(&m_leaderboard)](CancellationToken) -> QCoro::Task<> {
            if (!access)
                co_return;
            auto upload = access->ingest();
            const bool accepted = co_await upload;
            // Either object may have been destroyed while the upload was awaited, so both are
            // tested again; the next line reads the device id through the card.
            if (!accepted || !self || !access)
                co_return;
            auto load = access->loadLeaderboard(self->m_identity.identity().deviceId);
            co_await load;
        },
        QStringLiteral("leaderboard refresh"));
}

// Copies the current state into the widgets and writes nothing back, so it can be called from any
// signal and as often as needed.
void PrivacyCard::refresh()
{
    const Settings &s = m_settings.settings();
    for (const auto &[toggle, on] : {std::pair{m_echo, s.echoInsertedText}, std::pair{m_sharing, s.shareAnalytics},
                                     std::pair{m_updates, s.automaticUpdates}}) {
        // setChecked would otherwise emit toggled, and the handler would write the setting and
        // call refresh() again. The blocker lasts for one turn of the loop.
        const QSignalBlocker block(toggle);
        toggle->setChecked(on);
    }
    // A rejected nickname takes precedence over a sync error. Example: with both present, the row
    // asks for a nickname; once a valid one is saved, the sync error appears if it still stands.
    const std::optional<QString> status = m_nameError ? m_nameError : m_leaderboard.syncError();
    m_nicknameRow->setVisible(s.shareAnalytics);
    m_statusRow->setVisible(s.shareAnalytics && status.has_value());
    m_status->setText(status.value_or(QString()));
    // A missing or destroyed updater counts as unable to check, so the button is disabled.
    m_checkUpdates->setEnabled(m_updater && m_updater->canCheckForUpdates());
}

// Deleting the service's record cannot be undone: ask first, window-modal over the dashboard.
void PrivacyCard::confirmRemoteDeletion()
{
    auto *confirm
        = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete your leaderboard data?"),
                          m_settings.settings().shareAnalytics
                              ? QStringLiteral("Your usage totals and your leaderboard entry are removed from "
                                               "the Vantelo service, and sharing is turned off so nothing is "
                                               "sent again. This cannot be undone.")
                              : QStringLiteral("Your usage totals and your leaderboard entry are removed from "
                                               "the Vantelo service. This cannot be undone."),
                          QMessageBox::Cancel, this);
    // The box deletes itself when closed, and m_confirmDeletion, being a QPointer, then turns null
    // without further code.
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    confirm->setWindowModality(Qt::WindowModal);
    QPushButton *remove = confirm->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    // Return on the open question therefore cancels; deleting takes a deliberate choice of the
    // other button.
    confirm->setDefaultButton(QMessageBox::Cancel);
    connect(remove, &QAbstractButton::clicked, this, &PrivacyCard::deleteRemoteData);
    m_confirmDeletion = confirm;
    // open() returns at once, unlike exec(), so the deletion hangs on the click connected above
    // and nothing after this line may expect an answer.
    confirm->open();
}

void PrivacyCard::deleteRemoteData()
{
    // Deleting is leaving the leaderboard: with sharing left on, the next take would upload it all again.
    if (m_settings.settings().shareAnalytics)
        SettingsWrite::apply(m_settings, [](Settings &s) { s.shareAnalytics = false; });
    // Read before the task starts and copied into it, so the request does not depend on the card
    // still existing.
    const QString deviceId = m_identity.identity().deviceId;
    startTask(
        [self = QPointer<PrivacyCard>(this), access = QPointer<LeaderboardAccess>(&m_leaderboard),
         deviceId](CancellationToken) -> QCoro::Task<> {
            if (!access)
                co_return;
            auto deletion = access->deleteRemoteData(deviceId);
            const std::optional<QString> message = co_await deletion;
            // The card is needed only to show the outcome. If it has gone in the meantime, the
            // message is dropped.
            if (!self)
                co_return;
            self->m_deletion->setText(message.value_or(QString()));
            // No message hides the caption, which also removes the text of an earlier attempt.
            self->m_deletion->setVisible(message.has_value());
        },
        QStringLiteral("remote data deletion"));
}
