#include "update_check_status.h"

#include <QTimeZone>

void UpdateCheckStatus::recordResult(const Result &value, const std::optional<QDateTime> &at)
{
    result = value;
    receivedResult = true;
    isChecking = false;
    if (at)
        lastSuccessfulCheckAt = at;
}

namespace {

const QTimeZone &pacific()
{
    static const QTimeZone zone(QByteArrayLiteral("America/Los_Angeles"));
    return zone;
}

const QTime kSlotTime(15, 0, 0);

// 15:00 on a calendar day in the Pacific zone. A wall time skipped by a daylight-saving change
// moves forward to the next existing time; a repeated one takes the earlier occurrence, which is
// what QDateTime does for both.
QDateTime slotOn(const QDate &day)
{
    return QDateTime(day, kSlotTime, pacific());
}

QDate pacificDay(const QDateTime &instant)
{
    return instant.toTimeZone(pacific()).date();
}

} // namespace

QDateTime mostRecentCheckSlot(const QDateTime &instant)
{
    const QDate day = pacificDay(instant);
    const QDateTime slot = slotOn(day);
    return instant < slot ? slotOn(day.addDays(-1)) : slot;
}

QDateTime nextCheckSlot(const QDateTime &instant)
{
    const QDate day = pacificDay(instant);
    const QDateTime slot = slotOn(day);
    return slot > instant ? slot : slotOn(day.addDays(1));
}

QString productWebOrigin()
{
    const QByteArray overridden = qgetenv("VANTELO_WEB_ORIGIN");
    return overridden.isEmpty() ? QStringLiteral("https://vantelo.app") : QString::fromUtf8(overridden);
}

QUrl releaseNotesURL(const QString &version)
{
    static const QUrl plainPage(productWebOrigin() + QStringLiteral("/releases.html"));
    const QUrl anchored(productWebOrigin() + QStringLiteral("/releases.html#v") + version, QUrl::StrictMode);
    return anchored.isValid() ? anchored : plainPage;
}
