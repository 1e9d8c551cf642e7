#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>

// Tells the app, once per file and session, that a file of the data folder could not be
// replaced safely (its unreadable contents could not be kept aside first), so changes to it are
// held in memory only until a later write manages the copy.
class StorageAlerts : public QObject {
    Q_OBJECT

public:
    static StorageAlerts &instance();

    void reportBlocked(const QString &fileName);
    void clearBlocked(const QString &fileName);
    QStringList blockedFiles() const;

signals:
    void writeBlocked(const QString &fileName);

private:
    QSet<QString> m_reported;
};
