/*
 * Supplies the Settings pane with its choices, their labels and the sentences that explain why a
 * choice cannot work here. The fixed lists are built once and returned by reference, while the
 * functions that depend on a setting copy a list and adapt it. A saved model or language that is
 * not on offer gets a row of its own at the top, so the pane can show the value really in force.
 * Application names and style rows are worked out from desktop entries and built-in tables.
 */
#include "dashboard/settings/settings_choices.h"

#include "cleanup/cleanup_models.h"
#include "cleanup/rewrite_recovery_issue.h"
#include "platform/dictation_command.h"
#include "platform/known_apps.h"
#include "speech/speech_model_catalog.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace SettingsChoices {

// Follows the order of the raw value table, so a key added there appears here without further
// change.
QList<Hotkey> hotkeys()
{
    QList<Hotkey> keys;
    for (const auto &entry : RawValueTable<Hotkey>::entries)
        keys.append(entry.value);
    return keys;
}

QString hotkeyLabel(Hotkey key)
{
    // The names the tray menu uses, so one key is called one thing everywhere.
    return hotkeyDisplayName(key);
}

QString hotkeyUnavailableReason(Hotkey key, const DesktopCapabilities &desktop)
{
    // Only this one combination rules the key out: on X11 with readable input devices, or in
    // another session, the result is empty, which means no objection.
    if (key == Hotkey::fn && desktop.session == DesktopCapabilities::Session::x11 && !desktop.inputDevicesReadable)
        return QStringLiteral("The Fn key is handled inside the keyboard and never reaches X11. It works only with "
                              "read access to the keyboards in /dev/input.");
    return {};
}

QString unavailableHotkeyLabel(Hotkey key)
{
    return hotkeyLabel(key) + QStringLiteral(" \u2014 not available here");
}

QString hotkeyNotADesktopShortcutReason(Hotkey key, const DesktopCapabilities &desktop)
{
    // The explanation applies only when all three hold: a Wayland session, a global shortcuts
    // portal, and a key that is not a function key. Otherwise the empty text means there is
    // nothing to warn about.
    if (desktop.session != DesktopCapabilities::Session::wayland || !desktop.globalShortcutsPortal
        || hotkeyIsFunctionKey(key))
        return {};
    // The argument is filled into the literal before the key's name is joined on, because the
    // member call binds tighter than the plus. A percent sign in the name would therefore be left
    // alone.
    return hotkeyDisplayName(key)
        + QStringLiteral(" alone cannot be a desktop shortcut here, so Vantelo's \"Push to talk\" gets no key from "
                         "it. Pick F5\u2013F12, give \"Push to talk\" a key in the desktop's shortcut settings, or add "
                         "a custom shortcut that runs \"%1\".")
              .arg(dictationStepCommandLine(DictationCommand::toggle));
}

QString notADesktopShortcutLabel(const QString &label)
{
    return label + QStringLiteral(" \u2014 not a desktop shortcut here");
}

QList<TakeLength> maxTakeLengths()
{
    return {
        {QStringLiteral("1 minute"), 60},
        {QStringLiteral("2 minutes"), 120},
        {QStringLiteral("5 minutes"), 300},
        {QStringLiteral("10 minutes"), 600},
    };
}

// Gives the row of an exact match: 300 seconds gives 2, while 90 gives -1, so callers must be
// ready for a length that is not in the list. Comparing doubles for equality works here because
// whole seconds of this size are held exactly.
int maxTakeLengthIndex(double seconds)
{
    const QList<TakeLength> lengths = maxTakeLengths();
    for (int i = 0; i < lengths.size(); ++i) {
        if (lengths[i].seconds == seconds)
            return i;
    }
    return -1;
}

const QList<Choice> &speechModelChoices()
{
    // Built on the first call and kept, so the reference stays valid; the size labels are also
    // asked for only that once. The ids are what a saved setting is compared with, so changing one
    // turns existing settings into unlisted models.
    static const QList<Choice> choices{
        {QStringLiteral("tiny"),
         QStringLiteral("Tiny — ") + SpeechModelCatalog::standardSizeLabel(QStringLiteral("tiny"))},
        {QStringLiteral("small"),
         QStringLiteral("Small — ") + SpeechModelCatalog::standardSizeLabel(QStringLiteral("small"))},
        {QStringLiteral("medium"),
         QStringLiteral("Medium — ") + SpeechModelCatalog::standardSizeLabel(QStringLiteral("medium"))},
        {QStringLiteral("large-v3-v20240930"),
         QStringLiteral("Large v3 turbo — ")
             + SpeechModelCatalog::standardSizeLabel(QStringLiteral("large-v3-v20240930"))},
    };
    return choices;
}

