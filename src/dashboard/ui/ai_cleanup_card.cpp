/*
 * Builds the AI cleanup card and keeps it in step with the settings, the key field model and the
 * cleanup control. The constructor makes the widgets once, wires them and ends with refresh(),
 * which sets what they show from those three objects. User edits go out through SettingsWrite,
 * CleanupControl or ApiKeyFieldModel, and the change signals of the three objects lead back to
 * refresh(). The handlers for menus and text fields listen to activated and textEdited, which Qt
 * sends for user actions and not for setText(), so refresh() can fill the fields without storing
 * anything.
 */
#include "cleanup/cleanup_control.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/choice_menu.h"
#include "core/ui/focus_ring.h"
#include "core/ui/ui_font.h"
#include "dashboard/settings/api_key_field_model.h"
#include "dashboard/settings/settings_choices.h"
#include "dashboard/settings/settings_write.h"
#include "dashboard/ui/settings_cards.h"
#include "settings/settings_source.h"
#include "settings/usage_counters.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The box changes parent here: the holder owns it from now on, and the parent it was created with
// no longer matters.
QWidget *titledPicker(const QString &title, QComboBox *box, SettingsTheme &theme, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setProperty("keepFont", true);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *label = new QLabel(title, holder);
    label->setFont(UiFont::pixels(13));
    theme.bind(label, SettingsTheme::Role::ink);
    box->setParent(holder);
    box->setFont(UiFont::pixels(13));
    layout->addWidget(label);
    layout->addWidget(box);
    return holder;
}

QLabel *paddedCaption(const QString &text, SettingsTheme &theme, QWidget *parent)
{
    // The card's captions have no inset of their own; the block keeps them off the card's edge.
    QLabel *label = SettingsRows::caption(text, theme, parent);
    label->setContentsMargins(16, 0, 16, 8);
    return label;
}

const QString kBrowserCaption = QStringLiteral(
    "Browsers use Human by default. Choose AI Prompt from the menu for the target app; no website or page content is "
    "inspected.");
const QString kBusyCaption = QStringLiteral("Finish this dictation before checking a new key or model.");
const QString kPausedCaption
    = QStringLiteral("AI cleanup is off until this key and model check succeeds. Raw dictation still works.");
const QString kCheckCaption = QStringLiteral(
    "Finish entering the key with Return, leave the field, or choose Check & enable. The check sends one small "
    "provider request and may consume API credits; no dictated words are sent.");
const QString kRemoveCaption
    = QStringLiteral("To remove the saved key, clear this field and press Return, or choose Remove.");
const QString kRemovePendingCaption
    = QStringLiteral("The saved key is kept. Press Return or choose Remove to delete it.");
const QString kKeyringUnavailable = QStringLiteral(
    "No keyring answered, so API keys can be neither read nor saved. Start your desktop's keyring (Secret Service) and "
    "reopen Settings; raw dictation still works.");
const QString kKeyringRefused = QStringLiteral(
    "The keyring is locked or refused access. Unlock it and reopen Settings; AI cleanup stays off until the key can be "
    "read.");

} // namespace

