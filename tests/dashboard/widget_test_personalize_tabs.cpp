// The Styles and Know Me tabs against real stores in a temporary home.
#include "dashboard/settings/settings_choices.h"
#include "dashboard/ui/personalize_tabs.h"
#include "settings/profile_store.h"
#include "settings/style_store.h"
#include "settings/usage_counters.h"
#include "support/dashboard_rig.h"
#include "support/file_bytes.h"
#include "support/ui/choice_fit.h"
#include "support/ui/fixed_appearance.h"
#include "support/ui/layout_audit.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Builds the styles and profile tabs over a rig's stores, works them through their own widgets,
// then looks for the result in the store, in the JSON file of the rig's data folder and in the
// usage counters. Two tests skip the widgets and check the row lists that SettingsChoices derives
// from a map or a profile. Each test that builds a tab makes its own rig, so saved files and
// counts start afresh. The appearance member is shared by those tests, except the scheme test,
// which makes its own because it sets the dark flag. Stores are filled before a tab is built where
// the test is about what the tab first shows.
class PersonalizeTabsTest : public QObject {
    Q_OBJECT

    FixedAppearance m_appearance;

private slots:
    void styleRowsAreSortedByCodePoint();
    void choosingAStyleSavesTheWholeMapAndCounts();
    void emptyMapShowsOnlyTheExplainer();
    void unknownStoredValueShowsNoSelection();

    void profileRows_data();
    void profileRows();
    void knowMeFormsAndActions();
    void knowMeGridColumns();
    void tabsFollowTheScheme_data();
    void tabsFollowTheScheme();
};

void PersonalizeTabsTest::styleRowsAreSortedByCodePoint()
{
    // The ids run a to d while their names do not, so rows left in the map's key order would come
    // out as iTerm2, Zed, Évolution, Alpha and fail.
    const QMap<QString, QString> map{{"a", "casual"}, {"b", "code"}, {"c", "email"}, {"d", "default"}};
    const QMap<QString, QString> names{{"a", "iTerm2"}, {"b", "Zed"}, {"c", "Évolution"}, {"d", "Alpha"}};
    const auto rows = SettingsChoices::styleRows(map, [&](const QString &id) { return names.value(id); });
    QStringList shown;
    for (const auto &row : rows)
        shown.append(row.name);
    // Upper case before lower case, and a non-ASCII letter after both: no locale, no folding.
    QCOMPARE(shown, (QStringList{"Alpha", "Zed", "iTerm2", "Évolution"}));
    // Alpha belongs to id d, so finding "default" here shows that the style moved together with
    // its name when the rows were sorted.
    QCOMPARE(rows.first().style, QStringLiteral("default"));
}

// One changed picker must save the complete map, not just its own entry, and count one use.
void PersonalizeTabsTest::choosingAStyleSavesTheWholeMapAndCounts()
{
    DashboardRig rig;
    StylesTab tab(rig.styles, rig.counters, &m_appearance);
    const QStringList ids = tab.rowIds();
    QCOMPARE(ids.size(), StyleStore::defaultMap().size());
    QStringList names = tab.rowNames();
    QStringList sorted = names;
    // Comparing UCS-4 values gives true code point order. QString's own comparison goes by UTF-16
    // units, which puts characters beyond the basic plane before those from U+E000 to U+FFFF.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    QCOMPARE(names, sorted);

    const QString slack = QStringLiteral("com.slack.Slack");
    QComboBox *picker = tab.picker(slack);
    QVERIFY(picker);
    QCOMPARE(picker->currentText(), QStringLiteral("Casual"));
    QVERIFY2(choiceThatDoesNotFit(picker).isEmpty(), qPrintable(choiceThatDoesNotFit(picker)));
    const int index = picker->findText(QStringLiteral("Neutral"));
    picker->setCurrentIndex(index);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test sends the signal itself.
    emit picker->activated(index);
    // The label and the stored value differ: Neutral on screen is "default" in the map.
    QCOMPARE(rig.styles.map().value(slack), QStringLiteral("default"));
    const QJsonObject file
        = QJsonDocument::fromJson(fileContents(rig.dataFolder() + QStringLiteral("/styles.json"))).object();
    // One style was changed, yet the file holds an entry for every row of the tab.
    QCOMPARE(file.size(), ids.size());
    QCOMPARE(file.value(slack).toString(), QStringLiteral("default"));
    QCOMPARE(rig.counters.count(UsageEvent::styleApplied), 1);

    // The same choice again still writes and counts.
    emit tab.picker(slack)->activated(index);
    QCOMPARE(rig.counters.count(UsageEvent::styleApplied), 2);
    // An id without a row reads as the default style, and asking for it must not add a row, which
    // the next check confirms.
    QCOMPARE(tab.appStyle(QStringLiteral("not-listed")), QStringLiteral("default"));
    QCOMPARE(tab.rowIds(), ids);
}

