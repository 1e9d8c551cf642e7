/*
 * Shows the saved profile beside a card with a worked example of what a profile changes. The
 * profile card holds two forms built once, an invitation to the interview and a list of rows with
 * actions, and refresh() shows one of them depending on whether the stored profile is empty. The
 * store is the only source: clearing writes to it, and the display follows through its
 * profileChanged signal. Starting the interview only counts the event and emits a signal for
 * others to act on. Separately, arrange() moves the two cards between two columns and one as the
 * width changes.
 */
#include "core/ui/focus_ring.h"
#include "core/ui/palette.h"
#include "core/ui/ui_font.h"
#include "dashboard/settings/settings_choices.h"
#include "dashboard/ui/personalize_tabs.h"
#include "dashboard/ui/settings_rows.h"
#include "settings/profile_store.h"
#include "settings/usage_counters.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// arrange() uses these to choose the column count: 2 * 280 + 14 = 574, so a tab 573 pixels wide
// stacks the cards and one 574 wide puts them side by side. No minimum width is set on the cards
// themselves.
constexpr int kColumnMinimum = 280;
constexpr int kGap = 14;

// A card that paints its own fill and border, reading the colours from the theme at each paint. It
// keeps a reference, so the theme must exist whenever the card can be painted.
class KnowMeCardFrame : public QWidget {
public:
    KnowMeCardFrame(SettingsTheme &theme, int spacing, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        m_stack = new QVBoxLayout(this);
        m_stack->setContentsMargins(18, 18, 18, 18);
        m_stack->setSpacing(spacing);
        m_stack->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Colours are not cached, so a repaint is enough to pick up a theme change.
        // QWidget::update has several overloads, and qOverload<>() selects the one without
        // arguments.
        connect(&theme, &SettingsTheme::changed, this, qOverload<>(&QWidget::update));
    }
    QVBoxLayout *stack() const { return m_stack; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the 1-pixel pen inside the widget. At a width of 300 the
        // outline runs from 0.5 to 299.5 and its stroke covers 0 to 1 and 299 to 300; without the
        // inset half of it would be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, m_theme.cardFill());
        painter.setPen(QPen(m_theme.hairline(), 1));
        painter.drawPath(path);
    }

private:
    SettingsTheme &m_theme;
    QVBoxLayout *m_stack;
};

// Makes a wrapping label whose colour comes from a theme role. Plain text matters because profile
// values pass through here too: a value containing angle brackets is shown as typed instead of
// being read as markup.
QLabel *text(const QString &value, double pixels, QFont::Weight weight, SettingsTheme::Role role, SettingsTheme &theme,
             QWidget *parent, bool italic = false)
{
    auto *label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = UiFont::pixels(pixels, weight);
    font.setItalic(italic);
    label->setFont(font);
    theme.bind(label, role);
    return label;
}

} // namespace

KnowMeTab::KnowMeTab(ProfileStore &profileStore, UsageCounters &counters, DesktopAppearance *appearance,
                     QWidget *parent)
    : QWidget(parent)
    , m_profile(profileStore)
    , m_counters(counters)
    , m_theme(new SettingsTheme(appearance, this))
{
    using Role = SettingsTheme::Role;
    SettingsTheme &theme = *m_theme;

    auto *profile = new KnowMeCardFrame(theme, 12, this);
    m_profileCard = profile;
    profile->stack()->addWidget(text(QStringLiteral("Profile"), 13, QFont::Bold, Role::ink, theme, profile));

    m_emptyForm = new QWidget(profile);
    auto *empty = new QVBoxLayout(m_emptyForm);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(12);
    empty->addWidget(text(QStringLiteral("Run the interview and cleanup learns your name, your team's jargon, and how "
                                         "you like to sound."),
                          12.5, QFont::Normal, Role::secondaryInk, theme, m_emptyForm));
    m_run = new QPushButton(QStringLiteral("Run interview (2 min)"), m_emptyForm);
    m_run->setCursor(Qt::PointingHandCursor);
    // The colours are fixed to the light accent with white text, so this sheet needs no update on
    // a theme change. darker(115) divides the brightness value by 1.15, for example 230 becomes
    // 200.
    m_run->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                        " padding: 5px 12px; font-weight: 600; }"
                                        "QPushButton:pressed { background: %2; }")
                             .arg(Palette::accentLight().name(), Palette::accentLight().darker(115).name()));
    FocusRing::attach(
        m_run, [theme = m_theme] { return theme->color(SettingsTheme::Role::accent); }, 6);
    empty->addWidget(m_run, 0, Qt::AlignLeft);
    profile->stack()->addWidget(m_emptyForm);

    m_filledForm = new QWidget(profile);
    auto *filled = new QVBoxLayout(m_filledForm);
    filled->setContentsMargins(0, 0, 0, 0);
    filled->setSpacing(12);
    // The rows have a holder of their own so that refresh() can empty its whole layout without
    // touching the action buttons below.
    m_rowsHolder = new QWidget(m_filledForm);
    auto *rows = new QVBoxLayout(m_rowsHolder);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    filled->addWidget(m_rowsHolder);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    actions->setSpacing(12);
    m_rerun = new QPushButton(QStringLiteral("Re-run interview"), m_filledForm);
    m_clear = new QPushButton(QStringLiteral("Clear"), m_filledForm);
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFont(UiFont::pixels(12));
    // The style sheet contains the colour as text, so it has to be composed again for a new theme;
    // setting it once would keep the old colour.
    m_theme->follow(m_clear, [this] {
        m_clear->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                   .arg(m_theme->color(SettingsTheme::Role::destructive).name()));
    });
    for (QPushButton *button : {m_rerun, m_clear})
        FocusRing::attach(
            button, [theme = m_theme] { return theme->color(SettingsTheme::Role::accent); }, 4);
    actions->addWidget(m_rerun);
    actions->addWidget(m_clear);
    actions->addStretch(1);
    filled->addLayout(actions);
    profile->stack()->addWidget(m_filledForm);

    auto *explainer = new KnowMeCardFrame(theme, 8, this);
    m_explainerCard = explainer;
    QVBoxLayout *e = explainer->stack();
    e->addWidget(text(QStringLiteral("What it does"), 13, QFont::Bold, Role::ink, theme, explainer));
    e->addWidget(text(QStringLiteral("YOU SAID"), 11, QFont::Normal, Role::secondaryInk, theme, explainer));
    e->addWidget(text(QStringLiteral("\"um yeah so tell tovin we should ship the hud thing on friday i think\""), 12.5,
                      QFont::Normal, Role::secondaryInk, theme, explainer, true));
    e->addWidget(text(QStringLiteral("IT TYPES"), 11, QFont::Normal, Role::secondaryInk, theme, explainer));
    e->addWidget(text(QStringLiteral("Tovin — let's ship the HUD on Friday."), 13, QFont::DemiBold, Role::ink, theme,
                      explainer));
    e->addWidget(text(QStringLiteral("The profile is a local prompt fragment. It never syncs, and \"None\" backend "
                                     "ignores it entirely."),
                      11, QFont::Normal, Role::secondaryInk, theme, explainer));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kGap);
    grid->setVerticalSpacing(kGap);

    connect(m_run, &QPushButton::clicked, this, &KnowMeTab::startInterview);
    connect(m_rerun, &QPushButton::clicked, this, &KnowMeTab::startInterview);
    connect(m_clear, &QPushButton::clicked, this, &KnowMeTab::clearProfile);
    connect(&profileStore, &ProfileStore::profileChanged, this, &KnowMeTab::refresh);
    m_theme->follow(this, [this] { m_rerun->setPalette(m_theme->controlPalette(m_rerun->palette())); });
    // The grid is still empty here, and this call puts the cards into it. Both calls need the
    // widgets built above.
    arrange();
    refresh();
}