// m_shownBackend starts at the provider the key model already shows, so the closing refresh() sees
// no change of provider and does not load the key itself. The references are kept, not copied, so
// their objects must outlive the card.
AiCleanupCard::AiCleanupCard(SettingsSource &settings, CleanupControl &cleanup, ApiKeyFieldModel &keyField,
                             UsageCounters &counters, bool onDeviceRewriteAvailable, SettingsTheme &theme,
                             QWidget *parent)
    : SectionCard(QStringLiteral("AI CLEANUP"), theme, parent)
    , m_settings(settings)
    , m_cleanup(cleanup)
    , m_keyField(keyField)
    , m_counters(counters)
    , m_theme(theme)
    , m_shownBackend(keyField.displayedBackend())
{
    m_provider = new ChoiceMenu(this);
    m_provider->setFixedWidth(220);
    m_provider->setAccessibleName(QStringLiteral("Provider"));
    // A provider that cannot run here is shown as such, with why, and cannot be chosen; a stored
    // choice that names it still reads as what it is.
    for (Backend backend : SettingsChoices::cleanupProviderChoices()) {
        // The reason doubles as the test: an empty string means the provider can run here and gets
        // a plain, selectable entry.
        const QString reason = SettingsChoices::providerUnavailableReason(backend, onDeviceRewriteAvailable);
        if (reason.isEmpty()) {
            // The raw value travels as the item's data. The handler below decodes it with fromRaw,
            // and refresh() finds the entry by it, so neither depends on the label or the
            // position.
            m_provider->addItem(SettingsChoices::providerLabel(backend), toRaw(backend));
            continue;
        }
        m_provider->addItem(SettingsChoices::unavailableProviderLabel(backend), toRaw(backend));
        // addItem appends, so the new entry is the last one: with three entries in the menu its
        // index is 2.
        const int index = m_provider->count() - 1;
        m_provider->setItemData(index, reason, Qt::ToolTipRole);
        // Only a standard item model lets a single entry be disabled. The cast is checked because
        // a combo box can be given another kind of model, in which case the entry keeps its label
        // and tooltip but stays selectable.
        if (auto *items = qobject_cast<QStandardItemModel *>(m_provider->model()))
            items->item(index)->setEnabled(false);
    }
    // activated also fires when the user picks the entry that is already selected, so choosing the
    // current provider again runs selectProvider() again. Data that names no backend is ignored.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        if (const auto backend = fromRaw<Backend>(m_provider->itemData(index).toString()))
            selectProvider(*backend);
    });
    content()->addWidget(SettingsRows::labeledRow(QStringLiteral("Rewrite provider (explicit choice)"),
                                                  titledPicker(QStringLiteral("Provider"), m_provider, theme, this),
                                                  theme, this));

    m_mode = new ChoiceMenu(this);
    m_mode->setAccessibleName(QStringLiteral("Mode"));
    for (RewriteMode mode : SettingsChoices::rewriteModeOptions())
        m_mode->addItem(SettingsChoices::rewriteModeLabel(mode), toRaw(mode));
    // Unlike a change of provider or model, a change of mode needs no key check, so it is stored
    // directly.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (const auto mode = fromRaw<RewriteMode>(m_mode->itemData(index).toString()))
            SettingsWrite::apply(m_settings, [mode](Settings &s) { s.rewriteMode = *mode; });
    });
    content()->addWidget(SettingsRows::labeledRow(QStringLiteral("Default rewrite mode"),
                                                  titledPicker(QStringLiteral("Mode"), m_mode, theme, this), theme,
                                                  this));

    // Per-app overrides: a disclosure group, collapsed whenever the card is made.
    m_perAppGroup = new QWidget(this);
    auto *groupLayout = new QVBoxLayout(m_perAppGroup);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    m_perAppToggle = new QToolButton(m_perAppGroup);
    m_perAppToggle->setText(QStringLiteral("Per-app mode overrides"));
    m_perAppToggle->setCheckable(true);
    m_perAppToggle->setArrowType(Qt::RightArrow);
    m_perAppToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_perAppToggle->setAutoRaise(true);
    m_perAppToggle->setFont(UiFont::pixels(13));
    theme.bind(m_perAppToggle, SettingsTheme::Role::ink);
    // The lambda holds the theme by reference and asks for the colour when it is called, so the
    // theme must outlive the toggle.
    FocusRing::attach(
        m_perAppToggle, [&theme] { return theme.color(SettingsTheme::Role::accent); }, 4);
    auto *toggleRow = new QHBoxLayout;
    toggleRow->setContentsMargins(10, 4, 16, 4);
    toggleRow->addWidget(m_perAppToggle);
    toggleRow->addStretch(1);
    groupLayout->addLayout(toggleRow);
    m_perAppRows = new QWidget(m_perAppGroup);
    auto *rowsLayout = new QVBoxLayout(m_perAppRows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (const auto &app : SettingsChoices::perAppModeApps()) {
        auto *picker = new ChoiceMenu(m_perAppRows);
        picker->setFixedWidth(180);
        picker->setAccessibleName(app.label);
        for (RewriteMode mode : SettingsChoices::rewriteModeOptions())
            picker->addItem(SettingsChoices::rewriteModeLabel(mode), toRaw(mode));
        // A copy for the lambda below, which runs long after the loop variable is gone.
        const QString id = app.appId;
        connect(picker, &QComboBox::activated, this, [this, picker, id](int index) {
            // "Automatic" is stored too: it is how an override is cleared.
            if (const auto mode = fromRaw<RewriteMode>(picker->itemData(index).toString()))
                m_cleanup.setAppRewriteMode(*mode, id);
        });
        rowsLayout->addWidget(SettingsRows::labeledRow(app.label, picker, theme, m_perAppRows));
        // The pairs let refresh() and perAppPicker() reach each menu by application id, and the
        // theme callback recolour them all.
        m_perApp.append({id, picker});
    }
    // Hidden by hand because the toggle starts unchecked and its toggled signal, which shows and
    // hides the rows, comes only with the first change.
    m_perAppRows->setVisible(false);
    groupLayout->addWidget(m_perAppRows);
    // It only shows the per-app menus: told as a disclosure, expanded or collapsed, not as a
    // check box that reads "not checked" while overrides apply.
    AccessibleControls::setExpanded(m_perAppToggle, false);
    connect(m_perAppToggle, &QToolButton::toggled, this, [this](bool open) {
        m_perAppToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_perAppRows->setVisible(open);
        AccessibleControls::setExpanded(m_perAppToggle, open);
    });
    content()->addWidget(m_perAppGroup);

    content()->addWidget(paddedCaption(kBrowserCaption, theme, this));
    // The text is chosen once from the constructor's argument; refresh() does not touch it, so a
    // later change in availability needs a new card.
    content()->addWidget(paddedCaption(onDeviceRewriteAvailable
                                           ? QStringLiteral("On-device rewrite is available (opt-in).")
                                           : QStringLiteral("On-device rewrite unavailable on this computer. Off "
                                                            "remains raw."),
                                       theme, this));

    // The cloud block.
    m_cloudBlock = new QWidget(this);
    auto *cloud = new QVBoxLayout(m_cloudBlock);
    cloud->setContentsMargins(0, 0, 0, 0);
    cloud->setSpacing(0);
    auto *keyControl = new QWidget(m_cloudBlock);
    keyControl->setProperty("keepFont", true);
    auto *keyLayout = new QHBoxLayout(keyControl);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(8);
    m_key = new QLineEdit(keyControl);
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(QStringLiteral("Paste your key"));
    m_key->setFixedWidth(230);
    m_key->setAccessibleName(QStringLiteral("API key"));
    m_key->setFont(UiFont::pixels(13));
    // Focus changes have no signal on QLineEdit, so eventFilter() picks them up and passes them to
    // the key model.
    m_key->installEventFilter(this);
    // The doubled ampersand shows as one; a single one would be taken as the mark of a keyboard
    // shortcut.
    m_check = new QPushButton(QStringLiteral("Check && enable"), keyControl);
    m_check->setDefault(true);
    m_check->setFont(UiFont::pixels(13));
    m_remove
        = SettingsRows::plainButton(QStringLiteral("Remove"), SettingsTheme::Role::destructive, 12, theme, keyControl);
    keyLayout->addWidget(m_key);
    keyLayout->addWidget(m_check);
    keyLayout->addWidget(m_remove);
    // textEdited and not textChanged: refresh() writes the draft into the field with setText(),
    // and that must not come back as a new draft.
    connect(m_key, &QLineEdit::textEdited, &m_keyField, &ApiKeyFieldModel::setDraft);
    connect(m_key, &QLineEdit::returnPressed, &m_keyField, &ApiKeyFieldModel::commit);
    connect(m_check, &QPushButton::clicked, &m_keyField, &ApiKeyFieldModel::commit);
    connect(m_remove, &QAbstractButton::clicked, &m_keyField, &ApiKeyFieldModel::removeKey);
    cloud->addWidget(SettingsRows::labeledRow(QStringLiteral("API key"), keyControl, theme, m_cloudBlock));

    m_model = new QLineEdit(m_cloudBlock);
    m_model->setFixedWidth(230);
    m_model->setAccessibleName(QStringLiteral("Model (optional)"));
    // This runs on each edit, not when the field is left, so typing a name of three characters
    // calls setModelOverride() three times.
    connect(m_model, &QLineEdit::textEdited, this, &AiCleanupCard::setModelOverride);
    cloud->addWidget(SettingsRows::labeledRow(QStringLiteral("Model (optional)"), m_model, theme, m_cloudBlock));

    m_keyringCaption = paddedCaption(QString(), theme, m_cloudBlock);
    theme.bind(m_keyringCaption, SettingsTheme::Role::destructive);
    m_busyCaption = paddedCaption(kBusyCaption, theme, m_cloudBlock);
    m_pausedCaption = paddedCaption(kPausedCaption, theme, m_cloudBlock);
    m_reasonCaption = paddedCaption(QString(), theme, m_cloudBlock);
    m_statusCaption = paddedCaption(QString(), theme, m_cloudBlock);
    // The one caption without a member: its text never changes and it shows whenever the cloud
    // block does.
    QLabel *checkCaption = paddedCaption(kCheckCaption, theme, m_cloudBlock);
    m_removeCaption = paddedCaption(kRemoveCaption, theme, m_cloudBlock);
    // The order of this list is the order of the captions on the card.
    m_captions = {m_keyringCaption, m_busyCaption, m_pausedCaption, m_reasonCaption,
                  m_statusCaption,  checkCaption,  m_removeCaption};
    for (QLabel *label : m_captions)
        cloud->addWidget(label);
    cloud->addSpacing(4);
    content()->addWidget(m_cloudBlock);

    auto *endpoint = new QLabel(QStringLiteral("localhost:11434 · fully local"), this);
    theme.bind(endpoint, SettingsTheme::Role::secondaryInk);
    m_ollamaRow = SettingsRows::labeledRow(QStringLiteral("Endpoint"), endpoint, theme, this);
    content()->addWidget(m_ollamaRow);
    m_offRow = SettingsRows::labeledRow(QStringLiteral("Raw transcript — rewriting off"), nullptr, theme, this);
    content()->addWidget(m_offRow);

    // Connected only now that the widgets exist, because refresh() uses nearly all of them without
    // checking for null.
    connect(&settings, &SettingsSource::settingsChanged, this, &AiCleanupCard::refresh);
    connect(&cleanup, &CleanupControl::cloudStatusMessageChanged, this, &AiCleanupCard::refresh);
    connect(&m_keyField, &ApiKeyFieldModel::changed, this, &AiCleanupCard::refresh);
    theme.follow(this, [this] {
        // The list's type is spelled out because the members are pointers to different widget
        // classes, from which no common type can be deduced.
        for (QWidget *control : std::initializer_list<QWidget *>{m_provider, m_mode, m_key, m_model, m_check})
            control->setPalette(m_theme.controlPalette(control->palette()));
        for (const auto &entry : m_perApp)
            entry.second->setPalette(m_theme.controlPalette(entry.second->palette()));
    });
    refresh();
}

