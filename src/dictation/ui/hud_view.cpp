#include "dictation/ui/hud_view.h"

#include "core/clock.h"
#include "core/motion.h"
#include "core/notification_hub.h"
#include "core/timeline.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/palette.h"
#include "core/ui/ui_font.h"
#include "dictation/hud/hud_glyph_geometry.h"
#include "dictation/permissions.h"
#include "platform/desktop_appearance.h"
#include "platform/push_to_talk_key_naming.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr double pillHeight = HUDControllerState::height;
constexpr double sideInset = 12;
constexpr double spacing = 9;
constexpr double glyphMinWidth = 36;
// How far a glyph's stroke (round caps, the error dots) may reach beyond its rectangle.
constexpr int glyphBleed = 4;

double textWidth(const QString &text, const QFont &font)
{
    // The layout is worked out for every frame of the glyph, while its texts rarely change:
    // shaping them again each time was a good part of a recording pill's cost. Main thread only.
    static QHash<QString, double> widths;
    const QString key = font.key() + QChar(0x1f) + text;
    if (const auto known = widths.constFind(key); known != widths.constEnd())
        return *known;
    if (widths.size() >= 256)
        widths.clear();
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    widths.insert(key, width);
    return width;
}

QFont heldFont()
{
    QFont font = UiFont::logical(8.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

QFont statusFont(const HUDView::StatusText &status)
{
    return UiFont::logical(status.size, QFont::Weight(status.weight));
}

} // namespace

HUDView::HUDView(HUDModel &model, DesktopAppearance *appearance, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_appearance(appearance)
    , m_clock(clock)
    , m_button(new QPushButton(this))
    , m_frameTimer(new QTimer(this))
    , m_widthAnimation(new QVariantAnimation(this))
    , m_progressAnimation(new QVariantAnimation(this))
    , m_progressFade(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_displayedWidth = pillWidth();

    m_button->setFlat(true);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setFont(UiFont::logical(12.5, QFont::DemiBold));
    m_button->hide();
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_model.state().kind == State::Kind::error)
            performErrorAction(m_model.state().error);
    });

    connect(m_frameTimer, &QTimer::timeout, this, [this] {
        // Only the glyph moves with time; the rest is redrawn when the model or an animation
        // changes it. A frame that repaints just the glyph stays cheap while the engine works.
        updateGlyph();
        if (m_model.state().kind == State::Kind::error)
            updateFrameTimer(); // stops once the morph has settled
    });
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_displayedWidth = value.toDouble();
        updateButton();
        update();
        emit capsuleChanged();
    });
    connect(m_progressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
    connect(m_progressFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progressOpacity = value.toDouble();
        update();
    });

    connect(&m_model, &HUDModel::stateChanged, this, &HUDView::onStateChanged);
    for (auto signal : {&HUDModel::elapsedChanged, &HUDModel::liveTailChanged, &HUDModel::modeLabelChanged,
                        &HUDModel::shapeChanged}) {
        connect(&m_model, signal, this, [this] {
            updateButton();
            update();
        });
    }
    // A level arrives with every buffer of the microphone: it changes the waveform only, which
    // the next frame draws anyway while the glyph is animated.
    connect(&m_model, &HUDModel::levelsChanged, this, [this] {
        if (!m_frameTimer->isActive())
            updateGlyph();
    });
    if (m_appearance)
        connect(m_appearance, &DesktopAppearance::changed, this, [this] {
            updateFrameTimer();
            update();
        });
    onStateChanged();
}

HUDView::~HUDView() = default;

QRectF HUDView::capsuleRect() const
{
    const double capsuleWidth = std::min<double>(m_displayedWidth, width());
    return QRectF((width() - capsuleWidth) / 2, (height() - pillHeight) / 2, capsuleWidth, pillHeight);
}

void HUDView::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    update();
}

bool HUDView::isRedrawing() const
{
    return m_frameTimer->isActive();
}

