/*
 * Holds the list of downloadable models and answers lookups by id with a copy of the entry, or
 * nothing. standard() builds the built-in list, whose sizes and digests a download must match
 * exactly. The size labels use decimal units and need no catalog object from the caller.
 */
#include "speech/speech_model_catalog.h"

SpeechModelCatalog::SpeechModelCatalog(QList<SpeechModelFile> files)
    : m_files(std::move(files))
{
}

SpeechModelCatalog SpeechModelCatalog::standard()
{
    // Sizes and SHA-256 digests of the files at the pinned revision of the repository
    // (see SpeechModelDownloader::defaultBaseUrl). "large-v3-v20240930" is the
    // September 2024 release of large-v3, published there as large-v3-turbo.
    return SpeechModelCatalog({
        {QStringLiteral("tiny"), QStringLiteral("ggml-tiny.bin"), 77691713,
         QStringLiteral("be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21")},
        {QStringLiteral("base.en"), QStringLiteral("ggml-base.en.bin"), 147964211,
         QStringLiteral("a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002")},
        {QStringLiteral("small"), QStringLiteral("ggml-small.bin"), 487601967,
         QStringLiteral("1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b")},
        {QStringLiteral("medium"), QStringLiteral("ggml-medium.bin"), 1533763059,
         QStringLiteral("6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208")},
        {QStringLiteral("large-v3-v20240930"), QStringLiteral("ggml-large-v3-turbo.bin"), 1624555275,
         QStringLiteral("1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69")},
    });
}

// From 1,000,000,000 bytes up, one decimal of a GB: 1533763059 gives "1.5 GB". Below that, adding
// half a million rounds to the nearest MB: 77691713 becomes 78191713, and the division gives "78
// MB".
QString SpeechModelCatalog::sizeLabel(qint64 bytes)
{
    if (bytes >= 1000LL * 1000 * 1000)
        return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
    return QString::number((bytes + 500000) / 1000000) + QStringLiteral(" MB");
}

QString SpeechModelCatalog::standardSizeLabel(const QString &id)
{
    // Built on the first call and kept, so later labels do not rebuild the list.
    static const SpeechModelCatalog catalog = standard();
    const std::optional<SpeechModelFile> file = catalog.find(id);
    return file ? sizeLabel(file->size) : QString();
}

std::optional<SpeechModelFile> SpeechModelCatalog::find(const QString &id) const
{
    // A linear search; if an id occurred twice, the first entry would win.
    for (const auto &file : m_files) {
        if (file.id == id)
            return file;
    }
    return std::nullopt;
}
