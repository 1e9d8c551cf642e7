/*
 * Turns the meeting library into a compact JSON array and back, one object per record. Reading is
 * strict about the members every record must have and fills in defaults for the others. A single
 * bad record makes the whole encode or decode throw, so a caller never gets part of a library.
 */
#include "meetings/meeting_record.h"

#include "core/json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <stdexcept>

namespace {

// Ten years of 366 days: 316,224,000 seconds.
constexpr double kMaxWholeSeconds = 10.0 * 366 * 24 * 3600;

// JSON cannot express NaN or infinity, so encoding stops here before it can produce a number that
// decodeRecord would refuse.
QJsonValue finiteNumber(double value, const char *what)
{
    if (!std::isfinite(value))
        throw std::invalid_argument(std::string("meeting ") + what + " is not a finite number");
    return QJsonValue(value);
}

QByteArray encodeRecord(const MeetingRecord &r)
{
    const QJsonValue createdAt = Json::fromDate(r.createdAt);
    // Called for its check alone; the value stored below is createdAt as it stands.
    finiteNumber(createdAt.toDouble(), "creation date");
    // A list of pairs keeps the members in this order, where a QJsonObject would sort them by key.
    QList<std::pair<QString, QJsonValue>> members{
        {QStringLiteral("id"), Json::fromUuid(r.id)},
        {QStringLiteral("title"), r.title},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("duration"), finiteNumber(r.duration, "duration")},
        {QStringLiteral("transcript"), r.transcript},
        {QStringLiteral("notes"), r.notes},
        {QStringLiteral("audioFilename"), r.audioFilename},
        {QStringLiteral("generatedNotes"), r.generatedNotes},
        {QStringLiteral("titleWasEdited"), r.titleWasEdited},
    };
    // Only an interrupted transcription or recording adds its member, so that every other record
    // reads the same to earlier versions of the program (which ignore members they do not know).
    if (r.transcriptIncomplete)
        members.append({QStringLiteral("transcriptIncomplete"), true});
    if (r.recordingIncomplete)
        members.append({QStringLiteral("recordingIncomplete"), true});
    return Json::serializeOrdered(members);
}

MeetingRecord decodeRecord(const QJsonValue &value)
{
    if (!value.isObject())
        throw Json::DecodeError(QStringLiteral("a meeting is not an object"));
    const QJsonObject o = value.toObject();
    MeetingRecord r;
    r.id = Json::requireUuid(o, QStringLiteral("id"));
    r.title = Json::requireString(o, QStringLiteral("title"));
    r.createdAt = Json::requireDate(o, QStringLiteral("createdAt"));
    const auto duration = Json::strictDouble(o, QStringLiteral("duration"));
    // Only a missing or non-finite duration is refused. A negative or huge one is accepted, and
    // wholeSeconds clamps it when it is used.
    if (!duration || !std::isfinite(*duration))
        throw Json::DecodeError(QStringLiteral("\"duration\" is missing"));
    r.duration = *duration;
    r.transcript = Json::requireString(o, QStringLiteral("transcript"));
    r.notes = Json::requireString(o, QStringLiteral("notes"));
    r.audioFilename = Json::requireString(o, QStringLiteral("audioFilename"));
    r.generatedNotes = Json::strictString(o, QStringLiteral("generatedNotes")).value_or(QString());
    // Records from before the flag existed keep their titles: generated notes never replace them.
    r.titleWasEdited = Json::strictBool(o, QStringLiteral("titleWasEdited")).value_or(true);
    // encodeRecord writes these two flags only when they are set, so absence means false.
    r.transcriptIncomplete = Json::strictBool(o, QStringLiteral("transcriptIncomplete")).value_or(false);
    r.recordingIncomplete = Json::strictBool(o, QStringLiteral("recordingIncomplete")).value_or(false);
    return r;
}

} // namespace

// The limit is applied before the cast because converting a double outside the range of qint64 is
// undefined. 59.9 gives 59, -3 gives 0 and 1e300 gives 316,224,000.
qint64 MeetingRecord::wholeSeconds() const
{
    if (!std::isfinite(duration) || duration <= 0)
        return 0;
    return qint64(std::min(duration, kMaxWholeSeconds));
}

// An empty list encodes as "[]", which decodes to an empty list and not to an error.
QByteArray MeetingRecord::encodeLibrary(const QList<MeetingRecord> &records)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            out += ',';
        out += encodeRecord(records[i]);
    }
    out += ']';
    return out;
}

QList<MeetingRecord> MeetingRecord::decodeLibrary(const QByteArray &bytes)
{
    const auto array = Json::parseArray(bytes);
    if (!array)
        throw Json::DecodeError(QStringLiteral("The library file is not a JSON array."));
    QList<MeetingRecord> records;
    records.reserve(array->size());
    for (const QJsonValue &value : *array)
        records.append(decodeRecord(value));
    return records;
}