bool HUDView::isDark() const
{
    if (m_appearance)
        return m_appearance->isDark();
    return false;
}

bool HUDView::reduceMotion() const
{
    return m_appearance && m_appearance->reduceMotion();
}

QColor HUDView::inkColor(Ink ink, bool dark)
{
    switch (ink) {
    case Ink::ink:
        return dark ? Palette::hudInkDark() : Palette::hudInkLight();
    case Ink::secondary:
        return dark ? Palette::hudSecondaryInkDark() : Palette::hudSecondaryInkLight();
    case Ink::accent:
        // As text the light accent is the darker accent ink, which reads on the capsule.
        return dark ? accent(dark) : Palette::accentLight();
    case Ink::warning:
        return Palette::warningAmber();
    }
    return {};
}

int HUDView::frameInterval() const
{
    return HUDPresentation::frameInterval(m_model.state().kind, reduceMotion());
}

HUDView::Layout HUDView::layout() const
{
    const State &state = m_model.state();
    const bool motion = !reduceMotion();
    Layout out;
    out.capsule = capsuleRect();
    const double capsuleWidth = out.capsule.width();
    if (state.kind == State::Kind::hidden)
        return out;

    enum class Item { chip, glyph, modeLabel, status, button };
    struct Entry {
        Item item;
        double width;
        double height;
        bool flexible;
    };
    QVector<Entry> entries;

    if (state.kind == State::Kind::recording && m_model.showChip) {
        const double w = 8
            + textWidth(HUDPresentation::chipSymbol(state.hotkey), UiFont::logical(12.5, QFont::DemiBold)) + 4
            + textWidth(QStringLiteral("HELD"), heldFont()) + 8;
        entries.append({Item::chip, w, 23, false});
    }

    if (motion) {
        if (state.kind == State::Kind::error)
            entries.append({Item::glyph, 34, 26, false});
        else
            entries.append({Item::glyph, glyphMinWidth, pillHeight, true});
    } else {
        switch (state.kind) {
        case State::Kind::recording:
            entries.append({Item::glyph, 9 * 4.8 + 8 * 6, 4.8, false});
            break;
        case State::Kind::result:
            entries.append({Item::glyph, 34, 26, false});
            break;
        case State::Kind::transcribing:
        case State::Kind::cleaning:
            entries.append({Item::glyph, 3 * 5.2 + 2 * 5.8, 5.2, false});
            break;
        default:
            entries.append({Item::glyph, 36, 2, false});
            break;
        }
    }

    if (state.kind == State::Kind::recording)
        entries.append({Item::modeLabel, textWidth(m_model.modeLabel(), UiFont::logical(10)), pillHeight, false});

    out.statusText = HUDPresentation::statusText(state, m_model.elapsed(), m_model.maxSeconds, m_model.liveTail());
    if (out.statusText && !state.shorterTexts.isEmpty()
        && (state.kind == State::Kind::result || state.kind == State::Kind::error)) {
        // The text when it fits the pill (at the width it is heading for, so the text does not
        // change while the capsule springs), else the fullest shorter form that does.
        double room = state.width() - 2 * sideInset;
        for (const Entry &entry : entries)
            room -= (entry.flexible ? glyphMinWidth : entry.width) + spacing;
        if (state.kind == State::Kind::error)
            room -= std::ceil(
                        textWidth(HUDPresentation::actionTitle(state.error), UiFont::logical(12.5, QFont::DemiBold)))
                + spacing;
        const QFont textFont = statusFont(*out.statusText);
        if (textWidth(out.statusText->text, textFont) > room) {
            for (const QString &shorter : state.shorterTexts) {
                out.statusText->text = shorter;
                if (textWidth(shorter, textFont) <= room)
                    break;
            }
        }
    }
    if (out.statusText) {
        double w = textWidth(out.statusText->text, statusFont(*out.statusText));
        if (out.statusText->maxWidth > 0)
            w = std::min(w, out.statusText->maxWidth);
        entries.append({Item::status, std::ceil(w), pillHeight, false});
    }
    if (state.kind == State::Kind::error)
        entries.append(
            {Item::button,
             std::ceil(textWidth(HUDPresentation::actionTitle(state.error), UiFont::logical(12.5, QFont::DemiBold))),
             pillHeight, false});

    const double available = capsuleWidth - 2 * sideInset;
    double fixed = spacing * (entries.size() - 1);
    bool hasFlexible = false;
    for (const Entry &entry : entries) {
        fixed += entry.flexible ? glyphMinWidth : entry.width;
        hasFlexible = hasFlexible || entry.flexible;
    }
    // Too long: the mode label (one line, cut at its end) gives way first; the status text only
    // when that is not enough (a live tail is cut at its start by its own rule).
    double excess = fixed - available;
    for (Item shrinkable : {Item::modeLabel, Item::status}) {
        for (Entry &entry : entries) {
            if (excess > 0 && entry.item == shrinkable) {
                const double cut = std::min(excess, entry.width);
                entry.width -= cut;
                excess -= cut;
            }
        }
    }
    double x = out.capsule.left() + sideInset;
    if (hasFlexible) {
        for (Entry &entry : entries) {
            if (entry.flexible)
                entry.width = std::max(glyphMinWidth, glyphMinWidth + (available - fixed));
        }
    } else {
        x = out.capsule.left() + (capsuleWidth - std::max(0.0, fixed)) / 2;
    }

    const double midY = out.capsule.center().y();
    for (const Entry &entry : entries) {
        const QRectF rect(x, midY - entry.height / 2, entry.width, entry.height);
        switch (entry.item) {
        case Item::chip:
            out.chip = rect;
            break;
        case Item::glyph:
            out.glyph = rect;
            break;
        case Item::modeLabel:
            out.modeLabel = rect;
            break;
        case Item::status:
            out.status = rect;
            break;
        case Item::button:
            out.button = rect;
            break;
        }
        x += entry.width + spacing;
    }
    return out;
}

