// The first-run flow's logic: the download meter's figures, the engine recommendation, the
// engine step's debounce, generations and failures over the real speech-model operations, the
// permission footer, the try-it fill (with real takes of the controller), the finish, and the
// Know Me interview's saves.
#include "core/notification_hub.h"
#include "dictation/app_controller.h"
#include "dictation/hotkey_engine.h"
#include "onboarding/download_meter.h"
#include "onboarding/first_words.h"
#include "onboarding/ink_fill.h"
#include "onboarding/know_me_download_step.h"
#include "onboarding/know_me_interview.h"
#include "onboarding/onboarding_flow.h"
#include "onboarding/speech_engine_options.h"
#include "settings/dictionary_store.h"
#include "settings/profile_store.h"
#include "settings/usage_counters.h"
#include "speech/speech_model_selection.h"
#include "support/controller_harness.h"
#include "support/fake_permission_probe.h"
#include "support/onboarding_rig.h"
#include "support/scripted_model_source.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Keeps the store's order, so comparing the result checks the order in which words were added as
// well as their spelling.
QStringList words(const QList<DictionaryEntry> &entries)
{
    QStringList list;
    for (const DictionaryEntry &entry : entries)
        list << entry.word;
    return list;
}

} // namespace

// Time in these tests moves only where a fake clock is advanced or a time is passed in. A
// background task has to reach its wait before the clock moves, which is why
// ControllerHarness::settle() so often stands before an advance, and again after it to let the
// result arrive. Stores, controller and flow are built anew inside the tests that use them; the
// notification hub and the default locale belong to the whole process.
class TestOnboarding : public QObject {
    Q_OBJECT

private slots:
    // --- download meter -------------------------------------------------------------------

