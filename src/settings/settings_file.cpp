// Loading and saving of the settings file and its two clipboard companions.
#include "settings/settings.h"

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/logging.h"
#include "settings/data_folder.h"
#include "settings/settings_coding.h"
#include "settings/settings_save_status.h"
#include "settings/storage_notices.h"
#include "settings/store_file.h"

#include <QFileInfo>
#include <QJsonObject>

namespace {

const QString kSettingsFile = QStringLiteral("settings.json");
const QString kChoiceFile = QStringLiteral("clipboard-copy-choice.json");
const QString kPreferenceFile = QStringLiteral("clipboard-copy-preference.json");
// Settings::load() replaces this model name with the current one below and saves the result.
const QString kRetiredModel = QStringLiteral("large-v3-turbo");
const QString kCurrentModel = QStringLiteral("large-v3-v20240930");
// The clipboard files hold one small object or a bare true/false.
constexpr qint64 companionLimit = 64 * 1024;

// An empty name stands for the data folder, which is how load() and save() without an argument
// reach it.
QString folderOrDefault(const QString &folder)
{
    if (!folder.isEmpty()) {
        DataFolder::ensure(folder);
        return folder;
    }
    return DataFolder::storageDirectory();
}

QString pathIn(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

bool writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // An unusable file whose copy could not be made is not replaced; the next save tries again.
    if (!StoreFile::readyToReplace(pathIn(folder, name)))
        return false;
    // A failed write is logged, with its reason, where it failed.
    return AtomicFile::write(pathIn(folder, name), bytes);
}

// A file that is there but unusable is copied aside before anything can replace it.
void keepAsideIfPresent(const QString &folder, const QString &name)
{
    const QString path = pathIn(folder, name);
    // A limit of zero bytes is enough, as only the status matters: whatever is not missing goes on
    // to be kept aside.
    if (AtomicFile::readAtMost(path, 0).status == AtomicFile::Read::Status::missing)
        return;
    StoreFile::markUnusable(path);
    // The result can be ignored here, because writeFile() asks the same question again before it
    // replaces the file.
    StoreFile::readyToReplace(path);
}

// Gives the stored Boolean, or nullopt for a file that is missing, unreadable or unusable. The
// caller tells the missing case apart by checking for the file itself.
std::optional<bool> readPreference(const QString &folder)
{
    const AtomicFile::Read file = AtomicFile::readAtMost(pathIn(folder, kPreferenceFile), companionLimit);
    // Neither case yields contents to judge, so the file is not marked as unusable.
    if (file.status == AtomicFile::Read::Status::missing || file.status == AtomicFile::Read::Status::unreadable)
        return std::nullopt;
    // Other failures, such as a file over the limit, become an empty value and share the branch
    // for malformed contents.
    const auto value = file.status == AtomicFile::Read::Status::ok ? Json::parse(file.bytes) : std::nullopt;
    if (!value || !value->isBool()) {
        keepAsideIfPresent(folder, kPreferenceFile);
        return std::nullopt;
    }
    return value->toBool();
}

} // namespace

QString Settings::fileURL()
{
    return pathIn(DataFolder::storageDirectory(), kSettingsFile);
}

Settings Settings::load()
{
    return load(QString());
}

std::optional<Settings::ClipboardCopyChoice> Settings::loadClipboardCopyChoice(const QString &folderArgument)
{
    const QString folder = folderOrDefault(folderArgument);
    const AtomicFile::Read file = AtomicFile::readAtMost(pathIn(folder, kChoiceFile), companionLimit);
    if (file.status == AtomicFile::Read::Status::missing || file.status == AtomicFile::Read::Status::unreadable)
        return std::nullopt;
    const auto json = file.status == AtomicFile::Read::Status::ok ? Json::parse(file.bytes) : std::nullopt;
    const auto choice = json ? SettingsCoding::decodeChoice(*json) : std::nullopt;
    // Decoding alone is not enough: a disabled choice with version 2 decodes, but is not valid, so
    // it is kept aside and treated as no choice.
    if (!choice || !choice->isValid()) {
        keepAsideIfPresent(folder, kChoiceFile);
        return std::nullopt;
    }
    return choice;
}