void HUDView::onStateChanged()
{
    const State &state = m_model.state();
    const double target = state.width();
    const bool running = m_widthAnimation->state() == QAbstractAnimation::Running;
    if (state.kind == State::Kind::hidden && isVisible()) {
        // Going: the emptied capsule fades where and as wide as it was, not shrunk to the middle
        // of its window.
        m_widthAnimation->stop();
    } else if (reduceMotion() || !isVisible() || state.kind == State::Kind::hidden) {
        m_widthAnimation->stop();
        m_displayedWidth = target;
    } else if (running && qFuzzyCompare(m_widthAnimation->endValue().toDouble(), target)) {
        // Already springing there.
    } else if (qFuzzyCompare(target, m_displayedWidth)) {
        // Back at the width before a spring got going (an error, "Try again" and the same error
        // again at once): that spring must not carry on to the width of a state now gone.
        m_widthAnimation->stop();
        m_displayedWidth = target;
    } else {
        const MotionSpec spring = Motion::quickSpring();
        m_widthAnimation->stop();
        m_widthAnimation->setStartValue(m_displayedWidth);
        m_widthAnimation->setEndValue(target);
        m_widthAnimation->setEasingCurve(spring.curve);
        m_widthAnimation->setDuration(spring.durationMs);
        m_widthAnimation->start();
    }
    emit capsuleChanged();
    animateProgress();

    // Named as it is read out: without the dots and arrows drawn between the parts of a notice.
    const QString announcement = AccessibleAnnouncement::spokenForm(accessibilityAnnouncement());
    if (accessibleName() != announcement) {
        setAccessibleName(announcement);
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    announceState();
    updateFrameTimer();
    updateButton();
    update();
}

void HUDView::announceState()
{
    // A renamed pill is not spoken while the focus stays in the user's application: each state
    // the user must know is announced, once.
    const State state = m_model.state();
    if (m_announcedState && *m_announcedState == state)
        return;
    m_announcedState = state;
    const QString text = HUDPresentation::accessibilityAnnouncement(state);
    if (text.isEmpty())
        return;
    // The controller puts the pill on screen just after the model changes; the text is given once
    // it is there, unless a newer state has come meanwhile.
    QTimer::singleShot(0, this, [this, state, text] {
        if (m_model.state() == state)
            AccessibleAnnouncement::announce(this, text,
                                             HUDPresentation::announcedAtOnce(state.kind)
                                                 ? AccessibleAnnouncement::Urgency::Assertive
                                                 : AccessibleAnnouncement::Urgency::Polite);
    });
}

void HUDView::tell(const QString &notice)
{
    // After a state announcement queued on this same turn, so that neither is lost under the
    // other: polite texts wait their turn.
    QTimer::singleShot(0, this, [this, notice] { AccessibleAnnouncement::announce(this, notice); });
}

void HUDView::animateProgress()
{
    const std::optional<double> fraction = HUDPresentation::progressFraction(m_model.state().kind);
    const bool instant = !isVisible();
    const double targetOpacity = fraction ? 1.0 : 0.0;
    auto run = [instant](QVariantAnimation *animation, double &value, double target, const QEasingCurve &curve,
                         int durationMs) {
        animation->stop();
        if (instant || qFuzzyCompare(1 + value, 1 + target)) {
            value = target;
            return;
        }
        animation->setStartValue(value);
        animation->setEndValue(target);
        animation->setEasingCurve(curve);
        animation->setDuration(durationMs);
        animation->start();
    };
    run(m_progressFade, m_progressOpacity, targetOpacity, QEasingCurve(QEasingCurve::InOutQuad), 200);
    if (fraction) {
        if (m_progressOpacity == 0 && !m_progressFade->currentTime())
            m_progress = *fraction; // a line that fades in starts at its own length
        if (reduceMotion()) {
            run(m_progressAnimation, m_progress, *fraction, QEasingCurve(QEasingCurve::Linear), 200);
        } else {
            const MotionSpec pop = Motion::popCurve();
            run(m_progressAnimation, m_progress, *fraction, pop.curve, pop.durationMs);
        }
    }
}

void HUDView::updateGlyph()
{
    const QRect glyph = layout().glyph.toAlignedRect();
    if (!glyph.isEmpty())
        update(glyph.adjusted(-glyphBleed, -glyphBleed, glyphBleed, glyphBleed));
}

void HUDView::updateFrameTimer()
{
    const int interval = isVisible() ? frameInterval() : 0;
    if (m_model.state().kind == State::Kind::error && isVisible() && !reduceMotion()) {
        // The error glyph is still, but it has to finish morphing into the broken line (and
        // gain its red dots) before it may stop being redrawn.
        const double sinceMorph = m_model.morphStart().msecsTo(m_clock.now()) / 1000.0;
        if (sinceMorph < 0.6) {
            if (!m_frameTimer->isActive())
                m_frameTimer->start(HUDPresentation::fullFrameInterval);
            return;
        }
    }
    if (interval <= 0) {
        m_frameTimer->stop();
        return;
    }
    if (m_frameTimer->interval() != interval || !m_frameTimer->isActive())
        m_frameTimer->start(interval);
}

void HUDView::updateButton()
{
    const State &state = m_model.state();
    // Named even while hidden, so that no nameless button is ever on the bus; acted on through its
    // Press action by assistive technology, as the pill never takes the focus.
    const QString title = HUDPresentation::actionTitle(state.error);
    if (m_button->text() != title) {
        m_button->setText(title);
        m_button->setAccessibleName(title);
    }
    if (state.kind != State::Kind::error) {
        m_button->hide();
        return;
    }
    m_button->setAccessibleDescription(
        AccessibleAnnouncement::spokenForm(HUDPresentation::accessibilityAnnouncement(state)));
    // The alert red along its hue, deepened on the light pill and lifted on the dark one, so the
    // action reads at 4.5:1 on either.
    const QColor action = isDark() ? Palette::alertRed().lighter(104) : Palette::alertRed().darker(112);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
            .arg(action.name()));
    m_button->setGeometry(layout().button.toAlignedRect());
    m_button->show();
}

