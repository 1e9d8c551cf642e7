/*
 * Small widgets for the dashboard: moving decorations, fields for adding entries, a history row
 * with a copy button, and an empty-state card. The decorations share AnimatedDecoration, whose
 * timer runs only while the widget can be seen in the active window and motion is allowed; each
 * tick asks for a repaint, and the painting works out its shape from the clock, so no animation
 * state is kept. The add fields trim their input, clear themselves and then call back. The history
 * row and the card likewise report clicks through callbacks given at construction. Colours are
 * taken when a widget is built.
 */
#include "dashboard/ui/small_views.h"

#include "core/ui/accessible_announcement.h"
#include "core/ui/focus_ring.h"
#include "core/ui/look.h"

#include "core/text.h"
#include "core/ui/palette.h"
#include "dashboard/dashboard_formatters.h"
#include "platform/ui/app_identity_icon.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace DashboardUi;

// Seconds since the start of 2001 in UTC, or 0 with reduced motion, which holds a decoration in
// one fixed pose. All decorations read the same clock, so they stay in step with one another, and
// one that was paused resumes at the current phase, not where it stopped.
double decorationTime(bool reduceMotion)
{
    if (reduceMotion)
        return 0;
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

AnimatedDecoration::AnimatedDecoration(bool reduceMotion, int intervalMs, QWidget *parent)
    : QWidget(parent)
    , m_reduceMotion(reduceMotion)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Clicks pass through to whatever lies beneath the decoration.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Starts watching the top-level window for changes that cover, hide or minimize it. This runs at
// every show, so the steps below must stand being repeated.
void AnimatedDecoration::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The widget may have been moved to another window since it was last shown. The filter then
    // leaves the old window and goes to the new one, so that only the window holding the widget is
    // followed.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // Queued: the application has settled which window is active when these arrive.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AnimatedDecoration::followWatching,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Unique, because each show connects again and duplicates would pile up. Qt can detect
    // duplicates only for member functions, so the slot cannot become a lambda here.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AnimatedDecoration::followWatching,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    followWatching();
}

void AnimatedDecoration::hideEvent(QHideEvent *event)
{
    // Stopped directly, without asking followWatching(), so a hidden widget never waits for a
    // queued signal to go quiet.
    m_timer.stop();
    QWidget::hideEvent(event);
}

bool AnimatedDecoration::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
    case QEvent::WindowStateChange:
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
        // The events only prompt a fresh look at the whole state; which one arrived does not
        // matter.
        followWatching();
        break;
    default:
        break;
    }
    // The event is passed on, so the window still handles it itself.
    return QWidget::eventFilter(watched, event);
}

// Decides from the current state alone whether the timer should run, so it can be called at any
// time and any number of times.
void AnimatedDecoration::followWatching()
{
    // A window under others is not the active one, so activity stands for "not covered" too.
    const QWidget *top = window();
    const QWindow *handle = top->windowHandle();
    // Every condition must hold. The height test keeps a decoration fixed at height 0, such as a
    // MaskedBoardTail without rows, from ticking for nothing. A window that has no native handle
    // yet is not ruled out by the exposure test.
    const bool watched = !m_reduceMotion && isVisible() && maximumHeight() > 0 && top->isActiveWindow()
        && !top->isMinimized() && (!handle || handle->isExposed());
    // A timer that already runs is left alone, since restarting it at every event would push the
    // next frame back. The extra update shows the current phase at once, not after the first
    // interval, which can last up to a second.
    if (watched && !m_timer.isActive()) {
        m_timer.start();
        update();
    } else if (!watched) {
        m_timer.stop();
    }
}

// RingGlyph -----------------------------------------------------------------------------------

RingGlyph::RingGlyph(double size, bool reduceMotion, QWidget *parent)
    : AnimatedDecoration(reduceMotion, frameInterval(size), parent)
{
    // A fractional size is rounded up to whole pixels, so the ring is not cut off.
    setFixedSize(qCeil(size), qCeil(size));
}