// Returns null for an application that has no row on the card.
QComboBox *AiCleanupCard::perAppPicker(const QString &appId) const
{
    for (const auto &[id, picker] : m_perApp) {
        if (id == appId)
            return picker;
    }
    return nullptr;
}

// The provider is read back from the key model after the check call instead of being assumed to be
// the chosen one. Recording it before load() keeps the closing refresh() from seeing a change and
// loading the key a second time. The counter goes up for each choice, a repeated one included.
void AiCleanupCard::selectProvider(Backend backend)
{
    m_cleanup.checkCloudKey(backend);
    m_counters.increment(UsageEvent::cleanupBackendChanged);
    m_shownBackend = m_keyField.displayedBackend();
    m_keyField.load();
    refresh();
}

// An edit made during a take is dropped, and the next refresh() puts the stored text back in the
// field. Text equal to the stored override stops here too, since going on would switch cleanup off
// for no change.
void AiCleanupCard::setModelOverride(const QString &text)
{
    if (m_cleanup.takeInProgress())
        return;
    if (text == m_settings.settings().cleanupModelOverride)
        return;
    // Read before cleanup is switched off below, because the displayed provider may change with
    // it, and the last call needs the one the new model belongs to.
    const Backend displayed = m_keyField.displayedBackend();
    Settings changed = m_settings.settings();
    changed.cleanupModelOverride = text;
    // The new model is assigned first so that the two cleanup calls already work with it. A
    // refresh() set off here finds the field equal to the stored text and leaves the cursor alone.
    m_settings.setSettings(changed);
    // A new model has to pass the check again: cleanup goes off and the provider waits, paused.
    m_cleanup.checkCloudKey(Backend::none);
    m_cleanup.handleIncompleteCloudKey(displayed);
    // Saved last, so that whatever the cleanup calls changed in the record is written too. This is
    // why SettingsWrite::apply, which saves at once, is not used.
    m_settings.settings().save();
}

