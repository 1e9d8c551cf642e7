#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A private home for one test: XDG_DATA_HOME and XDG_CONFIG_HOME point into a temporary folder
// while it lives (so the data folder, settings and autostart entries are its own) and get their
// previous values back when it goes.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    bool isValid() const { return m_root.isValid(); }
    QString path() const { return m_root.path(); }
    QString dataHome() const { return m_root.filePath(QStringLiteral("data")); }
    QString configHome() const { return m_root.filePath(QStringLiteral("config")); }
    // Vantelo's own data folder inside it.
    QString dataFolder() const { return dataHome() + QStringLiteral("/Vantelo"); }
    // Empties the home, as if nothing had run yet.
    void clear();

private:
    QTemporaryDir m_root;
    QByteArray m_previousDataHome;
    QByteArray m_previousConfigHome;
    bool m_hadDataHome = false;
    bool m_hadConfigHome = false;
};
