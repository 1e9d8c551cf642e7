/*
 * Shows one of four tabs of personal data in a card under a header and a tab bar, and lets the
 * user add and remove words and snippets. Clicking a tab changes only the shared state, and the
 * add fields and remove buttons change only the stores; their change signals then lead back to
 * rebuild(), which reads everything afresh. rebuild() replaces the header and card but keeps the
 * tab bar, which showTabs() updates in place. The building helpers take their colours from m_look,
 * so rebuild() sets it before calling them.
 */
#include "dashboard/ui/personalize_pane.h"

#include "core/ui/focus_ring.h"
#include "core/ui/look.h"

#include "core/motion.h"
#include "core/ui/accessible_announcement.h"
#include "core/ui/accessible_controls.h"
#include "core/ui/palette.h"
#include "core/ui/radio_group_keys.h"
#include "dashboard/dashboard_formatters.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/ui/small_views.h"
#include "settings/dictionary_store.h"
#include "settings/profile_store.h"
#include "settings/snippet_store.h"
#include "settings/style_store.h"
#include "settings/usage_counters.h"

#include <QButtonGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

using namespace DashboardUi;

namespace {

// `what` names the entry it removes, as a screen reader tells the button among many alike.
QPushButton *removeButton(const Look &look, const QString &what, QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("\u2715"), parent);
    button->setObjectName(QStringLiteral("removeButton"));
    button->setAccessibleName(QStringLiteral("Remove ") + what);
    button->setToolTip(QStringLiteral("Remove"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(UiFont::logical(12, QFont::Bold));
    button->setFixedSize(22, 22);
    // The radius of 11 is half of the 22 pixel side, which makes the button a circle; the focus
    // ring gets the same radius. The outline is switched off here because that ring takes its
    // place.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 11px; color: %1; background: %2; outline: none; }")
            .arg(look.dark ? QStringLiteral("#1D1B18") : QStringLiteral("#FFFFFF"), look.secondaryInk.name()));
    FocusRing::attach(button, look.accent, 11);
    return button;
}

} // namespace

PersonalizePane::PersonalizePane(DashboardContext &context, QWidget *parent)
    : RebuildingView(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("personalizePane"));
    // rebuild() casts layout() back to QVBoxLayout, so this column must be installed on the pane
    // before rebuildNow() runs at the end.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // These signals schedule a rebuild instead of calling rebuildNow(): rebuild() deletes the
    // card, and with it the very button or field whose use may have caused the signal.
    connect(&context.dictionary, &DictionaryStore::entriesChanged, this, &PersonalizePane::scheduleRebuild);
    connect(&context.snippets, &SnippetStore::snippetsChanged, this, &PersonalizePane::scheduleRebuild);
    // The Styles tab follows the map itself, keeping the menu the user chose in: remaking the
    // card around it would delete that menu under the screen reader. Only the counts change here.
    connect(&context.styles, &StyleStore::mapChanged, this, [this] {
        // The tab bar is made by the first rebuild; until then there is nothing to update.
        if (m_tabBar)
            showTabs();
    });
    connect(&context.profile, &ProfileStore::profileChanged, this, &PersonalizePane::scheduleRebuild);
    // This closes the loop of a tab click: the button sets the state, and the state's signal
    // brings the new card.
    connect(&context.state, &DashboardState::personalizeTabChanged, this, &PersonalizePane::scheduleRebuild);
    rebuildNow();
}

QString PersonalizePane::subtitle(PersonalizeTab tab)
{
    switch (tab) {
    case PersonalizeTab::dictionary:
        return QStringLiteral("Words I keep getting wrong. Fix them once.");
    case PersonalizeTab::snippets:
        return QStringLiteral("Say the short thing, get the long thing.");
    case PersonalizeTab::styles:
        return QStringLiteral("How you sound, per app.");
    case PersonalizeTab::knowMe:
        return QStringLiteral("Teach cleanup your names, jargon, and voice.");
    }
    // Reached only when the value matches none of the cases above; the header then has an empty
    // subtitle.
    return {};
}

