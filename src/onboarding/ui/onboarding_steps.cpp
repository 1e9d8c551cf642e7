/*
 * Builds the pages of the first-run window and keeps them in step with the flow. Constructors lay
 * out the widgets and connect signals of the flow, the engine step and the app controller; on four
 * pages these lead to a refresh that reads the state again and sets texts and visibility from it.
 * Clicks go the other way, as calls into the flow or the step. appear and disappear bracket what
 * belongs to a page being shown, such as the permission watch. The flow and its engine step are
 * held by reference and must outlive the pages.
 */
#include "onboarding/ui/onboarding_steps.h"

#include "shell/ui/fitted_text_label.h"
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "onboarding/first_words.h"
#include "onboarding/ink_fill.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/speech_engine_options.h"
#include "onboarding/speech_engine_step.h"
#include "onboarding/ui/know_me_text_field.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"
#include "platform/file_manager.h"
#include "shell/status_icon_state.h"
#include "shell/ui/accessible_controls.h"
#include "shell/ui/palette.h"
#include "shell/ui/status_icon_animator.h"

#include <QAccessible>
#include <QDir>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

QLabel *wrapped(QLabel *label)
{
    label->setWordWrap(true);
    return label;
}

// The letter spacing follows the size, -0.625 at the default 25 px. It is set on a copy of the
// label's font, which has to be handed back to take effect.
QLabel *titleLabel(const QString &text, QWidget *parent, double px = 25)
{
    QLabel *label = OB::label(text, px, 700, QStringLiteral("ink"), parent);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -px * 0.025);
    label->setFont(font);
    return label;
}

QString colorName(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

// A colour as style sheets spell one with its opacity.
QString rgba(const QColor &color)
{
    // The alpha is written as an integer from 0 to 255, not as a fraction: an opacity of 0.28
    // comes out as 71.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// The drawn stand-in for a panel: network, battery, our glyph and a clock.
class MockMenuBar : public QWidget {
public:
    explicit MockMenuBar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(320, 34);
    }

protected:
    // Lays the items out from right to left. x starts at the clock's left edge, and each later
    // item moves it back by a gap of 16 plus its own width, so a new item needs its own such step.
    // With a clock 30 pixels wide x starts at 320 - 12 - 30 = 278, then the disc is at 228, the
    // battery at 190 and the network sign at 158.
    void paintEvent(QPaintEvent *) override
    {
        const OBPalette palette = OBPalette::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.card);
        painter.drawRoundedRect(r, 8, 8);
        painter.setPen(QPen(palette.hairline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);

        painter.setFont(OB::font(12));
        const QFontMetrics metrics(painter.font());
        const QString clock = QStringLiteral("9:41");
        double x = width() - 12 - metrics.horizontalAdvance(clock);
        painter.setPen(palette.ink2);
        painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(clock) + 1, height()), Qt::AlignVCenter, clock);

        // Our glyph, tinted accent, on a faint accent disc with a ring.
        x -= 16 + 34;
        const QRectF disc(x, (height() - 26) / 2.0, 34, 26);
        QColor fill = palette.accent;
        fill.setAlphaF(0.16f);
        QColor ring = palette.accent;
        ring.setAlphaF(0.45f);
        painter.setPen(QPen(ring, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(disc.adjusted(0.5, 0.5, -0.5, -0.5), 12.5, 12.5);
        // The glyph gets its own image, because the recolouring below must not touch what is
        // already painted on the bar. It is 48 by 32 for a place of 24 by 16, which leaves spare
        // pixels for a scaled screen.
        QImage glyph(48, 32, QImage::Format_ARGB32_Premultiplied);
        glyph.fill(Qt::transparent);
        {
            // This painter lives in a block of its own so that it has ended before the image is
            // drawn.
            QPainter g(&glyph);
            g.setRenderHint(QPainter::Antialiasing);
            g.scale(2, 2);
            StatusIconAnimator::drawIcon(&g, StatusIconState::idle, 0);
            // SourceIn keeps the alpha of what is already there and takes the colour from what is
            // drawn next, so a flat accent rectangle turns the icon accent. The scale is reset
            // because the rectangle is given in image pixels.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.resetTransform();
            g.fillRect(glyph.rect(), palette.accent);
        }
        painter.drawImage(QRectF(disc.center().x() - 12, disc.center().y() - 8, 24, 16), glyph);

        // Battery.
        x -= 16 + 22;
        painter.setPen(QPen(palette.ink2, 1.2));
        painter.setBrush(Qt::NoBrush);
        const QRectF battery(x, height() / 2.0 - 5, 19, 10);
        painter.drawRoundedRect(battery, 2.5, 2.5);
        painter.fillRect(QRectF(x + 2, height() / 2.0 - 3, 11, 6), palette.ink2);
        painter.fillRect(QRectF(x + 20, height() / 2.0 - 2, 1.5, 4), palette.ink2);

        // Network: three arcs and a dot.
        x -= 16 + 16;
        const QPointF base(x + 8, height() / 2.0 + 5);
        for (int i = 1; i <= 3; ++i) {
            const double radius = 3.5 * i;
            // Qt counts arc angles in sixteenths of a degree. Starting at 45 and spanning 90 gives
            // a quarter circle centred on the top, at radii 3.5, 7 and 10.5.
            painter.drawArc(QRectF(base.x() - radius, base.y() - radius, 2 * radius, 2 * radius), 45 * 16, 90 * 16);
        }
        painter.setBrush(palette.ink2);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(base, 1.2, 1.2);
    }
};

// The permission row's dot.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        // Taller than the dot, which fills the lower 8 of the 13 pixels: the row aligns this
        // widget to its top, and the 5 pixels above bring the dot down towards the title's text.
        setFixedSize(8, 13);
    }
    void setGranted(bool granted)
    {
        m_granted = granted;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor faint = OBPalette::of(this).ink;
        faint.setAlphaF(0.16f);
        painter.setBrush(m_granted ? Palette::positiveDark() : faint);
        painter.drawEllipse(QRectF(0, 5, 8, 8));
    }

private:
    bool m_granted = false;
};

