#pragma once

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppController;
class Clock;

// The client of the product's web service for the anonymous usage sync. Here: when a sync is
// due and how one is started; the upload itself is plugged in with setUploader.
class AnalyticsClient : public QObject {
    Q_OBJECT

public:
    static constexpr double minSyncInterval = 180.0;

    // Performs one upload; true when the service accepted it.
    using Uploader = std::function<QCoro::Task<bool>(AppController &)>;

    explicit AnalyticsClient(Clock &clock, QObject *parent = nullptr);

    void setUploader(Uploader uploader) { m_uploader = std::move(uploader); }

    // Starts an upload unless sharing is off or, when not forced, the last successful one was
    // less than 180 s ago; returns at once and never fails towards the caller.
    void syncIfDue(AppController &controller, bool force = false);

    // One upload; true on success, which also moves the last-sync time.
    QCoro::Task<bool> ingest(AppController &controller);

    std::optional<QDateTime> lastSyncedAt() const { return m_lastSyncedAt; }
    int uploadsStarted() const { return m_uploadsStarted; }

signals:
    void synced();

private:
    Clock &m_clock;
    Uploader m_uploader;
    std::optional<QDateTime> m_lastSyncedAt;
    int m_uploadsStarted = 0;
};
