/*
 * Fills a settings card with two drop-down menus and six switches, each tied to a stored setting.
 * A choice by the user runs a handler that writes the settings or hands the key to the listening
 * object. refresh() goes the other way and loads the stored values into the controls; it runs on
 * settingsChanged and after hotkey and switch handlers, so the card shows what is stored and not
 * merely what was clicked. Switches are found again by their label text, which makes a label both
 * caption and lookup key.
 */
#include "core/ui/accessible_controls.h"
#include "core/ui/choice_menu.h"
#include "dashboard/settings/settings_choices.h"
#include "dashboard/settings/settings_write.h"
#include "dashboard/ui/settings_cards.h"
#include "dictation/push_to_talk_listening.h"
#include "platform/login_item.h"
#include "platform/platform_services.h"
#include "settings/settings_source.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const QString kPrepareCaption = QStringLiteral(
    "Off by default. Prepares VS Code accessibility for automatic paste when Paste automatically is on. Requires "
    "existing Accessibility permission; grants no new permission. May increase VS Code resource use until VS Code "
    "exits. Turning this off stops pending preparation, but leaves its accessibility tree enabled for other "
    "assistive software.");
const QString kClipboardCaption = QStringLiteral(
    "Off by default. Turn on to leave finished dictation on the clipboard. Clipboard managers can retain copied "
    "dictation. Automatic paste still works when this is off and restores the previous clipboard when possible.");

} // namespace

DictationCard::DictationCard(SettingsSource &settings, PushToTalkListening &listening, SettingsTheme &theme,
                             QWidget *parent)
    : SectionCard(QStringLiteral("DICTATION"), theme, parent)
    , m_settings(settings)
    , m_listening(listening)
    , m_theme(theme)
{
    m_hotkey = new ChoiceMenu(this);
    m_hotkey->setFixedWidth(190);
    m_hotkey->setAccessibleName(QStringLiteral("Hotkey"));
    // A key this desktop never delivers is shown as such, with why; a stored one stays readable.
    const DesktopCapabilities &desktop = PlatformServices::live().capabilities;
    // A key takes one of three forms: plain label when there is neither reason nor note, marked
    // label with a tooltip when there is only a note, and unavailable label that cannot be picked
    // when there is a reason. In each form the entry carries toRaw(key) as its data, which the
    // handler and refresh() use to get between entry and key.
    for (Hotkey key : SettingsChoices::hotkeys()) {
        const QString reason = SettingsChoices::hotkeyUnavailableReason(key, desktop);
        if (reason.isEmpty()) {
            const QString note = SettingsChoices::hotkeyNotADesktopShortcutReason(key, desktop);
            m_hotkey->addItem(note.isEmpty()
                                  ? SettingsChoices::hotkeyLabel(key)
                                  : SettingsChoices::notADesktopShortcutLabel(SettingsChoices::hotkeyLabel(key)),
                              toRaw(key));
            if (!note.isEmpty())
                m_hotkey->setItemData(m_hotkey->count() - 1, note, Qt::ToolTipRole);
            continue;
        }
        m_hotkey->addItem(SettingsChoices::unavailableHotkeyLabel(key), toRaw(key));
        const int index = m_hotkey->count() - 1;
        m_hotkey->setItemData(index, reason, Qt::ToolTipRole);
        // QComboBox has no call to disable a single entry, so this goes through its item model.
        // Disabling stops the user from picking the entry, while refresh() can still select it by
        // index.
        if (auto *items = qobject_cast<QStandardItemModel *>(m_hotkey->model()))
            items->item(index)->setEnabled(false);
    }
    // activated fires for a user's choice and not when code sets the index, so refresh() cannot
    // set off this handler.
    connect(m_hotkey, &QComboBox::activated, this, [this](int index) {
        // The key goes to m_listening, unlike the other controls, which write through
        // SettingsWrite. Data that fromRaw cannot turn into a Hotkey is ignored, and the refresh
        // below shows the stored key either way.
        if (const auto key = fromRaw<Hotkey>(m_hotkey->itemData(index).toString()))
            m_listening.hotkeyChanged(*key);
        refresh();
    });
    content()->addWidget(SettingsRows::labeledRow(QStringLiteral("Hotkey"), m_hotkey, theme, this));

    m_maxTake = new ChoiceMenu(this);
    m_maxTake->setFixedWidth(140);
    m_maxTake->setAccessibleName(QStringLiteral("Max take length"));
    for (const auto &length : SettingsChoices::maxTakeLengths())
        m_maxTake->addItem(length.label, length.seconds);
    connect(m_maxTake, &QComboBox::activated, this, [this](int index) {
        const double seconds = m_maxTake->itemData(index).toDouble();
        SettingsWrite::apply(m_settings, [seconds](Settings &s) { s.maxRecordingSeconds = seconds; });
    });
    content()->addWidget(SettingsRows::labeledRow(QStringLiteral("Max take length"), m_maxTake, theme, this));

    addSwitch(QStringLiteral("Sounds"),
              [this](bool on) { SettingsWrite::apply(m_settings, [on](Settings &s) { s.soundFeedback = on; }); });
    addSwitch(QStringLiteral("Paste automatically"),
              [this](bool on) { SettingsWrite::apply(m_settings, [on](Settings &s) { s.autoPaste = on; }); });
    addSwitch(QStringLiteral("Prepare VS Code accessibility"), [this](bool on) {
        SettingsWrite::apply(m_settings, [on](Settings &s) { s.prepareVSCodeAccessibility = on; });
    });
    content()->addWidget(SettingsRows::rowCaption(kPrepareCaption, theme, this));
    addSwitch(QStringLiteral("Copy finished dictation to clipboard"), [this](bool on) {
        // Every turn-on records a new identifier: that is how a later load tells the user's own
        // choice from a value left by an older version.
        SettingsWrite::apply(m_settings, [on](Settings &s) {
            // Both fields change in one apply, so flag and identifier stay in step: turning on
            // stores a fresh identifier, turning off clears it.
            s.copyToClipboard = on;
            s.clipboardCopyChoiceID = on ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
        });
    });
    content()->addWidget(SettingsRows::rowCaption(kClipboardCaption, theme, this));
    addSwitch(QStringLiteral("Show words as you speak"),
              [this](bool on) { SettingsWrite::apply(m_settings, [on](Settings &s) { s.liveTranscript = on; }); });
    addSwitch(QStringLiteral("Start when you log in"), [this](bool on) {
        SettingsWrite::apply(m_settings, [on](Settings &s) { s.launchAtLogin = on; });
        // Reached only when the switch is toggled: refresh() blocks that signal, so merely showing
        // the stored value does not touch the login item.
        LoginItem::applyLoginItem(on);
    });
    if (const QString hint = LoginItem::startupConfigurationHint(); !hint.isEmpty())
        content()->addWidget(SettingsRows::rowCaption(hint, theme, this));
    // A Dock icon has no counterpart on Linux desktops: the switch is not offered and the stored
    // value is kept as it is.

    connect(&settings, &SettingsSource::settingsChanged, this, &DictationCard::refresh);
    theme.follow(this, [this] {
        for (QComboBox *box : {m_hotkey, m_maxTake})
            box->setPalette(m_theme.controlPalette(box->palette()));
    });
    // Must follow the addSwitch calls, since refresh() can only set switches already recorded in
    // m_switches. Up to here the controls hold their defaults, not the stored values.
    refresh();
}