// One engine of the list: the whole row is the button.
class EngineRow : public QAbstractButton {
public:
    // The row stores no choice of its own: `selected` is asked here, in syncChecked and at each
    // paint. It must therefore not be empty, and what it captures must outlive the row.
    EngineRow(const EngineOption &option, bool recommended, std::function<bool()> selected, QWidget *parent)
        : QAbstractButton(parent)
        , m_option(option)
        , m_recommended(recommended)
        , m_selected(std::move(selected))
    {
        setCursor(Qt::PointingHandCursor);
        // One engine of the list is chosen: a radio button that carries its selected state.
        setCheckable(true);
        setAccessibleName(QStringLiteral("%1, %2. %3").arg(option.name, option.size, option.benefit));
        AccessibleControls::setRole(this, QAccessible::RadioButton);
        setFixedHeight(38);
        syncChecked();
    }
    QSize sizeHint() const override { return {560, 38}; }
    void syncChecked()
    {
        // The checked state only mirrors the step's choice, so the toggled signal is held back and
        // listeners do not take the update for a click.
        const QSignalBlocker block(this);
        setChecked(m_selected());
    }

protected:
    // The step owns the choice: a click asks it to choose, the row then shows what it holds.
    void nextCheckState() override {}

    void focusInEvent(QFocusEvent *event) override
    {
        // The same rule as in OBButton: the ring appears after Tab, Backtab or a shortcut, and a
        // window switch keeps what the row had.
        m_keyboardFocus = OB::keyboardFocus(event, m_keyboardFocus);
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        m_keyboardFocus = OB::keyboardFocus(event, m_keyboardFocus);
        QAbstractButton::focusOutEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        const OBPalette palette = OBPalette::of(this);
        // Read from the step rather than from isChecked(), so the picture is right even before
        // syncChecked has run.
        const bool selected = m_selected();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QColor hover = palette.ink;
            hover.setAlphaF(0.03f);
            painter.fillRect(rect(), hover);
        }
        if (hasFocus() && m_keyboardFocus) {
            // Inside the row: the rows fill their card edge to edge.
            painter.setPen(QPen(palette.accent, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
        // x moves right past the ring, the name and the badge, while the size is placed from the
        // right edge; the benefit gets what is left between them. In a row of 560 with a name of
        // 100, no badge and a size of 50, x reaches 16 + 27 + 100 + 12 = 155 and sizeX is 494,
        // which leaves 494 - 12 - 155 = 327.
        double x = 16;
        const double cy = height() / 2.0;
        painter.setPen(QPen(selected ? palette.accent : palette.ink3, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The pen adds half its width on each side, so 13.5 plus 1.5 fills a box of 15. The dot of
        // a selected row sits 3.5 in from that box: 3.5 + 8 + 3.5 = 15.
        painter.drawEllipse(QRectF(x + 0.75, cy - 7.5 + 0.75, 13.5, 13.5));
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.accent);
            painter.drawEllipse(QRectF(x + 3.5, cy - 4, 8, 8));
        }
        x += 15 + 12;
        QFont nameFont = OB::font(13, 600);
        painter.setFont(nameFont);
        painter.setPen(palette.ink);
        const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(m_option.name);
        painter.drawText(QRectF(x, 0, nameWidth + 2, height()), Qt::AlignVCenter, m_option.name);
        x += nameWidth + 12;
        if (m_recommended) {
            QFont badge = OB::font(9, 700);
            // Set before the metrics are taken, so that the pill's width includes the extra
            // spacing.
            badge.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
            const QString text = QStringLiteral("RECOMMENDED");
            const QFontMetrics metrics(badge);
            const QRectF pill(x, cy - metrics.height() / 2.0 - 2, metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
            QColor fill = palette.accent;
            fill.setAlphaF(0.14f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            painter.setFont(badge);
            painter.setPen(palette.accent);
            painter.drawText(pill, Qt::AlignCenter, text);
            x += pill.width() + 12;
        }
        QFont sizeFont = OB::font(11.5);
        const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(m_option.size);
        const double sizeX = width() - 16 - sizeWidth;
        painter.setFont(OB::font(12));
        painter.setPen(palette.ink2);
        // The painter already has the 12 px font here. Measuring with another one would cut the
        // text too early or too late.
        const QString benefit = QFontMetrics(painter.font()).elidedText(m_option.benefit, Qt::ElideRight, int(sizeX - 12 - x));
        painter.drawText(QRectF(x, 0, sizeX - 12 - x, height()), Qt::AlignVCenter, benefit);
        painter.setFont(sizeFont);
        painter.setPen(palette.ink3);
        painter.drawText(QRectF(sizeX, 0, sizeWidth + 1, height()), Qt::AlignVCenter, m_option.size);
    }
    // The hover tint is read from underMouse() while painting, so entering and leaving need no
    // more than a repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    EngineOption m_option;
    bool m_recommended;
    std::function<bool()> m_selected;
    bool m_keyboardFocus = false;
};

QString permissionTitle(Permission permission)
{
    // There is no default label, so a compiler that checks enum switches can point out a
    // permission added later. A value outside the enumeration gets an empty text. The two
    // functions below follow the same pattern.
    switch (permission) {
    case Permission::microphone: return QStringLiteral("Microphone");
    case Permission::accessibility: return QStringLiteral("Accessibility");
    case Permission::inputMonitoring: return QStringLiteral("Key Monitoring");
    }
    return {};
}

QString permissionReason(Permission permission)
{
    switch (permission) {
    case Permission::microphone: return QStringLiteral("so I can hear you");
    case Permission::accessibility: return QStringLiteral("so I can type for you");
    case Permission::inputMonitoring: return QStringLiteral("so I can feel the key");
    }
    return {};
}

QString permissionDetail(Permission permission)
{
    switch (permission) {
    case Permission::microphone:
        return QStringLiteral("I only listen while the key is held. Nothing is recorded before or after.");
    case Permission::accessibility:
        return QStringLiteral("I press Ctrl+V on your behalf. I don't read what's on your screen.");
    case Permission::inputMonitoring:
        return QStringLiteral("One key \u2014 the one you choose. Every other keystroke passes straight through.");
    }
    return {};
}

// The desktop's keyboard settings, where one is known.
QPair<QString, QStringList> keyboardSettingsProgram()
{
    // The variable can hold a list such as "ubuntu:GNOME", in varying case, hence the upper-casing
    // and the substring tests.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    // Naming the desktop is not enough: its settings program must also be found on the PATH.
    // Otherwise the later tests run, and in the end an empty pair is returned, for which TryItPage
    // hides its "Open" button.
    auto has = [](const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); };
    if (desktop.contains(QLatin1String("GNOME")) && has(QStringLiteral("gnome-control-center")))
        return {QStringLiteral("gnome-control-center"), {QStringLiteral("keyboard")}};
    if (desktop.contains(QLatin1String("KDE")) && has(QStringLiteral("systemsettings")))
        return {QStringLiteral("systemsettings"), {QStringLiteral("kcm_keyboard")}};
    if (desktop.contains(QLatin1String("XFCE")) && has(QStringLiteral("xfce4-keyboard-settings")))
        return {QStringLiteral("xfce4-keyboard-settings"), {}};
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------

IntroductionPage::IntroductionPage(OnboardingFlow &flow, std::function<bool()> presentCallout,
                                   std::function<void()> dismissCallout, bool trayAvailable, QWidget *parent)
    : OnboardingPage(flow, parent)
    , m_present(std::move(presentCallout))
    , m_dismiss(std::move(dismissCallout))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    // The ring calls this at each paint, so a changed motion setting takes effect without
    // rebuilding the page.
    layout->addWidget(new OnboardingRingGlyph(96, [&flow] { return flow.reduceMotion(); }, this), 0, Qt::AlignHCenter);
    layout->addSpacing(22);
    QLabel *title = titleLabel(QStringLiteral("I live up there."), this, 34);
    // Replaces the spacing set by titleLabel, which would be -0.85 at 34 px; this larger title is
    // drawn a little tighter.
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.02);
    title->setFont(titleFont);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    QLabel *body = wrapped(OB::label(
        QStringLiteral("No window to keep open. Just a small waveform in the system tray, and a key you hold when "
                       "you want to talk."),
        14.5, 400, QStringLiteral("ink2"), this));
    body->setAlignment(Qt::AlignHCenter);
    body->setFixedWidth(420);
    layout->addWidget(body, 0, Qt::AlignHCenter);

    // The bar and its caption share one widget, so a single setVisible switches both. The gap of
    // 22 above them is a margin inside that widget and disappears with it.
    m_mock = new QWidget(this);
    auto *mockLayout = new QVBoxLayout(m_mock);
    mockLayout->setContentsMargins(0, 22, 0, 0);
    mockLayout->setSpacing(8);
    mockLayout->addWidget(new MockMenuBar(m_mock), 0, Qt::AlignHCenter);
    // Without a tray the caption points to the window instead, and it then also serves as the
    // accessible name.
    const QString caption = trayAvailable
                                ? QStringLiteral("In your panel, near the clock.")
                                : QStringLiteral("This desktop shows no tray: the menu is in the Vantelo window.");
    mockLayout->addWidget(OB::label(caption, 12, 400, QStringLiteral("ink3"), m_mock), 0, Qt::AlignHCenter);
    m_mock->setAccessibleName(trayAvailable
                                  ? QStringLiteral("The waveform icon sits in your panel, near the clock.")
                                  : caption);
    // Hidden until appear or showMockBarChanged reads the flow's flag.
    m_mock->hide();
    layout->addWidget(m_mock);
    layout->addStretch(1);
    connect(&flow, &OnboardingFlow::showMockBarChanged, this, [this] { m_mock->setVisible(m_flow.showMockBar()); });
}

void IntroductionPage::appear()
{
    m_flow.introAppear(m_present);
    // Read after introAppear has returned, so a flag set during that call is picked up here.
    m_mock->setVisible(m_flow.showMockBar());
}

void IntroductionPage::disappear()
{
    // The callback is optional, and calling an empty std::function would throw.
    if (m_dismiss)
        m_dismiss();
}

// ---------------------------------------------------------------------------------------------

PermissionsPage::PermissionsPage(OnboardingFlow &flow, QWidget *parent)
    : OnboardingPage(flow, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleLabel(QStringLiteral("Three switches, then we're done."), this));
    layout->addSpacing(6);
    layout->addWidget(OB::label(QStringLiteral("Your desktop holds the keys, not me."), 13, 400, QStringLiteral("ink2"), this));
    layout->addSpacing(18);

    auto *card = new OBCard(this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    for (const Permission permission : allCases<Permission>()) {
        // A divider goes above each row but the microphone's. This counts on microphone being the
        // first case; with another one in front, a line would also run along the card's top edge.
        if (permission != Permission::microphone)
            cardLayout->addWidget(new OBDivider(17, card));
        auto *row = new QWidget(card);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(17, 15, 17, 15);
        rowLayout->setSpacing(12);
        Row parts;
        auto *dot = new StatusDot(row);
        parts.dot = dot;
        rowLayout->addWidget(dot, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(5);
        auto *titleLine = new QHBoxLayout;
        titleLine->setSpacing(6);
        titleLine->addWidget(OB::label(permissionTitle(permission), 14, 600, QStringLiteral("ink"), row));
        titleLine->addWidget(OB::label(permissionReason(permission), 12.5, 400, QStringLiteral("ink2"), row));
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        parts.detail = wrapped(OB::label(permissionDetail(permission), 12, 400, QStringLiteral("ink3"), row));
        texts->addWidget(parts.detail);
        rowLayout->addLayout(texts, 1);
        parts.allow = new OBButton(QStringLiteral("Allow"), OBButton::Style::capsule, row);
        parts.allow->setPxSize(12.5);
        parts.allow->setPadding(17, 7);
        // The visible words are the same in each row, so the spoken name adds which permission the
        // button is for.
        parts.allow->setAccessibleName(QStringLiteral("Allow %1").arg(permissionTitle(permission)));
        rowLayout->addWidget(parts.allow, 0, Qt::AlignTop);
        // Shares the place at the row's end with the button; refresh shows one of the two or
        // neither.
        parts.allowed = OB::label(QStringLiteral("Allowed"), 12.5, 600, QStringLiteral("positive"), row);
        rowLayout->addWidget(parts.allowed, 0, Qt::AlignTop);
        // The permission is captured by value, since the loop variable is gone by the time of a
        // click.
        connect(parts.allow, &QAbstractButton::clicked, this, [this, permission] { m_flow.allow(permission); });
        cardLayout->addWidget(row);
        m_rows.insert(permission, parts);
    }
    layout->addWidget(card);
    layout->addSpacing(15);

    auto *help = new QHBoxLayout;
    help->setSpacing(5);
    m_helpQuestion = OB::label(QStringLiteral("Clicked Allow and nothing happened?"), 11.5, 400, QStringLiteral("ink3"), this);
    help->addWidget(m_helpQuestion);
    m_openSettings = new OBButton(QStringLiteral("Open Settings"), OBButton::Style::text, this);
    m_openSettings->setPxSize(11.5);
    m_openSettings->setWeight(600);
    m_openSettings->setRole(QStringLiteral("accent"));
    help->addWidget(m_openSettings);
    help->addStretch(1);
    layout->addLayout(help);
    layout->addSpacing(4);
    m_helpText = wrapped(OB::label(QString(), 11.5, 400, QStringLiteral("ink3"), this));
    layout->addWidget(m_helpText);
    layout->addStretch(1);

    // The permission is asked for at the click, so the button opens the settings for the one that
    // needs help at that moment.
    connect(m_openSettings, &QAbstractButton::clicked, this,
            [this] { m_flow.permissionAccess().openSettings(m_flow.helpPermission()); });
    connect(&flow, &OnboardingFlow::grantedChanged, this, &PermissionsPage::refresh);
    refresh();
}

void PermissionsPage::appear()
{
    // Paired with stopPermissionWatch in disappear, which ends the watch when the page is left.
    m_flow.startPermissionWatch();
    refresh();
}

void PermissionsPage::disappear()
{
    m_flow.stopPermissionWatch();
}

void PermissionsPage::refresh()
{
    // A row has three looks. Granted: the detail and "Allowed". Active but not granted: the detail
    // and the "Allow" button. Neither: the title line alone, with a faint dot.
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        const bool granted = m_flow.isGranted(it.key());
        const bool active = m_flow.isActive(it.key());
        // The row holds the dot under a more general pointer type; the cast is right because the
        // constructor stores a StatusDot there.
        static_cast<StatusDot *>(it->dot)->setGranted(granted);
        it->detail->setVisible(active || granted);
        it->allow->setVisible(!granted && active);
        it->allowed->setVisible(granted);
    }
    const PermissionSettingsLink link = m_flow.permissionAccess().settingsLink(m_flow.helpPermission());
    m_openSettings->setVisible(!link.program.isEmpty());
    // Where a permission cannot be granted from here, say why and how; the footer still lets
    // the user go on.
    QString help = link.explanation;
    // The general advice is for the case where there is neither an explanation nor a program to
    // open. With a program, the "Open Settings" button is the help.
    if (help.isEmpty() && link.program.isEmpty())
        help = QStringLiteral("Check it in your desktop's settings, then come back to this window.");
    // With all three permissions granted there is nothing left to help with, so the text is
    // emptied, and the empty text hides the label.
    m_helpText->setText(m_flow.grantedCount() == 3 ? QString() : help);
    // The question below tests this label with isVisibleTo(this), which looks only at hidden flags
    // up to the page. isVisible() would be false while the page itself is not shown, as during
    // construction.
    m_helpText->setVisible(!m_helpText->text().isEmpty());
    // Without a settings program to open and nothing to explain, the question would dangle.
    m_helpQuestion->setVisible(!link.program.isEmpty() || m_helpText->isVisibleTo(this));
}

// ---------------------------------------------------------------------------------------------

SpeechEnginePage::SpeechEnginePage(OnboardingFlow &flow, std::shared_ptr<FileManager> fileManager, QWidget *parent)
    : OnboardingPage(flow, parent)
    , m_fileManager(std::move(fileManager))
{
    // The title stays put; only the cards below it scroll.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Title and subtitle start empty: refresh picks their words, which depend on whether the
    // engine choice is skipped.
    m_title = titleLabel(QString(), this);
    outer->addWidget(m_title);
    outer->addSpacing(6);
    m_subtitle = wrapped(OB::label(QString(), 13, 400, QStringLiteral("ink2"), this));
    outer->addWidget(m_subtitle);
    outer->addSpacing(16);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows and buttons take the keyboard focus, and the cards scroll to them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The body takes the viewport's width, so wrapped labels break within it. This matters because
    // the horizontal scroll bar is switched off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither the viewport nor the body fills its background, so the page's own shows between the
    // cards.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(m_scroll);
    body->setAutoFillBackground(false);
    m_scroll->setWidget(body);
    outer->addWidget(m_scroll, 1);
    auto *layout = new QVBoxLayout(body);
    // Room for the scroll bar, so it never covers the cards' right edge.
    layout->setContentsMargins(0, 0, 12, 8);
    layout->setSpacing(0);

    // The lambdas below capture this reference, not a copy, so they act on the flow's own step.
    SpeechEngineStep &step = flow.engineStep();
    // The page is only the first parent: adding the card to the body's layout moves it under the
    // body. The same goes for the other two cards.
    m_engineCard = new OBCard(this);
    auto *engineLayout = new QVBoxLayout(m_engineCard);
    engineLayout->setContentsMargins(0, 0, 0, 0);
    engineLayout->setSpacing(0);
    for (const EngineOption &option : engineOptions()) {
        // With no row yet there is no divider, so the lines fall between the rows only.
        if (!m_engineRows.isEmpty())
            engineLayout->addWidget(new OBDivider(0, m_engineCard));
        auto *row = new EngineRow(option, option.id == step.recommended(),
                                  [&step, id = option.id] { return step.selected() == id; }, m_engineCard);
        row->setObjectName(option.id);
        // The click only asks the step to choose. The rows, including the one that loses the mark,
        // are brought up to date by refresh, which is connected to the step's changed signal.
        connect(row, &QAbstractButton::clicked, this, [&step, id = option.id] { step.choose(id); });
        engineLayout->addWidget(row);
        m_engineRows << row;
    }
    layout->addWidget(m_engineCard);
    layout->addSpacing(14);

    auto *nameCard = new OBCard(this);
    auto *nameLayout = new QVBoxLayout(nameCard);
    nameLayout->setContentsMargins(18, 18, 18, 18);
    nameLayout->setSpacing(16);
    m_name = new KnowMeTextField(QStringLiteral("What should I call you?"), QStringLiteral("Maren Holt"), nameCard);
    connect(m_name, &KnowMeTextField::textEdited, this, [&step](const QString &text) { step.setName(text); });
    nameLayout->addWidget(m_name);
    layout->addWidget(nameCard);
    layout->addSpacing(14);

    m_statusCard = new OBCard(this);
    m_statusCard->setFillRole(QStringLiteral("inkTint"));
    auto *statusLayout = new QVBoxLayout(m_statusCard);
    statusLayout->setContentsMargins(17, 14, 17, 14);
    statusLayout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(OB::label(QStringLiteral("Speech engine"), 12.5, 600, QStringLiteral("neutral"), m_statusCard));
    header->addStretch(1);
    m_figures = new QLabel(m_statusCard);
    // The figures carry several colours at once, written into the markup by refresh. The label has
    // no obRole, so OB::applyRoles leaves it alone.
    m_figures->setTextFormat(Qt::RichText);
    m_figures->setFont(OB::font(11.5));
    header->addWidget(m_figures);
    statusLayout->addLayout(header);
    statusLayout->addSpacing(11);
    m_bar = new OBProgressBar(m_statusCard);
    statusLayout->addWidget(m_bar);
    statusLayout->addSpacing(9);
    m_failureLine = wrapped(OB::label(QString(), 12.5, 400, QStringLiteral("failure"), m_statusCard));
    statusLayout->addWidget(m_failureLine);
    m_placeHint = wrapped(OB::label(QString(), 12, 400, QStringLiteral("ink2"), m_statusCard));
    // Replaces the plain text format set by OB::label, as the hint uses bold and monospace markup.
    // Its text can be selected so that the folder's path can be copied.
    m_placeHint->setTextFormat(Qt::RichText);
    m_placeHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_placeHint->setContentsMargins(0, 6, 0, 0);
    statusLayout->addWidget(m_placeHint);
    // The three buttons share a widget that is shown on a failure; inside it, "Details" and "Open
    // Folder" have conditions of their own.
    m_failureButtons = new QWidget(m_statusCard);
    auto *buttons = new QHBoxLayout(m_failureButtons);
    buttons->setContentsMargins(0, 9, 0, 0);
    buttons->setSpacing(14);
    m_retry = new OBButton(QStringLiteral("Try again"), OBButton::Style::capsule, m_failureButtons);
    m_retry->setPxSize(12);
    m_retry->setPadding(14, 6);
    buttons->addWidget(m_retry);
    m_detailButton = new OBButton(QStringLiteral("Details"), OBButton::Style::text, m_failureButtons);
    m_detailButton->setPxSize(11.5);
    m_detailButton->setRole(QStringLiteral("ink3"));
    buttons->addWidget(m_detailButton);
    m_openFolder = new OBButton(QStringLiteral("Open Folder"), OBButton::Style::text, m_failureButtons);
    m_openFolder->setPxSize(11.5);
    m_openFolder->setWeight(600);
    m_openFolder->setRole(QStringLiteral("accent"));
    buttons->addWidget(m_openFolder);
    buttons->addStretch(1);
    statusLayout->addWidget(m_failureButtons);
    m_detail = wrapped(OB::label(QString(), 10.5, 400, QStringLiteral("ink3"), m_statusCard));
    m_detail->setFont(OB::font(10.5, 400, true));
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_detail->setContentsMargins(0, 6, 0, 0);
    statusLayout->addWidget(m_detail);
    m_note = OB::label(QString(), 11, 400, QStringLiteral("ink3"), m_statusCard);
    statusLayout->addWidget(m_note);
    layout->addWidget(m_statusCard);
    layout->addStretch(1);

    connect(m_retry, &QAbstractButton::clicked, this, [&step] { step.retry(); });
    connect(m_detailButton, &QAbstractButton::clicked, this, [&step] { step.toggleDetail(); });
    connect(m_openFolder, &QAbstractButton::clicked, this, [this, &step] {
        // Asked for at the click rather than when the page is built, so a folder that has changed
        // since is respected.
        const QString folder = step.modelFolder();
        if (folder.isEmpty() || !m_fileManager)
            return;
        // The folder may not exist yet; mkpath creates missing parents as well and succeeds when
        // it is already there.
        QDir().mkpath(folder);
        m_fileManager->openFolder(folder);
    });
    connect(&step, &SpeechEngineStep::changed, this, &SpeechEnginePage::refresh);
    connect(&flow, &OnboardingFlow::downloadDoneChanged, this, &SpeechEnginePage::refresh);
    // The range also changes for other reasons, such as resizing the window; revealStatusCard then
    // does nothing unless m_revealStatus is set.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SpeechEnginePage::revealStatusCard);
    refresh();
}

void SpeechEnginePage::appear()
{
    m_flow.engineStep().setShown(true);
    m_flow.engineStep().hydrate();
    // Read after hydrate, so the field shows whatever that call has put into the step.
    m_name->setText(m_flow.engineStep().name());
    refresh();
}

void SpeechEnginePage::disappear()
{
    m_flow.engineStep().setShown(false);
    // Typing has already passed each edit to the step through setName, so only the saving is left
    // for when the page is left.
    m_flow.engineStep().saveName();
}

void SpeechEnginePage::refresh()
{
    const SpeechEngineStep &step = m_flow.engineStep();
    const DownloadMeter &meter = step.meter();
    const OBPalette palette = OBPalette::of(this);
    // When the engine choice is skipped, both the engine card and the status card go, and the page
    // only asks for the name.
    const bool skip = step.skipProgress();
    m_title->setText(skip ? QStringLiteral("Who am I typing for?") : QStringLiteral("Pick your speech engine."));
    m_subtitle->setText(skip ? QStringLiteral("One answer, and your name comes out spelled right the first time.")
                             : QStringLiteral("Whisper models run offline on this computer."));
    m_engineCard->setVisible(!skip);
    const bool showStatus = step.selected().has_value() && !skip;
    // The card sits below the fold of the scroll area: bring it into view when it appears, and
    // again when a failure or its details unfold in it.
    const bool scroll = (showStatus && m_statusCard->isHidden()) || (step.failed() && m_failureButtons->isHidden())
                        || (step.showDetail() && m_detail->isHidden());
    // The hidden flags were read before the setVisible calls below, so this holds only when
    // something goes from hidden to shown. A later refresh in the same state, for instance while a
    // download advances, leaves the user's scroll position alone.
    if (scroll) {
        // The rows just shown resize the card, the card the scrolled body, and the body the
        // scroll range, each a layout pass later: follow the range until it has settled, so the
        // whole card, "Try again" included, ends up in view.
        m_revealStatus = true;
        // The zero timer fires once control is back in the event loop, after the visibility below
        // has been set. It covers the case where the scroll range does not change and sends no
        // signal.
        QTimer::singleShot(0, this, &SpeechEnginePage::revealStatusCard);
        // When the flag drops, later range changes no longer move the view.
        QTimer::singleShot(400, this, [this] { m_revealStatus = false; });
    }
    m_statusCard->setVisible(showStatus);
    // Set only when it differs: setting the text of a line edit puts the cursor at the end, which
    // would disturb someone typing in the middle of the name.
    if (m_name->text() != step.name())
        m_name->setText(step.name());
    // The field is not a label with a role, so OB::applyRoles does not reach it; it is given its
    // colours here on each refresh.
    QColor nameFill = palette.ink;
    nameFill.setAlphaF(0.06f);
    m_name->setColors(palette.ink, palette.ink2, nameFill, palette.accent);

    if (step.failed()) {
        m_figures->setText(QStringLiteral("<span style=\"color:%1\">stopped</span>").arg(colorName(Palette::alertRed())));
    } else {
        QString figures = QStringLiteral("<span style=\"color:%1\">%2</span>")
                              .arg(colorName(palette.ink2), meter.sizeText().toHtmlEscaped());
        // The rate and the time left each bring their own separator, so a missing one leaves no
        // stray dot. With all three present the line reads size · rate · time left.
        if (!meter.rateText().isEmpty())
            figures += QStringLiteral(" <span style=\"color:%1\">\u00b7</span> <span style=\"color:%2\">%3</span>")
                           .arg(colorName(palette.ink3), colorName(palette.ink2), meter.rateText());
        if (!meter.etaText().isEmpty())
            figures += QStringLiteral(" <span style=\"color:%1\">\u00b7</span> <b style=\"color:%2\">%3</b>")
                           .arg(colorName(palette.ink3), colorName(palette.accent), meter.etaText());
        m_figures->setText(figures);
    }
    // On a failure the bar keeps its last fraction and only turns red, showing how far the
    // download got.
    if (!step.failed())
        m_bar->setFraction(meter.displayFraction());
    m_bar->setFailed(step.failed());
    m_failureLine->setVisible(step.failed());
    m_failureLine->setText(step.failureSummary());
    const QString folder = step.modelFolder();
    const bool placeable = step.failed() && !folder.isEmpty();
    m_placeHint->setVisible(placeable);
    if (placeable) {
        // The label reads markup, so the file name and the folder are escaped; a folder called
        // "a&b" would otherwise be taken for the start of an entity.
        m_placeHint->setText(
            QStringLiteral("Have the file? Put <b>%1</b> in this folder and it is picked up at once:<br>"
                           "<span style=\"font-family:monospace\">%2</span>")
                .arg(step.modelFileName().toHtmlEscaped(), QDir::toNativeSeparators(folder).toHtmlEscaped()));
    }
    // Asked once, and only when a failure needs it: the answer may take a process start.
    if (placeable && !m_canOpenFolders)
        m_canOpenFolders = m_fileManager && m_fileManager->canOpenFolders();
    // Not yet asked counts as no. Once asked, either answer is kept, since the test above looks at
    // whether there is a value and not at what it is.
    m_openFolder->setVisible(placeable && m_canOpenFolders.value_or(false));
    m_failureButtons->setVisible(step.failed());
    m_detailButton->setVisible(step.failureDetail().has_value());
    m_detailButton->setText(step.showDetail() ? QStringLiteral("Hide details") : QStringLiteral("Details"));
    // OBButton sets its accessible name once, in its constructor, so changing the text does not
    // change what a screen reader says.
    m_detailButton->setAccessibleName(m_detailButton->text());
    AccessibleControls::setExpanded(m_detailButton, step.showDetail());
    m_detailButton->updateGeometry();
    // Needs all three: a failure, details opened by the user, and a detail text to show.
    m_detail->setVisible(step.failed() && step.showDetail() && step.failureDetail());
    m_detail->setText(step.failureDetail().value_or(QString()));
    m_note->setVisible(!step.failed());
    m_note->setContentsMargins(0, 0, 0, 0);
    // The order sets the priority: the short wait before the start comes first, then optimizing,
    // and the general line covers the rest. After a failure the note is hidden, whatever its text.
    if (step.debouncing())
        m_note->setText(QStringLiteral("Starting in a moment \u2014 switch engines freely."));
    else if (meter.optimizing())
        m_note->setText(QStringLiteral("Downloaded \u2014 now optimizing for this computer. First run only."));
    else
        m_note->setText(QStringLiteral("Downloaded once. After this, everything runs offline on this computer."));
    // All rows are gone through, not just the chosen one, so the earlier choice loses its mark.
    // The repaint is asked for separately because the drawn ring comes from the step, not from the
    // checked state.
    for (QAbstractButton *row : std::as_const(m_engineRows)) {
        static_cast<EngineRow *>(row)->syncChecked();
        row->update();
    }
    styleScrollBar(palette);
    // Gives the role-carrying labels the colours of the current scheme, and comes last because it
    // also asks for a repaint of the whole page.
    OB::applyRoles(this);
}

void SpeechEnginePage::revealStatusCard()
{
    // Reached from the zero timer and from each change of the scroll range; it acts only while a
    // reveal is under way and the card can be seen.
    if (m_revealStatus && m_statusCard->isVisible())
        m_scroll->ensureWidgetVisible(m_statusCard, 0, 0);
}

void SpeechEnginePage::styleScrollBar(const OBPalette &palette)
{
    // Both handle colours are ink with a different opacity, so the bar follows the scheme without
    // colours of its own.
    QColor handle = palette.ink;
    handle.setAlphaF(0.28f);
    QColor hover = palette.ink;
    hover.setAlphaF(0.45f);
    const QString sheet = QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0 2px 0; border: none; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 28px; margin: 0 1px; }"
        "QScrollBar::handle:vertical:hover { background: %2; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                              .arg(rgba(handle), rgba(hover));
    // Setting a style sheet makes Qt style the widget anew, and refresh runs at each change the
    // step reports. Comparing first limits that work to a change of scheme.
    if (m_scroll->verticalScrollBar()->styleSheet() != sheet)
        m_scroll->verticalScrollBar()->setStyleSheet(sheet);
}

// ---------------------------------------------------------------------------------------------

TryItPage::TryItPage(OnboardingFlow &flow, QWidget *parent)
    : OnboardingPage(flow, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleLabel(QStringLiteral("Say anything."), this));
    layout->addSpacing(6);
    m_instruction = wrapped(OB::label(QString(), 13, 400, QStringLiteral("ink2"), this));
    m_instruction->setTextFormat(Qt::RichText);
    layout->addWidget(m_instruction);

