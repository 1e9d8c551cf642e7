// The rules by which the focused field of another application is found in its accessibility
// tree and judged, tried on trees shaped as the toolkits really build them (GTK 4.8 marks
// nothing below its windows as showing, and says `sensitive` but never `enabled`).
#include "platform/linux/atspi_focus_search.h"

#include <QHash>
#include <QtTest>

using namespace AtspiFocusSearch;

namespace {

// The bus name that elements get by default. A field that is found must carry it, and the
// "foreign" tree sets one element apart by using ":1.99" instead.
const QString app = QStringLiteral(":1.20");

// The path comes first so that the service can be left to its default, while the braces fill the
// struct in the opposite order, service before path.
AccessibleElement element(const QString &path, const QString &service = app)
{
    return {service, path};
}

// An application's tree: states and children by path.
struct FakeTree {
    // A path without an entry here is answered as unreadable, so a window or child must be added
    // before a search can judge it.
    QHash<QString, States> states;
    // Children keep the order in which they were added. Several trees rely on this to put the
    // wrong branch before the right one.
    QHash<QString, QList<AccessibleElement>> children;
    QStringList unreadable;
    QStringList asked;

    // An empty parent adds a window: it gets states but joins no child list, since windows reach
    // the search in a list of their own. The service goes into the parent's reference alone;
    // states and children are looked up by path, so paths must differ even between services.
    void add(const QString &parent, const QString &path, States state, const QString &service = app)
    {
        states.insert(path, state);
        if (!parent.isEmpty())
            children[parent].append(element(path, service));
    }

    // The callbacks hold a pointer to this FakeTree, which must therefore outlive the returned
    // Tree and stay where it is.
    Tree tree()
    {
        Tree tree;
        tree.states = [this](const AccessibleElement &e) -> std::optional<States> {
            asked << e.path;
            // Being listed as unreadable wins over having states, so an element can be added as
            // usual and then be made to fail.
            if (unreadable.contains(e.path) || !states.contains(e.path))
                return std::nullopt;
            return states.value(e.path);
        };
        tree.children = [this](const AccessibleElement &e) -> std::optional<QList<AccessibleElement>> {
            if (unreadable.contains(e.path))
                return std::nullopt;
            // A leaf gives an empty list, not nullopt: having no children and failing to answer
            // are different results for the search.
            return children.value(e.path);
        };
        return tree;
    }
};

// The active state is what sets this window apart from the ones that must not be searched, which
// say showing and visible but not active.
const States activeWindow = States::of({stateActive, stateShowing, stateVisible, stateSensitive});
const States onScreen = States::of({stateShowing, stateVisible, stateEnabled, stateSensitive});
// Without the showing state. Whether such an element is entered depends on the rest of the tree:
// it is in the "gtk4" shape, where nothing below the window is showing, and is not in the
// "offscreen" shape, where its parent is.
const States visibleOnly = States::of({stateVisible, stateSensitive});
// Neither showing nor visible, which keeps the search out even where visible alone would be
// enough.
const States hidden = States::of({stateSensitive});

} // namespace

// Lets States be a column of a data-driven test. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AtspiFocusSearch::States)

class TestAtspiFocusSearch : public QObject {
    Q_OBJECT

private slots:
    // A row carries just the name of a tree, which the test below builds in the branch of that
    // name, so a new row needs a new branch. An empty expected path means that nothing may be
    // found.
    void theFocusedElementIsFoundWhereTheToolkitPutsIt_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("expected");

