// The notes pipeline as pure functions: windows, sentences, classification, rule notes,
// verification of a responder's answers, Markdown, title, presentation and export text.

#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "meetings/meeting_notes_presentation.h"
#include "meetings/meeting_summarizer.h"
#include "support/task_probe.h"

#include <QtTest>

using S = MeetingSummarizer;
using Item = MeetingSummarizer::Item;
Q_DECLARE_METATYPE(MeetingSummarizer::Item)

namespace {

// Runs one summary to its end and hands back its value, so tests can treat the coroutine as a
// plain call. A failure inside the task is thrown again here, which lets callers check it with
// QVERIFY_THROWS_EXCEPTION. The progress list is optional and must stay alive until the call
// returns.
S::Summary runSummary(const QString &transcript, S::Responder responder = {},
                      QList<QPair<int, int>> *progress = nullptr, CancellationToken token = {})
{
    auto probe = TaskProbe<S::Summary>::watch(S::summarize(
        transcript, responder,
        [progress](int done, int total) {
            if (progress)
                progress->append({done, total});
        },
        token));
    // QVERIFY cannot be used here: it leaves with a bare return, and this function must return a
    // Summary. A run that never finishes has neither value nor error to report, so the process is
    // stopped.
    if (!probe->wait())
        qFatal("summary did not finish");
    if (probe->failed())
        std::rethrow_exception(probe->error());
    return *probe->value();
}

// Builds a responder's answer in the JSON shape that parseResponse reads. Values go in without
// escaping, so test texts must not contain quotes or backslashes. The three-argument arg() fills
// all places in one pass, so a "%1" inside a text would not be replaced again.
QString json(const QList<Item> &items)
{
    QStringList parts;
    for (const Item &i : items) {
        parts << QStringLiteral("{\"section\":\"%1\",\"text\":\"%2\",\"evidence\":\"%3\"}")
                     .arg(i.section, i.text, i.evidence);
    }
    return QStringLiteral("{\"items\":[") + parts.join(QLatin1Char(',')) + QStringLiteral("]}");
}

// Makes a responder that ignores its prompt and gives the same answer each time, counting calls
// when asked is set. The captures live in the lambda object and not in the coroutine frame, so the
// responder must outlive every task it starts.
S::Responder answering(const QString &answer, int *asked = nullptr)
{
    return [answer, asked](QString) -> QCoro::Task<QString> {
        if (asked)
            ++*asked;
        co_return answer;
    };
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table whose rows the slot of the same name reads through QFETCH.
class TestMeetingNotes : public QObject {
    Q_OBJECT

private slots:
    void windowsAndSentences()
    {
        const QString line = QStringLiteral("[00:00:05] Hello everyone. We decided to ship. [00:00:09] thanks");
        // Sentences inside a window are separated by newlines. The cut falls after "everyone."
        // because a capital follows; there is none after "ship." because a stamp and a lower-case
        // word follow.
        const QStringList windows = S::windows(line);
        QCOMPARE(windows,
                 QStringList{QStringLiteral("[00:00:05] Hello everyone.\nWe decided to ship. [00:00:09] thanks")});
        // Removing the second stamp leaves "ship. thanks", and the lower-case "t" still keeps the
        // two parts in one sentence.
        QCOMPARE(S::splitSentences(windows[0]),
                 (QStringList{QStringLiteral("Hello everyone."), QStringLiteral("We decided to ship. thanks")}));
        // The dot in "2.5" has no space after it, and the one after "ships" is followed by a
        // lower-case word, so neither ends a sentence.
        QCOMPARE(S::splitSentences(QStringLiteral("Version 2.5 ships. then we test.")).size(), 1);
        // Abbreviations get no special treatment: a dot, a space and a capital are enough to cut.
        QCOMPARE(S::splitSentences(QStringLiteral("We met Mr. Smith.")),
                 (QStringList{QStringLiteral("We met Mr."), QStringLiteral("Smith.")}));
        QVERIFY(S::windows(QString()).isEmpty());
        // Windows keep timestamps; a window of stamps alone has no lead sentence, so nobody is asked.
        QCOMPARE(S::windows(QStringLiteral("  [00:00:01] \n\r\n [01:02:03]  ")),
                 QStringList{QStringLiteral("[00:00:01]\n[01:02:03]")});
        QCOMPARE(S::leadSentence(QStringLiteral("[00:00:01]   ")), QString());
        // The hour part may have three digits, and the space and tab around removed stamps shrink
        // to single spaces with none at the ends.
        QCOMPARE(S::stripTimestamps(QStringLiteral(" [123:00:00]\tA [00:01:02] B ")), QStringLiteral("A B"));
    }

    void windowLimits()
    {
        const QString a = QString(1599, QLatin1Char('a')) + QLatin1Char('.');
        const QString b = QString(1599, QLatin1Char('b')) + QLatin1Char('.');
        // Two sentences of 1600 characters and a separator make 3201, over the limit of 3000, so
        // each gets its own window. The second is upper-cased because a sentence cut needs a
        // capital after the space.
        QCOMPARE(S::windows(a + QLatin1Char(' ') + b.toUpper()).size(), 2);
        const QString c = QString(1498, QLatin1Char('c')) + QLatin1Char('.');
        // Here 1499 + 1 + 1499 gives 2999, which just fits one window. The line break separates
        // the sentences although the second starts in lower case.
        const QStringList shared = S::windows(c + QLatin1Char('\n') + c);
        QCOMPARE(shared.size(), 1);
        QCOMPARE(shared[0].size(), 2999);

        // 600 words of 4 letters (plus digits) make one sentence longer than the limit.
        QStringList words;
        for (int i = 0; i < 600; ++i)
            words << QStringLiteral("W%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString longSentence = words.join(QLatin1Char(' '));
        QVERIFY(longSentence.size() > 2000);
        // Each run of 600 words is 600 * 4 + 599 = 2999 characters, so the doubled text has 5999.
        // It holds no sentence end, which leaves spaces between words as the only places to cut.
        const QString longer = longSentence + QLatin1Char(' ') + longSentence;
        const QStringList chunks = S::windows(QStringLiteral("Before. ") + longer);
        // The short sentence is closed off as its own window before the long one is cut up, rather
        // than being merged into the first piece.
        QCOMPARE(chunks[0], QStringLiteral("Before."));
        for (const QString &chunk : chunks)
            QVERIFY(chunk.size() <= 3000);
        const QStringList first = chunks[1].split(QLatin1Char(' '));
        const QStringList second = chunks[2].split(QLatin1Char(' '));
        // Neighbouring pieces overlap: the last 12 words of one are repeated as the first 12 of
        // the next, so words near a cut keep some context.
        QCOMPARE(second.mid(0, 12), first.mid(first.size() - 12));

        // A single word has no space to cut at, so it passes whole even at 3500 characters. The
        // limit of 3000 therefore does not hold for such a word.
        const QString giant(3500, QLatin1Char('x'));
        QCOMPARE(S::windows(QStringLiteral("Short. ") + giant), (QStringList{QStringLiteral("Short."), giant}));
    }

    void meaningfulSentences_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("meaningful");
        QTest::newRow("okay") << QStringLiteral("Okay.") << false;
        QTest::newRow("all right") << QStringLiteral("All right!") << false;
        // "Thank you" counts as filler only when it is the whole sentence, apart from punctuation;
        // extra words make this one meaningful.
        QTest::newRow("thank you so much") << QStringLiteral("Thank you so much.") << true;
        QTest::newRow("thank you!") << QStringLiteral("Thank you!") << false;
        QTest::newRow("thanks for joining") << QStringLiteral("Thanks for joining, let's start.") << false;
        // A greeting at the start rejects the whole sentence, even when real content follows it.
        QTest::newRow("hello budget") << QStringLiteral("Hello, the budget is approved.") << false;
        QTest::newRow("question marks") << QStringLiteral("???") << false;
        // A digit is enough to give a sentence content, while the row above has neither letters
        // nor digits.
        QTest::newRow("number") << QStringLiteral("42.") << true;
        QTest::newRow("good morning") << QStringLiteral("Good morning team, revenue is up.") << false;
        QTest::newRow("budget approved") << QStringLiteral("Budget approved.") << true;
        // A repeated filler word does not match the filler phrase, so this sentence is kept
        // although a lone "Yes." is dropped.
        QTest::newRow("yes yes") << QStringLiteral("Yes, yes.") << true;
        QTest::newRow("bye bye") << QStringLiteral("Bye!!") << false;
    }

    void meaningfulSentences()
    {
        QFETCH(QString, sentence);
        QFETCH(bool, meaningful);
        QCOMPARE(S::isMeaningfulSentence(sentence), meaningful);
    }

    void leadSentenceAndKeys()
    {
        // Both budget sentences contain the repeated word, and the earlier one is returned.
        QCOMPARE(S::leadSentence(QStringLiteral("The budget matters. The budget is tight. Okay.")),
                 QStringLiteral("The budget matters."));
        // "Launch" occurs twice and "budget" once, so a later sentence can beat the first; of the
        // two launch sentences the earlier wins.
        QCOMPARE(S::leadSentence(QStringLiteral("Budget fine. Launch date moves. Launch review soon.")),
                 QStringLiteral("Launch date moves."));
        // With only common short words to compare, the choice falls back to the first sentence.
        QCOMPARE(S::leadSentence(QStringLiteral("We go. We do.")), QStringLiteral("We go."));
        QCOMPARE(S::normalizedForComparison(QStringLiteral("...Done!")), QStringLiteral("done"));
        // Only punctuation at the ends is removed. The comma inside stays, together with the space
        // before it.
        QCOMPARE(S::normalizedForComparison(QStringLiteral("Done , really.")), QStringLiteral("done , really"));
        QCOMPARE(S::normalizedForComparison(QStringLiteral("  we ship on   friday")),
                 S::normalizedForComparison(QStringLiteral("We ship on Friday.")));
        // The score adds up the counts of the given words, and a word absent from the table adds
        // nothing: 2 + 0 = 2.
        QCOMPARE(S::keywordScore({QStringLiteral("a"), QStringLiteral("b")}, {{QStringLiteral("a"), 2}}), 2);
    }

    void classification_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("section");
        const QString q = QStringLiteral("Open questions"), d = QStringLiteral("Decisions"),
                      a = QStringLiteral("Action items"), k = QStringLiteral("Key points");
        QTest::newRow("question") << QStringLiteral("Should we move the launch?") << q;
        QTest::newRow("still unclear") << QStringLiteral("This is still unclear to me.") << q;
        QTest::newRow("agreed") << QStringLiteral("We agreed to ship on Friday.") << d;
        // Negation, as here, and hedges or conditions, as in later rows, stop a sentence from
        // becoming a decision or an action. Key points is where it lands when no other section
        // fits.
        QTest::newRow("not agreed") << QStringLiteral("We have not agreed yet.") << k;
        QTest::newRow("action item") << QStringLiteral("Action item for the legal team.") << a;
        QTest::newRow("I'll review") << QStringLiteral("I'll review the contract.") << a;
        QTest::newRow("might review") << QStringLiteral("I might review the contract.") << k;
        // This sentence has signs of both a decision and an action, and the decision wins.
        QTest::newRow("decided follow up") << QStringLiteral("We decided to follow up with legal.") << d;
        QTest::newRow("will not send") << QStringLiteral("We will not send it.") << k;
        QTest::newRow("approved if") << QStringLiteral("Budget is approved if finance agrees.") << k;
        QTest::newRow("could get approved") << QStringLiteral("We could get it approved next week.") << k;
        QTest::newRow("will send") << QStringLiteral("The designer will send the deck.") << a;
        // The action verb has to follow "will" directly; one word between them turns the sentence
        // into a key point.
        QTest::newRow("will surely send") << QStringLiteral("The designer will surely send the deck.") << k;
        // The last character is a quotation mark, so the question mark before it does not make
        // this an open question.
        QTest::newRow("quoted question") << QStringLiteral("He asked \"why?\"") << k;
    }

    void classification()
    {
        QFETCH(QString, sentence);
        QFETCH(QString, section);
        QCOMPARE(S::classify(sentence), section);
    }

    // "Okay." is dropped as filler, leaving four notes. The two key points move to the front in
    // transcript order, although the decision was spoken first.
    void ruleNotesPutKeyPointsFirst()
    {
        const QList<Item> notes = S::ruleNotes(
            QStringLiteral("We agreed to ship. The budget is tight. Who owns QA? Marketing starts soon. Okay."));
        QCOMPARE(notes.size(), 4);
        QCOMPARE(notes[0].text, QStringLiteral("The budget is tight."));
        QCOMPARE(notes[1].text, QStringLiteral("Marketing starts soon."));
        QCOMPARE(notes[2].section, QStringLiteral("Decisions"));
        QCOMPARE(notes[3].section, QStringLiteral("Open questions"));
        // A rule note is a sentence from the transcript, so its text also serves as its evidence.
        QCOMPARE(notes[3].evidence, notes[3].text);
    }

    void markdownAndTitle()
    {
        const QList<Item> items{{QStringLiteral("Open questions"), QStringLiteral("Who?"), QStringLiteral("Who?")},
                                {QStringLiteral("Action items"), QStringLiteral("Send the deck."), QString()},
                                {QStringLiteral("Action items"), QStringLiteral("Book the room."), QString()},
                                {QStringLiteral("Key points"), QStringLiteral("Budget."), QString()}};
        QCOMPARE(*S::sectionMarkdown(QStringLiteral("Action items"), items),
                 QStringLiteral("## Action items\n- [ ] Send the deck.\n- [ ] Book the room."));
        // A section without items yields no value rather than a bare heading, which lets
        // renderNotes leave it out.
        QVERIFY(!S::sectionMarkdown(QStringLiteral("Decisions"), items));
        // Output order comes from S::sections() and not from the items, which start with the open
        // question here.
        QCOMPARE(
            S::renderNotes(S::sections(), items).join(QStringLiteral("\n\n")),
            QStringLiteral("## Key points\n- Budget.\n\n## Action items\n- [ ] Send the deck.\n- [ ] Book the room.\n\n"
                           "## Open questions\n- Who?"));

        const QString notes
            = QStringLiteral("## Overview\n- The budget and launch.\n## Key points\n- Budget budget pricing.\n"
                             "- Launch timeline overview decisions.");
        // "Budget" occurs three times and "launch" twice. The words used once tie and are taken
        // alphabetically, so "pricing" comes before "timeline". Section words do not count, or
        // "decisions" would have taken the third place.
        QCOMPARE(*S::suggestedTitle(notes), QStringLiteral("Budget Launch Pricing"));
        QVERIFY(!S::suggestedTitle(QStringLiteral("## Key points\n- We will do it.")));
        QVERIFY(!S::suggestedTitle(QString()));
    }

    void summaryWithoutAModelUsesRules()
    {
        QList<QPair<int, int>> progress;
        const S::Summary summary = runSummary(
            QStringLiteral("[00:00:01] We agreed to ship on Friday. The budget is tight.\n[00:00:05] Who owns QA?"), {},
            &progress);
        // The first key point goes under Overview and is not repeated under Key points. No heading
        // for Key points remains because it was the only one.
        QCOMPARE(summary.notes,
                 QStringLiteral("## Overview\n- The budget is tight.\n\n## Decisions\n- We agreed to ship on Friday."
                                "\n\n## Open questions\n- Who owns QA?"));
        // Each word counted occurs once, so alphabetical order alone picks the three title words.
        QCOMPARE(*summary.title, QStringLiteral("Agreed Budget Friday"));
        QCOMPARE(progress, (QList<QPair<int, int>>{{1, 1}}));

        progress.clear();
        const S::Summary empty = runSummary(QString(), {}, &progress);
        QVERIFY(empty.notes.isEmpty() && !empty.title);
        // Progress is reported per window, and an empty transcript has no windows, so the callback
        // is never called.
        QVERIFY(progress.isEmpty());
    }

    void windowsWithoutContentAskNobody()
    {
        // One filler block is 600 * 6 + 4 = 3604 characters, more than a window may hold, so three
        // blocks give several windows that contain nothing meaningful.
        const QString filler = QString(QStringLiteral("Okay. ")).repeated(600) + QStringLiteral("Yes.");
        QCOMPARE(S::windows(filler + QLatin1Char('\n') + filler + QLatin1Char('\n') + filler).size() >= 3, true);
        int asked = 0;
        QList<QPair<int, int>> progress;
        const QString transcript = filler + QLatin1Char('\n') + filler + QLatin1Char('\n') + filler;
        const int total = int(S::windows(transcript).size());
        const S::Summary summary = runSummary(transcript, answering(QStringLiteral("{}"), &asked), &progress);
        QVERIFY(summary.notes.isEmpty());
        QCOMPARE(asked, 0);
        // Skipped windows still count as done. Without that, progress would stop short of the
        // total.
        QCOMPARE(progress.size(), total);
        QCOMPARE(progress.last(), qMakePair(total, total));
    }

    void answersAreVerified_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("notes");
        const QString window = QStringLiteral(
            "We could decide later. We agreed to ship on Friday. Should we move the launch? The budget is tight.");
        // The notes expected when the rules alone decide: this is the result whenever no item of
        // the answer survives the checks.
        const QString rules = QStringLiteral(
            "## Overview\n- We could decide later.\n\n## Key points\n- The budget is tight.\n\n"
            "## Decisions\n- We agreed to ship on Friday.\n\n## Open questions\n- Should we move the launch?");
        QTest::newRow("garbage gives rule notes") << QStringLiteral("Sorry, I cannot help with that.") << rules;
        QTest::newRow("wrong json shape gives rule notes")
            << QStringLiteral("{\"items\":[{\"section\":\"Overview\"}]}") << rules;
        // Evidence has to be found in the window word for word, apart from the small differences
        // that normalizing removes; the same meaning in other words is not enough.
        QTest::newRow("paraphrase is rejected")
            << json({{QStringLiteral("Overview"), QStringLiteral("x"), QStringLiteral("We will ship Friday.")}})
            << rules;
        QTest::newRow("timestamped evidence is rejected") << json(
            {{QStringLiteral("Overview"), QStringLiteral("x"), QStringLiteral("[00:00:05] The budget is tight.")}})
                                                          << rules;
        // Section names are compared with their exact case.
        QTest::newRow("lower-case section is rejected")
            << json({{QStringLiteral("overview"), QStringLiteral("x"), QStringLiteral("The budget is tight.")}})
            << rules;
        // The quote is real, but "could" keeps the sentence from being classed as a decision, so
        // the claimed section is refused.
        QTest::newRow("hedged decision is rejected")
            << json({{QStringLiteral("Decisions"), QStringLiteral("x"), QStringLiteral("We could decide later.")}})
            << rules;
        // The first quote is trimmed, classed as a question and moved to Open questions. The
        // second supplies the Overview, so the rules do not promote "We could decide later." and
        // it stays a key point. Remaining rule notes are still added. The texts "x" and "y" never
        // appear, since the quoted evidence is what gets printed.
        QTest::newRow("overview question moves and suppresses fallback")
            << json({{QStringLiteral("Overview"), QStringLiteral("x"), QStringLiteral(" Should we move the launch? ")},
                     {QStringLiteral("Overview"), QStringLiteral("y"), QStringLiteral("The budget is tight.")}})
            << QStringLiteral(
                   "## Overview\n- The budget is tight.\n\n## Key points\n- We could decide later.\n\n"
                   "## Decisions\n- We agreed to ship on Friday.\n\n## Open questions\n- Should we move the launch?");
        // The code fence is removed before parsing, and the item moves to Decisions because of
        // what its evidence says. It brings no Overview, so the rules supply one.
        QTest::newRow("fenced key point becomes a decision") << QStringLiteral("```json\n")
                + json({{QStringLiteral("Key points"), QStringLiteral("x"),
                         QStringLiteral("We agreed to ship on Friday.")}})
                + QStringLiteral("\n```") << rules;
    }