// Builds one labelled switch, connects it to set and records it for refresh(). The label must
// match its entry in refresh() exactly; otherwise the lookup finds nothing and the switch is
// silently left out of updates.
SettingsSwitch *DictationCard::addSwitch(const QString &label, std::function<void(bool)> set)
{
    SettingsSwitch *toggle = nullptr;
    content()->addWidget(SettingsRows::switchRow(label, &toggle, m_theme, this));
    connect(toggle, &QAbstractButton::toggled, this, [this, set = std::move(set)](bool on) {
        set(on);
        // Reads the store back at once: if set left the value as it was, the switch returns to it.
        refresh();
    });
    m_switches.append({label, toggle});
    return toggle;
}

// Compares the whole label, case included, and returns the first match, or nullptr when none fits.
SettingsSwitch *DictationCard::switchFor(const QString &label) const
{
    for (const auto &[name, toggle] : m_switches) {
        if (name == label)
            return toggle;
    }
    return nullptr;
}

void DictationCard::refresh()
{
    const Settings &s = m_settings.settings();
    AccessibleControls::showEntry(m_hotkey, m_hotkey->findData(toRaw(s.hotkey)));
    // The result is used as a menu index, so it must count in the order of maxTakeLengths(), which
    // filled the menu.
    AccessibleControls::showEntry(m_maxTake, SettingsChoices::maxTakeLengthIndex(s.maxRecordingSeconds));
    const QList<QPair<QString, bool>> values{
        {QStringLiteral("Sounds"), s.soundFeedback},
        {QStringLiteral("Paste automatically"), s.autoPaste},
        {QStringLiteral("Prepare VS Code accessibility"), s.prepareVSCodeAccessibility},
        {QStringLiteral("Copy finished dictation to clipboard"), s.copyToClipboard},
        {QStringLiteral("Show words as you speak"), s.liveTranscript},
        {QStringLiteral("Start when you log in"), s.launchAtLogin},
    };
    for (const auto &[label, on] : values) {
        if (SettingsSwitch *toggle = switchFor(label)) {
            // Without the block, setChecked would emit toggled and run the handler as if the user
            // had clicked. With copyToClipboard stored as true, the first refresh() moves that
            // switch from off to on, and the handler would then record a new clipboardCopyChoiceID
            // for a choice nobody made.
            const QSignalBlocker block(toggle);
            toggle->setChecked(on);
        }
    }
}
