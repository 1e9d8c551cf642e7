/*
 * Runs one satisfaction survey from the first star to the closing of its card. A chosen star leads
 * to the comment stage, submit() sends the answer and ends in thanks or failed, and dismiss()
 * postpones the next prompt unless thanks were already shown. Each way out passes through close().
 * The submission can outlive the survey, so submit() works on its own copy of the access and
 * checks that the object still exists before touching members.
 */
#include "community/csat_survey.h"

#include "community/analytics_client.h"
#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "core/notification_hub.h"
#include "core/text.h"
#include "settings/usage_counters.h"

#include <QPointer>
#include <QTimer>

CsatSurvey::CsatSurvey(CommunityAccess access, std::function<void()> onClose, QObject *parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_onClose(std::move(onClose))
    , m_responseId(QUuid::createUuid())
{
}

CsatSurvey::~CsatSurvey()
{
    // A pause on a clock that is not running (or a program that is quitting) would keep the
    // submission waiting for good.
    m_lifetime.cancel();
}

QString CsatSurvey::title() const
{
    return m_stage == Stage::thanks ? QStringLiteral("Rating sent")
                                    : QStringLiteral("How\u2019s Vantelo treating you?");
}

QString CsatSurvey::closeLabel() const
{
    return m_stage == Stage::thanks ? QStringLiteral("Close") : QStringLiteral("Not now");
}

QString CsatSurvey::thanksText() const
{
    return m_rating >= 4 ? QStringLiteral("Thank you \u2014 that made our day.")
                         : QStringLiteral("Thank you. We read every one of these.");
}

QString CsatSurvey::placeholder() const
{
    return m_rating >= 4 ? QStringLiteral("Anything you\u2019d like us to know?")
                         : QStringLiteral("What would make it better?");
}

QString CsatSurvey::ratingLabel() const
{
    if (m_rating < 1 || (m_stage != Stage::rating && m_stage != Stage::comment))
        return {};
    return ratingWord(m_rating);
}

QString CsatSurvey::ratingWord(int rating)
{
    switch (rating) {
    case 1:
        return QStringLiteral("Frustrating");
    case 2:
        return QStringLiteral("Not great");
    case 3:
        return QStringLiteral("It\u2019s fine");
    case 4:
        return QStringLiteral("Pretty good");
    case 5:
        return QStringLiteral("Love it");
    default:
        return {};
    }
}

QString CsatSurvey::starAccessibleName(int star)
{
    return star == 1 ? QStringLiteral("1 star") : QString::number(star) + QStringLiteral(" stars");
}

void CsatSurvey::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    emit changed();
}

void CsatSurvey::selectRating(int star)
{
    // While sending, the rating is locked, so the card keeps showing the value that was submitted.
    if (star < 1 || star > 5 || m_stage == Stage::sending)
        return;
    m_rating = star;
    m_hovered = 0;
    // Only the first choice moves the stage. Another star chosen in the comment or failed stage
    // changes the rating and leaves the stage alone.
    if (m_stage == Stage::rating)
        m_stage = Stage::comment;
    emit changed();
    if (star == 4 && !m_reduceMotion) {
        m_pulse = true;
        emit changed();
        QPointer<CsatSurvey> self(this);
        QTimer::singleShot(pulseDuration, this, [self] {
            if (!self)
                return;
            self->m_pulse = false;
            emit self->changed();
        });
    }
    if (star == 5)
        NotificationHub::instance().post(QString::fromLatin1(NotificationHub::csatCelebrateName));
    // Runs from the event loop, after directly connected listeners of changed() have updated the
    // card.
    QTimer::singleShot(0, this, [this] { emit focusCommentRequested(); });
}

void CsatSurvey::pointerEntered(int star)
{
    if (m_stage == Stage::sending || m_hovered == star)
        return;
    m_hovered = star;
    emit changed();
}

