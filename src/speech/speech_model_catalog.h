#pragma once

#include <QList>
#include <QString>

#include <optional>

// One downloadable speech model: the id the settings hold, the file of the model
// repository that carries it, and what the downloaded file must be.
struct SpeechModelFile {
    QString id;
    QString fileName;
    qint64 size = 0;
    QString sha256; // 64 lower-case hex digits

    bool operator==(const SpeechModelFile &) const = default;
};

// The speech models this program can download. Tests give their own list (small fixture
// files with their own digests); the program uses standard().
class SpeechModelCatalog {
public:
    explicit SpeechModelCatalog(QList<SpeechModelFile> files);

    static SpeechModelCatalog standard();

    std::optional<SpeechModelFile> find(const QString &id) const;
    bool contains(const QString &id) const { return find(id).has_value(); }
    const QList<SpeechModelFile> &files() const { return m_files; }

    // A download's size as a person reads it: "78 MB", "1.5 GB".
    static QString sizeLabel(qint64 bytes);
    // The size of the standard catalog's file for this model, or empty for a model it does not hold.
    static QString standardSizeLabel(const QString &id);

private:
    QList<SpeechModelFile> m_files;
};
