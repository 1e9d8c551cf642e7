#pragma once

#include "settings/data_folder.h"
#include "settings/settings.h"
#include "settings/store_file.h"

#include <QMap>
#include <QObject>
#include <QString>

// Per-application writing styles, persisted as "styles.json": application id (the
// desktop-entry id of the destination, compared exactly) to a `Settings::Style` raw value.
// Main thread only. Without a usable file the store starts from the built-in map, which is
// written only together with the first change.
class StyleStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(StyleMap map READ map WRITE setMap NOTIFY mapChanged)

public:
    using StyleMap = QMap<QString, QString>;

    explicit StyleStore(const QString &folder = DataFolder::storageDirectory(), QObject *parent = nullptr);

    StyleMap map() const { return m_map; }
    // Publishes (signals only on change), then saves, also when the map is unchanged.
    // Values are not checked: an unknown one acts as no entry and stays in the file.
    void setMap(const StyleMap &map);

    void save();

    // The style a take into `appId` gets: its entry when that is a known raw value, else the
    // global style.
    Settings::Style styleFor(const QString &appId, Settings::Style globalStyle) const;

    // 23 well-known applications by their desktop-entry ids.
    static StyleMap defaultMap();

signals:
    void mapChanged(const StyleStore::StyleMap &map);

private:
    StoreFile m_file;
    StyleMap m_map;
};
