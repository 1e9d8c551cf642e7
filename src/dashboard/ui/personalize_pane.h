#pragma once

#include "core/ui/look.h"
#include "dashboard/dashboard_pane.h"
#include "dashboard/ui/dashboard_context.h"

#include <optional>

class DictionaryStore;
class QLabel;
class QPushButton;
class RoundedBox;
class ProfileStore;
class SnippetStore;
class StyleStore;

// The Personalize pane: a tab bar with a count on each tab and one card with the selected tab:
// the personal dictionary, the voice snippets, and the Styles and Know Me tabs supplied by the
// settings views.
class PersonalizePane : public RebuildingView {
    Q_OBJECT

public:
    explicit PersonalizePane(DashboardContext &context, QWidget *parent = nullptr);

    static QString subtitle(PersonalizeTab tab);
    static qint64 tabCount(const DashboardSources &sources, PersonalizeTab tab);
    // "Snippets, 2 snippets": the tab with the count its chip shows.
    static QString tabAccessibleName(const DashboardSources &sources, PersonalizeTab tab);
    static const QString &dictionaryPlaceholder();

    // The actions behind the add fields and the rows' remove buttons.
    static void addWord(DashboardContext &context, const QString &word);
    static void addSnippet(DashboardContext &context, const QString &trigger, const QString &expansion);

protected:
    void rebuild() override;

private:
    // One tab's parts that show whether it is chosen and its count.
    struct TabParts {
        PersonalizeTab tab;
        QPushButton *button;
        RoundedBox *face;
        QLabel *title;
        RoundedBox *chip;
        QLabel *count;
    };

    QWidget *tabBar();
    // The tab bar changes in place, so the tab the keyboard is on keeps the focus.
    void showTabs();
    void fillDictionaryTab(QLayout *card);
    void fillSnippetsTab(QLayout *card);

    DashboardContext &m_context;
    Look m_look;
    QWidget *m_header = nullptr;
    QWidget *m_tabBar = nullptr;
    QWidget *m_card = nullptr;
    QList<TabParts> m_tabs;
    std::optional<PersonalizeTab> m_shownTab;
};
