#include "platform/push_to_talk_key_naming.h"

#include "core/logging.h"

VNT_LOGGING_CATEGORY(lcKeyBinding, "keybinding")

PushToTalkKeyNaming::PushToTalkKeyNaming()
{
    connect(&DictationCommandChannel::shared(), &DictationCommandChannel::received, this,
            [this](DictationCommand step) { noteStepArrived(step); });
}

PushToTalkKeyNaming &PushToTalkKeyNaming::shared()
{
    static PushToTalkKeyNaming naming;
    return naming;
}

void PushToTalkKeyNaming::setSource(Source source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit changed();
}

void PushToTalkKeyNaming::setShortcutDescription(const QString &description)
{
    const QString trimmed = description.trimmed();
    if (trimmed == m_description)
        return;
    m_description = trimmed;
    emit changed();
}

void PushToTalkKeyNaming::setDesktopKeyNote(const QString &note)
{
    if (note == m_desktopKeyNote)
        return;
    m_desktopKeyNote = note;
    emit changed();
}

void PushToTalkKeyNaming::noteStepArrived(DictationCommand step)
{
    const bool toggles = step == DictationCommand::toggle;
    if (m_stepsArrived && toggles == m_stepsToggle)
        return;
    if (!m_stepsArrived)
        qCInfo(lcKeyBinding).noquote() << "Push-to-talk: the desktop's key binding works; it ran"
                                       << dictationCommandWord(step);
    m_stepsArrived = true;
    m_stepsToggle = toggles;
    emit changed();
}

QString PushToTalkKeyNaming::shortcutWords() const
{
    // A compositor binding's key is never told to us; a portal describes the trigger it bound.
    if (m_source == Source::portalShortcut && !m_description.isEmpty())
        return m_description;
    return tr("your shortcut");
}

QString PushToTalkKeyNaming::symbol(Hotkey key) const
{
    // Only the chosen side of a modifier starts a take, so a sentence never says just "Ctrl":
    // it names the key as Settings does.
    return displayName(key);
}

QString PushToTalkKeyNaming::displayName(Hotkey key) const
{
    return namesShortcut() ? shortcutWords() : hotkeyDisplayName(key);
}

QString PushToTalkKeyNaming::chipLabel(Hotkey key) const
{
    // The keys as this desktop labels them; Fn keeps its lower-case name.
    if (!namesShortcut())
        return key == Hotkey::fn ? QStringLiteral("fn") : hotkeySymbol(key);
    if (m_source == Source::portalShortcut && !m_description.isEmpty())
        return m_description;
    return tr("Shortcut");
}

QString pushToTalkKeySymbol(Hotkey key)
{
    return PushToTalkKeyNaming::shared().symbol(key);
}

QString pushToTalkKeyName(Hotkey key)
{
    return PushToTalkKeyNaming::shared().displayName(key);
}