void HUDView::performErrorAction(HUDError error)
{
    switch (error) {
    case HUDError::timeout:
        NotificationHub::instance().postRetryTranscription();
        break;
    case HUDError::microphone: {
        const Permissions permissions(m_permissionProbe);
        if (permissions.openSettings(Permission::microphone))
            break;
        // No sound settings program known on this desktop: say what to do instead.
        QString text = permissions.settingsLink(Permission::microphone).explanation;
        if (text.isEmpty())
            text = QStringLiteral(
                "Connect a microphone and choose it as the input device in your desktop's sound settings.");
        emit settingsExplanationShown(text);
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Sound settings"), text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        break;
    }
    }
}

void HUDView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateButton();
    emit capsuleChanged();
}

void HUDView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateFrameTimer();
}

void HUDView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frameTimer->stop();
}

void HUDView::drawChip(QPainter &painter, const QRectF &rect) const
{
    const bool dark = isDark();
    QPainterPath background;
    background.addRoundedRect(rect, 6, 6);
    painter.fillPath(background,
                     dark ? QColor(255, 255, 255, qRound(0.08 * 255)) : QColor(0, 0, 0, qRound(0.06 * 255)));
    const QColor neutral = dark ? Palette::neutralDark() : Palette::neutralLight();
    const QFont symbolFont = UiFont::logical(12.5, QFont::DemiBold);
    const QString symbol = HUDPresentation::chipSymbol(m_model.state().hotkey);
    double x = rect.left() + 8;
    painter.setPen(neutral);
    painter.setFont(symbolFont);
    const double symbolWidth = textWidth(symbol, symbolFont);
    painter.drawText(QRectF(x, rect.top(), symbolWidth + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, symbol);
    x += symbolWidth + 4;
    QColor held = neutral;
    // Quieter than the key's symbol, yet text to read: 4.5:1 on the chip in either scheme.
    held.setAlphaF(float(held.alphaF() * 0.8));
    painter.setPen(held);
    painter.setFont(heldFont());
    painter.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("HELD"));
}

