/*
 * Builds labelled rows, switches and titled cards, and keeps their colours in step with a light or
 * dark scheme. When the DesktopAppearance reports a change, SettingsTheme::reapply first recolours
 * the widgets given to bind(), then emits changed(), which reruns the callbacks given to follow()
 * and repaints the switches and cards. Those painted widgets hold no colours of their own and ask
 * the theme while painting. The builders in SettingsRows create a widget, register its text with
 * the theme and hand it back for the caller to place. A card keeps a reference to its theme, so
 * the theme must outlive it.
 */
#include "dashboard/ui/settings_rows.h"
#include "core/ui/app_style.h"
#include "core/ui/focus_ring.h"

#include "core/ui/accessible_controls.h"
#include "core/ui/app_scheme.h"
#include "core/ui/palette.h"
#include "core/ui/ui_font.h"
#include "platform/desktop_appearance.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Writes the colour for a style sheet with the alpha as a fraction to three decimals: white at
// 0.09 becomes rgba(255,255,255,0.090).
QString colorCss(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

SettingsTheme::SettingsTheme(DesktopAppearance *appearance, QObject *parent)
    : QObject(parent)
    , m_appearance(appearance)
{
    // A null appearance is allowed: nothing then triggers reapply(), and isDark() goes by the
    // application's palette.
    if (appearance)
        connect(appearance, &DesktopAppearance::changed, this, &SettingsTheme::reapply);
}

bool SettingsTheme::isDark() const
{
    // The pointer is a QPointer, so it also reads null once the appearance has been destroyed, and
    // the palette takes over.
    if (m_appearance)
        return m_appearance->isDark();
    // A window colour darker than half lightness counts as dark.
    return QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor SettingsTheme::color(Role role) const
{
    const bool dark = isDark();
    switch (role) {
    case Role::ink:
        return dark ? Palette::inkDark() : Palette::inkLight();
    case Role::secondaryInk:
        return dark ? Palette::secondaryInkDark() : Palette::secondaryInkLight();
    // The light accent reads too faintly on the dark cards; text there takes the dark one.
    case Role::accent:
        return dark ? Palette::accentDark() : Palette::accentLight();
    case Role::destructive:
        return dark ? Palette::destructiveRedOnDark() : Palette::destructiveRed();
    case Role::positive:
        return dark ? Palette::positiveDark() : Palette::positiveLight();
    }
    // Reached only by a value outside the enum; the result is an invalid QColor.
    return {};
}

QColor SettingsTheme::cardFill() const
{
    return isDark() ? Palette::cardFillDark() : Palette::cardFillLight();
}

QColor SettingsTheme::hairline() const
{
    return isDark() ? withAlpha(Qt::white, 0.09) : withAlpha(Qt::black, 0.08);
}

QColor SettingsTheme::background() const
{
    return isDark() ? Palette::contentBackgroundDark() : Palette::contentBackgroundLight();
}

// The widget must not be null, since its ink is applied at once. Binding does not replace an
// earlier entry for the same widget: both stay in the list, and the later role wins because
// reapply() goes through them in order.
void SettingsTheme::bind(QWidget *widget, Role role)
{
    m_bound.append({widget, role});
    applyInk(widget, role);
}

// The role's colour while the widget is enabled; half-way to the card while it is disabled, so a
// control that cannot be used looks it.
void SettingsTheme::applyInk(QWidget *widget, Role role) const
{
    const QColor ink = color(role);
    const QColor ground = cardFill();
    // The channel-wise mean of ink and card: a channel at 0.9 over a card at 0.1 fades to 0.5.
    // Alpha is not carried over, so the faded ink is opaque.
    const QColor faded = QColor::fromRgbF((ink.redF() + ground.redF()) / 2, (ink.greenF() + ground.greenF()) / 2,
                                          (ink.blueF() + ground.blueF()) / 2);
    QPalette palette = widget->palette();
    // Labels, buttons and fields take their text from different palette roles, so all three are
    // set and bind() works for each kind of widget.
    for (const QPalette::ColorRole text : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(QPalette::Active, text, ink);
        palette.setColor(QPalette::Inactive, text, ink);
        palette.setColor(QPalette::Disabled, text, faded);
    }
    widget->setPalette(palette);
}

// The first run is direct, so the owner is styled before this returns. The owner is the context of
// the connection: Qt drops the callback when the owner dies, so the callback may capture it as a
// plain pointer.
void SettingsTheme::follow(QObject *owner, std::function<void()> apply)
{
    apply();
    connect(this, &SettingsTheme::changed, owner, [apply = std::move(apply)] { apply(); });
}

QPalette SettingsTheme::controlPalette(const QPalette &) const
{
    // The application's own palette for the scheme: fields, menus and their drop-down lists in the
    // dashboard's colours with its warm selection, whichever scheme the application itself is in.
    return AppScheme::palette(isDark());
}

void SettingsTheme::reapply()
{
    // Entries whose widget has been destroyed are dropped here, on a scheme change, not at the
    // moment of destruction. erase() already returns the next entry, so the iterator advances by
    // hand only when the entry stays.
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        if (!it->first) {
            it = m_bound.erase(it);
            continue;
        }
        applyInk(it->first, it->second);
        it->first->update();
        ++it;
    }
    // Emitted last, so the follow() callbacks find the bound widgets already in their new colours.
    emit changed();
}

SettingsSwitch::SettingsSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsSwitch::setTheme(SettingsTheme *theme)
{
    m_theme = theme;
    // The colours are read in paintEvent, so a repaint is all a scheme change needs.
    if (theme)
        connect(theme, &SettingsTheme::changed, this, qOverload<>(&QWidget::update));
    update();
}

// Paints track, knob and focus ring in that order, each over the last. At the size hint of 34 × 20
// the track is 32 × 18 starting at (1, 1), with a corner radius of 9, which makes its ends half
// circles.
void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    const bool dark = m_theme ? m_theme->isDark() : palette().color(QPalette::Window).lightnessF() < 0.5;
    QColor fill = isChecked() ? Palette::positiveDark() : (dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 38));
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5f);
    // Off, the track is a faint tint: its outline shows where the switch is (3:1 on the card).
    if (!isChecked() && isEnabled())
        painter.setPen(QPen(AppStyle::boundary(AppScheme::palette(dark)), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The further half pixel puts the middle of the one-pixel outline between pixel edges, so its
    // straight sides stay sharp.
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The knob keeps 2 pixels from the track on every side. With an 18 pixel track it is 14 wide
    // and starts at x = 3 when off and at 33 - 2 - 14 = 17 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::accentMid(), 1.5));
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}

SectionCard::SectionCard(const QString &title, SettingsTheme &theme, QWidget *parent)
    : QFrame(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("sectionCard"));
    setAccessibleName(title);
    AccessibleControls::setSection(this);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    QFont font = UiFont::pixels(11, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_title->setFont(font);
    m_title->setContentsMargins(16, 10, 16, 10);
    theme.bind(m_title, SettingsTheme::Role::secondaryInk);
    stack->addWidget(m_title);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    // The line is a plain widget coloured by a style sheet, which bind() cannot do, as that sets
    // text colours only. The captured theme reference is used only while the theme itself is
    // calling.
    theme.follow(divider, [divider, &theme] {
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(colorCss(theme.hairline())));
    });
    stack->addWidget(divider);

    // Starts empty; callers add their rows through content(), below the title and the line.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    stack->addLayout(m_content);
    connect(&theme, &SettingsTheme::changed, this, qOverload<>(&QWidget::update));
}

void SectionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the one-pixel border lies wholly inside the widget instead of
    // being cut at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    painter.fillPath(path, m_theme.cardFill());
    painter.setPen(QPen(m_theme.hairline(), 1));
    painter.drawPath(path);
}

namespace SettingsRows {

namespace {

QLabel *makeRowLabel(const QString &text, SettingsTheme &theme, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // rowLabel() finds the label by this name, so the two must change together.
    label->setObjectName(QStringLiteral("rowLabel"));
    // Plain text, so that markup characters in a label appear as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(UiFont::pixels(13));
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    theme.bind(label, SettingsTheme::Role::ink);
    return label;
}

} // namespace

QWidget *labeledRow(const QString &label, QWidget *control, SettingsTheme &theme, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setAccessibleName(label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 11, 16, 11);
    QLabel *text = makeRowLabel(label, theme, row);
    layout->addWidget(text, 1);
    if (control) {
        // The row becomes the control's parent and so deletes it with itself.
        control->setParent(row);
        // The label names the control for assistive technology too.
        text->setBuddy(control);
        // The control takes the row's 13 pixel size but keeps its weight. One that sets the
        // keepFont property, as plainButton does, keeps its own font altogether.
        if (!control->property("keepFont").toBool())
            control->setFont(UiFont::pixels(13, control->font().weight()));
        layout->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
    return row;
}

QWidget *switchRow(const QString &label, SettingsSwitch **toggle, SettingsTheme &theme, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setAccessibleName(label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(makeRowLabel(label, theme, row), 1);
    auto *control = new SettingsSwitch(row);
    control->setTheme(&theme);
    control->setAccessibleName(label);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    // A caller that does not need the switch may pass null; the row owns it either way.
    if (toggle)
        *toggle = control;
    return row;
}

QLabel *rowCaption(const QString &text, SettingsTheme &theme, QWidget *parent)
{
    QLabel *label = caption(text, theme, parent);
    label->setContentsMargins(16, 0, 16, 9);
    return label;
}

QLabel *caption(const QString &text, SettingsTheme &theme, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("caption"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(UiFont::pixels(11));
    theme.bind(label, SettingsTheme::Role::secondaryInk);
    return label;
}

QAbstractButton *plainButton(const QString &text, SettingsTheme::Role role, double pixels, SettingsTheme &theme,
                             QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(UiFont::pixels(pixels));
    // Without this, labeledRow would reset the button to 13 pixels when it is used as a row's
    // control.
    button->setProperty("keepFont", true);
    // The style sheet is written anew on each change because its colours are fixed text. A
    // disabled button shows the role's colour at 0.4 alpha.
    theme.follow(button, [button, role, &theme] {
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0; color: %1; background: transparent; }"
                           "QPushButton:disabled { color: %2; }")
                .arg(colorCss(theme.color(role)), colorCss(withAlpha(theme.color(role), 0.4))));
    });
    FocusRing::attach(
        button, [&theme] { return theme.color(SettingsTheme::Role::accent); }, 3);
    return button;
}

QLabel *rowLabel(QWidget *row)
{
    // Only the row's direct children are searched, so a label inside a nested row is not mistaken
    // for this one. A null row, or one without such a label, gives null.
    return row ? row->findChild<QLabel *>(QStringLiteral("rowLabel"), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace SettingsRows
