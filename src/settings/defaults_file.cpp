/*
 * Reads and writes single dates and flags in an INI file, opening it anew in each call so that no
 * value is cached in the object. Readers turn a missing or unusable value into nullopt or the
 * caller's fallback. Writers restrict the folder, change the value, sync, and then restrict the
 * file.
 */
#include "settings/defaults_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vantelo/defaults.conf");
}

// Takes the path of the file but works on its parent folder, which ends up open to the owner
// alone, also when a custom path was given.
void makePrivate(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::setPermissions(QFileInfo(path).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

DefaultsFile::DefaultsFile(QString filePath)
    : m_filePath(filePath.isEmpty() ? standardPath() : std::move(filePath))
{
}

std::optional<QDateTime> DefaultsFile::date(const QString &key) const
{
    const QSettings settings(m_filePath, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    // Checked before converting, because toDateTime() would also accept text that looks like a
    // date.
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    return date.isValid() ? std::optional(date) : std::nullopt;
}

void DefaultsFile::setDate(const QString &key, const std::optional<QDateTime> &value)
{
    makePrivate(m_filePath);
    QSettings settings(m_filePath, QSettings::IniFormat);
    if (value)
        settings.setValue(key, value->toUTC());
    else
        settings.remove(key);
    // Writes now rather than in the destructor, so the file exists when its permissions are set.
    settings.sync();
    QFile::setPermissions(m_filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool DefaultsFile::boolValue(const QString &key, bool fallback) const
{
    const QSettings settings(m_filePath, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    // An INI file gives a bool back as text. Only the exact lower-case words count: "1" or "True"
    // yields the fallback.
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return fallback;
}

void DefaultsFile::setBool(const QString &key, bool value)
{
    makePrivate(m_filePath);
    QSettings settings(m_filePath, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    QFile::setPermissions(m_filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
