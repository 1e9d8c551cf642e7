#pragma once

#include "community/community_access.h"
#include "core/async/cancellation_source.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// The state machine of the satisfaction card: rating, comment, sending, thanks, failed. The card
// widget draws it and forwards the user's actions; every rule lives here. Main thread only.
class CsatSurvey : public QObject {
    Q_OBJECT
    Q_PROPERTY(Stage stage READ stage NOTIFY changed)
    Q_PROPERTY(int rating READ rating NOTIFY changed)
    Q_PROPERTY(int hovered READ hovered NOTIFY changed)
    Q_PROPERTY(bool pulse READ pulse NOTIFY changed)

public:
    enum class Stage { rating, comment, sending, thanks, failed };
    Q_ENUM(Stage)

    static constexpr int maximumCommentLength = 1000; // user-perceived characters
    static constexpr std::chrono::milliseconds thanksDuration{2400};
    static constexpr std::chrono::milliseconds pulseDuration{180};

    static inline const QString failedText
        = QStringLiteral("Couldn\u2019t send just now. Check your connection and try again.");

    // `onClose` removes the card; it is called at most once per survey, so a submission that
    // ends after the card went away never closes a later card.
    CsatSurvey(CommunityAccess access, std::function<void()> onClose, QObject *parent = nullptr);
    ~CsatSurvey() override;

    Stage stage() const { return m_stage; }
    int rating() const { return m_rating; }
    int hovered() const { return m_hovered; }
    bool pulse() const { return m_pulse; }
    QString comment() const { return m_comment; }
    QUuid responseId() const { return m_responseId; }
    bool canSend() const { return m_rating >= 1 && m_stage == Stage::comment; }
    bool isClosed() const { return m_closed; }
    // The value the stars show: the hovered star, else the rating.
    int shownStars() const { return m_hovered > 0 ? m_hovered : m_rating; }

    // Texts of the current state.
    QString title() const;
    QString closeLabel() const; // "Close" after thanks, "Not now" before
    QString thanksText() const;
    QString placeholder() const;
    // The rating label, or empty when it is hidden.
    QString ratingLabel() const;
    static QString ratingWord(int rating);
    static QString starAccessibleName(int star);

    void setReduceMotion(bool on) { m_reduceMotion = on; }

    void selectRating(int star);
    void pointerEntered(int star);
    void pointerLeft(int star);
    // Keeps at most the first 1,000 characters; returns the text kept.
    QString setComment(const QString &text);
    // Send and "Try again": does nothing unless there is a rating and the stage is comment or failed.
    QCoro::Task<> submit();
    // Starts submit() as its own task; nothing waits for it.
    void startSubmit();
    // The close button.
    void dismiss();

signals:
    void changed();
    void commentChanged();
    // The comment field should take the focus (queued after a star is chosen).
    void focusCommentRequested();

private:
    void setStage(Stage stage);
    void close();

    CommunityAccess m_access;
    std::function<void()> m_onClose;
    Stage m_stage = Stage::rating;
    int m_rating = 0;
    int m_hovered = 0;
    QString m_comment;
    bool m_pulse = false;
    QUuid m_responseId;
    bool m_reduceMotion = false;
    bool m_closed = false;
    // Cancelled by the destructor: the thanks pause of a card that went ends with it.
    CancellationSource m_lifetime;
};
