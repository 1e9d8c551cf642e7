/*
 * Builds the page that tells where the app can be found, with a heading that may point up or down
 * and a painted panel as illustration. The wording is settled in the constructor from
 * `trayAvailable` and the icon's frame. On appear() the flow receives the callback that presents
 * the callout, and the painted panel is then shown or hidden by the flow's showMockBar(), which is
 * also followed through its change signal. disappear() runs the callback that dismisses the
 * callout.
 */
#include "onboarding/ui/introduction_page.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/ui/ui_font.h"
#include "dictation/status_icon_state.h"
#include "dictation/ui/status_icon_animator.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/ui/ob_palette.h"
#include "onboarding/ui/ob_widgets.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// The drawn stand-in for a panel: network, battery, our glyph and a clock.
class MockMenuBar : public QWidget {
public:
    explicit MockMenuBar(QWidget *parent)
        : QWidget(parent)
    {
        // The painting below uses fixed distances, so the size is fixed too.
        setFixedSize(320, 34);
    }

protected:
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
        // A 1-wide pen is centred on its path: half a pixel of inset keeps the whole line inside
        // the widget, and the radius shrinks by the same half, from 8 to 7.5.
        painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);

        painter.setFont(UiFont::pixels(12));
        const QFontMetrics metrics(painter.font());
        const QString clock = QStringLiteral("9:41");
        // The items are laid out from the right: `x` is the left edge of the current one, and the
        // next moves it by a gap of 16 plus its own width. With a clock 24 wide, the clock starts
        // at 284, the disc at 234, the battery at 196 and the network at 164.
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
        // The glyph is drawn at twice its shown size, 48 by 32 for 24 by 16, to stay sharp on
        // dense screens. It needs an image of its own because the tinting below works on the alpha
        // of what is already painted.
        QImage glyph(48, 32, QImage::Format_ARGB32_Premultiplied);
        glyph.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is drawn on the widget.
            QPainter g(&glyph);
            g.setRenderHint(QPainter::Antialiasing);
            g.scale(2, 2);
            StatusIconAnimator::drawIcon(&g, StatusIconState::idle, 0);
            // SourceIn keeps the glyph's alpha and replaces its colour, so the fill tints just the
            // drawn strokes.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.resetTransform();
            g.fillRect(glyph.rect(), palette.accent);
        }
        painter.drawImage(QRectF(disc.center().x() - 12, disc.center().y() - 8, 24, 16), glyph);

        // Battery.
        x -= 16 + 22;
        painter.setPen(QPen(palette.ink2, 1.2));
        painter.setBrush(Qt::NoBrush);
        // The body is 19 wide and the cap ends at 21.5, within the 22 reserved above. The charge
        // bar is 11 wide.
        const QRectF battery(x, height() / 2.0 - 5, 19, 10);
        painter.drawRoundedRect(battery, 2.5, 2.5);
        painter.fillRect(QRectF(x + 2, height() / 2.0 - 3, 11, 6), palette.ink2);
        painter.fillRect(QRectF(x + 20, height() / 2.0 - 2, 1.5, 4), palette.ink2);

        // Network: three arcs and a dot.
        x -= 16 + 16;
        const QPointF base(x + 8, height() / 2.0 + 5);
        for (int i = 1; i <= 3; ++i) {
            const double radius = 3.5 * i;
            // Qt counts angles in sixteenths of a degree: the arcs run from 45 to 135 degrees, the
            // top quarter of circles with radii 3.5, 7 and 10.5. They use the pen left from the
            // battery.
            painter.drawArc(QRectF(base.x() - radius, base.y() - radius, 2 * radius, 2 * radius), 45 * 16, 90 * 16);
        }
        painter.setBrush(palette.ink2);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(base, 1.2, 1.2);
    }
};

} // namespace

// Compares the icon's centre with the middle of its own screen, in desktop coordinates. On a
// screen 1080 high starting at 0 the middle is 539: an icon centred at 12 is "up there", one at
// 1060 "down there". For a screen placed below it, starting at 1080, the middle is 1619. A centre
// exactly on the middle counts as up.
QString IntroductionPage::trayHeading(const std::optional<QRect> &trayIconFrame)
{
    if (!trayIconFrame)
        return QStringLiteral("I live in your panel.");
    const QScreen *screen = QGuiApplication::screenAt(trayIconFrame->center());
    // A centre that lies on no screen is judged against the primary one; with no screen at all the
    // heading names no direction.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QStringLiteral("I live in your panel.");
    return trayIconFrame->center().y() > screen->geometry().center().y() ? QStringLiteral("I live down there.")
                                                                         : QStringLiteral("I live up there.");
}

IntroductionPage::IntroductionPage(OnboardingFlow &flow, std::function<bool()> presentCallout,
                                   std::function<void()> dismissCallout, bool trayAvailable, QWidget *parent,
                                   std::optional<QRect> trayIconFrame)
    : OnboardingPage(flow, parent)
    , m_present(std::move(presentCallout))
    , m_dismiss(std::move(dismissCallout))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new OnboardingRingGlyph(
                          96, [&flow] { return flow.reduceMotion(); }, this),
                      0, Qt::AlignHCenter);
    layout->addSpacing(22);
    // Where there is no tray, the step says where Vantelo lives instead of pointing up at nothing.
    QLabel *title = m_heading = OB::titleLabel(
        trayAvailable ? trayHeading(trayIconFrame) : QStringLiteral("I live in the Vantelo window."), this, 34);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.02);
    title->setFont(titleFont);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    QLabel *body
        = OB::wrapped(OB::label(trayAvailable ? QStringLiteral(
                                    "No window to keep open. Just a small waveform in the system tray, and a key you "
                                    "hold when you want to talk.")
                                              : QStringLiteral("Just a key you hold when you want to talk."),
                                14.5, 400, QStringLiteral("ink2"), this));
    body->setAlignment(Qt::AlignHCenter);
    body->setFixedWidth(420);
    layout->addWidget(body, 0, Qt::AlignHCenter);

    // The painted panel and its caption share one container, so they show and hide together, along
    // with the 22 of space above them.
    m_mock = new QWidget(this);
    auto *mockLayout = new QVBoxLayout(m_mock);
    mockLayout->setContentsMargins(0, 22, 0, 0);
    mockLayout->setSpacing(8);
    mockLayout->addWidget(new MockMenuBar(m_mock), 0, Qt::AlignHCenter);
    const QString caption = trayAvailable
        ? QStringLiteral("In your panel, near the clock.")
        : QStringLiteral("This desktop shows no tray: the menu is in the Vantelo window.");
    mockLayout->addWidget(OB::label(caption, 12, 400, QStringLiteral("ink3"), m_mock), 0, Qt::AlignHCenter);
    // The panel is only painted, so the container's name tells a screen reader what it shows.
    m_mock->setAccessibleName(trayAvailable ? QStringLiteral("The waveform icon sits in your panel, near the clock.")
                                            : caption);
    // Hidden until appear() has asked the flow.
    m_mock->hide();
    layout->addWidget(m_mock);
    layout->addStretch(1);
    connect(&flow, &OnboardingFlow::showMockBarChanged, this, [this] { m_mock->setVisible(m_flow.showMockBar()); });
}

void IntroductionPage::appear()
{
    // The flag is read after this call, so a value set during it is already taken in; later
    // changes come through the signal.
    m_flow.introAppear(m_present);
    m_mock->setVisible(m_flow.showMockBar());
}

void IntroductionPage::disappear()
{
    // The callback may be empty, and calling an empty std::function throws.
    if (m_dismiss)
        m_dismiss();
}
