/*
 * Checks the bookkeeping for takes: which one is current, and the list of pending texts kept for
 * the user. An entry enters the list through keep, may be marked completed once, and leaves
 * through dismiss. The id links these calls, so each test makes fresh random ids and reads the
 * public pending list after every step that matters.
 */
#include "dictation/dictation_lifecycle.h"

#include <QTest>

class TestDictationLifecycle : public QObject {
    Q_OBJECT

private slots:
    void isCurrentNeedsAPresentCurrent()
    {
        DictationLifecycle lifecycle;
        const QUuid id = QUuid::createUuid();
        QVERIFY(!lifecycle.isCurrent(id));
        // With no current take, a null id must not match either, as it would if the absent one
        // were stored and compared as a null id.
        QVERIFY(!lifecycle.isCurrent(QUuid()));
        lifecycle.current = id;
        QVERIFY(lifecycle.isCurrent(id));
        QVERIFY(!lifecycle.isCurrent(QUuid::createUuid()));
    }

    void keepAddsInFrontAndReplacesInPlace()
    {
        DictationLifecycle lifecycle;
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        lifecycle.keep({a, QStringLiteral("first"), QStringLiteral("n1"), QStringLiteral("Editor"), false});
        lifecycle.keep({b, QStringLiteral("second"), QStringLiteral("n2"), QStringLiteral("Chat"), false});
        QCOMPARE(lifecycle.pending.size(), 2);
        QCOMPARE(lifecycle.pending[0].id, b);

        // The list is b, a by now. Keeping a again changes its text, notice and app name but
        // leaves it at index 1, so entries do not jump about.
        lifecycle.keep({a, QStringLiteral("again"), QStringLiteral("n3"), QStringLiteral("Mail"), false});
        QCOMPARE(lifecycle.pending.size(), 2);
        QCOMPARE(lifecycle.pending[1].id, a);
        QCOMPARE(lifecycle.pending[1].text, QStringLiteral("again"));
        QCOMPARE(lifecycle.pending[1].notice, QStringLiteral("n3"));
        QCOMPARE(lifecycle.pending[1].appName, QStringLiteral("Mail"));
    }

    void keepIgnoresEmptyTextAndCompletedEntries()
    {
        DictationLifecycle lifecycle;
        const QUuid a = QUuid::createUuid();
        lifecycle.keep({a, QString(), QStringLiteral("n"), QStringLiteral("X"), false});
        QVERIFY(lifecycle.pending.isEmpty());

        lifecycle.keep({a, QStringLiteral("words"), QStringLiteral("n"), QStringLiteral("X"), false});
        QVERIFY(lifecycle.markCompleted(a).has_value());
        // A completed entry is frozen: a late keep with the same id neither changes its text nor
        // adds a second entry.
        lifecycle.keep({a, QStringLiteral("late"), QStringLiteral("late"), QStringLiteral("Y"), false});
        QCOMPARE(lifecycle.pending.size(), 1);
        QCOMPARE(lifecycle.pending[0].text, QStringLiteral("words"));
        QVERIFY(lifecycle.pending[0].completed);
    }

    // An empty result means there was nothing to complete, either because the id is unknown or
    // because it was completed before. A caller can thus act on the first completion only.
    void markCompletedOnlyOnce()
    {
        DictationLifecycle lifecycle;
        const QUuid a = QUuid::createUuid();
        QVERIFY(!lifecycle.markCompleted(a).has_value());
        lifecycle.keep({a, QStringLiteral("words"), QStringLiteral("n"), QStringLiteral("X"), false});
        const auto first = lifecycle.markCompleted(a);
        QVERIFY(first.has_value());
        QVERIFY(first->completed);
        QCOMPARE(first->text, QStringLiteral("words"));
        QVERIFY(!lifecycle.markCompleted(a).has_value());
    }

    void dismissRemovesEveryEntryOfTheId()
    {
        DictationLifecycle lifecycle;
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        lifecycle.keep({a, QStringLiteral("a"), {}, {}, false});
        lifecycle.keep({b, QStringLiteral("b"), {}, {}, false});
        // An unknown id is ignored and removes nothing.
        lifecycle.dismiss(QUuid::createUuid());
        QCOMPARE(lifecycle.pending.size(), 2);
        lifecycle.dismiss(b);
        QCOMPARE(lifecycle.pending.size(), 1);
        QCOMPARE(lifecycle.pending[0].id, a);
        lifecycle.dismiss(a);
        QVERIFY(lifecycle.pending.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDictationLifecycle)
#include "test_dictation_lifecycle.moc"