    void meterFigures_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QString>("size");
        QTest::addColumn<double>("fraction");
        // An expected size of zero gives an empty text and a fraction of 0, so an unknown total
        // never leads to a division by zero.
        QTest::newRow("nothing expected") << qint64(0) << qint64(0) << QString() << 0.0;
        // Half of the bytes have arrived, but the transfer fills only the first 90% of the bar:
        // 0.5 * 0.9 = 0.45. The rest is kept for the optimizing phase. The total is below 10 MB,
        // so the text is a percentage.
        QTest::newRow("small download shows percent")
            << qint64(4000000) << qint64(8000000) << QStringLiteral("45%") << 0.45;
        // Megabytes are decimal here: 123,456,789 bytes read as 123 MB, not as the 117 that a
        // binary megabyte would give.
        QTest::newRow("large download shows sizes") << qint64(123456789) << qint64(1600000000)
                                                    << QStringLiteral("123 of 1600 MB") << 0.9 * 123456789 / 1600000000;
        // One byte below 10,000,000 still counts as small. Everything has arrived, yet the meter
        // stops at 90% until optimizing and finish() move it on.
        QTest::newRow("just under ten MB") << qint64(9999999) << qint64(9999999) << QStringLiteral("90%") << 0.9;
        // A server may send more than was announced. The fraction is capped at 0.9, while the text
        // keeps the real figures.
        QTest::newRow("more than expected")
            << qint64(30000000) << qint64(20000000) << QStringLiteral("30 of 20 MB") << 0.9;
    }

    // The report's time is passed in as seconds, so the clock need not move. A single report has
    // no earlier one to be measured against, hence no rate for any row.
    void meterFigures()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, expected);
        QFETCH(QString, size);
        QFETCH(double, fraction);
        FakeClock clock;
        DownloadMeter meter(clock);
        meter.update(received, expected, 10.0);
        QCOMPARE(meter.sizeText(), size);
        QVERIFY(qAbs(meter.displayFraction() - fraction) < 1e-9);
        QVERIFY(meter.rateText().isEmpty());
    }

    // In the 5 MB/s rows 12,500,000 bytes arrive in 2.5 s. The first row then has 87,500,000 bytes
    // left, which is 17.5 s and rounds to 18. The rows after it step across the change from
    // seconds to minutes.
    void meterRateAndTimeLeft_data()
    {
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("second"); // bytes at the second report, 2.5 s after the first (0 bytes)
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("eta");
        // 5 MB/s: the rest of the download over that rate decides the time left.
        QTest::newRow("5 MB/s") << qint64(100000000) << qint64(12500000) << QStringLiteral("5.0 MB/s")
                                << QStringLiteral("18 sec left");
        // 447,000,000 bytes left at 5,000,000 a second are 89.4 s, rounded down to 89.
        QTest::newRow("89.4 s") << qint64(12500000 + 447000000) << qint64(12500000) << QStringLiteral("5.0 MB/s")
                                << QStringLiteral("89 sec left");
        // 89.5 s rounds to 90 but is still told in seconds: the change to minutes is decided on
        // the unrounded time, not on the rounded figure.
        QTest::newRow("89.5 s") << qint64(12500000 + 447500000) << qint64(12500000) << QStringLiteral("5.0 MB/s")
                                << QStringLiteral("90 sec left");
        // From exactly 90 s on the text is in minutes, and 1.5 minutes round up to 2.
        QTest::newRow("90 s") << qint64(12500000 + 450000000) << qint64(12500000) << QStringLiteral("5.0 MB/s")
                              << QStringLiteral("2 min left");
        // 750,000,000 / 5,000,000 = 150 s, or 2.5 minutes, which round up to 3.
        QTest::newRow("150 s") << qint64(12500000 + 750000000) << qint64(12500000) << QStringLiteral("5.0 MB/s")
                               << QStringLiteral("3 min left");
        // 0.3 s would round to 0, so the text has a floor of one second while bytes are still due.
        QTest::newRow("0.3 s") << qint64(12500000 + 1500000) << qint64(12500000) << QStringLiteral("5.0 MB/s")
                               << QStringLiteral("1 sec left");
        // Below 10 MB the rate text stays empty, but the rate is still worked out for the time
        // left: 4,000,000 bytes in 2.5 s are 1.6 MB/s, and the other 4,000,000 need 2.5 s, shown
        // as 3.
        QTest::newRow("small download: no rate")
            << qint64(8000000) << qint64(4000000) << QString() << QStringLiteral("3 sec left");
        // The -1 is a marker for the test body, not a byte count: it makes the second report
        // smaller than the first.
        QTest::newRow("restarted transfer") << qint64(100000000) << qint64(-1) << QString() << QString();
    }

    // Both reports lie 2.5 s apart, inside the meter's three-second window, so the first still
    // counts when the second arrives.
    void meterRateAndTimeLeft()
    {
        QFETCH(qint64, expected);
        QFETCH(qint64, second);
        QFETCH(QString, rate);
        QFETCH(QString, eta);
        FakeClock clock;
        DownloadMeter meter(clock);
        // For a restarted transfer the count falls from 20,000,000 to 1,000. The meter must show
        // neither a negative rate nor a time left based on one.
        const qint64 first = second < 0 ? 20000000 : 0;
        meter.update(first, expected, 100.0);
        meter.update(second < 0 ? 1000 : second, expected, 102.5);
        QCOMPARE(meter.rateText(), rate);
        QCOMPARE(meter.etaText(), eta);
    }

    void meterNeedsAQuarterSecondAndThreeSecondWindow()
    {
        FakeClock clock;
        DownloadMeter meter(clock);
        meter.update(0, 100000000, 0.0);
        // 0.2 s after the first report is too short a span to judge a rate from, so the text stays
        // empty.
        meter.update(1000000, 100000000, 0.2);
        QVERIFY(meter.rateText().isEmpty());
        // Now 3,000,000 bytes in 0.3 s give 10 MB/s, measured from the first report and not from
        // the one just before.
        meter.update(3000000, 100000000, 0.3);
        QCOMPARE(meter.rateText(), QStringLiteral("10.0 MB/s"));
        // The time left is recomputed at most once a second.
        const QString eta = meter.etaText();
        // By now the average has dropped to about 3.4 MB/s, which would raise the time left from
        // about 10 s to about 28 s. Only 0.6 s have passed since it was last worked out, so the
        // old text has to stay.
        meter.update(3100000, 100000000, 0.9);
        QCOMPARE(meter.etaText(), eta);
        // Reports older than 3 s leave the window: the rate follows the recent pace only.
        meter.update(4000000, 100000000, 10.0);
        // Only the reports at 10 s and 11 s are left in the window: 1,000,000 bytes in 1 s. Had
        // the report at 0 s stayed, the rate would come out near 0.5 MB/s.
        meter.update(5000000, 100000000, 11.0);
        QCOMPARE(meter.rateText(), QStringLiteral("1.0 MB/s"));
    }

    // Follows the last tenth of the bar: a creep that nears its limit without reaching it, the
    // jump to full on finish(), and the return to zero on reset().
    void meterOptimizesThenFinishes()
    {
        FakeClock clock;
        DownloadMeter meter(clock);
        meter.update(8000000, 8000000, 1.0);
        meter.beginOptimizing();
        // The second call must not start a second ticking task; the creep checked below would show
        // it.
        meter.beginOptimizing();
        QCOMPARE(meter.percentText(), QStringLiteral("optimizing\u2026"));
        QCOMPARE(meter.sizeText(), QStringLiteral("optimizing\u2026"));
        // Lets the creep task reach its first wait. If the clock moved before that, the wait would
        // start late and the ticks would not add up.
        ControllerHarness::settle();
        clock.advance(4000ms); // ten ticks, one task only
        ControllerHarness::settle();
        // Each 400 ms tick closes 6% of the remaining gap to 0.095. Ten ticks leave 0.94^10, about
        // 0.539, so the creep is about 0.044 and the bar stands near 0.944. Two tasks would have
        // made twenty ticks and a creep of about 0.067.
        QVERIFY(qAbs(meter.creep() - 0.095 * (1 - std::pow(0.94, 10))) < 1e-9);
        QVERIFY(meter.displayFraction() > 0.94 && meter.displayFraction() < 0.995);
        meter.finish();
        QCOMPARE(meter.displayFraction(), 1.0);
        QCOMPARE(meter.percentText(), QStringLiteral("100%"));
        // Once finished, the meter ignores a late call to optimize, so a full bar cannot fall back
        // to "optimizing…".
        meter.beginOptimizing();
        QVERIFY(!meter.optimizing());
        const double creep = meter.creep();
        // Time for five more ticks; an unchanged creep shows that finish() ended the task.
        clock.advance(2000ms);
        ControllerHarness::settle();
        QCOMPARE(meter.creep(), creep);

        meter.reset();
        QCOMPARE(meter.displayFraction(), 0.0);
        QCOMPARE(meter.percentText(), QStringLiteral("0%"));
        // Finishing without a single report, as when no transfer was needed, sets both counts to
        // 1. The meter then reads as complete instead of 0 of 0.
        meter.finish();
        QCOMPARE(meter.expected(), qint64(1));
        QCOMPARE(meter.received(), qint64(1));
    }

    // --- engine recommendation and texts ----------------------------------------------------

    void recommendation_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<int>("cores");
        QTest::addColumn<QString>("model");
        // Memory is counted in binary gigabytes here, while the free disk space in the rows is in
        // plain decimal bytes.
        const qint64 gb = 1024LL * 1024 * 1024;
        QTest::newRow("roomy aarch64") << QStringLiteral("aarch64") << qint64(6000000000) << 16 * gb << 8
                                       << QStringLiteral("large-v3-v20240930");
        // Both spellings of the 64-bit ARM architecture have to lead to the same choice.
        QTest::newRow("arm64 name") << QStringLiteral("arm64") << qint64(6000000000) << 32 * gb << 12
                                    << QStringLiteral("large-v3-v20240930");
        // Differs from the first row only in its free space, so the disk alone rules out the large
        // model: 6,000,000,000 bytes are enough and 5,000,000,000 are not.
        QTest::newRow("aarch64 short of disk")
            << QStringLiteral("aarch64") << qint64(5000000000) << 16 * gb << 8 << QStringLiteral("small");
        // Ten times the disk space of the first row does not help a board with 4 GB of memory and
        // 4 cores.
        QTest::newRow("small ARM board") << QStringLiteral("aarch64") << qint64(60000000000) << 4 * gb << 4
                                         << QStringLiteral("small");
        // Plenty of memory, cores and disk do not change the answer on this architecture.
        QTest::newRow("x86-64") << QStringLiteral("x86_64") << qint64(60000000000) << 64 * gb << 32
                                << QStringLiteral("small");
        // A negative figure tells the test body to leave the free space unset. Unknown space
        // counts as too little, so the large download is not suggested on a guess.
        QTest::newRow("unreadable disk") << QStringLiteral("aarch64") << qint64(-1) << 16 * gb << 8
                                         << QStringLiteral("small");
    }

    void recommendation()
    {
        QFETCH(QString, machine);
        QFETCH(qint64, free);
        QFETCH(qint64, memory);
        QFETCH(int, cores);
        QFETCH(QString, model);
        MachineProfile profile;
        profile.machine = machine;
        if (free >= 0)
            profile.availableHomeBytes = free;
        profile.physicalMemoryBytes = memory;
        profile.cores = cores;
        QCOMPARE(recommendedSpeechModelFor(profile), model);
        // The recommendation is an id that has to match a row of the option list. The list's
        // length and its last id are fixed here so that the two cannot drift apart unnoticed.
        QCOMPARE(engineOptions().size(), 4);
        QCOMPARE(engineOptions().last().id, QStringLiteral("large-v3-v20240930"));
    }

    // The expected lines work out at 1.5 s of typing per word, or 40 words a minute.
    void typingComparison_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("line");
        // 9 * 1.5 = 13.5 s, rounded up to 14.
        QTest::newRow("9 words in 3 s") << QStringLiteral("one two three four five six seven eight nine") << 3.0
                                        << QStringLiteral(
                                               "You spoke for 3 seconds. Typing that would have taken 14 seconds.");
        // 0.4 s would round to 0, so the spoken time is raised to 1 and takes the singular
        // "second". Four words make 6 s of typing.
        QTest::newRow("4 words in 0.4 s")
            << QStringLiteral("this is very quick") << 0.4
            << QStringLiteral("You spoke for 1 second. Typing that would have taken 6 seconds.");
        // Twenty words take 30 s to type, less than the 40 s spoken. There is nothing to boast of,
        // so no line is given.
        QTest::newRow("20 words in 40 s") << QStringLiteral("w ").repeated(20) << 40.0 << QString();
        // 800 * 1.5 = 1200 s, a figure large enough to need the thousands separator.
        QTest::newRow("800 words in 100 s")
            << QStringLiteral("w ").repeated(800) << 100.0
            << QStringLiteral("You spoke for 100 seconds. Typing that would have taken 1,200 seconds.");
        QTest::newRow("empty take") << QString() << 1.0 << QString();
    }

    void typingComparison()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        QFETCH(QString, line);
        // The separator in "1,200" comes from the default locale. Setting it keeps the result the
        // same on every machine; it also stays set for the tests that run after this one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto comparison = typingComparisonText(text, seconds);
        QCOMPARE(comparison.value_or(QString()), line);
        // The announcement adds the comparison after a full stop, and ends with the spoken words
        // when there is no comparison, leaving no stray ". " behind.
        QCOMPARE(firstWordsAnnouncement(text, seconds),
                 QStringLiteral("Your first words: ") + text
                     + (line.isEmpty() ? QString() : QStringLiteral(". ") + line));
        // A missing text gives no line whatever the duration, just as the empty text in the last
        // row does.
        QVERIFY(!typingComparisonText(std::nullopt, seconds));
    }

    void inkWords_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<int>("revealed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("ink");
        // Three words may be revealed, but with nothing spoken none of the suggestion turns to
        // ink.
        QTest::newRow("nothing said") << QString() << 3 << suggestedSentence() << 0;
        QTest::newRow("first two words") << QStringLiteral("This is") << 2 << suggestedSentence() << 2;
        // The comparison ignores case and punctuation, and the suggestion keeps its own spelling
        // on screen.
        QTest::newRow("case and punctuation") << QStringLiteral("THIS, is much") << 3 << suggestedSentence() << 3;
        // As soon as the words differ from the suggestion, the spoken text takes its place.
        QTest::newRow("other words") << QStringLiteral("hello there") << 2 << QStringLiteral("hello there") << 2;
        // Starting like the suggestion is not enough: a take that goes on past its end is shown in
        // full, so that "Really" is not lost.
        QTest::newRow("longer than the suggestion") << QStringLiteral("This is much faster than typing. Really") << 7
                                                    << QStringLiteral("This is much faster than typing. Really") << 7;
        // The reveal count can run ahead of the text; the ink never covers more words than are
        // shown.
        QTest::newRow("ink capped by words") << QStringLiteral("hi") << 5 << QStringLiteral("hi") << 1;
    }

    // Every row passes the same suggestion, so the rows differ only in what was spoken and how
    // much is revealed.
    void inkWords()
    {
        QFETCH(QString, spoken);
        QFETCH(int, revealed);
        QFETCH(QString, shown);
        QFETCH(int, ink);
        const InkFillWords display = inkDisplayWords(suggestedSentence(), spoken, revealed);
        QCOMPARE(display.words.join(QLatin1Char(' ')), shown);
        QCOMPARE(display.inkCount, ink);
    }

    // --- engine step over the speech-model operations ---------------------------------------

    void engineStepDebouncesAndDownloads()
    {
        auto models = std::make_shared<ScriptedModelSource>();
        // Holds the model back until release(), so the state in the middle of a download can be
        // looked at for as long as needed.
        models->setHolding(true);
        Settings settings = OnboardingRig::defaultSettings();
        settings.didOnboard = false;
        OnboardingRig rig(settings, models);
        OnboardingFlow flow(rig.access(), nullptr);
        KnowMeDownloadStep &step = flow.engineStep();
        // Has to come before hydrate(), which picks the recommended model by itself when none is
        // loaded.
        step.setRecommended(QStringLiteral("small"));
        step.hydrate();
        ControllerHarness::settle(5);
        QCOMPARE(step.selected().value_or(QString()), QStringLiteral("small"));
        QVERIFY(step.debouncing());

        // Clicks inside the delay only move the selection.
        step.choose(QStringLiteral("tiny"));
        ControllerHarness::settle();
        rig->fakeClock().advance(1000ms);
        step.choose(QStringLiteral("medium"));
        // Each choice opens a new attempt with its own number. Taking it here lets the test send
        // reports both for this attempt and for an older one.
        const qint64 mediumAttempt = step.generation();
        ControllerHarness::settle();
        rig->fakeClock().advance(1000ms);
        ControllerHarness::settle();
        // 2000 ms have passed since "tiny" was chosen but only 1000 ms since "medium". The stored
        // model is still the old one, so the second click restarted the delay and the first choice
        // never took effect.
        QCOMPARE(rig->settings().whisperModel, QStringLiteral("base.en"));
        // Brings the wait for "medium" to 1600 ms, past the delay.
        rig->fakeClock().advance(600ms);
        QVERIFY(ControllerHarness::waitFor([&] { return rig->settings().whisperModel == QLatin1String("medium"); }));
        QVERIFY(!step.debouncing());

        // Progress of an older attempt is dropped; the current one moves the meter.
        step.applyDownloadProgress(mediumAttempt - 1, 50, 100);
        QCOMPARE(step.meter().received(), qint64(0));
        step.applyDownloadProgress(mediumAttempt, 40000000, 80000000);
        QCOMPARE(step.meter().sizeText(), QStringLiteral("40 of 80 MB"));
        // The flow hands on the meter's own fraction: 40 of 80 MB is half, times 0.9.
        QVERIFY(qAbs(flow.downloadFraction() - 0.45) < 1e-9);
        // The last byte switches the meter to optimizing by itself, although the model is still
        // held back and the step is not done.
        step.applyDownloadProgress(mediumAttempt, 80000000, 80000000);
        QVERIFY(step.meter().optimizing());

        models->release();
        QVERIFY(ControllerHarness::waitFor([&] { return flow.downloadDone(); }));
        QCOMPARE(step.meter().percentText(), QStringLiteral("100%"));
        QCOMPARE(flow.downloadFraction(), 1.0);
        // After the model is ready, late reports change nothing.
        step.applyDownloadProgress(mediumAttempt, 1, 100);
        QCOMPARE(step.meter().received(), step.meter().expected());
        // Clicking the selected row again starts nothing.
        const qint64 attempt = step.generation();
        step.choose(QStringLiteral("medium"));
        QCOMPARE(step.generation(), attempt);
    }

    void engineStepFailsAndRetries()
    {
        auto models = std::make_shared<ScriptedModelSource>();
        Settings settings = OnboardingRig::defaultSettings();
        settings.didOnboard = false;
        OnboardingRig rig(settings, models);
        // A failed load is tried once more without asking. With a single queued failure that
        // second try would succeed and the step would never show an error, so two are needed; the
        // try after retry() then finds none left.
        models->queueFailure(std::make_exception_ptr(std::runtime_error("The download of the model failed.")));
        models->queueFailure(std::make_exception_ptr(std::runtime_error("The download of the model failed.")));
        OnboardingFlow flow(rig.access(), nullptr);
        KnowMeDownloadStep &step = flow.engineStep();
        step.choose(QStringLiteral("tiny"));
        ControllerHarness::settle();
        rig->fakeClock().advance(1500ms);
        QVERIFY(ControllerHarness::waitFor([&] { return step.failed(); }));
        // An exception that is not a speech engine error passes its own text through as the
        // detail.
        QCOMPARE(step.failureDetail().value_or(QString()), QStringLiteral("The download of the model failed."));
        QVERIFY(!flow.downloadDone());
        step.toggleDetail();
        QVERIFY(step.showDetail());

        // Retrying clears the failure and folds the detail away at once, before any new attempt
        // has begun.
        step.retry();
        QVERIFY(!step.failed());
        QVERIFY(!step.showDetail());
        QVERIFY(step.debouncing()); // the starting state shows first
        ControllerHarness::settle();
        rig->fakeClock().advance(std::chrono::milliseconds(KnowMeDownloadStep::retryDelayMs));
        QVERIFY(ControllerHarness::waitFor([&] { return flow.downloadDone(); }));
    }

    void engineStepSkipsWhenTheModelIsLoaded()
    {
        OnboardingRig rig;
        // Load the configured model first, as a launch that already listened would.
        bool loaded = false;
        // The closure has a name because a coroutine lambda keeps its captures in the closure
        // object. A temporary would be gone by the time the coroutine resumed after its co_await.
        auto load = [&]() -> QCoro::Task<> {
            co_await rig->modelSelection().prepareSelectedModel(rig->settings().whisperModel,
                                                                rig->modelSelectionGeneration(), {});
            loaded = true;
        };
        auto task = load();
        QVERIFY(ControllerHarness::waitFor([&] { return loaded; }));
        OnboardingFlow flow(rig.access(), nullptr);
        flow.engineStep().hydrate();
        QVERIFY(ControllerHarness::waitFor([&] { return flow.downloadDone(); }));
        // With the model already in memory the step is done without a download: no progress to
        // show, and no row selected on the user's behalf.
        QVERIFY(flow.engineStep().skipProgress());
        QVERIFY(!flow.engineStep().selected());
    }

    void engineStepSavesTheTrimmedName()
    {
        OnboardingRig rig;
        OnboardingFlow flow(rig.access(), nullptr);
        flow.engineStep().hydrate();
        flow.engineStep().setName(QStringLiteral("  Maren Holt\t"));
        // Saving trims the spaces and the tab for the profile, and adds the first and last name to
        // the dictionary as two separate words.
        flow.engineStep().saveName();
        QCOMPARE(rig.profiles.profile().name, QStringLiteral("Maren Holt"));
        QCOMPARE(words(rig.dictionary.entries()), (QStringList{QStringLiteral("Maren"), QStringLiteral("Holt")}));
        // A second store on the same folder reads the file again, which shows that the name
        // reached the disk and not just the object in memory.
        ProfileStore reread(rig.dataFolder());
        QCOMPARE(reread.profile().name, QStringLiteral("Maren Holt"));
        // An empty name is saved like any other and replaces the stored one.
        flow.engineStep().setName(QString());
        flow.engineStep().saveName();
        QCOMPARE(rig.profiles.profile().name, QString());
    }

    // --- footer, permissions, try it, finish --------------------------------------------------

    void footerFollowsTheSteps()
    {
        OnboardingRig rig;
        FakePermissionProbe probe;
        OnboardingFlow flow(rig.access(), &probe);
        QCOMPARE(flow.footer().title, QStringLiteral("Let's go"));
        QVERIFY(!flow.footer().back);
        flow.forward();
        QCOMPARE(flow.step(), 1);

        // The answers are set before the watch starts, so its first look already counts two of the
        // three permissions.
        probe.answers.insert(Permission::microphone, PermissionStatus::granted);
        probe.answers.insert(Permission::accessibility, PermissionStatus::granted);
        flow.startPermissionWatch();
        QVERIFY(flow.isWatchingPermissions());
        QCOMPARE(flow.footer().right, OnboardingFlow::FooterRight::count);
        QCOMPARE(flow.footer().title, QStringLiteral("2 of 3"));
        // A row is active once every permission before it is granted, so the third may be asked
        // for now.
        QVERIFY(flow.isActive(Permission::inputMonitoring));
        // A grant made elsewhere shows within one poll and stops the poll.
        probe.answers.insert(Permission::inputMonitoring, PermissionStatus::granted);
        // The poll has to be waiting on the clock before the 600 ms pass, or the new grant would
        // not be seen in time.
        ControllerHarness::settle();
        rig->fakeClock().advance(600ms);
        ControllerHarness::settle();
        QCOMPARE(flow.footer().title, QStringLiteral("Continue"));
        QVERIFY(!flow.isWatchingPermissions());
        // A revoked permission makes the rows after it inactive again.
        probe.answers.insert(Permission::microphone, PermissionStatus::denied);
        flow.refreshPermissionStatus();
        QVERIFY(!flow.isActive(Permission::accessibility));
        // Help goes to the first permission that is not granted, even though later ones are.
        QCOMPARE(flow.helpPermission(), Permission::microphone);

        // The microphone has just been denied, and the flow still moves on: a missing permission
        // does not block the way forward.
        flow.forward();
        QCOMPARE(flow.step(), 2);
        QCOMPARE(flow.footer().right, OnboardingFlow::FooterRight::capsule);
        flow.forward();
        QCOMPARE(flow.step(), 2); // the capsule is no button
        flow.setDownloadDone(true);
        QCOMPARE(flow.footer().title, QStringLiteral("Try it"));
        flow.forward();
        QCOMPARE(flow.step(), 3);
        // The try-it step offers no button to go on. It is left by a recognised take or by
        // skipping.
        QCOMPARE(flow.footer().right, OnboardingFlow::FooterRight::nothing);
        QVERIFY(flow.footer().back);
        flow.skipTryIt();
        QCOMPARE(flow.step(), 4);
        QVERIFY(!flow.footer().back);
        QCOMPARE(flow.footer().title, QStringLiteral("Start using it"));
        QVERIFY(flow.footer().enabled);
    }

    void allowRequestsAndRefreshes()
    {
        OnboardingRig rig;
        FakePermissionProbe probe;
        // The probe grants whatever is asked for, so the new state can only come from allow()
        // reading the status again after its request.
        probe.grantOnRequest = true;
        OnboardingFlow flow(rig.access(), &probe);
        flow.refreshPermissionStatus();
        QVERIFY(!flow.isActive(Permission::accessibility));
        flow.allow(Permission::microphone);
        QCOMPARE(probe.requests, QList<Permission>{Permission::microphone});
        QVERIFY(flow.isGranted(Permission::microphone));
        QVERIFY(flow.isActive(Permission::accessibility));
        QCOMPARE(flow.helpPermission(), Permission::accessibility);
    }

    void everyRecognisedTakeFillsAndAdvances()
    {
        Settings settings = ControllerHarness::defaultSettings();
        settings.didOnboard = false;
        ControllerHarness harness(settings);
        OnboardingFlow flow(harness.assembly().onboardingAccess(), nullptr);
        flow.setDownloadDone(true);
        flow.forward();
        flow.forward();
        flow.forward();
        QCOMPARE(flow.step(), 3);
        // Appearing on the step makes the controller listen and turns on partial words; the second
        // is undone when the step disappears.
        flow.tryItAppear();
        QVERIFY(harness->isListening());
        QVERIFY(harness->streamPartials);

        // Partial transcripts run through the same engine, so every transcription answers alike.
        harness.speech->setDefaultText(QStringLiteral("This is much"));
        // Created after the walk to step 3, so the spy counts only the advance that the take
        // causes.
        QSignalSpy steps(&flow, &OnboardingFlow::stepChanged);
        harness.dictate(1.0);
        QVERIFY(ControllerHarness::waitFor([&] { return flow.helloDone(); }));
        QCOMPARE(flow.spokenText(), QStringLiteral("This is much"));
        // One word every 70 ms, then 420 ms, then the animated advance.
        for (int i = 0; i < 15 && flow.step() == 3; ++i) {
            // Settling on both sides lets the fill reach its next wait before the clock moves, and
            // its effect show before the loop looks at the step. Three words and the pause need 3
            // * 70 + 420 = 630 ms, nine rounds; the limit of 15 leaves room for the rest.
            ControllerHarness::settle();
            harness.clock.advance(70ms);
            ControllerHarness::settle();
        }
        QCOMPARE(flow.revealedWords(), 3);
        QCOMPARE(flow.step(), 4);
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps.first().first().toBool(), true);

        // Back on the try-it step, a take with the same words as before advances again.
        flow.tryItDisappear();
        QVERIFY(!harness->streamPartials);
        OnboardingFlow again(harness.assembly().onboardingAccess(), nullptr);
        // With reduced motion the loop above is not needed: the test itself no longer moves the
        // clock, and all three words still end up revealed.
        again.setReduceMotion(true);
        again.setDownloadDone(true);
        again.forward();
        again.forward();
        again.forward();
        again.tryItAppear();
        harness.dictate(1.0);
        QVERIFY(ControllerHarness::waitFor([&] { return again.step() == 4; }));
        QCOMPARE(again.revealedWords(), 3);
    }

    void anEmptyTakeChangesNothing()
    {
        OnboardingRig rig;
        OnboardingFlow flow(rig.access(), nullptr);
        flow.setDownloadDone(true);
        flow.forward();
        flow.forward();
        flow.forward();
        // An empty text and a missing one are treated alike: no fill starts and the step stays, so
        // the user can simply speak again.
        flow.handleRecognizedText(QString());
        flow.handleRecognizedText(std::nullopt);
        QVERIFY(!flow.helloDone());
        QVERIFY(!flow.isFilling());
        QCOMPARE(flow.step(), 3);
    }

    void finishingMarksDoneCountsListensAndOpensTheDashboard()
    {
        Settings settings = OnboardingRig::defaultSettings();
        settings.didOnboard = false;
        settings.launchAtLogin = false;
        OnboardingRig rig(settings);
        // Fixes the starting point, so the listening seen inside the callback below must have been
        // started by the finish.
        QVERIFY(!rig->hotkey().isListening());
        OnboardingFlow flow(rig.access(), nullptr);
        QStringList order;
        connect(&flow, &OnboardingFlow::closeRequested, this, [&] { order << QStringLiteral("close"); });
        QMetaObject::Connection dashboard = connect(&NotificationHub::instance(), &NotificationHub::openDashboard, this,
                                                    [&] { order << QStringLiteral("dashboard"); });
        // The order is the point here. Listening starts before the login item is applied, then the
        // window is asked to close, then the dashboard opens. A failed check inside the callback
        // leaves only the callback, which drops its entry from the list and makes the comparison
        // below fail too.
        flow.finishOnboarding([&](bool enabled) {
            QVERIFY(rig->hotkey().isListening());
            order << QStringLiteral("login %1").arg(enabled);
        });
        // The hub outlives this test and the callback refers to a local list, so the connection
        // must not remain.
        disconnect(dashboard);
        QCOMPARE(order, (QStringList{QStringLiteral("login 0"), QStringLiteral("close"), QStringLiteral("dashboard")}));
        QVERIFY(rig->settings().didOnboard);
        // Read back from the folder, since a flag set only in memory would show the welcome again
        // on the next start.
        QVERIFY(Settings::load(rig.dataFolder()).didOnboard);
        QCOMPARE(rig.counters.counts().value(QStringLiteral("action.onboarding_completed")), 1);
    }

    // --- Know Me interview -------------------------------------------------------------------

    void splitCommaList_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("two names, double comma, trailing")
            << QStringLiteral("  Tobin Ashgrove ,, Lidia Verne ,  ")
            << QStringList{QStringLiteral("Tobin Ashgrove"), QStringLiteral("Lidia Verne")};
        // Pieces that are blank after trimming are dropped, so an answer of nothing but separators
        // gives an empty list and not a list of empty names.
        QTest::newRow("only commas and spaces") << QStringLiteral(" , ,\t,") << QStringList{};
        // Only spaces and tabs are trimmed; a line break at the edge of a piece is kept.
        QTest::newRow("line breaks stay")
            << QStringLiteral("a\n, b") << QStringList{QStringLiteral("a\n"), QStringLiteral("b")};
    }

    void splitCommaList()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, pieces);
        QCOMPARE(KnowMeInterview::splitCommaList(answer), pieces);
    }

    // The answers are name, occupation, work names, technical terms and tone, in that order. Going
    // back and changing one shows that what counts is the answer standing at the end.
    void interviewWalksAndSaves()
    {
        OnboardingRig rig;
        rig.dictionary.add(QStringLiteral("grafana"));
        KnowMeInterview interview(rig.profiles, rig.dictionary, rig.counters);
        QSignalSpy finished(&interview, &KnowMeInterview::finished);
        interview.setTextField(QStringLiteral(" Maren "));
        interview.advance();
        QCOMPARE(interview.step(), 1);
        // Going back shows the answer as it was stored, already trimmed, not as it was typed.
        interview.goBack();
        QCOMPARE(interview.textField(), QStringLiteral("Maren"));
        // The name is taken back after it had been stored once. "Maren" is missing from the
        // dictionary below, so words are added from the final answers and not on every step.
        interview.setTextField(QString());
        interview.advance();
        interview.setTextField(QStringLiteral("Engineer"));
        interview.advance();
        interview.setTextField(QStringLiteral("Tobin, Lidia"));
        interview.advance();
        interview.setTextField(QStringLiteral("Grafana"));
        interview.advance();
        QVERIFY(interview.isLastStep());
        interview.advance(); // the blank tone question finishes
        QCOMPARE(finished.size(), 1);
        const Profile profile = rig.profiles.profile();
        QCOMPARE(profile.name, QString());
        QCOMPARE(profile.occupation, QStringLiteral("Engineer"));
        QCOMPARE(profile.workNames, (QStringList{QStringLiteral("Tobin"), QStringLiteral("Lidia")}));
        // The profile keeps the spelling typed here, while the dictionary keeps its older
        // lower-case entry.
        QCOMPARE(profile.technicalTerms, QStringList{QStringLiteral("Grafana")});
        QCOMPARE(profile.communicationStyle, QString());
        // "grafana" was there in another case: only the two names are new.
        QCOMPARE(words(rig.dictionary.entries()),
                 (QStringList{QStringLiteral("grafana"), QStringLiteral("Tobin"), QStringLiteral("Lidia")}));
        QCOMPARE(rig.counters.counts().value(QStringLiteral("action.know_me_interview_finished")), 1);
    }

    // The stored profile holds an industry, home names and further context that no question
    // covers. Saving must carry them over rather than build a profile from the answers alone.
    void aSkippedRerunKeepsWhatItDidNotAsk()
    {
        OnboardingRig rig;
        Profile stored;
        stored.name = QStringLiteral("Maren Holt");
        stored.occupation = QStringLiteral("Editor");
        stored.industry = QStringLiteral("Publishing");
        stored.homeNames = {QStringLiteral("Ivo")};
        stored.technicalTerms = {QStringLiteral("LaTeX")};
        stored.additionalContext = QStringLiteral("Writes in British English.");
        rig.profiles.setProfile(stored);

        KnowMeInterview interview(rig.profiles, rig.dictionary, rig.counters);
        interview.setTextField(QString()); // the name left blank clears it
        interview.advance();
        interview.setTextField(QStringLiteral("Copy editor"));
        // Finishing takes in the text of the question on screen, so the new occupation is saved
        // without a further advance().
        interview.finish(); // "Skip" on the second question
        Profile expected = stored;
        expected.name.clear();
        expected.occupation = QStringLiteral("Copy editor");
        QCOMPARE(rig.profiles.profile(), expected);

        KnowMeInterview empty(rig.profiles, rig.dictionary, rig.counters);
        empty.finish(); // "Skip" at once changes nothing
        QCOMPARE(rig.profiles.profile(), expected);
        // Two interviews were finished and both count, although the second changed nothing.
        QCOMPARE(rig.counters.counts().value(QStringLiteral("action.know_me_interview_finished")), 2);
    }

    void skipOnAFreshInterviewSavesAnEmptyProfile()
    {
        OnboardingRig rig;
        KnowMeInterview interview(rig.profiles, rig.dictionary, rig.counters);
        // Skipping with nothing stored still writes the file: an empty profile on disk is the
        // expected result, not a missing one.
        interview.finish();
        QVERIFY(rig.profiles.profile().isEmpty());
        QVERIFY(rig.dictionary.entries().isEmpty());
        QVERIFY(QFileInfo::exists(rig.dataFolder() + QStringLiteral("/profile.json")));
        // Finishing the same interview again does nothing, so a repeated click cannot count twice.
        interview.finish();
        QCOMPARE(rig.counters.counts().value(QStringLiteral("action.know_me_interview_finished")), 1);
    }
};

// The generated .moc has to be included after the class, because a class with Q_OBJECT declared in
// a source file gets its meta-object code from there.
QTEST_MAIN(TestOnboarding)
#include "test_onboarding.moc"
