/*
 * Draws the onboarding's buttons, cards, animated ring and progress displays with QPainter, and
 * builds its labels. Buttons, cards and bars fetch their palette at each paint, so a new scheme
 * needs only a repaint, while a label stores a role name that OB::applyRoles turns into a colour
 * later. Setters store state and ask for a repaint; both progress widgets also report a whole
 * percent to AccessibleProgress and share fillWidth for the part they draw.
 */
#include "onboarding/ui/ob_widgets.h"

#include "core/ui/accessible_progress.h"
#include "core/ui/palette.h"
#include "core/ui/ui_font.h"
#include "onboarding/ui/ob_palette.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

QLabel *OB::label(const QString &text, double px, int weight, const QString &role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Left to itself, QLabel guesses from the contents whether they are markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(UiFont::pixels(px, QFont::Weight(weight)));
    // Only the name is stored here: the label keeps its default colour until OB::applyRoles runs
    // on a widget above it.
    label->setProperty("obRole", role);
    return label;
}

bool OB::keyboardFocus(const QFocusEvent *event, bool keyboard)
{
    const Qt::FocusReason reason = event->reason();
    // A window switch says nothing of how the control was reached, so the earlier answer is kept
    // both on leaving and on coming back.
    if (reason == Qt::ActiveWindowFocusReason)
        return keyboard;
    return event->gotFocus()
        && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason);
}

QLabel *OB::wrapped(QLabel *label)
{
    label->setWordWrap(true);
    return label;
}

QLabel *OB::titleLabel(const QString &text, QWidget *parent, double px)
{
    QLabel *label = OB::label(text, px, 700, QStringLiteral("ink"), parent);
    QFont font = label->font();
    // The spacing follows the size: 25 px gives -0.625.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -px * 0.025);
    label->setFont(font);
    return label;
}

QString OB::colorName(const QColor &color)
{
    // HexArgb puts the alpha first: opaque red is #ffff0000.
    return color.name(QColor::HexArgb);
}

OBButton::OBButton(const QString &text, Style style, QWidget *parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(text);
    if (style == Style::text) {
        // Room around the words for the focus ring.
        m_padX = 6;
        m_padY = 3;
        m_weight = 400;
        m_px = 13;
    }
}

QSize OBButton::sizeHint() const
{
    // This has to be the font paintEvent draws with, or the words would not fit. With the default
    // padding, words 40 pixels wide give 40 + 44 + 2 = 86.
    const QFontMetrics metrics(UiFont::pixels(m_px, QFont::Weight(m_weight)));
    return {metrics.horizontalAdvance(text()) + 2 * m_padX + 2, metrics.height() + 2 * m_padY};
}

// Paints the fill, then the focus ring, then the words. On a capsule `ink` is replaced by the text
// colour before the ring is drawn, because the ring reuses it.
void OBButton::paintEvent(QPaintEvent *)
{
    const OBPalette palette = OBPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = palette.role(m_role);
    if (m_style == Style::capsule) {
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = r.height() / 2;
        painter.setPen(Qt::NoPen);
        QColor fill = m_dimmed ? palette.card : palette.role(m_fillRole);
        if (!m_dimmed && isDown())
            fill = fill.darker(112);
        painter.setBrush(fill);
        painter.drawRoundedRect(r, radius, radius);
        // m_fillText is an invalid colour until setFill supplies one, and onAccent stands in for
        // it. A dimmed capsule ignores both.
        ink = m_dimmed ? palette.ink3 : (m_fillText.isValid() ? m_fillText : palette.onAccent);
    } else if (isDown()) {
        ink.setAlphaF(ink.alphaF() * 0.7f);
    }
    if (hasFocus() && m_keyboardFocus) {
        // On an accent capsule an accent ring would vanish: there it is drawn inside, in the
        // text colour.
        const bool onFill = m_style == Style::capsule && !m_dimmed;
        QPen focus(onFill ? ink : palette.accent, 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        const double inset = onFill ? 3 : 1;
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        const double radius = m_style == Style::capsule ? r.height() / 2 : 5;
        painter.drawRoundedRect(r, radius, radius);
    }
    painter.setFont(UiFont::pixels(m_px, QFont::Weight(m_weight)));
    painter.setPen(ink);
    painter.drawText(rect().adjusted(m_padX, 0, -m_padX, 0), Qt::AlignCenter, text());
}

void OBButton::setVisible(bool visible)
{
    // The focus goes first: QWidget hands the focus of a widget being hidden to the next one in
    // the tab chain. Hiding a parent does not pass through here.
    if (!visible && hasFocus())
        clearFocus();
    QAbstractButton::setVisible(visible);
}

void OBButton::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus = OB::keyboardFocus(event, m_keyboardFocus);
    QAbstractButton::focusInEvent(event);
}

void OBButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = OB::keyboardFocus(event, m_keyboardFocus);
    QAbstractButton::focusOutEvent(event);
}

OBCard::OBCard(QWidget *parent, double radius)
    : QWidget(parent)
    , m_radius(radius)
{
}

void OBCard::paintEvent(QPaintEvent *)
{
    const OBPalette palette = OBPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.card;
    if (m_fillRole == QLatin1String("inkTint")) {
        fill = palette.ink;
        fill.setAlphaF(0.03f);
    }
    const QRectF outer = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(outer, m_radius, m_radius);
    painter.setPen(QPen(palette.hairline, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen is centred on its path, so the inset of 0.5 keeps the whole line inside the
    // card. The radius shrinks by the same 0.5, 12 to 11.5, to stay parallel to the fill.
    painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), m_radius - 0.5, m_radius - 0.5);
}

