// What was in front at a key's server time, from the window manager's changes of the active
// window: the window then, and whether anything else came to the front since. Changes read late
// (after a newer one) name no window, so a moment they cover is never taken for known.
#include "platform/linux/x11_active_window_history.h"

#include <QTest>

namespace {

constexpr unsigned long editor = 0x400001;
constexpr unsigned long other = 0x600001;
constexpr unsigned long none = 0;

// One change: time, and the window (0xFFFF: read too late to know).
struct Change {
    unsigned long time;
    unsigned long window;
};
constexpr unsigned long unknown = 0xFFFF;

} // namespace

Q_DECLARE_METATYPE(std::vector<Change>)

class TestX11ActiveWindowHistory : public QObject {
    Q_OBJECT

private slots:
    void theFrontAtAKey_data()
    {
        QTest::addColumn<std::vector<Change>>("changes");
        QTest::addColumn<unsigned long>("keyTime");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<unsigned long>("window"); // unknown: no window named
        QTest::addColumn<bool>("unchanged");

        QTest::newRow("nothing changed since following began")
            << std::vector<Change>{} << 1000ul << true << editor << true;
        QTest::newRow("the key came after the last change")
            << std::vector<Change>{{500, other}, {800, editor}} << 1000ul << true << editor << true;
        QTest::newRow("the focus moved after the key")
            << std::vector<Change>{{2300, other}} << 1000ul << true << editor << false;
        QTest::newRow("moved away through no window")
            << std::vector<Change>{{2300, none}, {2310, other}} << 1000ul << true << editor << false;
        QTest::newRow("the window manager wrote the same window again")
            << std::vector<Change>{{1500, editor}} << 1000ul << true << editor << true;
        QTest::newRow("a change at the key's own millisecond came before it")
            << std::vector<Change>{{1000, other}} << 1000ul << true << other << true;
        QTest::newRow("moved away and back")
            << std::vector<Change>{{1200, other}, {1400, editor}} << 1000ul << true << editor << false;
        QTest::newRow("the change before the key was read too late")
            << std::vector<Change>{{900, unknown}, {1300, other}} << 1000ul << true << unknown << false;
        QTest::newRow("a change after the key was read too late")
            << std::vector<Change>{{1200, unknown}, {1300, editor}} << 1000ul << true << editor << false;
        QTest::newRow("the server clock wrapped around between them")
            << std::vector<Change>{{0xFFFFFF00ul, other}, {0x20, editor}} << 0x10ul << true << other << false;
    }

    void theFrontAtAKey()
    {
        QFETCH(std::vector<Change>, changes);
        QFETCH(unsigned long, keyTime);
        QFETCH(bool, answered);
        QFETCH(unsigned long, window);
        QFETCH(bool, unchanged);

        X11ActiveWindowHistory history;
        history.setInitial(editor);
        for (const Change &change : changes)
            history.record(change.time,
                           change.window == unknown ? std::nullopt : std::optional<unsigned long>(change.window));
        const auto answer = history.at(keyTime);
        QCOMPARE(answer.has_value(), answered);
        if (!answer)
            return;
        QCOMPARE(answer->window, window == unknown ? std::nullopt : std::optional<unsigned long>(window));
        QCOMPARE(answer->unchangedSince, unchanged);
    }

    void aMomentOlderThanWhatIsKeptIsNotAnswered()
    {
        X11ActiveWindowHistory history;
        history.setInitial(editor);
        for (unsigned long i = 0; i < X11ActiveWindowHistory::kept; ++i)
            history.record(1000 + i, i % 2 ? editor : other);
        QVERIFY(history.at(500).has_value()); // the first window is still known
        history.record(5000, other);
        QVERIFY(!history.at(500).has_value());
        QCOMPARE(history.at(6000)->window, std::optional<unsigned long>(other));
    }

    void withoutAnyRecordNothingIsAnswered()
    {
        X11ActiveWindowHistory history;
        QVERIFY(!history.at(1000).has_value());
    }
};

QTEST_GUILESS_MAIN(TestX11ActiveWindowHistory)
#include "test_x11_active_window_history.moc"