const QList<Choice> &transcriptionLanguages()
{
    // English leads and the others follow by their English names. The order shown is the order of
    // this table, as nothing sorts it later, so a new language has to be put in its place by hand.
    static const QList<Choice> languages = [] {
        static const char *const table[][2] = {
            {"en", "English"},
            {"af", "Afrikaans"},
            {"sq", "Albanian"},
            {"am", "Amharic"},
            {"ar", "Arabic"},
            {"hy", "Armenian"},
            {"as", "Assamese"},
            {"az", "Azerbaijani"},
            {"ba", "Bashkir"},
            {"eu", "Basque"},
            {"be", "Belarusian"},
            {"bn", "Bengali"},
            {"bs", "Bosnian"},
            {"br", "Breton"},
            {"bg", "Bulgarian"},
            {"my", "Burmese"},
            {"ca", "Catalan"},
            {"zh", "Chinese"},
            {"hr", "Croatian"},
            {"cs", "Czech"},
            {"da", "Danish"},
            {"nl", "Dutch"},
            {"et", "Estonian"},
            {"fo", "Faroese"},
            {"fi", "Finnish"},
            {"fr", "French"},
            {"gl", "Galician"},
            {"ka", "Georgian"},
            {"de", "German"},
            {"el", "Greek"},
            {"gu", "Gujarati"},
            {"ht", "Haitian Creole"},
            {"ha", "Hausa"},
            {"haw", "Hawaiian"},
            {"he", "Hebrew"},
            {"hi", "Hindi"},
            {"hu", "Hungarian"},
            {"is", "Icelandic"},
            {"id", "Indonesian"},
            {"it", "Italian"},
            {"ja", "Japanese"},
            {"jw", "Javanese"},
            {"kn", "Kannada"},
            {"kk", "Kazakh"},
            {"km", "Khmer"},
            {"ko", "Korean"},
            {"lo", "Lao"},
            {"la", "Latin"},
            {"lv", "Latvian"},
            {"ln", "Lingala"},
            {"lt", "Lithuanian"},
            {"lb", "Luxembourgish"},
            {"mk", "Macedonian"},
            {"mg", "Malagasy"},
            {"ms", "Malay"},
            {"ml", "Malayalam"},
            {"mt", "Maltese"},
            {"mi", "Maori"},
            {"mr", "Marathi"},
            {"mn", "Mongolian"},
            {"ne", "Nepali"},
            {"no", "Norwegian"},
            {"nn", "Norwegian Nynorsk"},
            {"oc", "Occitan"},
            {"ps", "Pashto"},
            {"fa", "Persian"},
            {"pl", "Polish"},
            {"pt", "Portuguese"},
            {"pa", "Punjabi"},
            {"ro", "Romanian"},
            {"ru", "Russian"},
            {"sa", "Sanskrit"},
            {"sr", "Serbian"},
            {"sn", "Shona"},
            {"sd", "Sindhi"},
            {"si", "Sinhala"},
            {"sk", "Slovak"},
            {"sl", "Slovenian"},
            {"so", "Somali"},
            {"es", "Spanish"},
            {"su", "Sundanese"},
            {"sw", "Swahili"},
            {"sv", "Swedish"},
            {"tl", "Tagalog"},
            {"tg", "Tajik"},
            {"ta", "Tamil"},
            {"tt", "Tatar"},
            {"te", "Telugu"},
            {"th", "Thai"},
            {"bo", "Tibetan"},
            {"tr", "Turkish"},
            {"tk", "Turkmen"},
            {"uk", "Ukrainian"},
            {"ur", "Urdu"},
            {"uz", "Uzbek"},
            {"vi", "Vietnamese"},
            {"cy", "Welsh"},
            {"yi", "Yiddish"},
            {"yo", "Yoruba"},
        };
        QList<Choice> list;
        // Latin-1 is enough because the codes and names in the table are plain ASCII.
        for (const auto &row : table)
            list.append({QString::fromLatin1(row[0]), QString::fromLatin1(row[1])});
        return list;
    }();
    return languages;
}