    void answersAreVerified()
    {
        QFETCH(QString, answer);
        QFETCH(QString, notes);
        // The text is short enough for one window, so the responder is asked about all four
        // sentences at once.
        const QString window = QStringLiteral(
            "We could decide later. We agreed to ship on Friday. Should we move the launch? The budget is tight.");
        QCOMPARE(runSummary(window, answering(answer)).notes, notes);
    }

    void onlyTheFirstEightItemsCount()
    {
        QStringList sentences;
        QList<Item> items;
        for (int i = 0; i < 10; ++i) {
            const QString s = QStringLiteral("Topic number %1 is important.").arg(i);
            sentences << s;
            items << Item{QStringLiteral("Key points"), s, i == 2 ? QStringLiteral("Invented.") : s};
        }
        const QList<Item> accepted = S::parseResponse(json(items), sentences.join(QLatin1Char(' ')));
        // The cut to eight comes before the evidence check, so a rejected item still uses up a
        // place. Items 0 to 7 are looked at, item 2 falls out for its invented quote, and seven
        // remain.
        QCOMPARE(accepted.size(), 7);
        QCOMPARE(accepted[2].text, sentences[3]);
        QCOMPARE(accepted.last().text, sentences[7]);
    }

    void duplicatesKeepTheFirst()
    {
        // The repeat differs only in its capital and final dot, which comparison ignores. The
        // searched words are lower case in both spellings, so a second copy would be counted.
        const S::Summary summary
            = runSummary(QStringLiteral("The budget is tight. We agreed on it.\nthe budget is tight"));
        QCOMPARE(summary.notes.count(QStringLiteral("budget is tight")), 1);
    }