Settings Settings::load(const QString &folderArgument)
{
    const QString folder = folderOrDefault(folderArgument);
    const QString settingsPath = pathIn(folder, kSettingsFile);
    const AtomicFile::Read file = AtomicFile::readAtMost(settingsPath, StoreFile::sizeLimit(kSettingsFile));
    using Status = AtomicFile::Read::Status;
    const bool tooLarge = file.status == Status::tooLarge;
    const auto json = file.status == Status::ok ? Json::parse(file.bytes) : std::nullopt;
    // Each step passes an empty value on, so `decoded` being empty covers every way of failing,
    // from a missing file to a wrong member.
    const auto decoded = json ? SettingsCoding::decode(*json) : std::nullopt;

    if (!decoded) {
        // A missing file is an ordinary first run and needs no warning, copy or notice.
        if (file.status != Status::missing) {
            qCWarning(lcSettings, "settings.json could not be read; using the defaults");
            // Onboarding starts over: the welcome window tells why, and where the old file went.
            StoreFile::markUnusable(settingsPath);
            const AtomicFile::KeptAside kept = AtomicFile::keepAsideTelling(settingsPath);
            if (!kept.failed)
                StoreFile::readyToReplace(settingsPath);
            // The notice goes out when the copy failed or when this call made one.
            if (kept.failed || kept.made) {
                StorageNotices::instance().reportDamaged(
                    {kSettingsFile, folder, kept.copy, tooLarge, file.size, file.status == Status::notAFile});
            }
        }
        Settings defaults;
        // The defaults already launch at login, so the one-time migration has nothing left to
        // do. Marking it done keeps it from switching launching at login back on after the
        // user turns it off during this first run.
        defaults.loginItemMigrated = true;
        // Replaces an earlier enabled choice, so that it cannot turn copying on again later. The
        // settings file is not written here; the defaults reach it with the next save.
        writeFile(folder, kChoiceFile, SettingsCoding::encodeChoice(ClipboardCopyChoice{}));
        return defaults;
    }

    Settings s = *decoded;
    // The raw object is still needed because decoding hides differences: an old `onDevice` has
    // been split, and a missing member looks the same as one that was ignored.
    const QJsonObject raw = json->toObject();
    const bool legacyOnDevice = raw.value(QStringLiteral("backend")) == QJsonValue(QStringLiteral("onDevice"));
    std::optional<bool> copyValue;
    if (const QJsonValue v = raw.value(QStringLiteral("copyToClipboard")); v.isBool())
        copyValue = v.toBool();
    // Separates a missing preference file, which has no say, from an unusable one, which blocks
    // copying.
    const bool preferenceExists = QFileInfo::exists(pathIn(folder, kPreferenceFile));
    const std::optional<bool> preferenceValue = readPreference(folder);
    const std::optional<ClipboardCopyChoice> choice = loadClipboardCopyChoice(folder);
    const bool hasIdentifierMember = raw.contains(QStringLiteral("clipboardCopyChoiceID"));
    const bool hasCopyMember = raw.contains(QStringLiteral("copyToClipboard"));

    // Copying needs an enabled choice whose identifier matches the settings, and no file that
    // contradicts it. With matching identifiers and copyToClipboard true, a preference file
    // holding false still turns it off, while a missing one does not. Two empty identifiers cannot
    // match here, since an enabled choice without one is not valid.
    const bool copying = choice && choice->enabled && hasIdentifierMember && s.clipboardCopyChoiceID == choice->id
        && (!hasCopyMember || copyValue == true) && (!preferenceExists || preferenceValue == true);
    s.copyToClipboard = copying;
    s.clipboardCopyChoiceID = copying ? choice->id : std::nullopt;

    // Must be worked out before the migrations below change the values it tests. An empty optional
    // differs from both true and false, so a missing member or file also causes a save that brings
    // all three files into line.
    const bool mustSave = copyValue != copying || !choice || choice->enabled != copying || preferenceValue != copying
        || !s.loginItemMigrated || legacyOnDevice || s.whisperModel == kRetiredModel;

    // Runs once per settings file and overrides a stored false. The flag then protects whatever
    // the user chooses later.
    if (!s.loginItemMigrated) {
        s.launchAtLogin = true;
        s.loginItemMigrated = true;
    }
    if (s.whisperModel == kRetiredModel)
        s.whisperModel = kCurrentModel;

    // A failed save does not stop loading: the corrected record is returned anyway, and save()
    // reports the failure.
    if (mustSave)
        s.save(folder);
    return s;
}

bool Settings::save() const
{
    return save(QString());
}

// Copying switched on needs an identifier in the record; without one the written choice is not
// valid and the next load turns copying off.
bool Settings::save(const QString &folderArgument) const
{
    const QString folder = folderOrDefault(folderArgument);
    const QByteArray encoded = SettingsCoding::encode(*this);
    // The settings file comes last. If a save stops midway, load() sees files that disagree and
    // leaves copying off, whether it was being switched on or off.
    const bool choiceOk
        = writeFile(folder, kChoiceFile,
                    SettingsCoding::encodeChoice(ClipboardCopyChoice{1, copyToClipboard, clipboardCopyChoiceID}));
    const bool preferenceOk = writeFile(folder, kPreferenceFile, Json::serialize(QJsonValue(copyToClipboard)));
    const bool settingsOk = writeFile(folder, kSettingsFile, encoded);
    // Combined only after all three attempts, so one failure does not keep the other files from
    // being written.
    const bool ok = choiceOk && preferenceOk && settingsOk;
    // Only one file can be named: the settings file first, then the choice, then the preference.
    // After a good save the name passed here is ignored.
    SettingsSaveStatus::instance().report(
        ok, pathIn(folder, settingsOk ? (choiceOk ? kPreferenceFile : kChoiceFile) : kSettingsFile));
    return ok;
}
