/*
 * Shows a small card that asks for a rating of one to five stars, then for an optional comment,
 * and tells how the sending went. CsatSurvey holds the state: stars, buttons, shortcuts and the
 * text field pass input to it, and its changed signal brings the stars and CsatView::sync back in
 * line with it. sync sets visibility, texts and colours for the current stage, refits the card,
 * keeps the keyboard focus inside and announces stage changes. The card and its shadow are painted
 * by hand, scaled by a pulse animation that sync starts.
 */
#include "community/ui/csat_view.h"

#include "community/csat_survey.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/color_values.h"
#include "core/ui/focus_keeper.h"
#include "core/ui/focus_ring.h"
#include "core/ui/look.h"
#include "core/ui/palette.h"
#include "core/ui/ui_font.h"
#include "platform/desktop_appearance.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Ten points 36 degrees apart alternate between the outer radius and 0.45 of it. The first angle
// is -90 degrees, straight up because y grows downwards: with outer at 10, the tip lies 10 above
// the centre and the first notch 4.5 from it, at -54 degrees.
QPainterPath starPath(const QPointF &centre, double outer)
{
    QPainterPath path;
    const double inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// The close button's "xmark" glyph.
QIcon crossIcon(const QColor &color)
{
    // Twice the pixels at a device pixel ratio of 2, so the painter works in 20 by 20 units and
    // the cross, from 6.5 to 13.5, is centred on 10.
    QPixmap pixmap(QSize(20, 20) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
    painter.drawLine(QPointF(13.5, 6.5), QPointF(6.5, 13.5));
    return QIcon(pixmap);
}

} // namespace

// ---- StarButton

StarButton::StarButton(int number, CsatSurvey &survey, DesktopAppearance *appearance, QWidget *parent)
    : QAbstractButton(parent)
    , m_number(number)
    , m_survey(survey)
    , m_appearance(appearance)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only: a click on a star leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setCheckable(true);
    setAccessibleName(CsatSurvey::starAccessibleName(number));
    // One rating of five: a radio button, which a screen reader knows to be checkable.
    AccessibleControls::setRole(this, QAccessible::RadioButton);
    syncChecked();
    // The repaint is asked for besides the checked state, because the fill and the scale also
    // depend on the shown stars and the hovered one.
    connect(&survey, &CsatSurvey::changed, this, [this] {
        syncChecked();
        update();
    });
}

void StarButton::syncChecked()
{
    // Following the survey is not a user's toggle, so no signal goes out. Only the star equal to
    // the rating is checked, whereas isFilled holds for each star up to shownStars(): with both at
    // 3, stars 1 to 3 are filled and star 3 alone is checked.
    const QSignalBlocker block(this);
    setChecked(m_survey.rating() == m_number);
}

void StarButton::nextCheckState()
{
    // QAbstractButton calls this on a click instead of toggling by itself. The survey settles the
    // rating, and the checked state is then read back from it, so the star shows what the survey
    // holds and not merely that it was clicked.
    m_survey.selectRating(m_number);
    syncChecked();
}

bool StarButton::isFilled() const
{
    return m_survey.shownStars() >= m_number;
}

double StarButton::scale() const
{
    // Only a filled star under the pointer grows. Its outer radius goes from 10 to 11.5, which
    // still fits the 30 by 30 button, whose centre is 15 from each edge.
    return isFilled() && m_survey.hovered() == m_number ? 1.15 : 1.0;
}