void HUDView::drawStillGlyph(QPainter &painter, const QRectF &rect, double t) const
{
    // Reduced motion: no morph and no moving line, only dots that light up.
    const bool dark = isDark();
    const QColor accentColor = accent(dark);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    switch (m_model.state().kind) {
    case State::Kind::recording: {
        const long lit = std::lround(9 * m_model.smoothed());
        for (int i = 0; i < 9; ++i) {
            QColor color = accentColor;
            color.setAlphaF(i < lit ? 1.0f : 0.4f);
            painter.setBrush(color);
            painter.drawEllipse(QRectF(rect.left() + i * (4.8 + 6), rect.top(), 4.8, 4.8));
        }
        break;
    }
    case State::Kind::result: {
        const HUDGlyphGeometry tick = HUDShapeGeometry::points(HUDShape::tick, {}, rect.width(), rect.height(), t);
        QPainterPath path(tick.points[0] + rect.topLeft());
        for (int i = 1; i < tick.points.size(); ++i)
            path.lineTo(tick.points[i] + rect.topLeft());
        QPen pen(accentColor, 2.4);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
        break;
    }
    case State::Kind::transcribing:
    case State::Kind::cleaning:
        for (int i = 0; i < 3; ++i) {
            QColor color = accentColor;
            color.setAlphaF(float(0.45 + 0.55 * (0.5 + 0.5 * std::sin(0.7 * i + 2 * t))));
            painter.setBrush(color);
            painter.drawEllipse(QRectF(rect.left() + i * (5.2 + 5.8), rect.top(), 5.2, 5.2));
        }
        break;
    default: {
        QPainterPath capsule;
        capsule.addRoundedRect(rect, 1, 1);
        painter.fillPath(capsule, dark ? Palette::waveDark() : Palette::waveLight());
        break;
    }
    }
    painter.restore();
}