// Only observes: the event goes on to the base class in every case, so the key field still handles
// its own focus.
bool AiCleanupCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_key) {
        if (event->type() == QEvent::FocusIn)
            m_keyField.focusChanged(true);
        else if (event->type() == QEvent::FocusOut)
            m_keyField.focusChanged(false);
    }
    return SectionCard::eventFilter(watched, event);
}

QStringList AiCleanupCard::visibleCaptions() const
{
    QStringList texts;
    // The search covers the whole card, nested blocks included, and goes by object name, so a
    // label named otherwise is not found.
    for (QLabel *label : findChildren<QLabel *>(QStringLiteral("caption"))) {
        // Visibility is judged relative to the card, so the answer is right even while the card
        // itself is not on screen. A caption inside a hidden cloud block does not count.
        if (label->isVisibleTo(this))
            texts.append(label->text());
    }
    return texts;
}

void AiCleanupCard::refresh()
{
    const Settings &s = m_settings.settings();
    const Backend displayed = m_keyField.displayedBackend();
    if (displayed != m_shownBackend) {
        // The provider changed elsewhere (the recovery panel, a check's outcome): the field
        // follows the provider it now belongs to.
        m_shownBackend = displayed;
        // m_shownBackend is set before this call, so a refresh() that loading sets off through the
        // model's changed signal does not load again.
        m_keyField.load();
    }
    const bool busy = m_cleanup.takeInProgress();
    // This goes by the stored backend and not the displayed one. The two can differ: after a model
    // edit cleanup is off while its provider waits for a check, so the modes are disabled although
    // the key field still shows.
    const bool cleanupOff = s.backend() == Backend::none;
    AccessibleControls::showEntry(m_provider, m_provider->findData(toRaw(displayed)));
    AccessibleControls::showEntry(m_mode, m_mode->findData(toRaw(s.rewriteMode)));
    m_mode->setEnabled(!cleanupOff);
    m_perAppGroup->setEnabled(!cleanupOff);
    // Counts the rows whose mode is not automatic. With two such apps the description reads "2
    // apps set"; an app stored as automatic and an app with no entry both count as unset.
    int overrides = 0;
    for (const auto &[id, picker] : m_perApp) {
        const RewriteMode mode = s.appRewriteModes.value(id, RewriteMode::automatic);
        AccessibleControls::showEntry(picker, picker->findData(toRaw(mode)));
        if (mode != RewriteMode::automatic)
            ++overrides;
    }
    // Whether any override applies, which the folded group does not show.
    m_perAppToggle->setAccessibleDescription(overrides == 0       ? QStringLiteral("None set")
                                                 : overrides == 1 ? QStringLiteral("1 app set")
                                                                  : QStringLiteral("%1 apps set").arg(overrides));

    // The blocks follow the displayed provider, so a paused cloud provider keeps the field in
    // which its key can be corrected.
    const bool cloud = SettingsChoices::isCloudProvider(displayed);
    m_cloudBlock->setVisible(cloud);
    m_ollamaRow->setVisible(displayed == Backend::ollama);
    m_offRow->setVisible(displayed == Backend::none);

    // Written only when different, because setText() moves the cursor to the end, which would
    // disturb typing in the middle of the key.
    if (m_key->text() != m_keyField.draft())
        m_key->setText(m_keyField.draft());
    const auto keyring = m_keyField.keyring();
    const bool keyringBroken
        = keyring == ApiKeyFieldModel::Keyring::unavailable || keyring == ApiKeyFieldModel::Keyring::refused;
    // With a broken keyring a key could be neither read nor stored, so entering and checking are
    // both closed off.
    m_key->setEnabled(!busy && !keyringBroken);
    m_check->setEnabled(m_keyField.canCheck() && !keyringBroken);
    // The button depends on the key that was loaded, not on the draft, so it stays while the user
    // clears the field.
    m_remove->setVisible(!m_keyField.loaded().isEmpty());
    m_remove->setEnabled(!busy && !m_cleanup.cloudChecking());
    m_model->setEnabled(!busy);
    m_model->setPlaceholderText(SettingsChoices::modelPlaceholder(displayed));
    if (!m_model->hasFocus() || m_model->text() != s.cleanupModelOverride) {
        if (m_model->text() != s.cleanupModelOverride)
            m_model->setText(s.cleanupModelOverride);
    }

    // Any state other than unavailable selects the refused text; that does no harm, as the caption
    // is shown only for the two broken states.
    m_keyringCaption->setText(keyring == ApiKeyFieldModel::Keyring::unavailable ? kKeyringUnavailable
                                                                                : kKeyringRefused);
    m_keyringCaption->setVisible(keyringBroken);
    m_busyCaption->setVisible(busy);
    m_pausedCaption->setVisible(s.pausedCloudBackend.has_value());
    const QString reason = SettingsChoices::pausedReasonCaption(displayed, s.pausedCloudReason);
    m_reasonCaption->setText(reason);
    // A reason left in the settings without a paused provider shows nothing, and neither does a
    // paused provider whose reason has no caption.
    m_reasonCaption->setVisible(s.pausedCloudBackend.has_value() && !reason.isEmpty());
    const std::optional<QString> message = m_cleanup.cloudStatusMessage();
    m_statusCaption->setText(message.value_or(QString()));
    // Visibility depends on whether there is a message, not on its text.
    m_statusCaption->setVisible(message.has_value());
    m_removeCaption->setText(m_keyField.removalPending() ? kRemovePendingCaption : kRemoveCaption);
    m_removeCaption->setVisible(!m_keyField.loaded().isEmpty());
}
