/*
 * Keeps an identity made of a device id and a readable handle: read from a JSON file or made
 * fresh, and written back during construction. The stored pair is taken whole or replaced whole.
 * The two word lists serve both to draw new handles and to recognize old ones. Later changes go
 * through setIdentity(), which updates memory, emits and then saves. Cleaning a typed nickname is
 * a separate function that the store does not call itself.
 */
#include "community/analytics_identity_store.h"

#include "core/text.h"
#include "settings/data_folder.h"
#include "settings/store_file.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>

#include <array>

namespace {

// The list sizes are repeated as the bound 16 in randomDisplayName(), so change them together.
// Removing or respelling a word also stops old handles that contain it from being migrated.
constexpr std::array<const char *, 16> adjectives{
    "Quiet", "Swift",  "Calm", "Bright", "Steady", "Clever", "Brisk", "Gentle",
    "Sunny", "Nimble", "Bold", "Sharp",  "Warm",   "Cool",   "Vivid", "Keen",
};
constexpr std::array<const char *, 16> nouns{
    "Falcon", "Otter", "Maple", "Comet", "Harbor", "Ember",   "Willow", "Lynx",
    "Meadow", "Aspen", "Heron", "Cedar", "Ridge",  "Sparrow", "Tundra", "Coral",
};

template <std::size_t N>
bool contains(const std::array<const char *, N> &words, const QString &word)
{
    for (const char *candidate : words) {
        if (word == QLatin1String(candidate))
            return true;
    }
    return false;
}

// Both members must be strings; a file with only one of them counts as unusable, and the
// constructor then replaces both.
std::optional<AnalyticsIdentity> decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue deviceId = object.value(QStringLiteral("deviceId"));
    const QJsonValue displayName = object.value(QStringLiteral("displayName"));
    if (!deviceId.isString() || !displayName.isString())
        return std::nullopt;
    return AnalyticsIdentity{deviceId.toString(), displayName.toString()};
}

} // namespace

QString randomDisplayName()
{
    // bounded() draws without modulo bias from the system's secure source.
    QRandomGenerator *random = QRandomGenerator::system();
    const QString adjective = QLatin1String(adjectives[random->bounded(16u)]);
    const QString noun = QLatin1String(nouns[random->bounded(16u)]);
    // bounded(9000) yields 0 to 8999, so the sum always has four digits.
    const quint32 number = 1000 + random->bounded(9000u);
    return adjective + noun + QString::number(number);
}

QString migrateLegacyDisplayName(const QString &name)
{
    const QStringList pieces = name.split(QLatin1Char(' '));
    // split() keeps empty pieces, so a doubled space gives four pieces and the name is returned as
    // it is. A handle already in the current form has one piece, which makes repeated calls
    // harmless.
    if (pieces.size() != 3 || !contains(adjectives, pieces[0]) || !contains(nouns, pieces[1]))
        return name;
    bool ok = false;
    const int number = pieces[2].toInt(&ok, 10);
    // Printing the number again rejects other spellings: "042" parses as 42 but prints as "42", so
    // that name stays unchanged.
    if (!ok || number < 10 || number > 99 || QString::number(number) != pieces[2])
        return name;
    return pieces[0] + pieces[1] + QString::number(number);
}

std::optional<QString> sanitizedNickname(const QString &raw)
{
    QStringList pieces;
    QString piece;
    // Walks whole code points, so a character outside the basic plane is not seen as two
    // surrogates.
    for (const char32_t scalar : raw.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        // Tested before white space, so tabs and line breaks vanish without parting words: "Ann",
        // tab, "Lee" becomes "AnnLee", while two spaces between them become one.
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        if (QChar::isSpace(scalar)) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
            continue;
        }
        piece.append(QString::fromUcs4(&scalar, 1));
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    // The limit applies after cleaning, so dropped characters and extra spaces do not count
    // towards the 40.
    const QString cleaned = Text::graphemePrefix(pieces.join(QLatin1Char(' ')), 40);
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

AnalyticsIdentityStore::AnalyticsIdentityStore(QObject *parent)
    : AnalyticsIdentityStore(DataFolder::storageDirectory(), parent)
{
}

AnalyticsIdentityStore::AnalyticsIdentityStore(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
{
    StoreFile file(m_folder, QString::fromLatin1(fileName));
    std::optional<AnalyticsIdentity> loaded;
    file.read([&](const QJsonValue &value) {
        loaded = decode(value);
        return loaded.has_value();
    });
    if (loaded) {
        // A migrated handle reaches the disk through the write below, which also runs when nothing
        // changed.
        m_identity = {loaded->deviceId, migrateLegacyDisplayName(loaded->displayName)};
    } else {
        m_identity = {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), randomDisplayName()};
    }
    // The same file object keeps an unusable file aside before this first write.
    file.write(QJsonObject{{QStringLiteral("deviceId"), m_identity.deviceId},
                           {QStringLiteral("displayName"), m_identity.displayName}});
}

// Listeners run before the file is written: they read the new identity from memory while the disk
// still holds the old one.
void AnalyticsIdentityStore::setIdentity(const AnalyticsIdentity &identity)
{
    m_identity = identity;
    emit identityChanged();
    save();
}

void AnalyticsIdentityStore::save()
{
    StoreFile file(m_folder, QString::fromLatin1(fileName));
    file.write(QJsonObject{{QStringLiteral("deviceId"), m_identity.deviceId},
                           {QStringLiteral("displayName"), m_identity.displayName}});
}
