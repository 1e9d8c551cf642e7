#pragma once

#include "settings/data_folder.h"
#include "settings/profile.h"
#include "settings/store_file.h"

#include <QObject>

// The Know Me profile, persisted as "profile.json". Main thread only. Every assignment is
// written through at once; a missing or unusable file starts the empty profile.
class ProfileStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(Profile profile READ profile WRITE setProfile NOTIFY profileChanged)

public:
    explicit ProfileStore(const QString &folder = DataFolder::storageDirectory(), QObject *parent = nullptr);

    Profile profile() const { return m_profile; }
    // Publishes (signals only on change), then saves, also when the value is unchanged.
    void setProfile(const Profile &profile);

    void save();

    // The personal-context block of the cleanup prompt; empty for the empty profile.
    QString promptContext() const;
    // Names and terms worth copying into the personal dictionary, without exact duplicates.
    QStringList namesAndTerms() const;

signals:
    void profileChanged(const Profile &profile);

private:
    StoreFile m_file;
    Profile m_profile;
};