void StarButton::paintEvent(QPaintEvent *)
{
    const bool dark = m_appearance && m_appearance->isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath star = starPath(QRectF(rect()).center(), 10.0 * scale());
    if (isFilled()) {
        painter.fillPath(star, Look::of(dark).accent);
    } else {
        QColor stroke = Look::of(dark).secondaryInk;
        stroke.setAlphaF(0.7);
        painter.setPen(QPen(stroke, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(star);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Look::of(dark).accent, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

void StarButton::enterEvent(QEnterEvent *)
{
    if (isEnabled())
        m_survey.pointerEntered(m_number);
}

void StarButton::leaveEvent(QEvent *)
{
    if (isEnabled())
        m_survey.pointerLeft(m_number);
}

void StarButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter click at once on the key press and so run through nextCheckState as a mouse
    // click does. Other keys, Space among them, are left to QAbstractButton.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- CsatView

CsatView::CsatView(CommunityAccess access, std::function<void()> onClose, DesktopAppearance *appearance,
                   QWidget *parent)
    : QWidget(parent)
    , m_survey(new CsatSurvey(std::move(access), std::move(onClose), this))
    , m_appearance(appearance)
{
    // Lets the window beneath show through around the rounded corners and under the soft shadow.
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Rate Vantelo"));
    m_survey->setReduceMotion(appearance && appearance->reduceMotion());

    auto *column = new QVBoxLayout(this);
    // The layout covers the whole widget, so each margin is the room for the shadow plus 14 inside
    // the card. cardRect takes off the shadow part alone, and tallestHeight relies on the 14 on
    // either side when it subtracts 28.
    column->setContentsMargins(shadowMargin + 14, shadowMargin + 14, shadowMargin + 14, shadowMargin + 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setFont(UiFont::pixels(13, QFont::DemiBold));
    m_close = new QToolButton(this);
    m_close->setFixedSize(18, 18);
    m_close->setIconSize(QSize(18, 18));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(m_close, Palette::accentMid(), 9);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_thanks = new QLabel(this);
    m_thanks->setFont(UiFont::pixels(12));
    m_thanks->setWordWrap(true);
    column->addWidget(m_thanks);

    m_failedArea = new QWidget(this);
    auto *failed = new QVBoxLayout(m_failedArea);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(6);
    m_failedText = new QLabel(CsatSurvey::failedText, m_failedArea);
    m_failedText->setFont(UiFont::pixels(12));
    m_failedText->setWordWrap(true);
    m_retry = new QPushButton(QStringLiteral("Try again"), m_failedArea);
    m_retry->setFont(UiFont::pixels(12, QFont::DemiBold));
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    failed->addWidget(m_failedText);
    failed->addWidget(m_retry, 0, Qt::AlignLeft);
    column->addWidget(m_failedArea);

    m_starRow = new QWidget(this);
    auto *stars = new QHBoxLayout(m_starRow);
    stars->setContentsMargins(0, 0, 0, 0);
    stars->setSpacing(6);
    for (int n = 1; n <= 5; ++n) {
        auto *star = new StarButton(n, *m_survey, appearance, m_starRow);
        m_stars.append(star);
        stars->addWidget(star);
    }
    stars->addStretch(1);
    m_ratingLabel = new QLabel(m_starRow);
    m_ratingLabel->setFont(UiFont::pixels(11));
    stars->addWidget(m_ratingLabel);
    column->addWidget(m_starRow);
    // The stars are the answer to the card's question, which names their group.
    AccessibleControls::setSection(m_starRow);

    m_commentArea = new QWidget(this);
    auto *comment = new QVBoxLayout(m_commentArea);
    comment->setContentsMargins(0, 0, 0, 0);
    comment->setSpacing(8);
    m_comment = new QPlainTextEdit(m_commentArea);
    m_comment->setAccessibleName(QStringLiteral("Comment"));
    m_comment->setFont(UiFont::pixels(12));
    m_comment->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab, so the keyboard can get from the
    // field to Send.
    m_comment->setTabChangesFocus(true);
    m_comment->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_comment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text's inset comes from the style sheet's padding alone; adjustCommentHeight counts on
    // this when it adds 16 for the top and bottom.
    m_comment->document()->setDocumentMargin(0);
    comment->addWidget(m_comment);
    m_commentFooter = new QWidget(m_commentArea);
    auto *footer = new QHBoxLayout(m_commentFooter);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    m_note = new QLabel(QStringLiteral("Optional. Nothing is sent until you press Send."), m_commentFooter);
    m_note->setFont(UiFont::pixels(10));
    m_note->setWordWrap(true);
    m_send = new QPushButton(m_commentFooter);
    m_send->setFont(UiFont::pixels(12, QFont::DemiBold));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
    footer->addWidget(m_note, 1);
    footer->addWidget(m_send);
    comment->addWidget(m_commentFooter);
    column->addWidget(m_commentArea);

    m_sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Works while the focus is on the card or anything inside it, the comment field included, but
    // not elsewhere in the window. Return and the keypad's Enter are different keys to Qt, hence
    // the second shortcut.
    m_sendShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    auto *enterShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    enterShortcut->setContext(Qt::WidgetWithChildrenShortcut);

    m_pulseAnimation = new QVariantAnimation(this);
    m_pulseAnimation->setDuration(350);
    // OutBack runs a little past its end value before settling, so m_scale can briefly exceed the
    // target.
    m_pulseAnimation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_pulseAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toDouble();
        update();
    });

    // The button and both shortcuts share this check. A disabled button swallows its own clicks,
    // but sync does not disable the shortcuts, so they can fire at a stage where nothing may be
    // sent.
    auto send = [this] {
        if (m_survey->canSend())
            m_survey->startSubmit();
    };
    connect(m_send, &QPushButton::clicked, this, send);
    connect(m_sendShortcut, &QShortcut::activated, this, send);
    connect(enterShortcut, &QShortcut::activated, this, send);
    connect(m_retry, &QPushButton::clicked, m_survey, &CsatSurvey::startSubmit);
    connect(m_close, &QToolButton::clicked, m_survey, &CsatSurvey::dismiss);
    connect(m_comment, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_comment->toPlainText();
        const QString kept = m_survey->setComment(text);
        // setComment returns the text the survey kept. When that differs from what was typed, the
        // field is made to match, with signals blocked because setPlainText would otherwise run
        // this handler again. Replacing the text also resets the cursor, so it is put at the end.
        if (kept != text) {
            const QSignalBlocker block(m_comment);
            m_comment->setPlainText(kept);
            m_comment->moveCursor(QTextCursor::End);
        }
        adjustCommentHeight();
    });
    connect(m_survey, &CsatSurvey::focusCommentRequested, this, [this] {
        // A hidden or disabled field is passed over, and the focus stays where it is.
        if (m_commentArea->isVisible() && m_comment->isEnabled())
            m_comment->setFocus(Qt::OtherFocusReason);
    });
    connect(m_survey, &CsatSurvey::changed, this, &CsatView::sync);
    // Colours are written into the style sheets and the close icon, so a change of scheme needs a
    // full sync and not just a repaint.
    if (appearance)
        connect(appearance, &DesktopAppearance::changed, this, [this] {
            m_survey->setReduceMotion(m_appearance && m_appearance->reduceMotion());
            sync();
        });

    // Gives the still empty field its two-line height before the first sync fits the card around
    // it.
    adjustCommentHeight();
    sync();
}

CsatView::~CsatView() = default;

StarButton *CsatView::star(int number) const
{
    // Counted from 1: star(1) is the first entry, while 0 and 6 give null.
    return number >= 1 && number <= m_stars.size() ? m_stars[number - 1] : nullptr;
}

QSize CsatView::sizeHint() const
{
    // The card's width is fixed, so its wrapped texts take the height they need at that width.
    const int width = cardWidth + 2 * shadowMargin;
    int height = QWidget::sizeHint().height();
    // The plain hint is made without a given width, so wrapped labels may need more height at the
    // card's fixed width. The larger of the two is taken so that no text is cut off.
    if (layout() && layout()->hasHeightForWidth())
        height = std::max(height, layout()->totalHeightForWidth(width));
    return {width, height};
}

int CsatView::tallestHeight() const
{
    // Every stage: the header, then the tallest body, which is the stars above a comment of four
    // lines with its note and Send, or the failure above that comment.
    const QMargins margins = layout()->contentsMargins();
    const int inner = cardWidth - 28;
    const int spacing = layout()->spacing();
    // The field at its tallest, by the same sum as in adjustCommentHeight; a change to the line
    // limit or the padding there has to be made here too.
    const int commentLines = 4 * m_comment->fontMetrics().lineSpacing() + 16;
    // The note wraps in what Send and the footer's spacing of 8 leave of the inner width.
    const int noteWidth = inner - m_send->sizeHint().width() - 8;
    const int footer = std::max(m_note->heightForWidth(noteWidth), m_send->sizeHint().height());
    const int failure = m_failedText->heightForWidth(inner) + 6 + m_retry->sizeHint().height();
    // The 8 before the footer, like the 6 in the failure's height, repeats a spacing set in the
    // constructor and must change with it. The hints are asked of hidden widgets as well, so no
    // stage has to be entered to measure it.
    const int body = std::max({m_starRow->sizeHint().height() + spacing + commentLines + 8 + footer,
                               failure + spacing + commentLines, m_thanks->heightForWidth(inner)});
    const int header = std::max(m_title->sizeHint().height(), m_close->height());
    return margins.top() + header + spacing + body + margins.bottom();
}

QRectF CsatView::cardRect() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void CsatView::adjustCommentHeight()
{
    // Two to four lines, then it scrolls.
    const int lineHeight = m_comment->fontMetrics().lineSpacing();
    // Lines are counted as wrapped, not as paragraphs; a block that has not been laid out counts
    // as one. A paragraph wrapped to three lines and an empty one after it make 4, which at a line
    // spacing of 15 gives 4 * 15 + 16 = 76.
    int lines = 0;
    for (QTextBlock block = m_comment->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 2, 4);
    m_comment->setFixedHeight(lines * lineHeight + 16);
}

void CsatView::keyPressEvent(QKeyEvent *event)
{
    // Only Escape without a modifier closes the card. It goes through the button's click, so the
    // keyboard and the mouse take the same way to dismiss.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_close->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Sets everything from the survey's present state and not from what changed, so it can be run
// again at any time. The order matters: the focus is noted before controls are hidden or disabled,
// which can move it, and is given back only after the new stage is in place.
void CsatView::sync()
{
    using Stage = CsatSurvey::Stage;
    // A stage that hides or disables the control the keyboard is on (Send while sending, the
    // comment when thanked) keeps the focus in the card, on its close button.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    const bool dark = m_appearance && m_appearance->isDark();
    const Stage stage = m_survey->stage();
    const QColor ink = Look::of(dark).ink;
    const QColor secondary = Look::of(dark).secondaryInk;

    m_title->setText(m_survey->title());
    if (m_starRow->accessibleName() != m_survey->title())
        m_starRow->setAccessibleName(m_survey->title());
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(ink)));
    m_close->setIcon(crossIcon(secondary));
    m_close->setToolTip(m_survey->closeLabel());
    m_close->setAccessibleName(m_survey->closeLabel());
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 9px; background: %1; }")
                               .arg(styleSheetColor(Look::of(dark).quietFill)));

    m_thanks->setVisible(stage == Stage::thanks);
    m_thanks->setText(m_survey->thanksText());
    m_thanks->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(secondary)));

    m_failedArea->setVisible(stage == Stage::failed);
    m_failedText->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(Look::of(dark).errorInk)));
    m_retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                               .arg(styleSheetColor(Look::of(dark).accent)));

    const bool starsShown = stage == Stage::rating || stage == Stage::comment || stage == Stage::sending;
    m_starRow->setVisible(starsShown);
    for (StarButton *star : m_stars) {
        // The stars stay in view while sending but cannot be changed.
        star->setEnabled(stage != Stage::sending);
        star->update();
    }
    const QString label = m_survey->ratingLabel();
    m_ratingLabel->setText(label);
    m_ratingLabel->setVisible(!label.isEmpty());
    m_ratingLabel->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(secondary)));

    // After a failed send the comment stays in view, as it will be sent again by "Try again";
    // it is not edited then, and Send gives way to "Try again".
    const bool commentShown = stage == Stage::comment || stage == Stage::sending || stage == Stage::failed;
    m_commentArea->setVisible(commentShown);
    m_commentFooter->setVisible(stage != Stage::failed);
    m_comment->setPlaceholderText(m_survey->placeholder());
    // Disabled while sending, but only read-only after a failure, so the text can still be
    // scrolled and selected then.
    m_comment->setEnabled(stage != Stage::sending);
    m_comment->setReadOnly(stage == Stage::failed);
    // The text colours come from the palette: a style sheet's colour would also make the hint a
    // faded copy of the text, too faint to read.
    m_comment->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: none; border-radius: 8px;"
                       " padding: 8px 10px; }"
                       " QScrollBar:vertical { width: 6px; background: transparent; margin: 2px; }"
                       " QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 16px; }"
                       " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       " QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(styleSheetColor(Look::of(dark).quietFill),
                 styleSheetColor(QColor(secondary.red(), secondary.green(), secondary.blue(), 110))));
    QPalette fieldPalette = m_comment->palette();
    fieldPalette.setColor(QPalette::Text, ink);
    fieldPalette.setColor(QPalette::PlaceholderText, secondary);
    m_comment->setPalette(fieldPalette);
    m_note->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColor(secondary)));
    m_send->setText(stage == Stage::sending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send"));
    m_send->setEnabled(m_survey->canSend());
    QColor sendFill = Look::of(dark).filledButton;
    // The faded fill marks a Send that cannot be used yet. While sending the button is disabled
    // too, but it keeps the full colour behind "Sending…".
    if (!m_send->isEnabled() && stage != Stage::sending)
        sendFill.setAlphaF(0.45);
    m_send->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 11px;"
                       " padding: 5px 12px; }")
            .arg(styleSheetColor(sendFill)));

    const double target = m_survey->pulse() ? 1.03 : 1.0;
    // sync runs on every change of the survey, so an animation already heading for this target is
    // left alone; restarting it each time would keep it from finishing. With reduced motion the
    // scale jumps, and the update() below shows it.
    if (!qFuzzyCompare(target, m_scale) && m_pulseAnimation->endValue().toDouble() != target) {
        if (m_appearance && m_appearance->reduceMotion()) {
            m_scale = target;
        } else {
            m_pulseAnimation->stop();
            // Starting from the present scale avoids a jump when the target turns round midway.
            m_pulseAnimation->setStartValue(m_scale);
            m_pulseAnimation->setEndValue(target);
            m_pulseAnimation->start();
        }
    }
    // Hidden parts take no room in the layout, so the card is refitted to its size hint after each
    // stage change.
    adjustSize();
    update();
    // Only focus that was in the card and has left it is fetched back; focus held elsewhere in the
    // window is not taken.
    if (QWidget *focus = QApplication::focusWidget();
        hadFocus && (!focus || !isAncestorOf(focus)) && m_close->isVisible())
        FocusKeeper::giveFocus(m_close);

    // The card changes in place, where the focus is not: its follow-up question when a rating
    // opens the comment, and a send that failed, are told once each.
    if (isVisible() && m_toldStage && *m_toldStage != stage) {
        // A failure is announced as assertive. The comment's question is told only when it follows
        // the rating, not when the stage is reached from another one.
        if (stage == Stage::failed)
            AccessibleAnnouncement::announce(this, CsatSurvey::failedText, AccessibleAnnouncement::Urgency::Assertive);
        else if (stage == Stage::comment && *m_toldStage == Stage::rating)
            AccessibleAnnouncement::announce(this, m_survey->placeholder());
    }
    // Recorded even while the card is hidden, so a stage passed unseen is not announced later. The
    // first sync, in the constructor, finds no earlier stage and only records.
    m_toldStage = stage;
}

void CsatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored. The
    // card is not new then, so it is not announced again.
    if (!event->spontaneous())
        AccessibleAnnouncement::announce(this, accessibleName() + QStringLiteral(". ") + m_survey->title());
}

void CsatView::paintEvent(QPaintEvent *)
{
    const bool dark = m_appearance && m_appearance->isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF card = cardRect();
    // Only the painted card grows, about its centre; the controls inside keep their size. At 1.03
    // a card 300 wide gains 4.5 on each side.
    if (!qFuzzyCompare(m_scale, 1.0)) {
        const QPointF centre = card.center();
        card = QRectF(centre.x() - card.width() * m_scale / 2, centre.y() - card.height() * m_scale / 2,
                      card.width() * m_scale, card.height() * m_scale);
    }
    // A soft shadow, 18 points of blur, 8 points down.
    const double shadowOpacity = dark ? 0.35 : 0.1;
    // Nine translucent layers, widest and faintest first, pile up into a soft edge. Layer 9
    // reaches 9 beyond the card on each side with a weight of 1/9, layer 1 reaches 1 with a weight
    // of 1. The weights add up to 5, and times 2 / 10 that is 1, so the alphas sum to
    // shadowOpacity.
    const int steps = 9;
    for (int i = steps; i >= 1; --i) {
        const double spread = 18.0 * i / steps;
        QColor shade(0, 0, 0);
        shade.setAlphaF(shadowOpacity * 2.0 / (steps + 1) * (1.0 - double(i - 1) / steps));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(card.translated(0, 8).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                12 + spread / 2, 12 + spread / 2);
    }
    // The pen is still off from the loop, so the fill has no outline; the border is drawn over it
    // afterwards.
    painter.setBrush(dark ? Palette::cardFillDark() : Palette::cardFillLight());
    painter.drawRoundedRect(card, 12, 12);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 18), 1));
    // Half a unit inwards, so the line of width 1 lies wholly inside the card's edge instead of
    // straddling it.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
