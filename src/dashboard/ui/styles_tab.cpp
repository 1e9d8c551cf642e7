/*
 * Shows one row per application with a picker for its cleanup style and keeps the rows in step
 * with the style map. A pick goes through setAppStyle into the store, whose mapChanged signal
 * leads back to rebuild, so the rows only mirror the store. While the applications and their order
 * are unchanged, rebuild just moves the selections; otherwise it makes new rows and drops the old
 * ones. Each row carries its application id as object name, which picker and rowIds rely on.
 */
#include "core/ui/accessible_controls.h"
#include "core/ui/choice_menu.h"
#include "core/ui/focus_keeper.h"
#include "core/ui/ui_font.h"
#include "dashboard/settings/settings_choices.h"
#include "dashboard/ui/personalize_tabs.h"
#include "dashboard/ui/settings_rows.h"
#include "platform/ui/app_identity_icon.h"
#include "settings/style_store.h"
#include "settings/usage_counters.h"

#include <QApplication>
#include <QScopeGuard>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// One row: identity, picker, and a hairline along its top edge.
class StyleRowWidget : public QWidget {
public:
    StyleRowWidget(SettingsTheme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
    }

protected:
    // The colour is asked for on each paint, so the row keeps no copy that a theme change would
    // make stale.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), 1), m_theme.hairline());
    }

private:
    SettingsTheme &m_theme;
};

} // namespace

StylesTab::StylesTab(StyleStore &styles, UsageCounters &counters, DesktopAppearance *appearance, QWidget *parent)
    : QWidget(parent)
    , m_styles(styles)
    , m_counters(counters)
    , m_theme(new SettingsTheme(appearance, this))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_rows = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    stack->addWidget(m_rows);
    m_explainer = new QLabel(
        QStringLiteral("AI cleanup uses the frontmost app's style automatically; apps not listed here use the default "
                       "style."),
        this);
    m_explainer->setWordWrap(true);
    m_explainer->setFont(UiFont::pixels(11));
    m_explainer->setContentsMargins(0, 12, 0, 0);
    m_theme->bind(m_explainer, SettingsTheme::Role::secondaryInk);
    stack->addWidget(m_explainer);
    stack->addStretch(1);

    connect(&styles, &StyleStore::mapChanged, this, &StylesTab::rebuild);
    rebuild();
    connect(m_theme, &SettingsTheme::changed, this, [this] {
        for (QComboBox *box : m_rows->findChildren<QComboBox *>())
            box->setPalette(m_theme->controlPalette(box->palette()));
        update();
    });
}