qint64 PersonalizePane::tabCount(const DashboardSources &sources, PersonalizeTab tab)
{
    switch (tab) {
    case PersonalizeTab::dictionary:
        return sources.dictionary.entries().size();
    case PersonalizeTab::snippets:
        return sources.snippets.snippets().size();
    case PersonalizeTab::styles:
        return sources.styles.map().size();
    case PersonalizeTab::knowMe:
        // There is one profile at most, so the chip shows 1 once it holds something and 0 while it
        // is empty.
        return sources.profile.profile().isEmpty() ? 0 : 1;
    }
    return 0;
}

QString PersonalizePane::tabAccessibleName(const DashboardSources &sources, PersonalizeTab tab)
{
    // The count drawn in the tab's chip is part of its name, not a label of its own.
    const qint64 count = tabCount(sources, tab);
    QString what;
    switch (tab) {
    case PersonalizeTab::dictionary:
        what = DashboardText::counted(count, QStringLiteral("word"), QStringLiteral("words"));
        break;
    case PersonalizeTab::snippets:
        what = DashboardText::counted(count, QStringLiteral("snippet"), QStringLiteral("snippets"));
        break;
    case PersonalizeTab::styles:
        what = DashboardText::counted(count, QStringLiteral("app style"), QStringLiteral("app styles"));
        break;
    case PersonalizeTab::knowMe:
        // The count is just 0 or 1 here, so it is put into words instead of being read as a
        // number.
        what = count > 0 ? QStringLiteral("profile filled in") : QStringLiteral("no profile yet");
        break;
    }
    return toRaw(tab) + QStringLiteral(", ") + what;
}

const QString &PersonalizePane::dictionaryPlaceholder()
{
    // The string is static because a reference to it is returned; a plain local would be gone when
    // the caller reads it.
    static const QString placeholder = QStringLiteral("Add a word (e.g. Kubernetes)");
    return placeholder;
}

void PersonalizePane::addWord(DashboardContext &context, const QString &word)
{
    // Being static, this works without a pane. The usage counter goes up on every call, whatever
    // the store makes of the word.
    context.dictionary.add(word, {});
    context.counters.increment(UsageEvent::dictionaryEntryAdded);
}

void PersonalizePane::addSnippet(DashboardContext &context, const QString &trigger, const QString &expansion)
{
    context.snippets.add(trigger, expansion);
    context.counters.increment(UsageEvent::snippetAdded);
}

