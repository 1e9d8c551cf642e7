/*
 * Scans the application folders once and answers lookups from two hashes, one keyed by id and one
 * by window class, both in lower case so that case does not matter. Each public lookup takes the
 * mutex and then calls the loader, so the first one pays for the scan while other threads wait.
 * Entries installed after that scan are not seen until the program restarts.
 */
#include "platform/linux/desktop_entry_index.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>

namespace {

struct ParsedEntry {
    QString name;
    QString wmClass;
    bool hidden = false;
};

// A file that cannot be opened gives empty fields; the loader then uses the id as the name.
ParsedEntry parse(const QString &path)
{
    ParsedEntry parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return parsed;
    const QString language = QLocale().name(); // "de_DE"
    const QString shortLanguage = language.section(QLatin1Char('_'), 0, 0);
    QString localized;
    QString shortLocalized;
    bool inEntry = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as "[Desktop Action new-window]", have Name keys of their own,
            // which would overwrite the application's name if they were read.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Blank lines and comments without '=' end here. A comment such as "#Name=x" passes, but
        // its key "#Name" matches nothing below.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            parsed.name = value;
        else if (key == QStringLiteral("Name[%1]").arg(language))
            localized = value;
        else if (key == QStringLiteral("Name[%1]").arg(shortLanguage))
            shortLocalized = value;
        else if (key == QLatin1String("StartupWMClass"))
            parsed.wmClass = value;
        else if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden"))
                 && value == QLatin1String("true"))
            parsed.hidden = true;
    }
    // Chosen after the loop because the keys may come in any order. For "de_DE", Name[de_DE] wins
    // over Name[de], which wins over plain Name.
    if (!localized.isEmpty())
        parsed.name = localized;
    else if (!shortLocalized.isEmpty())
        parsed.name = shortLocalized;
    return parsed;
}

} // namespace

DesktopEntryIndex &DesktopEntryIndex::shared()
{
    static DesktopEntryIndex index;
    return index;
}

// The caller must hold m_mutex. It is not recursive, so nothing in here may call byId or
// byWindowClass.
void DesktopEntryIndex::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // Earlier folders (the user's own) take precedence over later ones.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id of a file in a subfolder joins the folders with '-'.
            QString id = path.mid(folder.size() + 1);
            // With the folder "/usr/share/applications", the file "kde/foo.desktop" below it
            // becomes "kde/foo" here and "kde-foo" on the next line.
            id.chop(int(qstrlen(".desktop")));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            const QString key = id.toLower();
            // The first file with an id wins, even a hidden one, so a user's own copy covers the
            // system's.
            if (m_byId.contains(key))
                continue;
            const ParsedEntry parsed = parse(path);
            const Entry entry{id, parsed.name.isEmpty() ? id : parsed.name};
            m_byId.insert(key, entry);
            // A hidden entry can still be found by its id but does not claim a window class, which
            // leaves the class free for a visible entry that comes later.
            if (!parsed.wmClass.isEmpty() && !parsed.hidden && !m_byWindowClass.contains(parsed.wmClass.toLower()))
                m_byWindowClass.insert(parsed.wmClass.toLower(), entry);
        }
    }
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::byId(const QString &id)
{
    std::lock_guard guard(m_mutex);
    load();
    const auto found = m_byId.constFind(id.toLower());
    if (found == m_byId.constEnd())
        return std::nullopt;
    // The entry is copied out while the lock is held, so the caller's result does not depend on
    // the hash.
    return *found;
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::byWindowClass(const QString &instance,
                                                                         const QString &windowClass)
{
    std::lock_guard guard(m_mutex);
    load();
    // The class is tried before the instance, and each is looked up as a StartupWMClass before it
    // is taken for an id. An instance therefore counts only when the class matched neither hash.
    for (const QString &candidate : {windowClass, instance}) {
        if (candidate.isEmpty())
            continue;
        const QString key = candidate.toLower();
        if (const auto found = m_byWindowClass.constFind(key); found != m_byWindowClass.constEnd())
            return *found;
        if (const auto found = m_byId.constFind(key); found != m_byId.constEnd())
            return *found;
    }
    return std::nullopt;
}