void StylesTab::rebuild()
{
    auto *layout = static_cast<QVBoxLayout *>(m_rows->layout());
    const auto rows = SettingsChoices::styleRows(m_styles.map(), &SettingsChoices::applicationName);
    QStringList ids;
    for (const auto &entry : rows)
        ids.append(entry.appId);
    // Order counts in this comparison: with rows a, b shown and b, a wanted, the lists differ and
    // all rows are made anew.
    if (ids == rowIds()) {
        // Same entries: only the selections move (the picker that changed may be mid-signal).
        for (const auto &entry : rows) {
            QComboBox *box = picker(entry.appId);
            AccessibleControls::showEntry(box, box->findData(entry.style));
        }
        return;
    }
    // The row the keyboard is in, whose new picker takes the focus before the old one goes.
    QString focusedRow;
    QList<QWidget *> oldRows;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            if (old->isAncestorOf(QApplication::focusWidget()))
                focusedRow = old->objectName();
            // The name is freed at once: the old row is still a child of m_rows while the new ones
            // are built, and picker must find the new row under this id.
            old->setObjectName(QString());
            oldRows.append(old);
        }
        delete item;
    }
    // Runs when the function ends, after the loop below has made the new rows. Focus moves first,
    // while the old picker is still visible; hiding that one first would let Qt pass the focus to
    // some other widget. An application that has left the list has no new picker, and then no
    // focus is given here.
    const auto dropOldRows = qScopeGuard([&] {
        if (!focusedRow.isEmpty()) {
            if (QComboBox *replacement = picker(focusedRow))
                FocusKeeper::giveFocus(replacement);
        }
        for (QWidget *old : std::as_const(oldRows)) {
            old->hide();
            // Without a parent the old row no longer counts in rowIds or rowNames. deleteLater
            // keeps the object alive until control is back in the event loop, since the signal
            // that led here may come from a picker inside it.
            old->setParent(nullptr);
            old->deleteLater();
        }
    });
    for (const auto &entry : rows) {
        auto *row = new StyleRowWidget(*m_theme, m_rows);
        row->setObjectName(entry.appId);
        row->setProperty("applicationName", entry.name);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 11, 0, 11);
        line->setSpacing(12);

        auto *identity = new QWidget(row);
        identity->setFixedWidth(192);
        auto *identityLayout = new QHBoxLayout(identity);
        identityLayout->setContentsMargins(0, 0, 0, 0);
        identityLayout->setSpacing(12);
        identityLayout->addWidget(new AppIdentityIcon(entry.name, 30, identity));
        auto *name = new QLabel(entry.name, identity);
        name->setTextFormat(Qt::PlainText);
        name->setFont(UiFont::pixels(13, QFont::DemiBold));
        m_theme->bind(name, SettingsTheme::Role::ink);
        identityLayout->addWidget(name, 1);
        line->addWidget(identity);

        auto *picker = new ChoiceMenu(row);
        picker->setObjectName(QStringLiteral("stylePicker"));
        picker->setFixedWidth(130);
        picker->setAccessibleName(entry.name);
        picker->setPalette(m_theme->controlPalette(picker->palette()));
        for (const auto &option : SettingsChoices::styleOptions())
            picker->addItem(option.label, option.id);
        // A value that is none of the five shows no selection until the user picks one.
        AccessibleControls::showEntry(picker, picker->findData(appStyle(entry.appId)));
        const QString id = entry.appId;
        // activated fires for a user's choice and not for a selection made by code, so filling the
        // picker above writes nothing to the store.
        connect(picker, &QComboBox::activated, this,
                [this, picker, id](int index) { setAppStyle(id, picker->itemData(index).toString()); });
        line->addWidget(picker);
        line->addStretch(1);
        layout->addWidget(row);
        row->show(); // now, so that its picker can take the focus before the old one goes
    }
}

QString StylesTab::appStyle(const QString &appId) const
{
    // An application without an entry in the map counts as having the default style.
    return m_styles.map().value(appId, QStringLiteral("default"));
}

void StylesTab::setAppStyle(const QString &appId, const QString &value)
{
    StyleStore &store = m_styles;
    StyleStore::StyleMap map = store.map();
    map.insert(appId, value);
    store.setMap(map); // publishes and writes the whole map, also when nothing changed
    m_counters.increment(UsageEvent::styleApplied);
}

QStringList StylesTab::rowIds() const
{
    QStringList ids;
    // The children include the layout object, which the cast to QWidget skips. They come in the
    // order the rows were added, the order rebuild compares.
    for (QObject *child : m_rows->children()) {
        if (auto *row = qobject_cast<QWidget *>(child))
            ids.append(row->objectName());
    }
    return ids;
}

QStringList StylesTab::rowNames() const
{
    QStringList names;
    for (QObject *child : m_rows->children()) {
        if (auto *row = qobject_cast<QWidget *>(child))
            names.append(row->property("applicationName").toString());
    }
    return names;
}

QComboBox *StylesTab::picker(const QString &appId) const
{
    // Direct children only, so that an object inside a row that happens to bear the same name is
    // not taken for a row. The result is null for an application with no row.
    auto *row = m_rows->findChild<QWidget *>(appId, Qt::FindDirectChildrenOnly);
    return row ? row->findChild<QComboBox *>(QStringLiteral("stylePicker")) : nullptr;
}