    // Text and button share a widget so that an empty tip hides both, along with the margin of 10
    // above them.
    m_tip = new QWidget(this);
    auto *tipLayout = new QHBoxLayout(m_tip);
    tipLayout->setContentsMargins(0, 10, 0, 0);
    tipLayout->setSpacing(8);
    m_tipText = wrapped(OB::label(QString(), 11.5, 400, QStringLiteral("ink3"), m_tip));
    tipLayout->addWidget(m_tipText, 1);
    auto *open = new OBButton(QStringLiteral("Open"), OBButton::Style::text, m_tip);
    open->setPxSize(11.5);
    open->setWeight(600);
    open->setRole(QStringLiteral("accent"));
    const auto keyboard = keyboardSettingsProgram();
    // The program is looked up once, when the page is built. An empty name means none was found,
    // and the button stays hidden.
    open->setVisible(!keyboard.first.isEmpty());
    // The lambda keeps its own copy of the program and its arguments. Started detached, the
    // settings window is not tied to this process.
    connect(open, &QAbstractButton::clicked, this, [keyboard] { QProcess::startDetached(keyboard.first, keyboard.second); });
    tipLayout->addWidget(open, 0, Qt::AlignTop);
    layout->addWidget(m_tip);
    layout->addSpacing(18);

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("inkBox"));
    m_box->setMinimumHeight(64);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(16, 16, 16, 16);
    boxLayout->setSpacing(0);
    // This label and the one below it have no obRole: their colours stand in the markup, word by
    // word, and OB::applyRoles passes them over.
    m_ink = wrapped(new QLabel(m_box));
    m_ink->setTextFormat(Qt::RichText);
    QFont inkFont = OB::font(21);
    inkFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.215);
    m_ink->setFont(inkFont);
    boxLayout->addWidget(m_ink);
    m_below = new QLabel(m_box);
    m_below->setTextFormat(Qt::RichText);
    m_below->setContentsMargins(0, 10, 0, 0);
    boxLayout->addWidget(m_below);
    // The box is a plain widget; its background and border are painted by eventFilter, which takes
    // over its paint events.
    m_box->installEventFilter(this);
    layout->addWidget(m_box);
    layout->addSpacing(14);
    m_skip = new OBButton(QStringLiteral("Skip"), OBButton::Style::text, this);
    m_skip->setPxSize(11.5);
    m_skip->setRole(QStringLiteral("ink3"));
    layout->addWidget(m_skip, 0, Qt::AlignLeft);
    layout->addStretch(1);

    connect(m_skip, &QAbstractButton::clicked, &flow, &OnboardingFlow::skipTryIt);
    AppController &controller = flow.controller();
    // refresh rebuilds the page from the current state and does not rely on which signal called
    // it, so these can arrive in any order.
    connect(&controller, &AppController::isRecordingChanged, this, &TryItPage::refresh);
    connect(&controller, &AppController::partialTranscriptChanged, this, &TryItPage::refresh);
    connect(&controller, &AppController::lastRecognizedTextChanged, this, &TryItPage::refresh);
    connect(&controller, &AppController::settingsChanged, this, &TryItPage::refresh);
    connect(&controller.hotkey(), &HotkeyEngine::unavailableReasonChanged, this, &TryItPage::refresh);
    connect(&flow, &OnboardingFlow::revealedWordsChanged, this, &TryItPage::refresh);
    connect(&flow, &OnboardingFlow::helloDoneChanged, this, &TryItPage::refresh);
    refresh();
}