int RingGlyph::frameInterval(double size)
{
    // The lobes drift slowly: a point's radius changes by at most 0.1 × r × 0.7 per second
    // (r = 0.34 × size), half a pixel a second at the sidebar's 22. Redrawing every display
    // frame would wake the program thirty times a second or more to draw the same pixels.
    const double pixelsPerSecond = 0.1 * 0.34 * std::max(size, 1.0) * 0.7;
    // One frame for each eighth of a pixel of movement. At size 22 the speed is 0.1 × 0.34 × 22 ×
    // 0.7 = 0.52 pixels a second, which gives 239 ms.
    const double seconds = 0.125 / pixelsPerSecond;
    // Bounded to 16 to 1000 ms: sizes below about 5.3 would otherwise wait longer than a second,
    // and sizes above about 328 would redraw more often than every 16 ms.
    return int(std::clamp(std::lround(seconds * 1000), 16L, 1000L));
}

// An open ring around the centre whose radius swells and shrinks by a tenth, five times per turn.
// The phase grows by 0.7 radians a second, so the lobes move clockwise and each reaches the place
// of the next after about 9 seconds. The ends of the line stay at fixed angles while the lobes
// pass through them.
QList<QPointF> RingGlyph::path(double w, double h, double t)
{
    const QPointF c(w / 2, h / 2);
    const double r = 0.34 * std::min(w, h);
    const double p = 0.7 * t;
    auto point = [&](double theta) {
        // Subtracting the phase moves the wave towards larger angles, which is clockwise on screen
        // because y grows downwards.
        const double rho = r * (1 + 0.1 * std::sin(5 * theta - p));
        return c + rho * QPointF(std::cos(theta), std::sin(theta));
    };
    // The line begins at -0.69 radians and stops before 4.973, which is 2π - 1.31. That leaves a
    // gap of about 0.62 radians, or 36 degrees, at the upper right.
    QList<QPointF> points{point(-0.69)};
    for (int step = 0;; ++step) {
        // Each angle is worked out from the step number, not added up, so rounding errors do not
        // build up. Steps 0 to 124 fit, which makes 126 points with the first one.
        const double theta = -0.645 + 0.045 * step;
        if (theta > 4.973185307179587)
            break;
        points.append(point(theta));
    }
    return points;
}

void RingGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QPointF> points = path(width(), height(), time());
    QPen pen(Palette::accentMid(), 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPolyline(points.constData(), int(points.size()));
}

// EmptyWave -----------------------------------------------------------------------------------

EmptyWave::EmptyWave(bool dark, bool reduceMotion, QWidget *parent)
    : AnimatedDecoration(reduceMotion, 16, parent)
    , m_dark(dark)
{
}

// A sine wave that runs to the right and is pinned to the middle height at both ends. The phase of
// 1.7 radians a second over 0.045 radians a pixel moves it about 38 pixels a second. A negative
// width gives no points.
QList<QPointF> EmptyWave::path(double w, double h, double t)
{
    if (w < 0)
        return {};
    const double mid = h / 2;
    const double p = 1.7 * t;
    auto y = [&](double x) {
        // Zero at both edges and one in the middle. Rounding near the right edge could take the
        // sine just below zero, and a negative base with a fractional exponent gives NaN, so it is
        // held at zero. A zero width would divide by zero and is answered separately.
        const double envelope = w > 0 ? std::pow(std::max(std::sin(std::numbers::pi * x / w), 0.0), 0.85) : 0.0;
        // The swing is at most 1.3 × 8 = 10.4 pixels either way, so in the 34 pixel height used by
        // emptyStateCard it stays between 6.6 and 27.4.
        return mid + envelope * 1.3 * std::sin(0.045 * x - p) * 8;
    };
    QList<QPointF> points{{0, y(0)}};
    // One point every 2 pixels: a width of 220 gives 111 points, the last exactly at the edge. An
    // odd width ends one pixel short of it.
    for (double x = 2; x <= w; x += 2)
        points.append({x, y(x)});
    return points;
}

