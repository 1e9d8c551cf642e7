#include "community/analytics_client.h"

#include "core/clock.h"
#include "dictation/app_controller.h"

#include <QPointer>

AnalyticsClient::AnalyticsClient(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

void AnalyticsClient::syncIfDue(AppController &controller, bool force)
{
    if (!controller.settings().shareAnalytics)
        return;
    if (!force && m_lastSyncedAt && m_lastSyncedAt->msecsTo(m_clock.now()) < qint64(minSyncInterval * 1000.0))
        return;
    [](QPointer<AnalyticsClient> client, QPointer<AppController> owner) -> QCoro::Task<> {
        if (!client || !owner)
            co_return;
        auto upload = client->ingest(*owner);
        co_await upload;
    }(QPointer<AnalyticsClient>(this), QPointer<AppController>(&controller));
}

QCoro::Task<bool> AnalyticsClient::ingest(AppController &controller)
{
    if (!controller.settings().shareAnalytics || !m_uploader)
        co_return false;
    ++m_uploadsStarted;
    QPointer<AnalyticsClient> self(this);
    bool ok = false;
    try {
        auto upload = m_uploader(controller);
        ok = co_await upload;
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return false;
    if (ok) {
        m_lastSyncedAt = m_clock.now();
        emit synced();
    }
    co_return ok;
}
