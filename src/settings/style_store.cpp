#include "settings/style_store.h"

#include <QJsonObject>

StyleStore::StyleStore(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_file(folder, QStringLiteral("styles.json"), StoreFile::Damage::told)
    , m_map(defaultMap())
{
    m_file.read([this](const QJsonValue &json) {
        if (!json.isObject())
            return false;
        const QJsonObject object = json.toObject();
        StyleMap loaded;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                return false;
            loaded.insert(it.key(), it.value().toString());
        }
        m_map = loaded; // an empty object too: no merging with the built-in map
        return true;
    });
}

void StyleStore::setMap(const StyleMap &map)
{
    const bool changed = map != m_map;
    m_map = map;
    if (changed)
        emit mapChanged(m_map);
    save();
}

void StyleStore::save()
{
    QJsonObject object;
    for (auto it = m_map.cbegin(); it != m_map.cend(); ++it)
        object.insert(it.key(), it.value());
    m_file.write(object);
}

Settings::Style StyleStore::styleFor(const QString &appId, Settings::Style globalStyle) const
{
    const auto it = m_map.constFind(appId);
    if (it == m_map.cend())
        return globalStyle;
    return fromRaw<Settings::Style>(*it).value_or(globalStyle);
}

StyleStore::StyleMap StyleStore::defaultMap()
{
    // The same applications as on other desktops, by the ids their Linux builds (Flatpak or
    // the maker's package) install; where an application has no Linux build, the closest
    // Linux application of the same kind stands in.
    return {
        // code
        {QStringLiteral("code"), QStringLiteral("code")}, // Visual Studio Code
        {QStringLiteral("org.gnome.Builder"), QStringLiteral("code")}, // the desktop's IDE
        {QStringLiteral("com.jetbrains.PyCharm-Community"), QStringLiteral("code")}, // PyCharm
        {QStringLiteral("dev.zed.Zed"), QStringLiteral("code")}, // Zed
        {QStringLiteral("org.gnome.Terminal"), QStringLiteral("code")}, // the desktop's terminal
        {QStringLiteral("org.kde.konsole"), QStringLiteral("code")}, // a second terminal
        {QStringLiteral("sublime_text"), QStringLiteral("code")}, // Sublime Text
        {QStringLiteral("org.kde.kate"), QStringLiteral("code")}, // a native code editor
        // email
        {QStringLiteral("org.mozilla.Thunderbird"), QStringLiteral("email")}, // the desktop's mail program
        {QStringLiteral("org.gnome.Geary"), QStringLiteral("email")}, // a webmail-style client
        {QStringLiteral("org.gnome.Evolution"), QStringLiteral("email")}, // the Exchange-capable client
        {QStringLiteral("com.getmailspring.Mailspring"), QStringLiteral("email")}, // a fast third-party client
        // casual
        {QStringLiteral("com.slack.Slack"), QStringLiteral("casual")}, // Slack
        {QStringLiteral("com.discordapp.Discord"), QStringLiteral("casual")}, // Discord
        {QStringLiteral("im.riot.Riot"), QStringLiteral("casual")}, // a messaging app (Element)
        {QStringLiteral("com.rtosta.zapzap"), QStringLiteral("casual")}, // WhatsApp client
        {QStringLiteral("org.telegram.desktop"), QStringLiteral("casual")}, // Telegram
        {QStringLiteral("org.signal.Signal"), QStringLiteral("casual")}, // Signal
        // default
        {QStringLiteral("libreoffice-writer"), QStringLiteral("default")}, // the word processor
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("default")}, // the desktop's writing app
        {QStringLiteral("md.obsidian.Obsidian"), QStringLiteral("default")}, // a notes workspace
        {QStringLiteral("firefox"), QStringLiteral("default")}, // the desktop's browser
        {QStringLiteral("google-chrome"), QStringLiteral("default")}, // Google Chrome
    };
}
