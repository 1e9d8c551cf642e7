#include "settings/store_file.h"

#include "settings/data_folder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

namespace {

Q_LOGGING_CATEGORY(lcStores, "app.vantelo.stores")

QByteArray encode(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A bare value: write it as the only element of an array and drop the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return QJsonValue(document.object());
        return QJsonValue(document.array());
    }
    // Qt's reader takes only objects and arrays; a bare value parses as a one-element array.
    const QByteArray trimmed = bytes.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('[') || trimmed.startsWith('{'))
        return std::nullopt;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + trimmed + ']', &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        return std::nullopt;
    return wrapped.array().first();
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

StoreFile::StoreFile(QString folder, QString fileName)
    : m_folder(std::move(folder))
    , m_fileName(std::move(fileName))
{
}

QString StoreFile::path() const
{
    return m_folder + QLatin1Char('/') + m_fileName;
}

bool StoreFile::read(const std::function<bool(const QJsonValue &)> &decode)
{
    DataFolder::ensure(m_folder);
    QFile file(path());
    if (!file.exists())
        return false;
    bool accepted = false;
    if (file.open(QIODevice::ReadOnly)) {
        const std::optional<QJsonValue> json = parse(file.readAll());
        accepted = json && decode(*json);
    }
    if (!accepted) {
        qCInfo(lcStores) << "cannot use" << path() << "- starting from the default content";
        m_keepAsidePending = true;
    }
    return accepted;
}

bool StoreFile::write(const QJsonValue &value)
{
    if (!DataFolder::ensure(m_folder))
        return false;
    if (m_keepAsidePending && !keepAside())
        return false; // never replace a file we could not keep
    return writeAtomically(path(), encode(value));
}

bool StoreFile::keepAside()
{
    const QString original = path();
    if (!QFileInfo::exists(original)) {
        m_keepAsidePending = false;
        return true;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = original + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = original + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(original, target)) {
        qCWarning(lcStores) << "cannot keep the unreadable" << original << "aside; it is left as it is";
        return false;
    }
    qCWarning(lcStores) << "kept the unreadable" << original << "as" << target;
    m_keepAsidePending = false;
    return true;
}
