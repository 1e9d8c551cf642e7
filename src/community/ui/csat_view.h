#pragma once

#include "community/community_access.h"
#include "community/csat_survey.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DesktopAppearance;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QToolButton;
class QVariantAnimation;
class StarButton;

// The satisfaction card that the dashboard floats at its bottom-right corner: five stars, an
// optional comment, Send; then thanks, or a retry after a failure. The rules live in CsatSurvey.
class CsatView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int tallestHeight READ tallestHeight)

public:
    // `onClose` removes the card; it is called at most once.
    CsatView(CommunityAccess access, std::function<void()> onClose, DesktopAppearance *appearance = nullptr,
             QWidget *parent = nullptr);
    ~CsatView() override;

    CsatSurvey &survey() const { return *m_survey; }
    // The margin around the card that its shadow needs; the host places the card by its outer edge.
    static constexpr int shadowMargin = 20;
    static constexpr int cardWidth = 300;

    QSize sizeHint() const override;
    // The height the card takes at its tallest stage, its shadow included: the room its host keeps
    // for it, so that what lies beside it does not move as it grows and shrinks.
    int tallestHeight() const;
    // The card is as wide as it is drawn, and its wrapped texts need the height that goes with it.
    QSize minimumSizeHint() const override { return sizeHint(); }

    // For tests and the host's keyboard handling: the parts of the card.
    QPlainTextEdit *commentField() const { return m_comment; }
    QPushButton *sendButton() const { return m_send; }
    QToolButton *closeButton() const { return m_close; }
    QPushButton *retryButton() const { return m_retry; }
    StarButton *star(int number) const;

protected:
    // The card appears beside the user's work: its question is told.
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Escape anywhere in the card closes the card, as its close button does, and nothing more.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void sync();
    void adjustCommentHeight();
    QRectF cardRect() const;

    CsatSurvey *m_survey;
    QPointer<DesktopAppearance> m_appearance;
    QLabel *m_title;
    QToolButton *m_close;
    QWidget *m_starRow;
    QList<StarButton *> m_stars;
    QLabel *m_ratingLabel;
    QWidget *m_commentArea;
    QWidget *m_commentFooter;
    QPlainTextEdit *m_comment;
    QLabel *m_note;
    QPushButton *m_send;
    QLabel *m_thanks;
    QWidget *m_failedArea;
    QLabel *m_failedText;
    QPushButton *m_retry;
    QShortcut *m_sendShortcut;
    QVariantAnimation *m_pulseAnimation;
    double m_scale = 1.0;
    std::optional<CsatSurvey::Stage> m_toldStage; // the stage last told, for changes in place
};

// One star of the card: filled or hollow, enlarged while pointed at. A button named "1 star" …
// "5 stars", checked while it is the chosen rating.
class StarButton : public QAbstractButton {
    Q_OBJECT

public:
    StarButton(int number, CsatSurvey &survey, DesktopAppearance *appearance, QWidget *parent = nullptr);
    int number() const { return m_number; }
    bool isFilled() const;
    double scale() const;
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A click, a key or an assistive action chooses this rating; the survey decides what is checked.
    void nextCheckState() override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void syncChecked();

    int m_number;
    CsatSurvey &m_survey;
    QPointer<DesktopAppearance> m_appearance;
};