void EmptyWave::paintEvent(QPaintEvent *)
{
    const QList<QPointF> points = path(width(), height(), time());
    // A width below 2 yields at most one point, which makes no line.
    if (points.size() < 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_dark ? Palette::waveDark() : Palette::waveLight(), 2, Qt::SolidLine, Qt::RoundCap);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPolyline(points.constData(), int(points.size()));
}

// MaskedBoardTail -----------------------------------------------------------------------------

// Drawn when the tail redraws: one timer for every bar, not one each.
class MaskedBoardTail::Bar : public QWidget {
public:
    Bar(double width, QColor tint, double lag, bool reduceMotion, QWidget *parent)
        : QWidget(parent)
        , m_tint(tint)
        , m_lag(lag)
        , m_reduceMotion(reduceMotion)
    {
        setFixedSize(qCeil(width), 9);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // Fills the capsule with the tint, then fills the same capsule again with a gradient that is
    // clear at both ends, so a band of shine crosses the bar without spilling over its round
    // edges.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double h = height();
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
        painter.fillPath(capsule, m_tint);
        // The lag holds this bar behind the shared clock, which makes the shine reach the bars one
        // after another.
        const double q = decorationTime(m_reduceMotion) - m_lag;
        // The band's centre moves 90 pixels a second from -75 to w + 75 and starts over; a 52
        // pixel bar repeats every 202 / 90 = 2.2 seconds. The band reaches 38 pixels to each side,
        // so it is outside the bar at both ends and the jump back is not seen. With reduced motion
        // the time is 0 or less after the lag, and fmod keeps that sign, so the centre stays at
        // -75 or further left and no shine shows.
        const double x = std::fmod(90 * q, w + 150) - 75;
        QLinearGradient shine(QPointF(x - 38, 0), QPointF(x + 38, 0));
        shine.setColorAt(0, withAlpha(m_tint, 0));
        shine.setColorAt(0.5, withAlpha(m_tint, 0.85));
        shine.setColorAt(1, withAlpha(m_tint, 0));
        painter.fillPath(capsule, shine);
    }

private:
    QColor m_tint;
    double m_lag;
    bool m_reduceMotion;
};

double MaskedBoardTail::fade(int index, int count)
{
    // Falls evenly from 1 in the first row to 0.26 in the last: the third of five rows gets 1 -
    // 0.74 × 2 / 4 = 0.63. The lower bound of 1 avoids dividing by zero for a single row, which
    // stays at full strength.
    return 1.0 - 0.74 * index / double(std::max(count - 1, 1));
}

MaskedBoardTail::MaskedBoardTail(int count, bool leadingDivider, QColor hair, QColor tint, bool reduceMotion,
                                 QWidget *parent)
    : AnimatedDecoration(reduceMotion, 33, parent)
{
    setAccessibleName(QStringLiteral("Anonymous entries. Names below the top are hidden."));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (count <= 0) {
        // Without rows the tail takes up no height, and followWatching() keeps the timer of a
        // zero-height widget stopped.
        setFixedHeight(0);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const double opacity = fade(i, count);
        // Lines go between rows; the first row gets one above it only when the caller asks for it.
        if (i > 0 || leadingDivider)
            column->addWidget(new Hairline(withAlpha(hair, opacity), this));
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 11, 0, 11);
        row->setSpacing(12);
        // Each row runs 0.42 seconds behind the one above, and its three bars follow at 0, 0.18
        // and 0.34 seconds, so the shine seems to travel right and down. The third row, for
        // example, uses 0.84, 1.02 and 1.18.
        const double lag = 0.42 * i;
        // A fixed 34 pixel column around an 18 pixel bar, so the second bar starts at the same
        // place in every row. The frame has no layout, so its bar is placed and its height set by
        // hand.
        auto *frameA = new QWidget(this);
        frameA->setFixedWidth(34);
        auto *barA = new Bar(18, withAlpha(tint, opacity), lag, reduceMotion, frameA);
        barA->move(0, 0);
        frameA->setFixedHeight(9);
        row->addWidget(frameA);
        // The seven widths repeat from the eighth row on, so the index stays in range for any
        // count.
        row->addWidget(new Bar(barWidths[i % 7], withAlpha(tint, opacity), lag + 0.18, reduceMotion, this));
        row->addStretch(1);
        row->addSpacing(12);
        row->addWidget(new Bar(52, withAlpha(tint, opacity), lag + 0.34, reduceMotion, this));
        column->addLayout(row);
    }
}