OnboardingRingGlyph::OnboardingRingGlyph(double size, std::function<bool()> reduceMotion, QWidget *parent)
    : QWidget(parent)
    , m_reduceMotion(std::move(reduceMotion))
    , m_timer(new QTimer(this))
{
    const int side = int(std::lround(size));
    setFixedSize(side, side);
    m_timer->setInterval(33);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    setAccessibleName(QString());
}

void OnboardingRingGlyph::showEvent(QShowEvent *)
{
    // Without a callback, motion counts as allowed.
    if (!m_reduceMotion || !m_reduceMotion())
        m_timer->start();
}

void OnboardingRingGlyph::hideEvent(QHideEvent *)
{
    m_timer->stop();
}

void OnboardingRingGlyph::paintEvent(QPaintEvent *)
{
    // The preference is asked again at each paint: the ring stops its own timer once motion is
    // reduced and starts it at a later paint when motion is allowed again.
    const bool still = m_reduceMotion && m_reduceMotion();
    if (still)
        m_timer->stop();
    else if (isVisible() && !m_timer->isActive())
        m_timer->start();
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // The phase comes from the clock rather than a frame count, so late frames do not slow the
    // motion and several rings move in step.
    const double t = still ? 0 : double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    const double w = width();
    const double h = height();
    const QPointF c(w / 2, h / 2);
    const double r = 0.34 * std::min(w, h);
    const double p = 0.7 * t;
    auto point = [&](double theta) {
        // The factor 5 makes the five lobes, and the radius swings by a tenth: a 96-pixel ring has
        // r = 32.64, so rho runs from about 29.4 to 35.9. With p growing by 0.7 a second, the
        // lobes turn by 0.7 / 5 = 0.14 radians a second.
        const double rho = r * (1 + 0.1 * std::sin(5 * theta - p));
        return c + QPointF(rho * std::cos(theta), rho * std::sin(theta));
    };
    QPainterPath path(point(-0.69));
    // The sweep stops short of a full turn and the path is not closed. This leaves a gap of about
    // 0.65 radians at the upper right, since y grows downwards.
    for (double theta = -0.645; theta <= 4.973185307179587; theta += 0.045)
        path.lineTo(point(theta));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Palette::accentMid(), 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
}

namespace {

// A drawn bar's share in whole percent, as screen readers are told it (not done: all of it).
double wholePercent(double fraction)
{
    // NaN would pass through the clamp unchanged, so it is tested first.
    return std::isnan(fraction) ? 100.0 : std::round(std::clamp(fraction, 0.0, 1.0) * 100.0);
}

} // namespace

OBProgressBar::OBProgressBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(5);
    AccessibleProgress::attach(this);
    AccessibleProgress::setValue(this, 0.0);
}

void OBProgressBar::setFraction(double fraction)
{
    // The raw value is kept, and fraction() returns it as given; it is limited only where it is
    // reported or drawn.
    m_fraction = fraction;
    AccessibleProgress::setValue(this, wholePercent(fraction));
    update();
}

void OBProgressBar::paintEvent(QPaintEvent *)
{
    const OBPalette palette = OBPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = palette.ink;
    track.setAlphaF(0.09f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    const double radius = height() / 2.0;
    painter.drawRoundedRect(rect(), radius, radius);
    const double fill = DownloadProgressCapsule::fillWidth(width(), m_fraction);
    if (fill > 0) {
        painter.setBrush(m_failed ? Palette::alertRed() : palette.accent);
        painter.drawRoundedRect(QRectF(0, 0, fill, height()), radius, radius);
    }
}

DownloadProgressCapsule::DownloadProgressCapsule(QWidget *parent)
    : QWidget(parent)
{
    AccessibleProgress::attach(this, QStringLiteral("Try it"));
    AccessibleProgress::setValue(this, 0.0);
    setAccessibleDescription(QStringLiteral("Available once the speech engine is ready."));
}

double DownloadProgressCapsule::fillWidth(double width, double fraction)
{
    // NaN fails both comparisons and would reach the multiplication, so it is tested here. For a
    // width of 200, 0.25 gives 50 and -0.1 gives 0.
    if (std::isnan(fraction) || fraction >= 1)
        return width;
    if (fraction <= 0)
        return 0;
    return width * fraction;
}

void DownloadProgressCapsule::setFraction(double fraction)
{
    if (m_fraction == fraction)
        return;
    m_fraction = fraction;
    AccessibleProgress::setValue(this, wholePercent(fraction));
    update();
}

QSize DownloadProgressCapsule::sizeHint() const
{
    const QFontMetrics metrics(UiFont::pixels(13.5, QFont::DemiBold));
    // These are OBButton's default capsule sums, 2 × 22 + 2 across and 2 × 10 down at 13.5 px and
    // weight 600, so a button with the same words has the same size.
    return {metrics.horizontalAdvance(QStringLiteral("Try it")) + 44 + 2, metrics.height() + 20};
}

void DownloadProgressCapsule::paintEvent(QPaintEvent *)
{
    const OBPalette palette = OBPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(r, radius, radius);
    painter.fillPath(capsule, palette.card);
    painter.save();
    // The clip gives the straight-edged fill the capsule's round ends; restore lifts it before the
    // border and the words are drawn.
    painter.setClipPath(capsule);
    QColor fill = palette.accent;
    fill.setAlphaF(0.3f);
    painter.fillRect(QRectF(r.left(), r.top(), fillWidth(r.width(), m_fraction), r.height()), fill);
    painter.restore();
    painter.setPen(QPen(palette.hairline, 1));
    painter.drawPath(capsule);
    painter.setFont(UiFont::pixels(13.5, QFont::DemiBold));
    painter.setPen(palette.ink3);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Try it"));
}
