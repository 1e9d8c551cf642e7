/*
 * Assembles the settings cards in one column, shows save problems above them and watches the
 * permissions while the pane is visible. The constructor creates the theme, the permission service
 * and the key field model before the cards, which receive references to them. Showing the pane
 * loads the key field and starts the watch; hiding or destroying it cancels the watch. Each report
 * of the watch goes to permissionsChanged, which updates the permissions card and may start the
 * push-to-talk listener.
 */
#include "dashboard/ui/settings_pane.h"

#include "core/ui/ui_font.h"
#include "dashboard/settings/api_key_field_model.h"
#include "dashboard/ui/settings_cards.h"
#include "dictation/push_to_talk_listening.h"
#include "settings/settings_save_status.h"
#include "settings/storage_notices.h"
#include "updates/updater_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace std::chrono_literals;

SettingsPane::SettingsPane(const SettingsPaneParts &parts, DesktopAppearance *appearance, Services services,
                           QWidget *parent)
    : QWidget(parent)
    , m_listening(parts.listening)
    , m_clock(parts.clock)
    , m_theme(new SettingsTheme(appearance, this))
    , m_permissionService(std::make_unique<Permissions>(services.permissionProbe))
    , m_keyField(new ApiKeyFieldModel(parts.settings, parts.cleanup, this))
{
    setObjectName(QStringLiteral("settingsPane"));
    // A given updater takes precedence over the shared one. The result goes straight to
    // PrivacyCard, which copes with null.
    UpdaterController *updater = services.updater ? services.updater : UpdaterController::shared();

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(this);
    column->setMaximumWidth(620);
    // The column takes its width from the row and the stretch after it holds it to the leading
    // edge: aligned instead, it would be laid out narrower than the width its height was measured
    // for, and wrapped captions would be cut.
    outer->addWidget(column, 1, Qt::AlignTop);
    outer->addStretch(0);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto *title = new QLabel(QStringLiteral("Settings"), column);
    QFont titleFont = UiFont::pixels(22, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    title->setFont(titleFont);
    m_theme->bind(title, SettingsTheme::Role::ink);
    // The title is created in either case and merely hidden, so the layout code is the same for
    // both hosts.
    title->setVisible(services.pageHeader);
    stack->addWidget(title);

    m_saveFailure = new QLabel(column);
    m_saveFailure->setObjectName(QStringLiteral("saveFailure"));
    m_saveFailure->setWordWrap(true);
    m_saveFailure->setTextFormat(Qt::PlainText);
    m_saveFailure->setFont(UiFont::pixels(12.5));
    m_saveFailure->setContentsMargins(12, 8, 12, 8);
    // The colours are baked into the style sheet string, so it has to be built again for a theme
    // change. The background is a faint overlay: 6% white on dark, 5% black on light.
    m_theme->follow(m_saveFailure, [this] {
        m_saveFailure->setStyleSheet(
            QStringLiteral("QLabel#saveFailure { color: %1; background: %2; border-radius: 8px; }")
                .arg(m_theme->color(SettingsTheme::Role::destructive).name(),
                     m_theme->isDark() ? QStringLiteral("rgba(255,255,255,0.06)")
                                       : QStringLiteral("rgba(0,0,0,0.05)")));
    });
    stack->addWidget(m_saveFailure);

    m_permissions = new PermissionsCard(*m_permissionService, *m_theme, column);
    m_dictation = new DictationCard(parts.settings, parts.listening, *m_theme, column);
    m_transcription = new TranscriptionCard(parts.settings, parts.modelPreparation, parts.modelSelection,
                                            parts.speechModels, *m_theme, column);
    m_cleanup = new AiCleanupCard(parts.settings, parts.cleanup, *m_keyField, parts.usageCounters,
                                  parts.onDeviceRewriteAvailable, *m_theme, column);
    m_privacy = new PrivacyCard(parts.settings, parts.leaderboard, parts.usageCounters, parts.analyticsIdentity,
                                updater, *m_theme, column);
    for (QWidget *card :
         std::initializer_list<QWidget *>{m_permissions, m_dictation, m_transcription, m_cleanup, m_privacy})
        stack->addWidget(card);
    // Takes up the spare height below the cards, so that they are not stretched in a tall window.
    stack->addStretch(1);
    connect(m_privacy, &PrivacyCard::deleteHistoryRequested, this, &SettingsPane::deleteHistoryRequested);

    connect(&SettingsSaveStatus::instance(), &SettingsSaveStatus::changed, this, &SettingsPane::showSaveStatus);
    connect(&StorageNotices::instance(), &StorageNotices::changed, this, &SettingsPane::showSaveStatus);
    m_theme->follow(this, [this] { update(); });
    // The signals above report only later changes; this call shows a problem that already exists,
    // or hides the still empty banner.
    showSaveStatus();
}

SettingsPane::~SettingsPane()
{
    // Cancels a running watch while the members still exist. The base destructor can no longer
    // reach this class's hideEvent, so hiding cannot be relied on here. If the pane was hidden
    // before, the call does nothing.
    settingsPaneHidden();
}

// A failed save outranks an unwritable folder, since it names the exact file. With neither, the
// banner is hidden and its old text stays in place unseen.
void SettingsPane::showSaveStatus()
{
    const SettingsSaveStatus &status = SettingsSaveStatus::instance();
    const QString unwritable = StorageNotices::instance().unwritableFolder();
    m_saveFailure->setVisible(status.lastSaveFailed() || !unwritable.isEmpty());
    if (status.lastSaveFailed()) {
        // The path is split for the sentence: "/data/app/prefs.json" gives "prefs.json" for %1 and
        // "/data/app" for %2. Both go into one arg() call, so a "%2" inside a file name is not
        // replaced by the folder.
        m_saveFailure->setText(
            QStringLiteral("Your last change could not be saved: %1 cannot be written in %2. It applies until "
                           "Vantelo quits; make the folder writable and change the setting again to keep it.")
                .arg(QFileInfo(status.failedFile()).fileName(), QFileInfo(status.failedFile()).absolutePath()));
    } else if (!unwritable.isEmpty()) {
        // Said before the first change, which could not be kept either.
        m_saveFailure->setText(QStringLiteral("Changes cannot be saved: the data folder %1 cannot be written. They "
                                              "apply until Vantelo quits; make the folder writable and start Vantelo "
                                              "again to keep them.")
                                   .arg(QDir::toNativeSeparators(unwritable)));
    }
}

// Can run more than once without the pane being rebuilt, for instance when its window is restored,
// so settingsPaneShown has to bear repeated calls.
void SettingsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    settingsPaneShown();
}

void SettingsPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    settingsPaneHidden();
}

// A plain QWidget subclass paints no themed background of its own. The colour is read at each
// paint, so the update() requested on a theme change is enough.
void SettingsPane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme->background());
}

void SettingsPane::settingsPaneShown()
{
    m_keyField->load();
    // If the pane is shown twice with no hide in between, the earlier watch must end here, or two
    // would report side by side.
    if (m_permissionWatch)
        m_permissionWatch->cancel();
    m_permissionWatch = startTask(
        [self = QPointer<SettingsPane>(this)](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            Permissions *permissions = self->m_permissionService.get();
            Clock &clock = self->m_clock;
            auto watch = permissions->watch(
                600ms,
                [self](const PermissionStatusMap &statuses) {
                    // A report can arrive after the pane is gone; the callback has its own
                    // QPointer and then drops it.
                    if (self)
                        self->permissionsChanged(statuses);
                },
                clock, token);
            co_await watch;
        },
        QStringLiteral("permission watch"), {}, this);
}

void SettingsPane::settingsPaneHidden()
{
    if (m_permissionWatch)
        m_permissionWatch->cancel();
    // Clearing the handle is what makes isWatchingPermissions() return false, and it turns a
    // second call into a no-op.
    m_permissionWatch.reset();
}

// Handles each report, whether or not anything was granted. The statuses are stored before the
// card is updated, so permissionStatus() is already current by then.
void SettingsPane::permissionsChanged(const PermissionStatusMap &statuses)
{
    m_permissionStatus = statuses;
    m_permissions->setStatuses(statuses);
    // A permission granted while the pane is open brings the push-to-talk key to life.
    if (m_listening.isListening() || m_listening.pausedUntil())
        return;
    // Reached only if the listener is neither running nor paused, so a report does not restart a
    // working listener or cut a pause short. The statuses themselves are not examined: if
    // listening did not begin, the next report tries again.
    m_listening.startListening();
}