        QTest::newRow("Qt: everything on the way is showing") << "qt"
                                                              << "/field";
        QTest::newRow("GTK 4.8: everything below the window only visible") << "gtk4"
                                                                           << "/field";
        QTest::newRow("a hidden part is not entered") << "hidden"
                                                      << "";
        QTest::newRow("a window that is not active is not searched") << "inactive"
                                                                     << "";
        QTest::newRow("the active one of two windows") << "twoWindows"
                                                       << "/second/field";
        QTest::newRow("another application's element is not entered") << "foreign"
                                                                      << "";
        QTest::newRow("an element that cannot be read leaves its siblings searched") << "unreadable"
                                                                                     << "/field";
        QTest::newRow("an off-screen part beyond the search's reach hides nothing on the screen") << "largeOffscreen"
                                                                                                  << "/field";
        QTest::newRow("what is off the screen of a toolkit that marks the screen is not entered") << "offscreen"
                                                                                                  << "";
        QTest::newRow("GTK 4.8 with a page that is not shown before the shown one") << "gtk4Pages"
                                                                                    << "/field";
        // Qt says a widget is focused where its focus proxy is (the panes around a terminal or
        // an editor's text): the innermost is the field, as focus events name it.
        QTest::newRow("Qt: the views around the field say they are focused too") << "focusProxies"
                                                                                 << "/terminal";
        QTest::newRow("Qt: a focused tab that is not on the screen is not the focus") << "offscreenTab"
                                                                                      << "/field";
    }
    void theFocusedElementIsFoundWhereTheToolkitPutsIt()
    {
        QFETCH(QString, shape);
        QFETCH(QString, expected);
        // Leaves out showing, as GTK 4.8 does. The trees that stand for a toolkit marking the
        // screen add that bit to their field themselves.
        const States field = States::of({stateFocused, stateEditable, stateVisible, stateSensitive});

        FakeTree fake;
        QList<AccessibleElement> windows{element(QStringLiteral("/window"))};
        if (shape == QLatin1String("qt")) {
            fake.add({}, "/window", activeWindow);
            fake.add("/window", "/panel", onScreen);
            fake.add("/panel", "/field", States{field.bits | States::of({stateShowing}).bits});
        } else if (shape == QLatin1String("gtk4")) {
            // The header bar and its button come before the scrolled part, so the search has to
            // leave a branch without a focused element and go on to the next.
            fake.add({}, "/window", activeWindow);
            fake.add("/window", "/box", visibleOnly);
            fake.add("/box", "/headerbar", visibleOnly);
            fake.add("/headerbar", "/button", visibleOnly);
            fake.add("/box", "/scroll", visibleOnly);
            fake.add("/scroll", "/field", field);
        } else if (shape == QLatin1String("hidden")) {
            // The field itself says focused and visible, so the page's states are the one thing
            // that can keep it from being found.
            fake.add({}, "/window", activeWindow);
            fake.add("/window", "/page", hidden);
            fake.add("/page", "/field", field);
        } else if (shape == QLatin1String("inactive")) {
            fake.add({}, "/window", States::of({stateShowing, stateVisible}));
            fake.add("/window", "/field", field);
        } else if (shape == QLatin1String("twoWindows")) {
            windows = {element(QStringLiteral("/first")), element(QStringLiteral("/second"))};
            // The inactive window comes first and holds a focused field too. Taking the first
            // focus met would give "/first/field".
            fake.add({}, "/first", States::of({stateShowing, stateVisible}));
            fake.add("/first", "/first/field", field);
            fake.add({}, "/second", activeWindow);
            fake.add("/second", "/second/box", visibleOnly);
            fake.add("/second/box", "/second/field", field);
        } else if (shape == QLatin1String("foreign")) {
            fake.add({}, "/window", activeWindow);
            // The embedded element alone belongs to the other service; the field below it is
            // listed under the application's own. If the search entered the embedded element, it
            // would find a field that looks right, so the empty result shows that it stopped
            // there.
            fake.add("/window", "/embedded", onScreen, QStringLiteral(":1.99"));
            fake.add("/embedded", "/field", field);
        } else if (shape == QLatin1String("unreadable")) {
            fake.add({}, "/window", activeWindow);
            fake.add("/window", "/broken", onScreen);
            fake.unreadable << QStringLiteral("/broken");
            fake.add("/window", "/box", visibleOnly);
            fake.add("/box", "/field", field);
        } else if (shape == QLatin1String("largeOffscreen")) {
            // The off-screen part has 2000 rows against a limit of 1500 elements and comes first
            // among the window's children. Walking the children in order, by depth or by breadth,
            // would use up the limit before the field, though the showing path to it is just five
            // elements long: window, a, b, c, field.
            fake.add({}, "/window", activeWindow);
            fake.add("/window", "/offscreen", visibleOnly);
            for (int i = 0; i < 2000; ++i)
                fake.add("/offscreen", QStringLiteral("/row%1").arg(i), visibleOnly);
            fake.add("/window", "/a", onScreen);
            fake.add("/a", "/b", onScreen);
            fake.add("/b", "/c", onScreen);
            fake.add("/c", "/field", States{field.bits | States::of({stateShowing}).bits});
        } else if (shape == QLatin1String("offscreen")) {
            // The panel says showing, which proves that this toolkit marks what is on the screen.
            // Its child that is merely visible is then known to be scrolled out, although the
            // field inside claims the focus.
            fake.add({}, "/window", activeWindow);
            fake.add("/window", "/panel", onScreen);
            fake.add("/panel", "/scrolledOut", visibleOnly);
            fake.add("/scrolledOut", "/field", field);
        } else if (shape == QLatin1String("gtk4Pages")) {
            // GTK 4.8 says a stack's hidden page is visible too.
            fake.add({}, "/window", activeWindow);
            // Nothing in the states tells the two pages apart. The search has to come back from
            // the first one empty-handed and still try the second.
            fake.add("/window", "/stack", visibleOnly);
            fake.add("/stack", "/welcomePage", visibleOnly);
            fake.add("/welcomePage", "/label", visibleOnly);
            fake.add("/stack", "/documentPage", visibleOnly);
            fake.add("/documentPage", "/field", field);
        } else if (shape == QLatin1String("focusProxies")) {
            // View, splitter and terminal all claim the focus, one inside the other, and the
            // search must not stop at the outermost. None of them is editable, so finding the
            // focus cannot depend on that state.
            const States focusedPane = States{onScreen.bits | States::of({stateFocused}).bits};
            fake.add({}, "/window", activeWindow);
            fake.add("/window", "/menubar", onScreen);
            fake.add("/window", "/view", focusedPane);
            fake.add("/view", "/tabs", onScreen);
            fake.add("/view", "/splitter", focusedPane);
            fake.add("/splitter", "/scrollbar", onScreen);
            fake.add("/splitter", "/terminal", focusedPane);
        } else if (shape == QLatin1String("offscreenTab")) {
            fake.add({}, "/window", activeWindow);
            fake.add("/window", "/tabbar", onScreen);
            // Focused, but neither showing nor visible, and placed before the panel: the search
            // has to pass over this claim and go on to the real field.
            fake.add("/tabbar", "/tab", States::of({stateFocused, stateEnabled, stateSensitive}));
            fake.add("/window", "/panel", onScreen);
            fake.add("/panel", "/field", States{field.bits | States::of({stateShowing}).bits});
        }

        // The count is the limit under test. Ten seconds is ample for a tree in memory, so a slow
        // machine does not end the search early.
        const auto found = findFocused(fake.tree(), windows, Limits{1500, std::chrono::milliseconds(10000)});
        // No result becomes an empty string, so both outcomes are compared with the same column.
        QCOMPARE(found ? found->path : QString(), expected);
        if (found)
            QCOMPARE(found->service, app);
    }

    void theFieldIsJudgedByWhatItsStatesSay_data()
    {
        // The role's name and number are separate columns because toolkits can let them disagree,
        // and the rows settle which one counts for what.
        QTest::addColumn<QString>("roleName");
        QTest::addColumn<uint>("role");
        QTest::addColumn<States>("states");
        QTest::addColumn<QString>("expectedRole");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("secret");

        const States qtField
            = States::of({stateFocused, stateEditable, stateEnabled, stateSensitive, stateShowing, stateVisible});
        const States gtk4Field = States::of({stateFocused, stateEditable, stateSensitive, stateVisible});
        // Lacks editable as well as saying read-only; the row that has both states is built
        // separately below.
        const States readOnly = States::of({stateFocused, stateSensitive, stateVisible, stateReadOnly});
        QTest::newRow("Qt text field") << "text" << 61u << qtField << "text" << true << false;
        // GTK 4 answers GetRoleName with its own names, and says sensitive, never enabled.
        QTest::newRow("GTK 4 text view") << "text box" << 61u << gtk4Field << "text" << true << false;
        // Neither sensitive nor enabled is set. The element is still described, but it does not
        // count as a verified text field.
        QTest::newRow("GTK 4 entry made insensitive")
            << "text box" << 61u << States::of({stateFocused, stateEditable, stateVisible}) << "text" << false << false;
        // Editable and sensitive like the text view above, yet a secret field must not be
        // verified.
        QTest::newRow("GTK 4 password entry") << "text box" << 40u << gtk4Field << "password text" << false << true;
        QTest::newRow("GTK 4 text view that is not editable")
            << "text box" << 61u << readOnly << "text" << false << false;
        // Here the number gives the secret away and in the next row the name does: either one is
        // enough. The reported role follows the number in both, so the next row expects "text" and
        // is secret all the same.
        QTest::newRow("a password field named text") << "text" << 40u << qtField << "password text" << false << true;
        QTest::newRow("a password field numbered as text")
            << "password text" << 61u << qtField << "text" << false << true;
        // Read-only outweighs editable when an element says both.
        QTest::newRow("editable yet read only")
            << "text" << 61u << States{gtk4Field.bits | States::of({stateReadOnly}).bits} << "text" << false << false;
        // Verified although the number is unknown: the states decide that, not the role.
        QTest::newRow("a role number of no text field keeps the toolkit's name")
            << "entry" << 1000u << qtField << "entry" << true << false;
        QTest::newRow("a push button") << "push button" << 43u
                                       << States::of({stateFocused, stateSensitive, stateEnabled}) << "push button"
                                       << false << false;
    }
    void theFieldIsJudgedByWhatItsStatesSay()
    {
        QFETCH(QString, roleName);
        QFETCH(uint, role);
        QFETCH(States, states);
        QFETCH(QString, expectedRole);
        QFETCH(bool, verified);
        QFETCH(bool, secret);

        const auto focus = describeField(element("/window"), element("/field"), roleName, role, states);
        // Must come before the lines below, which read through the result.
        QVERIFY(focus);
        QCOMPARE(focus->role, expectedRole);
        // Window and field are passed side by side with the same type, so both are checked in case
        // they get swapped.
        QCOMPARE(focus->window, element("/window"));
        QCOMPARE(focus->field, element("/field"));
        QCOMPARE(focus->isVerifiedTextField(), verified);
        QCOMPARE(focus->subrole == DestinationFocus::secureSubrole, secret);
    }

    void anElementThatDoesNotSayItHasTheFocusIsNoField()
    {
        // Has what a good text field has except the focus, so the missing state alone must be the
        // reason for the refusal.
        const States unfocused = States::of({stateEditable, stateEnabled, stateSensitive, stateShowing, stateVisible});
        QVERIFY(!describeField(element("/window"), element("/field"), QStringLiteral("text"), 61u, unfocused));
    }
};

// No display is needed, because the trees are plain data in memory.
QTEST_GUILESS_MAIN(TestAtspiFocusSearch)
#include "test_atspi_focus_search.moc"