void CsatSurvey::pointerLeft(int star)
{
    // When the pointer moves from star 3 to star 4, the enter for 4 may come before the leave for
    // 3. That late leave must not clear the new hover.
    if (m_stage == Stage::sending || m_hovered != star)
        return;
    m_hovered = 0;
    emit changed();
}

QString CsatSurvey::setComment(const QString &text)
{
    // When the comment is already full, another character typed at the end leaves `kept` equal to
    // m_comment, so commentChanged() is not emitted. The caller has to put the returned text back
    // into its field.
    const QString kept
        = Text::graphemeCount(text) > maximumCommentLength ? Text::graphemePrefix(text, maximumCommentLength) : text;
    if (kept != m_comment) {
        m_comment = kept;
        emit commentChanged();
    }
    return kept;
}

void CsatSurvey::startSubmit()
{
    // The survey is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, whereas captures would die with the lambda at the end of this statement,
    // while the task is still suspended.
    [](QPointer<CsatSurvey> survey) -> QCoro::Task<> {
        if (!survey)
            co_return;
        // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
        auto submission = survey->submit();
        co_await submission;
    }(QPointer<CsatSurvey>(this));
}

QCoro::Task<> CsatSurvey::submit()
{
    // The stage changes to sending before the first suspension, so a second click finds this guard
    // closed and sends nothing.
    if (m_rating < 1 || (m_stage != Stage::comment && m_stage != Stage::failed))
        co_return;
    setStage(Stage::sending);
    QPointer<CsatSurvey> self(this);
    // A copy: the card may go while the answer is under way, and the outcome is still recorded.
    const CommunityAccess access = m_access;
    // Counted before the request, so an attempt shows up even if no outcome is ever recorded.
    access.counters().increment(UsageEvent::csatSubmitAttempted);

    auto request = access.analytics->submitCsat(m_responseId, m_rating, m_comment, access.usage);
    const bool accepted = co_await request;
    if (!access.usage.settings)
        co_return;
    Clock &clock = *access.clock;
    const QDateTime now = clock.now();
    SettingsSource &source = access.settingsSource();
    if (accepted) {
        // Read only after the wait: the whole settings object is written back, and a copy taken
        // earlier would undo changes made in the meantime.
        Settings changed = source.settings();
        changed.csatSubmittedAt = now;
        source.setSettings(changed);
        source.settings().save();
        access.counters().increment(UsageEvent::csatSubmitSucceeded);
        access.counters().increment(UsageEvent::csatSubmitted);
        // The result is stored by now; from here on only the card is concerned, so a survey that
        // is gone ends the work.
        if (!self)
            co_return;
        setStage(Stage::thanks);
        const CancellationToken lifetime = m_lifetime.token();
        try {
            auto pause = clock.sleep(thanksDuration, lifetime);
            co_await pause;
        } catch (const CancelledError &) {
            co_return; // the card went during the pause
        }
        // The user may have pressed Close during the pause; close() then does nothing the second
        // time.
        if (self)
            close();
    } else {
        access.counters().increment(UsageEvent::csatSubmitFailed);
        if (self)
            setStage(Stage::failed);
    }
}

void CsatSurvey::dismiss()
{
    // After thanks the rating is already stored, so the button merely closes. In the other stages,
    // sending included, it also postpones the next prompt; a request under way still records its
    // own outcome.
    if (m_stage != Stage::thanks) {
        SettingsSource &source = m_access.settingsSource();
        Settings changed = source.settings();
        // 1,296,000 seconds are 15 days of 86,400.
        changed.csatNextPromptAt = m_access.clock->now().addSecs(1296000);
        source.setSettings(changed);
        source.settings().save();
        m_access.counters().increment(UsageEvent::csatPromptDismissed);
        m_access.counters().increment(UsageEvent::csatDismissed);
    }
    close();
}

void CsatSurvey::close()
{
    if (m_closed)
        return;
    // Set before the callback, so a callback that leads back here finds the survey closed.
    m_closed = true;
    if (m_onClose)
        m_onClose();
}