// Add fields ----------------------------------------------------------------------------------

namespace {

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

QLineEdit *addFieldEdit(const QString &placeholder, QColor fill, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    // The placeholder is all the field says about itself: a screen reader hears it as the name.
    QString name = placeholder;
    // A trailing ellipsis is only a visual hint, so it is left out of the spoken name: "expands
    // to…" is read as "expands to".
    if (name.endsWith(QChar(0x2026)))
        name.chop(1);
    edit->setAccessibleName(name);
    edit->setFont(UiFont::logical(13));
    edit->setFrame(false);
    // The sheet names no text colour; setFieldColors() supplies it through the palette.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 8px; padding: 9px; }")
                            .arg(cssColor(fill)));
    return edit;
}

// Typed text in the ink; the placeholder a quieter version of it, readable in both appearances.
void setFieldColors(QLineEdit *edit, const QColor &ink)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::PlaceholderText, withAlpha(ink, 0.66));
    edit->setPalette(palette);
}

} // namespace

QPushButton *accentButton(const QString &title, QColor accent, double px, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(UiFont::logical(px, QFont::DemiBold));
    button->setCursor(Qt::PointingHandCursor);
    // The pressed state is the accent darkened by a factor of 1.15. emptyStateCard() searches this
    // sheet for its exact padding text, so a change to the padding here must be made there too.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                         " padding: 8px 14px; } QPushButton:pressed { background: %2; }")
                              .arg(cssColor(accent), cssColor(accent.darker(115))));
    FocusRing::attach(button, accent, 8);
    return button;
}

// The colours are applied here and not stored, so a change of scheme needs a new field. Return in
// the field and a click on the button both lead to commit().
InlineAddField::InlineAddField(const QString &placeholder, QColor fill, QColor ink, QColor accent,
                               std::function<void(const QString &)> onAdd, QWidget *parent)
    : QWidget(parent)
    , m_onAdd(std::move(onAdd))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_field = addFieldEdit(placeholder, fill, this);
    setFieldColors(m_field, ink);
    m_field->setObjectName(QStringLiteral("addField"));
    row->addWidget(m_field, 1);
    m_add = accentButton(QStringLiteral("Add"), accent, 12, this);
    row->addWidget(m_add);
    connect(m_field, &QLineEdit::returnPressed, this, &InlineAddField::commit);
    connect(m_add, &QPushButton::clicked, this, &InlineAddField::commit);
}

void InlineAddField::commit()
{
    const QString trimmed = Text::trimmed(m_field->text());
    // Empty or blank input is ignored without a callback, and what was typed stays in the field.
    if (trimmed.isEmpty())
        return;
    // Cleared first: the callback may rebuild the view that holds this field.
    m_field->clear();
    // The callback gets the local copy, which clearing the field does not touch. Nothing may use
    // this object after the call, since the call may have led to its removal.
    if (m_onAdd)
        m_onAdd(trimmed);
}

SnippetAddRow::SnippetAddRow(QColor fill, QColor ink, QColor ink2, QColor accent,
                             std::function<void(const QString &, const QString &)> onAdd, QWidget *parent)
    : QWidget(parent)
    , m_onAdd(std::move(onAdd))
{
    Q_UNUSED(ink2);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_trigger = addFieldEdit(QStringLiteral("trigger"), fill, this);
    // Replaces the name that addFieldEdit() took from the placeholder, which would say too little
    // when heard alone.
    m_trigger->setAccessibleName(QStringLiteral("New snippet: what you say"));
    // 140 pixels for the text plus the 9 pixels of padding that the style sheet adds on each side.
    m_trigger->setFixedWidth(140 + 18);
    m_trigger->setObjectName(QStringLiteral("triggerField"));
    setFieldColors(m_trigger, ink);
    row->addWidget(m_trigger);
    m_expansion = addFieldEdit(QStringLiteral("expands to\u2026"), fill, this);
    m_expansion->setAccessibleName(QStringLiteral("New snippet: what it expands to"));
    m_expansion->setObjectName(QStringLiteral("expansionField"));
    setFieldColors(m_expansion, ink);
    row->addWidget(m_expansion, 1);
    m_add = accentButton(QStringLiteral("Add"), accent, 12, this);
    row->addWidget(m_add);
    // Return adds the snippet from the second field only; in the trigger field it does nothing
    // here.
    connect(m_expansion, &QLineEdit::returnPressed, this, &SnippetAddRow::commit);
    connect(m_add, &QPushButton::clicked, this, &SnippetAddRow::commit);
}