void HUDView::drawProgress(QPainter &painter, const QRectF &capsule) const
{
    if (m_progressOpacity <= 0)
        return;
    const bool dark = isDark();
    const QRectF track(capsule.left() + sideInset, capsule.bottom() - 5 - 1.5, capsule.width() - 2 * sideInset, 1.5);
    painter.save();
    painter.setOpacity(m_progressOpacity);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 0.75, 0.75);
    painter.fillPath(trackPath, dark ? QColor(255, 255, 255, qRound(0.07 * 255)) : QColor(0, 0, 0, qRound(0.07 * 255)));
    QPainterPath fill;
    fill.addRoundedRect(QRectF(track.left(), track.top(), std::max(0.0, m_progress) * track.width(), track.height()),
                        0.75, 0.75);
    painter.fillPath(fill, accent(dark));
    painter.restore();
}

void HUDView::paintEvent(QPaintEvent *event)
{
    // A frame of the glyph repaints only its own area: the items elsewhere are left as they are.
    const QRectF dirty(event->rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = isDark();
    const Layout items = layout();
    const double t = HUDPresentation::secondsSinceReferenceDate(m_clock.now());

    // The capsule: a translucent fill standing in for the blurred material, and a hairline edge.
    QPainterPath capsule;
    capsule.addRoundedRect(items.capsule, pillHeight / 2, pillHeight / 2);
    QColor fill = dark ? Palette::contentBackgroundDark() : Palette::contentBackgroundLight();
    fill.setAlphaF(m_translucent ? 0.92f : 1.0f);
    painter.fillPath(capsule, fill);
    QPainterPath edge;
    edge.addRoundedRect(items.capsule.adjusted(0.5, 0.5, -0.5, -0.5), pillHeight / 2 - 0.5, pillHeight / 2 - 0.5);
    painter.strokePath(edge,
                       QPen(dark ? QColor(255, 255, 255, qRound(0.1 * 255)) : QColor(0, 0, 0, qRound(0.1 * 255)), 1));

    if (m_model.state().kind != State::Kind::hidden) {
        painter.save();
        painter.setClipPath(capsule);
        if (!items.chip.isEmpty() && items.chip.intersects(dirty))
            drawChip(painter, items.chip);
        if (!items.glyph.isEmpty()) {
            if (reduceMotion()) {
                drawStillGlyph(painter, items.glyph, t);
            } else {
                painter.save();
                painter.translate(items.glyph.topLeft());
                drawGlyph(painter, items.glyph.width(), items.glyph.height(), t);
                painter.restore();
            }
        }
        if (!items.modeLabel.isEmpty() && items.modeLabel.intersects(dirty)) {
            painter.setFont(UiFont::logical(10));
            painter.setPen(inkColor(Ink::ink, dark));
            painter.drawText(items.modeLabel, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(UiFont::logical(10))
                                 .elidedText(m_model.modeLabel(), Qt::ElideRight, items.modeLabel.width()));
        }
        if (items.statusText && !items.status.isEmpty() && items.status.intersects(dirty)) {
            const StatusText &status = *items.statusText;
            const QFont textFont = statusFont(status);
            painter.setFont(textFont);
            painter.setPen(inkColor(status.ink, dark));
            const QString shown
                = QFontMetricsF(textFont).elidedText(status.text, status.elide, items.status.width() + 0.5);
            const Qt::Alignment align = status.elide == Qt::ElideLeft ? Qt::AlignRight : Qt::AlignLeft;
            painter.drawText(items.status, align | Qt::AlignVCenter, shown);
        }
        drawProgress(painter, items.capsule);
        painter.restore();
    }
    const bool recording = m_model.state().kind == State::Kind::recording;
    if (recording && !m_paintedRecording)
        Timeline::mark("pill-recording");
    m_paintedRecording = recording;
}