void PersonalizePane::rebuild()
{
    // The look is fetched again on each rebuild, before any widget is made, because the header,
    // the card and the rows all copy their colours from it.
    m_look = m_context.look();
    auto *column = static_cast<QVBoxLayout *>(layout());
    // Keep what the user was typing in the add fields across the rebuild of a store change.
    QList<QPair<QString, QString>> drafts;
    // The search goes through all descendants, so it also reaches fields nested in the add rows.
    // The object name is the key by which a draft finds its new field below.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        drafts.append({edit->objectName(), edit->text()});
    const PersonalizeTab tab = m_context.state.personalizeTab();
    // The header and the card are made again; the tab bar stays and shows the change.
    delete m_header;
    // The delete takes effect at once and takes all child fields along, so the drafts must have
    // been read before. It also means the search at the end can find only new fields, not old ones
    // with the same name. On the first run both pointers are null and nothing happens.
    delete m_card;
    // The bar and the gaps around it are added once and stay in the column; later rebuilds only
    // put a header before them and a card after them.
    if (!m_tabBar) {
        m_tabBar = tabBar();
        column->addSpacing(12);
        column->addWidget(m_tabBar);
        column->addSpacing(12);
    }
    m_header = pageHeader(m_look, QStringLiteral("Personalize"), subtitle(tab), this);
    // Position 0 puts the new header ahead of the lasting gap and tab bar; appending it would
    // place it below them.
    column->insertWidget(0, m_header);
    showTabs();
    RoundedBox *card = makeCard(m_look, this);
    m_card = card;
    card->setObjectName(QStringLiteral("personalizeCard"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(18, 18, 18, 18);
    cardColumn->setSpacing(14);
    switch (tab) {
    case PersonalizeTab::dictionary:
        fillDictionaryTab(cardColumn);
        break;
    case PersonalizeTab::snippets:
        fillSnippetsTab(cardColumn);
        break;
    case PersonalizeTab::styles:
        // The hosted tab is optional. Without a function to make it the card stays empty and is
        // hidden further down.
        if (m_context.hosted.stylesTab)
            cardColumn->addWidget(m_context.hosted.stylesTab(m_context, card));
        break;
    case PersonalizeTab::knowMe:
        if (m_context.hosted.knowMeTab)
            cardColumn->addWidget(m_context.hosted.knowMeTab(m_context, card));
        break;
    }
    // Hides the bare box when no tab content was supplied.
    if (cardColumn->count() == 0)
        card->hide();
    column->addWidget(card);
    // A new tab fades in; a store change redraws in place.
    if (m_shownTab && *m_shownTab != tab && !m_context.reduceMotion()) {
        // The card owns both the effect and the animation, so a rebuild in the middle of a fade
        // removes them together with the card.
        auto *fade = new QGraphicsOpacityEffect(card);
        card->setGraphicsEffect(fade);
        auto *animation = new QPropertyAnimation(fade, "opacity", card);
        const MotionSpec spring = Motion::quickSpring();
        animation->setDuration(spring.durationMs);
        animation->setEasingCurve(spring.curve);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // Dropping the effect at the end deletes it and lets the card paint directly again,
        // without going through an offscreen image.
        connect(animation, &QPropertyAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Stored after the comparison above. On the first build it is still empty, so nothing fades;
    // after a word is added it equals the current tab, so nothing fades; going from dictionary to
    // snippets differs, so the card fades in unless motion is reduced.
    m_shownTab = tab;
    for (const auto &[name, draft] : std::as_const(drafts)) {
        // A draft returns only to a named field that exists on the new card and is still empty.
        // Half a word typed in the dictionary field survives the removal of another word, but is
        // dropped when the new tab has no field of that name.
        if (auto *edit = findChild<QLineEdit *>(name); edit && !name.isEmpty() && edit->text().isEmpty())
            edit->setText(draft);
    }
}

QWidget *PersonalizePane::tabBar()
{
    // Call this once per pane: it appends to m_tabs without clearing it. Each tab is a button
    // holding a face, which holds the title and a chip with the count.
    auto *bar = new RoundedBox(m_look.quietFill, Qt::transparent, 10, this);
    bar->setObjectName(QStringLiteral("personalizeTabBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    bar->setAccessibleName(QStringLiteral("Personalize"));
    // One tab is chosen at a time: announced as radio buttons of one group.
    auto *group = new QButtonGroup(bar);
    group->setExclusive(true);
    RadioGroupKeys::install(group);
    for (PersonalizeTab tab : allCases<PersonalizeTab>()) {
        auto *button = new QPushButton(bar);
        button->setObjectName(QStringLiteral("tab:") + toRaw(tab));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // Without this the button would never emit toggled(), and the exclusive group would have
        // nothing to switch.
        button->setCheckable(true);
        button->setAccessibleName(toRaw(tab));
        AccessibleControls::setRole(button, QAccessible::RadioButton);
        group->addButton(button);
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; outline: none; }"));
        FocusRing::attach(button, m_look.accent, 8);
        auto *label = new RoundedBox(Qt::transparent, Qt::transparent, 8, button);
        // The face covers the whole button, so it has to let the mouse through for clicks to reach
        // the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *labelRow = new QHBoxLayout(label);
        labelRow->setContentsMargins(12, 7, 12, 7);
        labelRow->setSpacing(6);
        QLabel *title = text(toRaw(tab), 12.5, QFont::Normal, m_look.secondaryInk, label);
        labelRow->addWidget(title);
        auto *chip = new RoundedBox(m_look.quietFill, Qt::transparent, 8, label);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(6, 1, 6, 1);
        // The text stays empty here; showTabs() fills in the count right after the bar is made.
        QLabel *count = text(QString(), 10.5, QFont::Bold, m_look.secondaryInk, chip);
        count->setObjectName(QStringLiteral("tabCount"));
        chipRow->addWidget(count);
        labelRow->addWidget(chip);
        auto *buttonLayout = new QHBoxLayout(button);
        buttonLayout->setContentsMargins(0, 0, 0, 0);
        buttonLayout->addWidget(label);
        // A switch emits toggled() twice, off for the old tab and on for the new one, and only the
        // second selects. It also fires when showTabs() checks a button, but then with the tab the
        // state already holds.
        connect(button, &QPushButton::toggled, &m_context.state, [state = &m_context.state, tab](bool on) {
            if (on)
                state->selectPersonalizeTab(tab);
        });
        row->addWidget(button);
        // These pointers own nothing. They stay valid because the widgets belong to the bar, which
        // rebuild() never deletes.
        m_tabs.append({tab, button, label, title, chip, count});
    }
    row->addStretch(1);
    return bar;
}

void PersonalizePane::showTabs()
{
    // The state decides which tab is chosen, not the buttons, so a change made elsewhere is shown
    // as well.
    const PersonalizeTab chosen = m_context.state.personalizeTab();
    for (const TabParts &parts : std::as_const(m_tabs)) {
        const bool selected = parts.tab == chosen;
        const QString count = QString::number(tabCount(m_context, parts.tab));
        // Qt ignores unchecking the checked button of an exclusive group. When the choice moves
        // from dictionary to snippets, the false for dictionary does nothing, and the true for
        // snippets then unchecks it.
        parts.button->setChecked(selected);
        parts.button->setAccessibleName(tabAccessibleName(m_context, parts.tab));
        parts.face->setColors(selected ? m_look.cardFill : QColor(Qt::transparent), Qt::transparent);
        // Starting from the label's own font keeps its size and changes only the weight.
        QFont font = parts.title->font();
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        parts.title->setFont(font);
        setTextColor(parts.title, selected ? m_look.ink : m_look.secondaryInk);
        parts.chip->setColors(selected ? Palette::accentLight() : m_look.quietFill, Qt::transparent);
        parts.count->setText(count);
        setTextColor(parts.count, selected ? QColor(Qt::white) : m_look.secondaryInk);
        // A push button works out its size from its own text and icon, not from the widgets laid
        // out inside it, so the face's size is passed on. This comes last because a bolder title
        // or a count going from 9 to 10 makes the face wider.
        parts.button->setMinimumSize(parts.face->sizeHint());
    }
}

void PersonalizePane::fillDictionaryTab(QLayout *card)
{
    // The layout sits directly on the card, so this is the card itself. Everything parented to it
    // goes away with it at the next rebuild.
    QWidget *parent = card->parentWidget();
    card->addWidget(new InlineAddField(
        dictionaryPlaceholder(), m_look.quietFill, m_look.ink, Palette::accentLight(),
        [this](const QString &word) {
            // Only the store is changed here; the new row appears when entriesChanged leads to a
            // rebuild.
            addWord(m_context, word);
            // The list grows out of sight of the field: the addition is told.
            AccessibleAnnouncement::announce(this, QStringLiteral("Word added: ") + word);
        },
        parent));
    const QList<DictionaryEntry> entries = m_context.dictionary.entries();
    // The add field is already in place above, so an empty dictionary still offers a way to begin.
    if (entries.isEmpty()) {
        card->addWidget(
            emptyStateCard(m_look, m_context.reduceMotion(), QStringLiteral("No corrections yet"),
                           QStringLiteral("Add a word above, or run the Know-Me interview to seed names and "
                                          "jargon automatically."),
                           {}, {}, parent));
        return;
    }
    for (const DictionaryEntry &entry : entries) {
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("dictionaryRow"));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Each row brings the line above it, so the first one is also set off from the add field.
        column->addWidget(new Hairline(m_look.hairline, row));
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 9, 0, 9);
        line->setSpacing(8);
        QLabel *word = text(entry.word, 13, QFont::DemiBold, m_look.ink, row);
        word->setObjectName(QStringLiteral("word"));
        line->addWidget(word);
        // Aliases follow the word after an arrow, joined by commas: a and b read "↤ a, b". Without
        // aliases no label is made, so no arrow stands alone.
        if (!entry.aliases.isEmpty()) {
            QLabel *aliases = text(QStringLiteral("\u21A4 ") + entry.aliases.join(QStringLiteral(", ")), 11,
                                   QFont::Normal, m_look.secondaryInk, row);
            aliases->setObjectName(QStringLiteral("aliases"));
            line->addWidget(aliases);
        }
        line->addStretch(1);
        QPushButton *remove = removeButton(m_look, QStringLiteral("word ") + entry.word, row);
        // The id and word are copied because the entry belongs to a local list that is gone by the
        // time of the click.
        connect(remove, &QPushButton::clicked, this, [this, id = entry.id, word = entry.word] {
            m_context.dictionary.remove(id);
            // Announced from the pane, not from the row, since the row is deleted by the rebuild
            // that follows.
            AccessibleAnnouncement::announce(this, QStringLiteral("Word removed: ") + word);
        });
        line->addWidget(remove);
        column->addLayout(line);
        card->addWidget(row);
    }
}

void PersonalizePane::fillSnippetsTab(QLayout *card)
{
    QWidget *parent = card->parentWidget();
    // The layout is the same as on the dictionary tab: the add row comes first, then either the
    // empty state or one row per entry.
    card->addWidget(new SnippetAddRow(
        m_look.quietFill, m_look.ink, m_look.secondaryInk, Palette::accentLight(),
        [this](const QString &trigger, const QString &expansion) {
            // As with words, the store is the only thing changed, and snippetsChanged brings the
            // new row.
            addSnippet(m_context, trigger, expansion);
            AccessibleAnnouncement::announce(this, QStringLiteral("Snippet added: ") + trigger);
        },
        parent));
    const QList<Snippet> snippets = m_context.snippets.snippets();
    if (snippets.isEmpty()) {
        card->addWidget(emptyStateCard(m_look, m_context.reduceMotion(), QStringLiteral("No snippets yet"),
                                       QStringLiteral("Try \"my address\". Then just say it."), {}, {}, parent));
        return;
    }
    for (const Snippet &snippet : snippets) {
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("snippetRow"));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new Hairline(m_look.hairline, row));
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(12);
        auto *chip = new RoundedBox(m_look.quietFill, Qt::transparent, 6, row);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(6, 2, 6, 2);
        QLabel *trigger = text(snippet.trigger, 11, QFont::Bold, m_look.accent, chip);
        trigger->setObjectName(QStringLiteral("trigger"));
        chipRow->addWidget(trigger);
        // Top alignment keeps the trigger beside the first line when a long expansion wraps over
        // several.
        line->addWidget(chip, 0, Qt::AlignTop);
        QLabel *expansion = text(snippet.expansion, 12.5, QFont::Normal, m_look.ink, row);
        expansion->setObjectName(QStringLiteral("expansion"));
        expansion->setWordWrap(true);
        // What the trigger becomes is read by Tab, as the trigger is from its remove button.
        expansion->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // This must follow the interaction flags: QLabel sets its own focus policy when they
        // change, which would leave the text reachable by click but not by Tab.
        expansion->setFocusPolicy(Qt::TabFocus);
        expansion->setAccessibleDescription(QStringLiteral("Expansion of ") + snippet.trigger);
        // The stretch of 1 gives the text all the spare width to wrap in and pushes the remove
        // button to the edge, so no separate stretch is needed as in the dictionary rows.
        line->addWidget(expansion, 1, Qt::AlignTop);
        QPushButton *remove = removeButton(m_look, QStringLiteral("snippet ") + snippet.trigger, row);
        // Removal goes by id, while the copied trigger serves only the announcement, made when the
        // snippet has already been removed.
        connect(remove, &QPushButton::clicked, this, [this, id = snippet.id, trigger = snippet.trigger] {
            m_context.snippets.remove(id);
            AccessibleAnnouncement::announce(this, QStringLiteral("Snippet removed: ") + trigger);
        });
        line->addWidget(remove, 0, Qt::AlignTop);
        column->addLayout(line);
        card->addWidget(row);
    }
}
