/*
 * Checks the JSON form of the settings record in both directions, and the small clipboard-copy
 * choice that is stored beside it. Table rows pair JSON text with the record it must decode to,
 * and a second table lists texts that must be refused as a whole. The encoder is compared byte for
 * byte, so member order and number format are part of what is tested. Round trips then feed
 * encoder output back through the parser and decoder. Expected records start from the defaults and
 * change a few fields, so a row also proves that the other fields were left alone.
 */
#include "core/json.h"
#include "settings/settings_coding.h"

#include <QtTest>

namespace {

// Expected value for the identifier rows. It compares as a UUID and not as text, so upper-case and
// lower-case spellings in the JSON both match it.
const QUuid kId = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

// Folds two failures into one result: text that does not parse and JSON that the decoder refuses
// both give nullopt. A failing row therefore does not tell which of the two steps said no.
std::optional<Settings> decodeText(const QByteArray &text)
{
    const auto json = Json::parse(text);
    return json ? SettingsCoding::decode(*json) : std::nullopt;
}

Settings defaults()
{
    return Settings();
}

// Builds a record that differs from the defaults in just the fields the callback sets. A changed
// default in Settings moves these expectations along with it; the literal default text is pinned
// in encodesDefaultsInTheFixedOrder.
Settings with(std::function<void(Settings &)> change)
{
    Settings s;
    change(s);
    return s;
}

// Goes through the same conversion as JSON dates: seconds counted from 2001-01-01 00:00 UTC, so 60
// is one minute past midnight that day. The result is dereferenced unchecked, so pass only values
// that convert; 1e300, for one, does not.
QDateTime at(double secondsSince2001)
{
    return *Json::toDate(QJsonValue(secondsSince2001));
}

} // namespace

// Qt Test calls the private slots one by one. A slot whose name ends in _data is not a test
// itself: it fills the table for the slot of the same name without that ending, which then runs
// once per row.
class TestSettingsCoding : public QObject {
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Settings>("expected");