void TryItPage::appear()
{
    m_flow.tryItAppear();
    refresh();
}

void TryItPage::disappear()
{
    m_flow.tryItDisappear();
}

void TryItPage::refresh()
{
    AppController &controller = m_flow.controller();
    const Hotkey key = controller.settings().hotkey;
    const OBPalette palette = OBPalette::of(this);
    const bool dark = OBPalette::isDark(this);
    m_instruction->setText(QStringLiteral("Hold <b>%1</b> and talk. Not sure what to say? Read the grey line.")
                               .arg(tryItKeyName(key).toHtmlEscaped()));

    // A key this desktop cannot report is said plainly, with where to pick another.
    const QString unavailable = controller.hotkey().unavailableReason();
    QString tip;
    // An unavailable key comes first: its reason replaces the general Fn tip even when the chosen
    // key is Fn.
    if (!unavailable.isEmpty())
        tip = unavailable + QStringLiteral(" The tray menu's Push-to-Talk Key lists the others.");
    else if (key == Hotkey::fn)
        tip = QStringLiteral("Tip: many keyboards keep Fn to themselves. If holding it does nothing, pick Right Ctrl "
                             "under Push-to-Talk Key in the tray menu.");
    m_tipText->setText(tip);
    m_tip->setVisible(!tip.isEmpty());

    const QColor revealed = dark ? QColor(234, 230, 221) : QColor(38, 34, 27);
    const QColor pending = dark ? QColor(62, 58, 51) : QColor(198, 192, 178);
    const QColor fillAccent = dark ? QColor(232, 151, 78) : QColor(180, 102, 31);
    const QString spoken = m_flow.spokenText();
    const InkFillWords display = inkDisplayWords(suggestedSentence(), spoken, m_flow.revealedWords());
    QString html = QStringLiteral("<p style=\"line-height:130%\">");
    for (int i = 0; i < display.words.size(); ++i) {
        if (i > 0)
            html += QLatin1Char(' ');
        // The first inkCount words are inked. With five words and an inkCount of 2, words 0 and 1
        // take the revealed colour and words 2 to 4 the pending one. Each word is escaped, since
        // spoken text may hold characters that markup would read.
        html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                    .arg(colorName(i < display.inkCount ? revealed : pending), display.words.at(i).toHtmlEscaped());
    }
    // The caret stays until the last word is inked: at 3 of 5 it shows, at 5 of 5 it goes.
    // Requiring an inkCount above 0 keeps it for an empty list too, where 0 >= 0 would already
    // count as finished. Reduced motion removes it altogether.
    const bool caret = !m_flow.reduceMotion() && !(display.inkCount > 0 && display.inkCount >= display.words.size());
    if (caret)
        html += QStringLiteral("<span style=\"color:%1\">\u258f</span>").arg(colorName(fillAccent));
    html += QStringLiteral("</p>");
    m_ink->setText(html);

    const bool saidNothing = AppController::wordCount(spoken) == 0;
    const QString idleHint = QStringLiteral("Hold %1 and read the grey line out loud.").arg(tryItKeyGlyph(key));
    // Three cases: nothing said while recording shows the listening line, nothing said otherwise
    // shows the hint, and the first counted word hides the line below the sentence.
    if (saidNothing && controller.isRecording()) {
        m_below->setText(QStringLiteral("<span style=\"color:%1; font-size:12px\">\u25cf</span>&nbsp;"
                                        "<b style=\"color:%1; font-size:12px\">Listening \u2014 go on.</b>")
                             .arg(colorName(fillAccent)));
        m_below->show();
    } else if (saidNothing) {
        m_below->setText(QStringLiteral("<b style=\"color:%1; font-size:12.5px\">%2</b>")
                             .arg(colorName(palette.accent), idleHint.toHtmlEscaped()));
        m_below->show();
    } else {
        m_below->hide();
    }
    // A screen reader hears the spoken words once there are some. Before that it gets the sentence
    // to read while recording, and the hint on how to start otherwise.
    m_box->setAccessibleName(!saidNothing ? spoken : (controller.isRecording() ? suggestedSentence() : idleHint));
    m_skip->setVisible(!m_flow.helloDone());
    // The box's border depends on the recording state, which changes no child's size or text by
    // itself, so the repaint is asked for here.
    m_box->update();
    OB::applyRoles(this);
}