void PersonalizeTabsTest::emptyMapShowsOnlyTheExplainer()
{
    DashboardRig rig;
    // A new rig starts with the default map, so it has to be emptied before the tab is built.
    rig.styles.setMap({});
    StylesTab tab(rig.styles, rig.counters, &m_appearance);
    QVERIFY(tab.rowIds().isEmpty());
    QVERIFY(!tab.explainer()->text().isEmpty());
    // It names the setting as Settings does and sends the user to nothing that is not there: the
    // tray menu has no Style.
    QCOMPARE(tab.explainer()->text(),
             QStringLiteral("AI cleanup uses the frontmost app's style automatically; apps not "
                            "listed here use the default style."));
}

void PersonalizeTabsTest::unknownStoredValueShowsNoSelection()
{
    DashboardRig rig;
    // The value "shouty" matches no entry of the picker. It must show as no selection rather than
    // pass for one of the known styles.
    rig.styles.setMap({{QStringLiteral("firefox"), QStringLiteral("shouty")}});
    StylesTab tab(rig.styles, rig.counters, &m_appearance);
    QComboBox *picker = tab.picker(QStringLiteral("firefox"));
    QCOMPARE(picker->currentIndex(), -1);
    // The current index is still -1 here, so the tab has to take the choice from the signal's
    // argument.
    emit picker->activated(picker->findText(QStringLiteral("Formal")));
    QCOMPARE(rig.styles.map().value(QStringLiteral("firefox")), QStringLiteral("formal"));
    QCOMPARE(tab.picker(QStringLiteral("firefox"))->currentText(), QStringLiteral("Formal"));
}

void PersonalizeTabsTest::profileRows_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QStringList>("rows");
    Profile nameAndTerms;
    nameAndTerms.name = "Ada";
    nameAndTerms.technicalTerms = {"Qt", "CMake"};
    QTest::newRow("name and terms") << nameAndTerms << QStringList{"Name=Ada", "Jargon=Qt, CMake"};
    Profile hidden;
    // The industry field gets no row, so a profile can hold data and still list nothing.
    hidden.industry = "Shipping";
    QTest::newRow("only hidden fields") << hidden << QStringList{};
    Profile oneEmpty;
    // A single empty element joins to an empty text, and a row without text is dropped.
    oneEmpty.workNames = {""};
    QTest::newRow("one empty element") << oneEmpty << QStringList{};
    Profile twoEmpty;
    // Two empty elements join to ", ", which is not empty, so the row stays. The rule looks at the
    // joined text, not at the elements.
    twoEmpty.workNames = {"", ""};
    QTest::newRow("two empty elements") << twoEmpty << QStringList{"People=, "};
    // The values follow the field order of Profile. I, H and A are set but get no row, while the
    // other five appear in display order.
    Profile all{"N", "W", "I", {"P"}, {"H"}, {"T"}, "S", "A"};
    QTest::newRow("all") << all << QStringList{"Name=N", "Work=W", "People=P", "Jargon=T", "Tone=S"};
}

void PersonalizeTabsTest::profileRows()
{
    QFETCH(Profile, profile);
    QFETCH(QStringList, rows);
    QStringList shown;
    for (const auto &[label, value] : SettingsChoices::profileRows(profile))
        shown.append(label + QLatin1Char('=') + value);
    QCOMPARE(shown, rows);
}

void PersonalizeTabsTest::knowMeFormsAndActions()
{
    DashboardRig rig;
    KnowMeTab tab(rig.profile, rig.counters, &m_appearance);
    // The tab is not shown in this test, so isVisible would be false throughout. isHidden and
    // isVisibleTo answer for the button without needing a window on screen.
    QVERIFY(!tab.runButton()->isHidden());
    QVERIFY(tab.clearButton()->isHidden() || !tab.clearButton()->isVisibleTo(&tab));
    QSignalSpy interview(&tab, &KnowMeTab::interviewRequested);
    tab.runButton()->click();
    QCOMPARE(interview.count(), 1);
    QCOMPARE(rig.counters.count(UsageEvent::knowMeInterviewStarted), 1);

    Profile hidden;
    // Only a field without a row is filled: the profile is no longer empty, so the tab offers a
    // rerun, yet its list of rows stays empty.
    hidden.additionalContext = QStringLiteral("Writes release notes");
    rig.profile.setProfile(hidden);
    QVERIFY(tab.rerunButton()->isVisibleTo(&tab));
    QVERIFY(tab.shownRows().isEmpty());
    tab.rerunButton()->click();
    // A rerun counts under the same event as a first run, which takes the total from 1 to 2.
    QCOMPARE(rig.counters.count(UsageEvent::knowMeInterviewStarted), 2);

    tab.clearButton()->click();
    QVERIFY(tab.runButton()->isVisibleTo(&tab));
    const QJsonObject file
        = QJsonDocument::fromJson(fileContents(rig.dataFolder() + QStringLiteral("/profile.json"))).object();
    // Clearing writes a profile with all eight keys instead of removing the file or its keys.
    QCOMPARE(file.size(), 8);
    QCOMPARE(file.value(QStringLiteral("additionalContext")).toString(), QString());
    // A second store on the same folder reads what reached the disk, not what the first one still
    // holds in memory.
    ProfileStore reloaded(rig.dataFolder());
    QVERIFY(reloaded.profile().isEmpty());
}

