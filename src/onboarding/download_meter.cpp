/*
 * Turns byte counts into display figures and announces each change through changed(). update feeds
 * a short window of samples, from which the rate and the time left are derived. beginOptimizing
 * starts a timed task that nudges the bar on until it is cancelled, for instance by finish or
 * stopCreeping. What the bar shows depends on the state: finished comes first, then optimizing,
 * then the byte ratio.
 */
#include "onboarding/download_meter.h"

#include "core/clock.h"

#include <QPointer>

#include <cmath>

namespace {

constexpr qint64 kMegabyte = 1000000;
constexpr qint64 kLargeDownload = 10 * kMegabyte; // from here on sizes and a rate are shown
constexpr double kSampleWindow = 3.0;
// Dividing by a very short span would give wild rates, so the texts stay as they are until the
// samples cover more than this.
constexpr double kMinimumSpan = 0.25;
constexpr double kCreepLimit = 0.095;
constexpr double kCreepStep = 0.06;

qint64 roundHalfAway(double value)
{
    return qint64(std::round(value)); // std::round rounds halves away from zero
}

} // namespace

DownloadMeter::DownloadMeter(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

DownloadMeter::~DownloadMeter()
{
    m_creepTask.cancel();
}

void DownloadMeter::reset()
{
    m_creepTask.cancel();
    m_creepTask = {};
    m_received = 0;
    m_expected = 0;
    m_rateText.clear();
    m_etaText.clear();
    m_optimizing = false;
    m_creep = 0;
    m_finished = false;
    m_samples.clear();
    // Minus infinity makes the first estimate due at once, whatever scale the caller's times are
    // on.
    m_lastETAUpdate = -std::numeric_limits<double>::infinity();
    emit changed();
}

void DownloadMeter::update(qint64 received, qint64 expected, double now)
{
    m_received = received;
    // A report without a total keeps the last known one.
    if (expected > 0)
        m_expected = expected;
    m_samples.push_back({now, received});
    while (!m_samples.empty() && now - m_samples.front().t > kSampleWindow)
        m_samples.pop_front();

    if (m_samples.size() >= 2) {
        const Sample oldest = m_samples.front();
        const double span = now - oldest.t;
        if (span > kMinimumSpan) {
            // 6,000,000 bytes in 2 s give "3.0 MB/s"; with 45,000,000 bytes to go that is "15 sec
            // left", with 300,000,000 it is 100 s and so "2 min left".
            const double rate = double(received - oldest.bytes) / span;
            m_rateText = m_expected >= kLargeDownload && rate > 0
                ? QString::asprintf("%.1f MB/s", rate / double(kMegabyte))
                : QString();
            if (now - m_lastETAUpdate >= 1.0) {
                m_lastETAUpdate = now;
                if (rate > 0 && m_received < m_expected) {
                    const double remaining = double(m_expected - m_received) / rate;
                    if (remaining >= 90)
                        m_etaText = QStringLiteral("%1 min left").arg(roundHalfAway(remaining / 60));
                    else
                        m_etaText = QStringLiteral("%1 sec left").arg(std::max<qint64>(1, roundHalfAway(remaining)));
                } else {
                    m_etaText.clear();
                }
            }
        }
    }
    emit changed();
}

void DownloadMeter::beginOptimizing()
{
    if (m_finished || m_optimizing)
        return;
    m_optimizing = true;
    m_rateText.clear();
    m_etaText.clear();
    m_creepTask.cancel();
    // The meter may be deleted during a pause, so the task holds a guarded pointer and tests it
    // before each step.
    QPointer<DownloadMeter> self(this);
    Clock *clock = &m_clock;
    m_creepTask = startTask(
        [self, clock](CancellationToken token) -> QCoro::Task<> {
            while (!token.isCancelled()) {
                // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
                auto pause = clock->sleep(std::chrono::milliseconds(400), token);
                co_await pause;
                if (!self || token.isCancelled() || !self->m_optimizing)
                    co_return;
                self->advanceCreep();
            }
        },
        QStringLiteral("download meter creep"));
    emit changed();
}

void DownloadMeter::advanceCreep()
{
    // Each step covers 6 % of what is left, 0.0057 and then about 0.0054, so the bar slows down
    // and does not pass the limit.
    m_creep += (kCreepLimit - m_creep) * kCreepStep;
    emit changed();
}

void DownloadMeter::finish()
{
    m_creepTask.cancel();
    m_creepTask = {};
    m_optimizing = false;
    m_finished = true;
    // Without a known total, 1 of 1 makes fraction() come out as 1.
    if (m_expected < 1)
        m_expected = 1;
    m_received = m_expected;
    m_rateText.clear();
    m_etaText.clear();
    emit changed();
}

void DownloadMeter::stopCreeping()
{
    // m_optimizing and m_creep are left alone, so displayFraction keeps its value.
    m_creepTask.cancel();
    m_creepTask = {};
}

double DownloadMeter::fraction() const
{
    if (m_expected < 1)
        return 0;
    return std::clamp(double(m_received) / double(m_expected), 0.0, 1.0);
}

double DownloadMeter::displayFraction() const
{
    if (m_finished)
        return 1;
    if (m_optimizing)
        return 0.9 + m_creep;
    return 0.9 * fraction();
}

QString DownloadMeter::sizeText() const
{
    if (m_expected < 1)
        return {};
    if (m_expected < kLargeDownload)
        return percentText();
    // Whole megabytes, rounded down: 12,900,000 of 487,600,000 bytes reads "12 of 487 MB".
    return QStringLiteral("%1 of %2 MB").arg(m_received / kMegabyte).arg(m_expected / kMegabyte);
}

QString DownloadMeter::percentText() const
{
    if (m_finished)
        return QStringLiteral("100%");
    if (m_optimizing)
        return QStringLiteral("optimizing\u2026");
    // Follows the bar, not the bytes: half the download reads 45%.
    return QStringLiteral("%1%").arg(roundHalfAway(displayFraction() * 100));
}
