#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// The installed applications' desktop entries (XDG data folders, "applications"), used to
// name a window's application: by desktop-entry id, or by the window's WM_CLASS matched to
// an entry's StartupWMClass or file name. Built on first use; safe from any thread.
class DesktopEntryIndex {
public:
    struct Entry {
        QString id; // "org.gnome.TextEditor"
        QString name; // the entry's Name, in the user's language where given
    };

    static DesktopEntryIndex &shared();

    std::optional<Entry> byId(const QString &id);
    std::optional<Entry> byWindowClass(const QString &instance, const QString &windowClass);

private:
    void load();

    std::mutex m_mutex;
    bool m_loaded = false;
    QHash<QString, Entry> m_byId; // lower-case id
    QHash<QString, Entry> m_byWindowClass; // lower-case StartupWMClass
};