const QStringList &sibiloLanguageCodes()
{
    // The codes must be spelled as in the language table, since they filter its rows: a code
    // missing there would simply add no row. The order here has no effect on what is shown.
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"),
                                   QStringLiteral("es"), QStringLiteral("it"), QStringLiteral("pl"),
                                   QStringLiteral("nl")};
    return codes;
}

QString sibiloModelId()
{
    return QStringLiteral("sibilo");
}

QString unsupportedLanguageSuffix()
{
    return QStringLiteral(" (unsupported — choose another)");
}

QList<Choice> speechModelOptions(const QString &whisperModel)
{
    // A copy, so a row put in front for an unlisted model does not end up in the shared list.
    QList<Choice> options = speechModelChoices();
    // Decides whether the saved model needs a row of its own. For "small" the four rows are
    // returned as they are; an unknown id such as "abc" becomes a fifth row at the top, labelled
    // with the id itself.
    const bool listed = std::any_of(options.cbegin(), options.cend(),
                                    [&](const Choice &choice) { return choice.id == whisperModel; });
    // The experimental engine does not run on Linux, so it is not offered; a setting that names it
    // still reads as what it is.
    if (!listed && whisperModel == sibiloModelId())
        options.prepend({whisperModel, QStringLiteral("Sibilo (Beta) \u2014 not available on Linux")});
    else if (!listed)
        options.prepend({whisperModel, whisperModel});
    return options;
}

QList<Choice> languageOptions(const QString &whisperModel, const QString &language)
{
    QList<Choice> options;
    const bool sibilo = whisperModel == sibiloModelId();
    // Keeps the whole table for other models and only the seven supported languages for this
    // engine, in the table's order in both cases.
    for (const Choice &row : transcriptionLanguages()) {
        if (!sibilo || sibiloLanguageCodes().contains(row.id))
            options.append(row);
    }
    const auto matches = [&](const Choice &choice) { return choice.id == language; };
    // The saved language is among the rows, so no extra row is needed.
    if (std::any_of(options.cbegin(), options.cend(), matches))
        return options;
    const auto &all = transcriptionLanguages();
    // Looks in the full table, not the filtered rows, to find a readable name. With the sibilo
    // model and "ja", the seven rows get an eighth at the top reading "Japanese (unsupported —
    // choose another)"; a code unknown to the table appears as the code itself.
    const auto known = std::find_if(all.cbegin(), all.cend(), matches);
    const QString name = known != all.cend() ? known->label : language;
    options.prepend({language, name + unsupportedLanguageSuffix()});
    return options;
}

const QList<Backend> &cleanupProviderChoices()
{
    // The order is the one callers get. The on-device choice is listed even where it cannot run; a
    // separate function gives the reason.
    static const QList<Backend> choices{Backend::none, Backend::onDevice,   Backend::anthropic, Backend::openai,
                                        Backend::groq, Backend::openrouter, Backend::ollama};
    return choices;
}

QString providerLabel(Backend backend)
{
    // No default branch, so compilers can warn when a new provider has no label. The empty text
    // after the switch covers a value outside the enumeration.
    switch (backend) {
    case Backend::none:
        return QStringLiteral("Off");
    case Backend::onDevice:
        return QStringLiteral("On-device (experimental)");
    case Backend::anthropic:
        return QStringLiteral("Anthropic (Claude)");
    case Backend::openai:
        return QStringLiteral("OpenAI");
    case Backend::groq:
        return QStringLiteral("Groq");
    case Backend::openrouter:
        return QStringLiteral("OpenRouter");
    case Backend::ollama:
        return QStringLiteral("Ollama (local)");
    }
    return {};
}

QString providerUnavailableReason(Backend backend, bool onDeviceAvailable)
{
    if (backend == Backend::onDevice && !onDeviceAvailable)
        return QStringLiteral("Linux has no on-device language model, so this choice can never clean up. For cleanup "
                              "that stays on this computer, choose Ollama (local).");
    return {};
}

QString unavailableProviderLabel(Backend backend)
{
    return providerLabel(backend) + QStringLiteral(" \u2014 not available here");
}

bool isCloudProvider(Backend backend)
{
    // Also decides whether the key field reads and commits a key at all, so a new provider that
    // needs a key has to be added here. Ollama, the on-device choice and "Off" count as needing
    // none.
    return backend == Backend::openrouter || backend == Backend::openai || backend == Backend::anthropic
        || backend == Backend::groq;
}