    void responderErrorsAndCancellationEndTheSummary()
    {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the exception would leave the call itself instead of being stored in the
        // task.
        S::Responder throwing = [](QString) -> QCoro::Task<QString> {
            throw std::runtime_error("engine crashed");
            co_return QString();
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runSummary(QStringLiteral("The budget is tight."), throwing));

        CancellationSource source;
        // Cancels while the answer is being produced and still returns one, so the summary has to
        // notice the token after the responder has finished. The captured copy of the source must
        // share its state with the token taken from the original.
        S::Responder cancelling = [source](QString) mutable -> QCoro::Task<QString> {
            source.cancel();
            co_return QStringLiteral("The budget is tight.");
        };
        QVERIFY_THROWS_EXCEPTION(
            CancelledError, runSummary(QStringLiteral("The budget is tight."), cancelling, nullptr, source.token()));
    }

    void presentationSections()
    {
        MeetingNotesPresentation none(QStringLiteral("Just text\nmore text\n\nsecond"));
        QCOMPARE(none.sections.size(), 1);
        QCOMPARE(none.sections[0].title, QStringLiteral("Notes"));
        QCOMPARE(none.sections[0].symbol, QStringLiteral("note.text"));
        // Text before any heading goes into a default section. Neighbouring lines are joined with
        // a space, and a blank line starts a new paragraph.
        QCOMPARE(none.sections[0].blocks,
                 (QList<MeetingNotesPresentation::Block>{
                     MeetingNotesPresentation::Block::paragraph(QStringLiteral("Just text more text")),
                     MeetingNotesPresentation::Block::paragraph(QStringLiteral("second"))}));

        MeetingNotesPresentation tasks(
            QStringLiteral("## Decisions\n\n## Action items\n- [ ] Send the deck\n- [X] Ship it\n"
                           "- [x]Ship it\n3. Call the vendor\n3.Call\nA1. Notes\n### Details"));
        // Decisions has no content and is dropped before ids are given out, so Action items gets
        // id 0.
        QCOMPARE(tasks.sections.size(), 1);
        const auto &s = tasks.sections[0];
        QCOMPARE(s.id, 0);
        QCOMPARE(s.title, QStringLiteral("Action items"));
        QCOMPARE(s.symbol, QStringLiteral("checklist"));
        using B = MeetingNotesPresentation::Block;
        // A box counts as checked with either case of "x" but needs a space after it, or it stays
        // literal bullet text without a state. Numbered lines also need that space: "3.Call" is
        // plain text and joins the two lines after it in one paragraph.
        QCOMPARE(
            s.blocks,
            (QList<B>{B::bullet(QStringLiteral("Send the deck"), false), B::bullet(QStringLiteral("Ship it"), true),
                      B::bullet(QStringLiteral("[x]Ship it")), B::bullet(QStringLiteral("Call the vendor")),
                      B::paragraph(QStringLiteral("3.Call A1. Notes ### Details"))}));

        QCOMPARE(*notesHeadingText(QStringLiteral("# Title")), QStringLiteral("Title"));
        QVERIFY(!notesHeadingText(QStringLiteral("#Title")));
        // Only one or two hash marks followed by a space and some text form a heading; deeper
        // levels remain ordinary text.
        QVERIFY(!notesHeadingText(QStringLiteral("### Details")));
        QVERIFY(!notesHeadingText(QStringLiteral("## ")));
        MeetingNotesPresentation indented(QStringLiteral("  # Title  \n• dot"));
        QCOMPARE(indented.sections[0].title, QStringLiteral("Title"));
        QCOMPARE(indented.sections[0].blocks[0], B::bullet(QStringLiteral("dot")));
        // The lookup ignores surrounding spaces and case.
        QCOMPARE(sectionSymbol(QStringLiteral(" Open Questions ")), QStringLiteral("questionmark.circle"));
    }

