#pragma once

#include <QList>
#include <QObject>
#include <QString>

// What the user is told about the data folder at start: files that could not be read (and
// where their copies were kept), and a folder that cannot be written. Files are told once: a
// damaged file found again at a later start, whose copy already stands beside it, is not told
// again.
class StorageNotices : public QObject {
    Q_OBJECT

public:
    struct DamagedFile {
        QString fileName; // "dictionary.json"
        QString folder;
        QString keptAs; // the copy's path; empty when none could be made
        bool tooLarge = false;
        qint64 size = 0;
        bool notAFile = false; // a folder, a named pipe or a device (behind a link): moved aside


        bool operator==(const DamagedFile &) const = default;
    };

    static StorageNotices &instance();

    // Any thread; told on the main thread.
    void reportDamaged(const DamagedFile &file);
    // Damaged files not yet dismissed, in the order they were found.
    QList<DamagedFile> damaged() const { return m_damaged; }
    void dismissDamaged(const QString &fileName);
    void dismissAllDamaged();

    // Looks whether `folder` can be written (a read-only or otherwise closed folder cannot).
    void checkWritable(const QString &folder);
    // The folder that cannot be written, or empty.
    QString unwritableFolder() const { return m_unwritableFolder; }

    // For tests: forget everything.
    void reset();

    // "dictionary.json could not be read, so your dictionary starts empty. …"
    static QString describe(const DamagedFile &file);
    // The file is the settings file (told in the welcome window, the others on Home).
    static bool isSettings(const DamagedFile &file);
    static QString unwritableTitle();
    static QString unwritableText(const QString &folder);

signals:
    void changed();

private:
    QList<DamagedFile> m_damaged;
    QString m_unwritableFolder;
};