QString modelPlaceholder(Backend backend)
{
    // With cleanup off there is no model to suggest, so the field gets no placeholder.
    if (backend == Backend::none)
        return {};
    return defaultCleanupModel(backend);
}

const QList<RewriteMode> &rewriteModeOptions()
{
    static const QList<RewriteMode> modes{RewriteMode::automatic, RewriteMode::aiPrompt, RewriteMode::humanProse};
    return modes;
}

QString rewriteModeLabel(RewriteMode mode)
{
    switch (mode) {
    case RewriteMode::automatic:
        return QStringLiteral("Automatic");
    case RewriteMode::aiPrompt:
        return QStringLiteral("AI Prompt");
    case RewriteMode::humanProse:
        return QStringLiteral("Human");
    }
    return {};
}

const QList<PerAppMode> &perAppModeApps()
{
    // The same four kinds of application by the ids their Linux builds install: a chat app used
    // for prompts, a work chat, the desktop's plain note-taking editor and the desktop's browser.
    static const QList<PerAppMode> apps{
        {QStringLiteral("Discord"), QStringLiteral("com.discordapp.Discord")},
        {QStringLiteral("Slack"), QStringLiteral("com.slack.Slack")},
        {QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")},
        {QStringLiteral("Firefox"), QStringLiteral("firefox")},
    };
    return apps;
}

QString pausedReasonCaption(Backend backend, const std::optional<QString> &pausedCloudReason)
{
    // No reason and a reason that is not a known failure both give an empty caption, so an unknown
    // stored value shows nothing instead of a wrong explanation.
    if (!pausedCloudReason)
        return {};
    const std::optional<RewriteFailure> reason = fromRaw<RewriteFailure>(*pausedCloudReason);
    if (!reason)
        return {};
    const RewriteRecoveryIssue issue = RewriteRecoveryIssue::make(backend, *reason, true);
    return issue.title() + QStringLiteral(". ") + issue.detail();
}

QString permissionLabel(Permission permission)
{
    switch (permission) {
    case Permission::microphone:
        return QStringLiteral("Microphone — so I can hear you");
    case Permission::accessibility:
        return QStringLiteral("Accessibility — so I can type for you");
    case Permission::inputMonitoring:
        return QStringLiteral("Input Monitoring — so I can feel the key");
    }
    return {};
}

const QList<Choice> &styleOptions()
{
    // The ids are not always the lowercase labels: "default" is shown as "Neutral".
    static const QList<Choice> options{
        {QStringLiteral("casual"), QStringLiteral("Casual")}, {QStringLiteral("default"), QStringLiteral("Neutral")},
        {QStringLiteral("formal"), QStringLiteral("Formal")}, {QStringLiteral("code"), QStringLiteral("Code")},
        {QStringLiteral("email"), QStringLiteral("Email")},
    };
    return options;
}

// Turns the map from application id to style into rows sorted by shown name. The names are looked
// up once per entry before sorting, so the comparison does not call the given function again.
QList<StyleRow> styleRows(const QMap<QString, QString> &map, const std::function<QString(const QString &)> &nameOf)
{
    QList<StyleRow> rows;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        rows.append({it.key(), nameOf(it.key()), it.value()});
    std::sort(rows.begin(), rows.end(), [](const StyleRow &a, const StyleRow &b) {
        // Composed form makes an accented letter compare the same whether it is stored as one
        // character or as a letter plus a combining mark.
        const QString left = a.name.normalized(QString::NormalizationForm_C);
        const QString right = b.name.normalized(QString::NormalizationForm_C);
        // Code points, not UTF-16 units: compare as UCS-4.
        const QList<uint> l = left.toUcs4();
        // The difference shows beyond the basic plane: U+1F600 begins with the unit D83D and would
        // sort before U+FF5E by units, but sorts after it by code point.
        const QList<uint> r = right.toUcs4();
        if (l != r)
            return std::lexicographical_compare(l.cbegin(), l.cend(), r.cbegin(), r.cend());
        // Ids are map keys and so differ, which gives two applications of the same name a fixed
        // order although the sort is not stable.
        return a.appId < b.appId;
    });
    return rows;
}

namespace {

// Returns the name from the first folder whose entry yields one, so the order of the folders is
// their priority. A file that cannot be opened or has no usable name passes the search on to the
// next folder.
std::optional<QString> desktopEntryName(const QString &appId)
{
    for (const QString &folder : AppIdentity::applicationFolders()) {
        QFile file(folder + QLatin1Char('/') + appId + QStringLiteral(".desktop"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream stream(&file);
        bool inEntry = false;
        while (!stream.atEnd()) {
            const QString line = stream.readLine().trimmed();
            // Each group header switches the flag, so a name in a later group such as "[Desktop
            // Action new-window]" is not taken for the application's.
            if (line.startsWith(QLatin1Char('[')))
                inEntry = line == QStringLiteral("[Desktop Entry]");
            else if (inEntry && line.startsWith(QStringLiteral("Name="))) {
                // Drops the five characters of "Name=", so "Name=Firefox" gives "Firefox".
                // Translated lines such as "Name[de]=" do not match the prefix and are skipped.
                const QString name = line.mid(5).trimmed();
                // An empty name does not end the search; reading goes on.
                if (!name.isEmpty())
                    return name;
            }
        }
    }
    return std::nullopt;
}

} // namespace

QString applicationName(const QString &appId)
{
    // What the user's own menu calls it comes first.
    if (const std::optional<QString> installed = desktopEntryName(appId))
        return *installed;
    // The applications of the built-in style table, named even where they are not installed.
    static const QMap<QString, QString> builtIn{
        {QStringLiteral("code"), QStringLiteral("Visual Studio Code")},
        {QStringLiteral("org.gnome.Builder"), QStringLiteral("Builder")},
        {QStringLiteral("com.jetbrains.PyCharm-Community"), QStringLiteral("PyCharm")},
        {QStringLiteral("dev.zed.Zed"), QStringLiteral("Zed")},
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")},
        {QStringLiteral("org.kde.konsole"), QStringLiteral("Konsole")},
        {QStringLiteral("sublime_text"), QStringLiteral("Sublime Text")},
        {QStringLiteral("org.kde.kate"), QStringLiteral("Kate")},
        {QStringLiteral("org.mozilla.Thunderbird"), QStringLiteral("Thunderbird")},
        {QStringLiteral("org.gnome.Geary"), QStringLiteral("Geary")},
        {QStringLiteral("org.gnome.Evolution"), QStringLiteral("Evolution")},
        {QStringLiteral("com.getmailspring.Mailspring"), QStringLiteral("Mailspring")},
        {QStringLiteral("com.slack.Slack"), QStringLiteral("Slack")},
        {QStringLiteral("com.discordapp.Discord"), QStringLiteral("Discord")},
        {QStringLiteral("im.riot.Riot"), QStringLiteral("Element")},
        {QStringLiteral("com.rtosta.zapzap"), QStringLiteral("ZapZap")},
        {QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram")},
        {QStringLiteral("org.signal.Signal"), QStringLiteral("Signal")},
        {QStringLiteral("libreoffice-writer"), QStringLiteral("LibreOffice Writer")},
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")},
        {QStringLiteral("md.obsidian.Obsidian"), QStringLiteral("Obsidian")},
        {QStringLiteral("firefox"), QStringLiteral("Firefox")},
        {QStringLiteral("google-chrome"), QStringLiteral("Google Chrome")},
    };
    // Asked before the known applications, so a name in this table wins where both know the id.
    if (const auto it = builtIn.constFind(appId); it != builtIn.constEnd())
        return *it;
    // Here the key is the name and the ids lie in the value, so the search goes through the
    // entries until one lists the id.
    const auto &apps = AppIdentity::knownApps();
    for (auto it = apps.cbegin(); it != apps.cend(); ++it) {
        if (it.value().desktopIds.contains(appId))
            return it.key();
    }
    // Nothing knows the application, so its id stands in as the name and the row still says which
    // one it is.
    return appId;
}

QList<QPair<QString, QString>> profileRows(const Profile &profile)
{
    const QString separator = QStringLiteral(", ");
    // The order of this list is the order of the rows. An empty list of names or terms joins to an
    // empty text, so it is left out below just like an empty single field.
    const QList<QPair<QString, QString>> all{
        {QStringLiteral("Name"), profile.name},
        {QStringLiteral("Work"), profile.occupation},
        {QStringLiteral("People"), profile.workNames.join(separator)},
        {QStringLiteral("Jargon"), profile.technicalTerms.join(separator)},
        {QStringLiteral("Tone"), profile.communicationStyle},
    };
    QList<QPair<QString, QString>> rows;
    for (const auto &row : all) {
        if (!row.second.isEmpty())
            rows.append(row);
    }
    return rows;
}

} // namespace SettingsChoices