    void plainAndExportText()
    {
        // Heading marks and indentation go, and both bullet styles become "•", while check boxes
        // and numbers stay as written.
        QCOMPARE(plainNotesText(QStringLiteral("## Key points\n- First\n  * Second\n- [ ] Task\n2. Num")),
                 QStringLiteral("Key points\n• First\n• Second\n• [ ] Task\n2. Num"));
        // Blank generated notes mean there is nothing to export, even when the user's own notes
        // exist and are asked for.
        QVERIFY(!meetingExportText(QStringLiteral("T"), QStringLiteral("D"), QStringLiteral(" \n "),
                                   QStringLiteral("mine"), true, true));
        // The first flag adds the user's own notes and the second selects Markdown over plain
        // text. An empty title gets a default, and the result ends in exactly one newline.
        QCOMPARE(*meetingExportText(QString(), QStringLiteral("Dec 16"), QStringLiteral("## Key points\n- A\n"),
                                    QStringLiteral(" mine "), true, true),
                 QStringLiteral("# Untitled meeting\n\nDec 16\n\n## Key points\n- A\n\n## My notes\n\nmine\n"));
        // The line break in the title becomes a space so the title stays on one line.
        QCOMPARE(*meetingExportText(QStringLiteral("Sync\nweekly"), QStringLiteral("Dec 16"),
                                    QStringLiteral("## Key points\n- A"), QStringLiteral("mine"), false, false),
                 QStringLiteral("Sync weekly\nDec 16\n\nKey points\n• A\n"));
        QCOMPARE(*meetingExportText(QStringLiteral("S"), QStringLiteral("D"), QStringLiteral("x"), QStringLiteral("m"),
                                    true, false),
                 QStringLiteral("S\nD\n\nx\n\nMy notes\nm\n"));
    }