        // An absent member takes its default, which is why nearly all rows can name just the
        // members they are about.
        QTest::newRow("empty object gives the defaults") << QByteArray("{}") << defaults();
        QTest::newRow("unknown members are ignored") << QByteArray(R"({"future":1,"theme":"dark"})") << defaults();
        QTest::newRow("null hotkey is absent") << QByteArray(R"({"hotkey":null})") << defaults();
        QTest::newRow("fn stays a valid key")
            << QByteArray(R"({"hotkey":"fn"})") << with([](Settings &s) { s.hotkey = Hotkey::fn; });
        // The old spelling put on-device rewriting in the backend member. It now decodes to a
        // separate flag, and storedBackend stays at its default of none.
        QTest::newRow("legacy onDevice backend")
            << QByteArray(R"({"backend":"onDevice"})") << with([](Settings &s) { s.onDeviceRewrite = true; });
        QTest::newRow("none with onDeviceRewrite") << QByteArray(R"({"backend":"none","onDeviceRewrite":true})")
                                                   << with([](Settings &s) { s.onDeviceRewrite = true; });
        QTest::newRow("absent backend with onDeviceRewrite")
            << QByteArray(R"({"onDeviceRewrite":true})") << with([](Settings &s) { s.onDeviceRewrite = true; });
        // The two members contradict each other here. The cloud backend is kept and the flag falls
        // back to false, so a decoded record does not have both on.
        QTest::newRow("cloud backend wins over onDeviceRewrite")
            << QByteArray(R"({"backend":"openai","onDeviceRewrite":true})")
            << with([](Settings &s) { s.storedBackend = Backend::openai; });
        // A wrong type in this member is forgiven and reads as false, whereas autoPaste given as
        // text makes the entire decode fail. The difference is per member, so keep it when
        // changing the decoder.
        QTest::newRow("onDeviceRewrite as text is ignored")
            << QByteArray(R"({"backend":"none","onDeviceRewrite":"yes"})") << defaults();
        // A paused backend means something only while no provider is active. With openai on, both
        // paused members are dropped even though each is well formed.
        QTest::newRow("paused fields dropped while a provider is on")
            << QByteArray(R"({"backend":"openai","pausedCloudBackend":"groq","pausedCloudReason":"invalidKey"})")
            << with([](Settings &s) { s.storedBackend = Backend::openai; });
        QTest::newRow("paused fields dropped while on-device is on")
            << QByteArray(R"({"backend":"onDevice","pausedCloudBackend":"groq","pausedCloudReason":"invalidKey"})")
            << with([](Settings &s) { s.onDeviceRewrite = true; });
        // The counterpart of the two rows above: backend none and no on-device flag, so the pause
        // survives.
        QTest::newRow("paused fields kept with no provider")
            << QByteArray(R"({"backend":"none","pausedCloudBackend":"groq","pausedCloudReason":"invalidKey"})")
            << with([](Settings &s) {
                   s.pausedCloudBackend = Backend::groq;
                   s.pausedCloudReason = QStringLiteral("invalidKey");
               });
        // The reason is free text with no list of allowed values. The backend member is absent
        // here, which counts as no provider just as none does.
        QTest::newRow("any reason text is kept")
            << QByteArray(R"({"pausedCloudBackend":"groq","pausedCloudReason":"whatever"})") << with([](Settings &s) {
                   s.pausedCloudBackend = Backend::groq;
                   s.pausedCloudReason = QStringLiteral("whatever");
               });
        // Names match by exact case, so Groq is unknown. That leaves no paused backend, and the
        // reason goes with it instead of standing alone. An unknown name in the backend member
        // itself is treated more harshly and fails the decode.
        QTest::newRow("unknown paused backend drops the reason")
            << QByteArray(R"({"backend":"none","pausedCloudBackend":"Groq","pausedCloudReason":"invalidKey"})")
            << defaults();
        // The reverse case: a bad reason does not take the paused backend down with it.
        QTest::newRow("reason of the wrong type is absent")
            << QByteArray(R"({"pausedCloudBackend":"anthropic","pausedCloudReason":5})")
            << with([](Settings &s) { s.pausedCloudBackend = Backend::anthropic; });
        // Rewrite modes are lenient: an unknown name or a wrong type falls back to automatic,
        // while an unknown hotkey or style rejects the whole text.
        QTest::newRow("unknown rewrite mode gives automatic")
            << QByteArray(R"({"rewriteMode":"poetry"})") << defaults();
        QTest::newRow("rewrite mode of the wrong type gives automatic")
            << QByteArray(R"({"rewriteMode":3})") << defaults();
        QTest::newRow("known rewrite mode") << QByteArray(R"({"rewriteMode":"humanProse"})")
                                            << with([](Settings &s) { s.rewriteMode = RewriteMode::humanProse; });
        QTest::newRow("app modes taken whole")
            << QByteArray(R"({"appRewriteModes":{"code":"aiPrompt","org.gnome.TextEditor":"humanProse"}})")
            << with([](Settings &s) {
                   s.appRewriteModes
                       = {{"code", RewriteMode::aiPrompt}, {"org.gnome.TextEditor", RewriteMode::humanProse}};
               });
        // The map is taken whole or not at all. The entry for code is fine, but loud is no known
        // mode, so both entries are lost and the map is empty; the rest of the record still
        // decodes.
        QTest::newRow("one unknown app mode empties the map")
            << QByteArray(R"({"appRewriteModes":{"code":"aiPrompt","firefox":"loud"}})") << defaults();
        QTest::newRow("app modes not an object") << QByteArray(R"({"appRewriteModes":["code"]})") << defaults();
        // Copying needs a well-formed identifier to go with it. Without one the flag is read as
        // false and the record equals the defaults.
        QTest::newRow("copy without an identifier is off") << QByteArray(R"({"copyToClipboard":true})") << defaults();
        QTest::newRow("copy with a malformed identifier is off")
            << QByteArray(R"({"copyToClipboard":true,"clipboardCopyChoiceID":"not-a-uuid"})") << defaults();
        QTest::newRow("copy with an identifier")
            << QByteArray(R"({"copyToClipboard":true,"clipboardCopyChoiceID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})")
            << with([](Settings &s) {
                   s.copyToClipboard = true;
                   s.clipboardCopyChoiceID = kId;
               });
        // The dependence runs one way: the unusable flag becomes false, but the identifier stays
        // in the record.
        QTest::newRow("copy as text with an identifier keeps the identifier")
            << QByteArray(R"({"copyToClipboard":"yes","clipboardCopyChoiceID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})")
            << with([](Settings &s) { s.clipboardCopyChoiceID = kId; });
        // Decoding does no range checks, trimming or replacement of empty text. A negative length,
        // an empty model name and the blanks around x come through as written. QString() stands
        // for the empty name because Qt compares a null string equal to an empty one.
        QTest::newRow("numbers are not bounded") << QByteArray(
            R"({"maxRecordingSeconds":-5,"whisperModel":"","language":"auto","cleanupModelOverride":" x "})")
                                                 << with([](Settings &s) {
                                                        s.maxRecordingSeconds = -5;
                                                        s.whisperModel = QString();
                                                        s.language = QStringLiteral("auto");
                                                        s.cleanupModelOverride = QStringLiteral(" x ");
                                                    });
        // A number too large for a date is forgiven and leaves that one member absent, unlike a
        // date given as text, which fails the decode. The 60 is checked against a date built by
        // hand, so this row also pins the 2001 UTC epoch without going through at().
        QTest::newRow("a date beyond the calendar leaves only its own member absent")
            << QByteArray(R"({"didOnboard":true,"firstUseDate":9e12,"csatNextPromptAt":1e300,"csatSubmittedAt":60})")
            << with([](Settings &s) {
                   s.didOnboard = true;
                   s.csatSubmittedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC);
               });
        // Each value here differs from its default, so a member the decoder forgot to read would
        // show up as a mismatch. The dates include -2, two seconds before the epoch, and 0, which
        // is a real date and must not be taken for absent.
        QTest::newRow("every plain member") << QByteArray(
            R"({"hotkey":"f7","backend":"groq","whisperModel":"small","language":"de","style":"email",)"
            R"("autoPaste":false,"prepareVSCodeAccessibility":true,"soundFeedback":false,"launchAtLogin":false,)"
            R"("loginItemMigrated":true,"liveTranscript":false,"showInDock":false,"didOnboard":true,)"
            R"("maxRecordingSeconds":120.5,"cleanupModelOverride":"m","automaticUpdates":false,)"
            R"("hotkeyLearnedAt":1.5,"echoInsertedText":false,"firstUseDate":700000000,)"
            R"("shareAnalytics":false,"csatNextPromptAt":-2,"csatSubmittedAt":0})")
                                            << with([](Settings &s) {
                                                   s.hotkey = Hotkey::f7;
                                                   s.storedBackend = Backend::groq;
                                                   s.whisperModel = QStringLiteral("small");
                                                   s.language = QStringLiteral("de");
                                                   s.style = Settings::Style::email;
                                                   s.autoPaste = false;
                                                   s.prepareVSCodeAccessibility = true;
                                                   s.soundFeedback = false;
                                                   s.launchAtLogin = false;
                                                   s.loginItemMigrated = true;
                                                   s.liveTranscript = false;
                                                   s.showInDock = false;
                                                   s.didOnboard = true;
                                                   s.maxRecordingSeconds = 120.5;
                                                   s.cleanupModelOverride = QStringLiteral("m");
                                                   s.automaticUpdates = false;
                                                   s.hotkeyLearnedAt = at(1.5);
                                                   s.echoInsertedText = false;
                                                   s.firstUseDate = at(700000000);
                                                   s.shareAnalytics = false;
                                                   s.csatNextPromptAt = at(-2);
                                                   s.csatSubmittedAt = at(0);
                                               });
        // An explicit null counts as a missing member for dates, texts and Booleans alike, so it
        // is not the type error that a number in the same place would be.
        QTest::newRow("null dates and texts keep defaults")
            << QByteArray(R"({"hotkeyLearnedAt":null,"language":null,"autoPaste":null})") << defaults();
    }
    void decodes()
    {
        // The name and type given here must match a column of the data slot. The compiler cannot
        // check that; a mismatch shows up when the test runs.
        QFETCH(QByteArray, json);
        QFETCH(Settings, expected);
        const auto decoded = decodeText(json);
        // Returns from the test when nothing was decoded, so the dereference on the next line has
        // a value.
        QVERIFY(decoded);
        QVERIFY(*decoded == expected);
    }

    // Texts that must give no record at all, in contrast to the lenient members above. The first
    // three are valid JSON but not objects; the others are objects with one unacceptable member.
    void failsAsAWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("bare true") << QByteArray("true");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("unknown hotkey") << QByteArray(R"({"hotkey":"capsLock"})");
        QTest::newRow("hotkey as number") << QByteArray(R"({"hotkey":1})");
        // Differs from the accepted openai in case alone, which shows that names are matched
        // exactly.
        QTest::newRow("unknown backend") << QByteArray(R"({"backend":"OpenAI"})");
        QTest::newRow("unknown style") << QByteArray(R"({"style":"Default"})");
        QTest::newRow("autoPaste as text") << QByteArray(R"({"autoPaste":"true"})");
        QTest::newRow("maxRecordingSeconds as text") << QByteArray(R"({"maxRecordingSeconds":"300"})");
        QTest::newRow("whisperModel as number") << QByteArray(R"({"whisperModel":5})");
        QTest::newRow("date as text") << QByteArray(R"({"firstUseDate":"2024-01-01T00:00:00Z"})");
        QTest::newRow("didOnboard as number") << QByteArray(R"({"didOnboard":1})");
        // The hotkey is good and comes first, yet nothing of it may survive: a bad member near the
        // end of the record still discards everything read before it.
        QTest::newRow("late member fails too") << QByteArray(R"({"hotkey":"f5","csatSubmittedAt":true})");
    }
    void failsAsAWhole()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!decodeText(json));
    }

    // Pins the exact text. The order is not alphabetical, so the object cannot simply be built as
    // a QJsonObject, which sorts its keys. Absent optional members are left out and not written as
    // null, and the whole number 300 carries no decimals. Adding or moving a member means updating
    // this text and the one in the next test.
    void encodesDefaultsInTheFixedOrder()
    {
        QCOMPARE(
            SettingsCoding::encode(Settings()),
            QByteArray(R"({"backend":"none","onDeviceRewrite":false,"hotkey":"rightControl","whisperModel":"base.en",)"
                       R"("language":"en","style":"default","rewriteMode":"automatic","appRewriteModes":{},)"
                       R"("autoPaste":true,"prepareVSCodeAccessibility":false,"copyToClipboard":false,)"
                       R"("soundFeedback":true,"launchAtLogin":true,"loginItemMigrated":false,"liveTranscript":true,)"
                       R"("showInDock":true,"didOnboard":false,"maxRecordingSeconds":300,"cleanupModelOverride":"",)"
                       R"("automaticUpdates":true,"echoInsertedText":true,"shareAnalytics":true})"));
    }

    void encodesOptionalMembersOnlyWhenPresent()
    {
        Settings s;
        // On-device is written in the new form, backend none plus the flag, and not as the old
        // onDevice name.
        s.setBackend(Backend::onDevice);
        // The encoder writes the paused pair as it stands in the record, although on-device is on.
        // Dropping it is done on decoding, as the onDevice row with paused fields shows.
        s.pausedCloudBackend = Backend::openrouter;
        s.pausedCloudReason = QStringLiteral("insufficientCredits");
        s.appRewriteModes = {{"firefox", RewriteMode::aiPrompt}};
        s.copyToClipboard = true;
        s.clipboardCopyChoiceID = kId;
        s.maxRecordingSeconds = 90.25;
        // One day and half a second after the epoch. The half must appear in the text, while the
        // whole seconds below are written without a fraction.
        s.hotkeyLearnedAt = at(86400.5);
        s.firstUseDate = at(1);
        s.csatNextPromptAt = at(2);
        s.csatSubmittedAt = at(3);
        QCOMPARE(
            SettingsCoding::encode(s),
            QByteArray(
                R"({"backend":"none","onDeviceRewrite":true,"pausedCloudBackend":"openrouter",)"
                R"("pausedCloudReason":"insufficientCredits","hotkey":"rightControl","whisperModel":"base.en",)"
                R"("language":"en","style":"default","rewriteMode":"automatic","appRewriteModes":{"firefox":"aiPrompt"},)"
                R"("autoPaste":true,"prepareVSCodeAccessibility":false,"copyToClipboard":true,)"
                R"("clipboardCopyChoiceID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","soundFeedback":true,)"
                R"("launchAtLogin":true,"loginItemMigrated":false,"liveTranscript":true,"showInDock":true,)"
                R"("didOnboard":false,"maxRecordingSeconds":90.25,"cleanupModelOverride":"","automaticUpdates":true,)"
                R"("hotkeyLearnedAt":86400.5,"echoInsertedText":true,"firstUseDate":1,"shareAnalytics":true,)"
                R"("csatNextPromptAt":2,"csatSubmittedAt":3})"));
    }

    // The expected record has its own column because a round trip may change the record on
    // purpose; the last row does.
    void roundTrips_data()
    {
        QTest::addColumn<Settings>("record");
        QTest::addColumn<Settings>("expected");
        QTest::newRow("defaults") << defaults() << defaults();
        // No backend is set here, otherwise the paused pair would be dropped and the record could
        // not come back equal.
        const Settings full = with([](Settings &s) {
            s.hotkey = Hotkey::leftOption;
            s.pausedCloudBackend = Backend::groq;
            s.pausedCloudReason = QStringLiteral("rateLimited");
            s.style = Settings::Style::code;
            s.rewriteMode = RewriteMode::aiPrompt;
            s.appRewriteModes = {{"com.slack.Slack", RewriteMode::humanProse}};
            s.copyToClipboard = true;
            s.clipboardCopyChoiceID = kId;
            // The 789 milliseconds must survive being written as a fractional number of seconds
            // and read back.
            s.hotkeyLearnedAt = QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
            s.firstUseDate = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
            // 0.1 has no exact binary form, so the text needs enough digits to give back the very
            // same double.
            s.maxRecordingSeconds = 0.1;
            // Quotes need escaping and the accented letter is not ASCII, so this covers string
            // escaping and text encoding together.
            s.cleanupModelOverride = QStringLiteral("gpt-x \"quoted\" \u00e9");
        });
        QTest::newRow("everything set") << full << full;
        QTest::newRow("on-device") << with([](Settings &s) { s.setBackend(Backend::onDevice); })
                                   << with([](Settings &s) { s.setBackend(Backend::onDevice); });
        // The record can hold a provider and a pause at once, since its fields are set directly.
        // After one trip through the text the provider remains and the pause is gone.
        QTest::newRow("paused while a provider is on loses the pause") << with([](Settings &s) {
            s.storedBackend = Backend::anthropic;
            s.pausedCloudBackend = Backend::groq;
            s.pausedCloudReason = QStringLiteral("invalidKey");
        }) << with([](Settings &s) { s.storedBackend = Backend::anthropic; });
    }
    void roundTrips()
    {
        QFETCH(Settings, record);
        QFETCH(Settings, expected);
        const auto back = decodeText(SettingsCoding::encode(record));
        QVERIFY(back);
        QVERIFY(*back == expected);
    }

    // The tables above rely on operator==, and a field it skipped would let wrong decodes pass.
    // These samples change a date, a map and an optional text.
    void equalityLooksAtEveryField()
    {
        QVERIFY(Settings() == Settings());
        QVERIFY(!(with([](Settings &s) { s.csatSubmittedAt = at(1); }) == Settings()));
        QVERIFY(!(with([](Settings &s) { s.appRewriteModes = {{"a", RewriteMode::automatic}}; }) == Settings()));
        // A reason that is present but empty is not the same as no reason.
        QVERIFY(!(with([](Settings &s) { s.pausedCloudReason = QString(); }) == Settings()));
        // Setting a field to its default of 300 leaves the record equal: values are compared, not
        // whether a field was touched.
        QVERIFY(with([](Settings &s) { s.maxRecordingSeconds = 300; }) == Settings());
    }

    // Two levels of acceptance. Readable means the members have usable types and a choice is
    // returned; valid means that choice also passes isValid().
    void choiceDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("valid");
        QTest::newRow("enabled with id") << QByteArray(
            R"({"version":1,"enabled":true,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})")
                                         << true << true;
        QTest::newRow("disabled without id") << QByteArray(R"({"version":1,"enabled":false})") << true << true;
        QTest::newRow("null id") << QByteArray(R"({"version":1,"enabled":false,"id":null})") << true << true;
        // Well formed but contradictory: an enabled choice must name its identifier. It can be
        // read, and isValid() then turns it down.
        QTest::newRow("enabled without id") << QByteArray(R"({"version":1,"enabled":true})") << true << false;
        // Another whole version number can still be read but is not valid, whereas 1.5 in the row
        // below is not even readable.
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"enabled":false})") << true << false;
        QTest::newRow("missing version") << QByteArray(R"({"enabled":false})") << false << false;
        QTest::newRow("fractional version") << QByteArray(R"({"version":1.5,"enabled":false})") << false << false;
        QTest::newRow("enabled as text") << QByteArray(R"({"version":1,"enabled":"true"})") << false << false;
        QTest::newRow("malformed id") << QByteArray(R"({"version":1,"enabled":true,"id":"x"})") << false << false;
        QTest::newRow("bare Boolean") << QByteArray("true") << false << false;
    }
    void choiceDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(bool, valid);
        // The parse result is dereferenced unchecked, so each row must be well-formed JSON, even
        // those the decoder refuses.
        const auto choice = SettingsCoding::decodeChoice(*Json::parse(json));
        QCOMPARE(bool(choice), readable);
        // Without a choice the left side is already false and isValid() is not called, so
        // unreadable rows list false in both columns.
        QCOMPARE(choice && choice->isValid(), valid);
    }

    void choiceEncoding()
    {
        // A default choice is version 1 and disabled. Its missing identifier is left out of the
        // text, not written as null.
        QCOMPARE(SettingsCoding::encodeChoice({}), QByteArray(R"({"version":1,"enabled":false})"));
        QCOMPARE(SettingsCoding::encodeChoice({1, true, kId}),
                 QByteArray(R"({"version":1,"enabled":true,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})"));
    }
};

// Runs the slots under a core application, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsCoding)
#include "test_settings_coding.moc"