// Both parts are needed. If either is blank, nothing is cleared or reported, so the half already
// typed is kept. Otherwise both fields are emptied before the callback, for the same reason as in
// InlineAddField::commit(), and it receives the trimmed copies.
void SnippetAddRow::commit()
{
    const QString trigger = Text::trimmed(m_trigger->text());
    const QString expansion = Text::trimmed(m_expansion->text());
    if (trigger.isEmpty() || expansion.isEmpty())
        return;
    m_trigger->clear();
    m_expansion->clear();
    if (m_onAdd)
        m_onAdd(trigger, expansion);
}

// HistoryRow ----------------------------------------------------------------------------------

HistoryRow::HistoryRow(const HistoryEntry &entry, bool isCopied, std::function<void()> onCopy, const Look &look,
                       bool reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_id(entry.id)
    , m_excerpt(DashboardText::excerpt(entry.text))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Hairline(look.hairline, this));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(12);
    column->addLayout(row);

    QLabel *time = text(DashboardText::timeOfDay(entry.timestamp), 11, QFont::Normal, look.secondaryInk, this);
    time->setFixedWidth(56);
    row->addWidget(time);

    auto *chip = new RoundedBox(look.quietFill, Qt::transparent, 5, this);
    auto *chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(6, 2, 6, 2);
    auto *label = new AppIdentityLabel(entry.app, 16, 5, std::nullopt, palette().color(QPalette::Highlight),
                                       Qt::transparent, chip);
    label->setFont(UiFont::logical(10, QFont::Bold));
    setTextColor(label, look.secondaryInk);
    chipLayout->addWidget(label);
    row->addWidget(chip);

    // Only the beginning of a long entry goes to the label, as a single row could not show the
    // rest anyway. Copying is left to the callback and does not read this shortened text.
    auto *body = new ElidedLabel(entry.text.left(maxShownCharacters), UiFont::logical(12.5), look.ink, this);
    body->setObjectName(QStringLiteral("historyText"));
    row->addWidget(body, 1);

    QLabel *words = text(QString::number(entry.words), 11, QFont::Normal, look.secondaryInk, this);
    // The row shows a bare number, so the spoken name adds the unit.
    words->setAccessibleName(DashboardText::counted(entry.words, QStringLiteral("word"), QStringLiteral("words")));
    row->addWidget(words);

    // A plain tool button coloured through its palette: a style sheet per row would make a
    // 500-row history slow to build.
    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setAutoRaise(true);
    m_copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copy->setIconSize(QSize(12, 12));
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setFont(UiFont::logical(11));
    setTextColor(m_copy, look.accent);
    FocusRing::attach(m_copy, look.accent, 4);
    row->addWidget(m_copy);
    // The clicked signal belongs to QAbstractButton, the base of both button classes, so it can be
    // named through QPushButton for a tool button. An empty callback makes the click do nothing.
    connect(m_copy, &QPushButton::clicked, this, [onCopy = std::move(onCopy)] {
        if (onCopy)
            onCopy();
    });
    // Set to the opposite first, because setCopied() returns early when the state is unchanged,
    // and the button would be left without text, name or icon.
    m_copied = !isCopied;
    setCopied(isCopied);
    // These two switch on the fade and the spoken confirmation, so they are set after the first
    // label is in place: both are meant for later changes, not for building the row.
    m_animateChanges = !reduceMotion;
    m_built = true;
}