void PersonalizeTabsTest::knowMeGridColumns()
{
    DashboardRig rig;
    KnowMeTab tab(rig.profile, rig.counters, &m_appearance);
    // The two widths sit on either side of the breakpoint: at 573 pixels the explainer is below
    // the profile card, at 574 it is beside it.
    tab.resize(573, 600);
    tab.show();
    QCoreApplication::processEvents();
    QVERIFY(tab.explainerCard()->y() > tab.profileCard()->y());
    tab.resize(574, 600);
    // Positions are read only after the pending layout work for the new width has been processed.
    QCoreApplication::processEvents();
    QCOMPARE(tab.explainerCard()->y(), tab.profileCard()->y());
    QVERIFY(tab.explainerCard()->x() > tab.profileCard()->x());
}

void PersonalizeTabsTest::tabsFollowTheScheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void PersonalizeTabsTest::tabsFollowTheScheme()
{
    QFETCH(bool, dark);
    FixedAppearance appearance;
    appearance.dark = dark;
    DashboardRig rig;
    Profile profile;
    profile.name = QStringLiteral("Ada Park");
    profile.occupation = QStringLiteral("Firmware engineer");
    profile.workNames = {QStringLiteral("Tovin"), QStringLiteral("Mireille")};
    profile.technicalTerms = {QStringLiteral("HUD"), QStringLiteral("CMake"), QStringLiteral("XInput2")};
    profile.communicationStyle = QStringLiteral("Short and direct");
    // The long name, the lists and the style text give the profile card real content to lay out
    // and paint in both schemes.
    rig.profile.setProfile(profile);
    StylesTab styles(rig.styles, rig.counters, &appearance);
    KnowMeTab knowMe(rig.profile, rig.counters, &appearance);
    styles.resize(560, 1200);
    knowMe.resize(640, 320);
    const QColor fill = dark ? QColor(0x21, 0x1f, 0x1b) : QColor(Qt::white);
    // The casts give both pointers one type, without which the braced list could not be deduced
    // for the loop.
    for (QWidget *widget : {static_cast<QWidget *>(&styles), static_cast<QWidget *>(&knowMe)}) {
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, fill);
        widget->setPalette(palette);
        widget->show();
    }
    QCoreApplication::processEvents();
    const QImage card = knowMe.profileCard()->grab().toImage();
    // The sample lies in the middle, three pixels above the bottom edge, clear of the rounded
    // corners and the text.
    QCOMPARE(card.pixelColor(card.width() / 2, card.height() - 3).rgb(), fill.rgb());
    LayoutAudit::Options options;
    options.minimumSize = false; // tabs inside the dashboard's column, audited at the column's width
    options.focus = true;
    VERIFY_LAYOUT_WITH(&styles, QStringLiteral("styles-%1").arg(dark ? "dark" : "light"), options);
    VERIFY_LAYOUT_WITH(&knowMe, QStringLiteral("know-me-%1").arg(dark ? "dark" : "light"), options);
    // Pictures are written only when this variable names a folder; an ordinary run leaves no files
    // behind.
    const QString folder = qEnvironmentVariable("VANTELO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        styles.grab().save(folder + QStringLiteral("/styles-tab-%1.png").arg(dark ? "dark" : "light"));
        knowMe.grab().save(folder + QStringLiteral("/know-me-tab-%1.png").arg(dark ? "dark" : "light"));
    }
}

// Supplies main with a QApplication and runs the private slots. The moc file is included after it
// because a Q_OBJECT class defined in a source file needs its generated code in the same unit.
QTEST_MAIN(PersonalizeTabsTest)
#include "widget_test_personalize_tabs.moc"
