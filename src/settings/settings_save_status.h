#pragma once

#include <QObject>
#include <QString>

// Whether the last write of the settings file worked. Every writer saves through
// Settings::save, which reports here, so a window can say that a change was not saved instead
// of presenting it as kept. Main thread only.
class SettingsSaveStatus : public QObject {
    Q_OBJECT

public:
    static SettingsSaveStatus &instance();

    bool lastSaveFailed() const { return m_failed; }
    // The file that could not be written; empty after a good save.
    QString failedFile() const { return m_failedFile; }

    void report(bool ok, const QString &failedFile = {});

signals:
    void changed();

private:
    using QObject::QObject;

    bool m_failed = false;
    QString m_failedFile;
};