// The ink box's card, with an accent border while recording.
bool TryItPage::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the box's own paint event here. Its labels receive paint events of their
    // own afterwards and so appear on top of the card.
    if (watched == m_box && event->type() == QEvent::Paint) {
        const OBPalette palette = OBPalette::of(this);
        const bool dark = OBPalette::isDark(this);
        // Painting on the box from the page works because this runs while the box's paint event is
        // being delivered.
        QPainter painter(m_box);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = m_box->rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.card);
        painter.drawRoundedRect(r, 12, 12);
        if (m_flow.controller().isRecording()) {
            QColor ring = dark ? QColor(232, 151, 78) : QColor(180, 102, 31);
            ring.setAlphaF(0.55f);
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The inset is half the pen's width and the radius shrinks with it, 12 - 0.75 = 11.25,
            // so the ring keeps inside the card and parallel to its edge. The hairline below does
            // the same with 0.5 and 11.5.
            painter.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 11.25, 11.25);
        } else {
            painter.setPen(QPen(palette.hairline, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
        }
        return true;
    }
    return OnboardingPage::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

FirstWordsPage::FirstWordsPage(OnboardingFlow &flow, QWidget *parent)
    : OnboardingPage(flow, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new OnboardingRingGlyph(76, [&flow] { return flow.reduceMotion(); }, this), 0, Qt::AlignHCenter);
    layout->addSpacing(22);
    QLabel *eyebrow = OB::label(QStringLiteral("YOUR FIRST WORDS"), 11, 700, QStringLiteral("positive"), this);
    QFont eyebrowFont = OB::font(11, 700, true);
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.77);
    eyebrow->setFont(eyebrowFont);
    eyebrow->setAccessibleDescription(QStringLiteral("heading"));
    layout->addWidget(eyebrow, 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    // Long first words are cut at a word after three lines rather than pushing the page out of the window.
    m_quote = new FittedTextLabel(QString(), 3, this);
    m_quote->setFont(OB::font(21, 500));
    // This label is not made by OB::label, so its font and its colour role have to be set by hand.
    m_quote->setProperty("obRole", QStringLiteral("ink"));
    m_quote->setAlignment(Qt::AlignHCenter);
    m_quote->setFixedWidth(460);
    layout->addWidget(m_quote, 0, Qt::AlignHCenter);
    m_comparison = wrapped(OB::label(QString(), 13, 400, QStringLiteral("ink2"), this));
    m_comparison->setAlignment(Qt::AlignHCenter);
    m_comparison->setFixedWidth(560);
    // The gap of 16 belongs to the label, so it disappears with the label when there is no
    // comparison.
    m_comparison->setContentsMargins(0, 16, 0, 0);
    layout->addWidget(m_comparison, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(&flow.controller(), &AppController::lastRecognizedTextChanged, this, &FirstWordsPage::refresh);
    refresh();
}

void FirstWordsPage::refresh()
{
    const AppController &controller = m_flow.controller();
    const auto recognized = controller.lastRecognizedText();
    // With nothing recognised, as after skipping the step before, the suggested sentence is quoted
    // instead.
    m_quote->setFullText(QStringLiteral("\u201c%1\u201d").arg(recognized.value_or(suggestedSentence())));
    const auto comparison = typingComparisonText(recognized, controller.lastSpeechSeconds());
    m_comparison->setText(comparison.value_or(QString()));
    // A missing comparison hides the label, and the stretches above and below centre what remains.
    m_comparison->setVisible(comparison.has_value());
}

void FirstWordsPage::appear()
{
    refresh();
    // Screen readers hear the words and the comparison at once.
    const AppController &controller = m_flow.controller();
    const QString announcement = firstWordsAnnouncement(controller.lastRecognizedText(), controller.lastSpeechSeconds());
    // The name has to be in place before the alert is sent, because a screen reader answering the
    // alert asks the label for it.
    m_quote->setAccessibleName(announcement);
    QAccessibleEvent event(m_quote, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}