    void exportFileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("unsafe characters") << QStringLiteral("Q3: Plan / Review?") << QStringLiteral("Q3 Plan Review");
        // When trimming leaves nothing, a fixed name is used, so the result is not empty.
        QTest::newRow("dots") << QStringLiteral("...") << QStringLiteral("Meeting notes");
        QTest::newRow("spaces") << QStringLiteral("   ") << QStringLiteral("Meeting notes");
        QTest::newRow("long") << QString(100, QLatin1Char('a')) << QString(80, QLatin1Char('a'));
        QTest::newRow("control and dots") << QStringLiteral(".\u0001hidden\tname.") << QStringLiteral("hidden name");
        // Slashes become spaces, then dots and spaces at the ends are trimmed, so no path parts
        // are left in the name.
        QTest::newRow("path") << QStringLiteral("../../etc/passwd") << QStringLiteral("etc passwd");
        // The limit of 80 counts visible characters. The emoji with its skin tone takes four
        // UTF-16 units but counts as one, so 79 + 1 fits, the "x" is cut, and the name is 83 units
        // long.
        QTest::newRow("emoji kept whole") << QString(79, QLatin1Char('a')) + QStringLiteral("👍🏽x")
                                          << QString(79, QLatin1Char('a')) + QStringLiteral("👍🏽");
    }

    void exportFileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(exportFileName(title), name);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMeetingNotes)
#include "test_meeting_notes.moc"