void HistoryRow::setCopied(bool copied)
{
    // Repeated calls with the same state must not restart the fade or announce the copy again.
    if (copied == m_copied)
        return;
    m_copied = copied;
    if (m_animateChanges) {
        // The new label eases in over 0.15 s.
        auto *fade = new QGraphicsOpacityEffect(m_copy);
        // The button takes ownership of the effect, and Qt deletes an effect set earlier, so a
        // quick second change replaces a fade still under way.
        m_copy->setGraphicsEffect(fade);
        auto *animation = new QPropertyAnimation(fade, "opacity", m_copy);
        animation->setDuration(150);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(0.3);
        animation->setEndValue(1.0);
        // The effect is removed once the label is fully opaque, so the button paints directly
        // again and not through an offscreen image.
        connect(animation, &QPropertyAnimation::finished, m_copy,
                [button = m_copy] { button->setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The text comes first, because the accessible name is put together from it, as in "Copied: "
    // followed by the excerpt.
    m_copy->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    // Every row has a Copy button: its name says which dictation it copies.
    m_copy->setAccessibleName(m_copy->text() + QStringLiteral(": ") + m_excerpt);
    m_copy->setIcon(
        QIcon::fromTheme(copied ? QStringLiteral("object-select-symbolic") : QStringLiteral("edit-copy-symbolic")));
    // A screen reader does not speak a focused button's new name: the confirmation is told.
    if (copied && m_built)
        AccessibleAnnouncement::announce(m_copy, QStringLiteral("Copied"));
}

// Empty state ---------------------------------------------------------------------------------

QWidget *emptyStateCard(const Look &look, bool reduceMotion, const QString &title, const QString &message,
                        const QString &actionTitle, std::function<void()> action, QWidget *parent)
{
    // Stacks wave, title, message and an optional button in a dashed box. The box is the parent of
    // them all, so the caller has only the returned widget to place.
    auto *box = new RoundedBox(Qt::transparent, look.hairline, 14, parent);
    box->setDashedBorder(true);
    box->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 56, 20, 56);
    column->setSpacing(12);
    auto *wave = new EmptyWave(look.dark, reduceMotion, box);
    wave->setFixedSize(220, 34);
    column->addWidget(wave, 0, Qt::AlignHCenter);
    QLabel *titleLabel = text(title, 14, QFont::DemiBold, look.ink, box);
    titleLabel->setObjectName(QStringLiteral("emptyTitle"));
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);
    QLabel *messageLabel = text(message, 12.5, QFont::Normal, look.secondaryInk, box);
    messageLabel->setObjectName(QStringLiteral("emptyMessage"));
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignHCenter);
    messageLabel->setMaximumWidth(320);
    // Centred by stretches, not by an alignment: an aligned item gets its one-line width and
    // height, and a wrapped message would show only its first line.
    auto *messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    // The large stretch factor gives the message nearly all the width until it reaches its maximum
    // of 320. In a 600 pixel wide row the remaining 280 then go to the two sides, about 140 each.
    messageRow->addWidget(messageLabel, 100);
    messageRow->addStretch(1);
    column->addLayout(messageRow);
    // An empty action title means no button, and the action is then never called.
    if (!actionTitle.isEmpty()) {
        QPushButton *button = accentButton(actionTitle, Palette::accentLight(), 12.5, box);
        // Widens the side padding by replacing the exact text that accentButton() wrote. If that
        // text no longer matches, the replacement finds nothing and the button keeps its usual
        // padding.
        button->setStyleSheet(
            button->styleSheet().replace(QStringLiteral("padding: 8px 14px"), QStringLiteral("padding: 8px 16px")));
        button->setObjectName(QStringLiteral("emptyAction"));
        // The box is the context of the connection, so the stored action goes away with the card.
        QObject::connect(button, &QPushButton::clicked, box, [action = std::move(action)] {
            if (action)
                action();
        });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    return box;
}