void KnowMeTab::startInterview()
{
    // Counted before the signal, so the count is made before directly connected receivers run. It
    // records starts, first runs and re-runs alike, not finished interviews.
    m_counters.increment(UsageEvent::knowMeInterviewStarted);
    emit interviewRequested();
}

void KnowMeTab::clearProfile()
{
    // No confirmation and no undo; words an interview added to the dictionary stay there.
    m_profile.setProfile(Profile{});
}

QList<QPair<QString, QString>> KnowMeTab::shownRows() const
{
    // isHidden() tells whether the form itself was hidden, while isVisible() would also be false
    // whenever the tab or its window is not on screen.
    if (m_filledForm->isHidden())
        return {};
    return SettingsChoices::profileRows(m_profile.profile());
}

void KnowMeTab::refresh()
{
    const Profile profile = m_profile.profile();
    const bool empty = profile.isEmpty();
    m_emptyForm->setVisible(empty);
    m_filledForm->setVisible(!empty);
    auto *layout = static_cast<QVBoxLayout *>(m_rowsHolder->layout());
    // takeAt() hands over the layout item but not its widget, so both need deleting. deleteLater()
    // waits for the event loop, and hiding first keeps old rows from showing over the new ones
    // until then.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (const auto &[label, value] : SettingsChoices::profileRows(profile)) {
        auto *row = new QWidget(m_rowsHolder);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel *name = text(label, 12, QFont::Normal, SettingsTheme::Role::secondaryInk, *m_theme, row);
        // The fixed width makes all values start at the same x position. Wrapping, which text()
        // turns on, is switched off so that a label stays on one line.
        name->setFixedWidth(54);
        name->setWordWrap(false);
        line->addWidget(name, 0, Qt::AlignTop);
        line->addWidget(text(value, 12.5, QFont::Normal, SettingsTheme::Role::ink, *m_theme, row), 1, Qt::AlignTop);
        layout->addWidget(row);
    }
}

void KnowMeTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void KnowMeTab::arrange()
{
    // Two columns once both fit at their minimum width with the gap between them.
    const bool sideBySide = width() >= 2 * kColumnMinimum + kGap;
    auto *grid = static_cast<QGridLayout *>(layout());
    // The count check lets the first call through even if m_sideBySide already equals the computed
    // value; otherwise the cards would never be placed. Later resizes that do not cross the
    // threshold stop here.
    if (grid->count() > 0 && sideBySide == m_sideBySide)
        return;
    m_sideBySide = sideBySide;
    // Taking the cards out first keeps each from having two entries in the grid. They remain
    // children of the tab, and removing a card not yet in the grid does nothing.
    grid->removeWidget(m_profileCard);
    grid->removeWidget(m_explainerCard);
    grid->addWidget(m_profileCard, 0, 0, Qt::AlignTop);
    grid->addWidget(m_explainerCard, sideBySide ? 0 : 1, sideBySide ? 1 : 0, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    // When stacked, the second column gives up its stretch so that the first takes the full width.
    grid->setColumnStretch(1, sideBySide ? 1 : 0);
    grid->setRowStretch(sideBySide ? 1 : 2, 1);
}
