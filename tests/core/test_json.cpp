/*
 * Pins down how JSON bytes become Qt values and back, mostly in table-driven tests where a _data
 * slot fills the rows for the slot it is named after. Parsing takes exactly one value of any kind,
 * and serializing writes it compactly. Dates as seconds from the start of 2001 in UTC, UUID texts
 * and the readers for single object fields build on that. A strict reader gives nullopt for an
 * absent or null key and throws DecodeError on a wrong type, a tolerant one gives nullopt in both
 * cases, and a require reader also throws when the value is missing.
 */
#include "core/json.h"
#include "settings/backend.h"

#include <QtTest>

class TestJson : public QObject {
    Q_OBJECT

private slots:
    // A bare literal, number or string counts as a whole document, not just an object or an array.
    void parsesEveryDocumentKind_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("true") << QByteArray("true") << QJsonValue(true);
        QTest::newRow("false with spaces") << QByteArray(" false\n") << QJsonValue(false);
        QTest::newRow("null") << QByteArray("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("number") << QByteArray("-12.5") << QJsonValue(-12.5);
        // The bytes hold the six-character JSON escape for é, which has to come back as one
        // character.
        QTest::newRow("string") << QByteArray("\"h\\u00e9\"") << QJsonValue(QStringLiteral("hé"));
        QTest::newRow("object") << QByteArray("{\"a\":1}") << QJsonValue(QJsonObject{{"a", 1}});
        QTest::newRow("array") << QByteArray("[1,2]") << QJsonValue(QJsonArray{1, 2});
    }
    void parsesEveryDocumentKind()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QJsonValue, expected);
        const auto parsed = Json::parse(bytes);
        QVERIFY(parsed);
        QCOMPARE(*parsed, expected);
    }

    void rejectsWhatIsNotExactlyOneValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray("");
        // In brackets this would be a valid empty array, so a parser that wraps its input must
        // also insist on one element.
        QTest::newRow("blank") << QByteArray("  ");
        // In brackets this would be the valid array [1,2], with one element too many.
        QTest::newRow("two values") << QByteArray("1,2");
        QTest::newRow("truncated object") << QByteArray("{");
        QTest::newRow("closing bracket") << QByteArray("]");
        // In brackets this reads [1],[2]: the text closes the wrapping array itself and opens
        // another.
        QTest::newRow("escape the wrapper") << QByteArray("1],[2");
        QTest::newRow("capitalised literal") << QByteArray("True");
        QTest::newRow("trailing garbage") << QByteArray("true x");
        QTest::newRow("two objects") << QByteArray("{}{}");
    }
    void rejectsWhatIsNotExactlyOneValue()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!Json::parse(bytes));
    }

    void serializesCompactly_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("true") << QJsonValue(true) << QByteArray("true");
        QTest::newRow("false") << QJsonValue(false) << QByteArray("false");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QByteArray("null");
        // A double with a whole value is written without a fraction or an exponent.
        QTest::newRow("whole number") << QJsonValue(300.0) << QByteArray("300");
        QTest::newRow("fraction") << QJsonValue(0.25) << QByteArray("0.25");
        QTest::newRow("string") << QJsonValue(QStringLiteral("a\"b")) << QByteArray("\"a\\\"b\"");
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}, {"b", QJsonArray{true}}})
                                << QByteArray("{\"a\":1,\"b\":[true]}");
    }
    void serializesCompactly()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(Json::serialize(value), expected);
        // Parsing the output again must give an equal value, so nothing is lost in the compact
        // form.
        QCOMPARE(*Json::parse(Json::serialize(value)), value);
    }

    void datesCountSecondsFromTheReferenceDate_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("reference") << QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC) << QByteArray("0");
        // 11323 days before the reference, times 86400 seconds, with a minus sign for the earlier
        // date.
        QTest::newRow("unix epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC) << QByteArray("-978307200");
        QTest::newRow("one day and a half second")
            << QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC) << QByteArray("86400.5");
        // 01:00 at one hour ahead of UTC is midnight UTC, the reference itself, so the offset has
        // to be taken off before counting.
        QTest::newRow("other time zone") << QDateTime(QDate(2001, 1, 1), QTime(1, 0), QTimeZone(3600))
                                         << QByteArray("0");
        // 8521 days make 736214400 s, and 12:30:15.25 adds 45015.25 s.
        QTest::newRow("recent") << QDateTime(QDate(2024, 5, 1), QTime(12, 30, 15, 250), Qt::UTC)
                                << QByteArray("736259415.25");
    }
    void datesCountSecondsFromTheReferenceDate()
    {
        QFETCH(QDateTime, date);
        QFETCH(QByteArray, json);
        QCOMPARE(Json::serialize(Json::fromDate(date)), json);
        const auto back = Json::toDate(*Json::parse(json));
        QVERIFY(back);
        // QDateTime compares instants, so the row with another time zone matches here although it
        // comes back in UTC. The time spec therefore needs its own check below.
        QCOMPARE(*back, date);
        QCOMPARE(back->timeSpec(), Qt::UTC);
    }

    // A date read with digits below the millisecond is written back with the same digits, so
    // reading and saving a file changes none of its dates; a date moved to another millisecond
    // writes its own value.
    void finerDigitsSurviveARoundTrip_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("msecs"); // since the reference date, as kept in memory
        QTest::newRow("microseconds") << QByteArray("787000000.123456") << qint64(787000000123);
        // 86401000.4 ms goes to the nearest millisecond, 86401000, and the 0.4 must still be
        // written back.
        QTest::newRow("just past a millisecond") << QByteArray("86401.0004") << qint64(86401000);
        // 86402000.6 ms goes up to 86402001, so the kept instant lies slightly after the number
        // that was read.
        QTest::newRow("rounds up") << QByteArray("86402.0006") << qint64(86402001);
        // -3123.4567 ms rounds to the nearest, -3123. Rounding down would give -3124.
        QTest::newRow("before the reference date") << QByteArray("-3.1234567") << qint64(-3123);
        // Rounding carries through all the nines: 7999999999999.9995 ms becomes 8000000000000.
        QTest::newRow("far ahead") << QByteArray("7999999999.9999995") << qint64(7999999999999 + 1);
    }
    void finerDigitsSurviveARoundTrip()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, msecs);
        const auto date = Json::toDate(*Json::parse(json));
        QVERIFY(date);
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(reference.msecsTo(*date), msecs);
        // Compared with the parsed number written out again, not with the source text, because a
        // double need not print the digits it was read from.
        QCOMPARE(Json::serialize(Json::fromDate(*date)), Json::serialize(*Json::parse(json)));
        // Once moved, the finer digits must be gone: 787000000123 + 7 ms is written as
        // 787000000.13, with nothing left of the 456 microseconds.
        const QDateTime moved = date->addMSecs(7);
        QCOMPARE(Json::serialize(Json::fromDate(moved)), Json::serialize(QJsonValue(double(msecs + 7) / 1000.0)));
    }

    void rejectsDatesThatAreNotNumbers()
    {
        // An ISO text is a readable date but not a number, so it is refused rather than converted.
        QVERIFY(!Json::toDate(QJsonValue(QStringLiteral("2024-01-01T00:00:00Z"))));
        QVERIFY(!Json::toDate(QJsonValue(QJsonValue::Null)));
        // A finite double, but far more milliseconds than 64 bits can hold, so it must be refused
        // before the conversion to an integer.
        QVERIFY(!Json::toDate(QJsonValue(1.0e300)));
        QVERIFY(Json::toDate(QJsonValue(-1.5)));
    }

    void uuidsAreUpperCaseHyphenated_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << true;
        QTest::newRow("lower is read") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" << true;
        // The null UUID is a proper value here. Whether reading worked has to come from the
        // optional, as QUuid::isNull() is true for this one as well.
        QTest::newRow("all zero") << "00000000-0000-0000-0000-000000000000" << true;
        // QUuid's own default text has the braces, but in JSON only the bare form is taken.
        QTest::newRow("braces") << "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}" << false;
        QTest::newRow("no hyphens") << "E621E1F8C36C495A93FC0C247A3E6E5F" << false;
        QTest::newRow("not hex") << "G621E1F8-C36C-495A-93FC-0C247A3E6E5F" << false;
        // Still 36 characters with four hyphens, so neither the length nor a hyphen count would
        // catch it.
        QTest::newRow("hyphen moved") << "E621E1F-8C36C-495A-93FC-0C247A3E6E5F" << false;
        QTest::newRow("empty") << "" << false;
    }
    void uuidsAreUpperCaseHyphenated()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto uuid = Json::toUuid(QJsonValue(text));
        QCOMPARE(bool(uuid), valid);
        // An invalid text leaves `uuid` empty, so only valid ones may be dereferenced. Lower case
        // input is written back in upper case.
        if (valid)
            QCOMPARE(Json::fromUuid(*uuid).toString(), text.toUpper());
    }

    void strictReadersKeepDefaultsAndFailOnWrongTypes()
    {
        const auto object = *Json::parseObject(R"({"b":true,"n":null,"s":"x","d":2.5,"i":3,"f":1.5,"t":"2"})");
        QCOMPARE(Json::strictBool(object, "b"), std::optional(true));
        // An absent key and an explicit null both mean "not set", so the caller can keep its
        // default.
        QCOMPARE(Json::strictBool(object, "absent"), std::nullopt);
        QCOMPARE(Json::strictBool(object, "n"), std::nullopt);
        QCOMPARE(Json::strictString(object, "s"), std::optional(QStringLiteral("x")));
        QCOMPARE(Json::strictDouble(object, "i"), std::optional(3.0));
        QCOMPARE(Json::strictInt(object, "i"), std::optional(qint64(3)));
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::strictBool(object, "s"));
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::strictString(object, "b"));
        // A digit in quotes stays a string; strict readers do not convert between types.
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::strictDouble(object, "t"));
        // 1.5 is a number but not a whole one, and it is not rounded to fit.
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::strictInt(object, "f"));
        // The type is right here, a string, but "x" is no UUID, which counts as a decode error
        // too.
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::strictUuid(object, "s"));
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::strictObject(object, "s"));
        // Where the strict readers answer nullopt, for an absent key or a null, the require
        // readers throw.
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::requireBool(object, "absent"));
        QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::requireString(object, "n"));
    }

    void rawValueReaders_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("strictThrows");
        QTest::addColumn<std::optional<Backend>>("strictValue");
        QTest::addColumn<std::optional<Backend>>("tolerantValue");
        QTest::newRow("known") << QByteArray(R"({"k":"groq"})") << false << std::optional(Backend::groq)
                               << std::optional(Backend::groq);
        QTest::newRow("absent") << QByteArray("{}") << false << std::optional<Backend>() << std::optional<Backend>();
        QTest::newRow("null") << QByteArray(R"({"k":null})") << false << std::optional<Backend>()
                              << std::optional<Backend>();
        // Raw values match by exact case, so "Groq" is as unknown as any other text.
        QTest::newRow("unknown text") << QByteArray(R"({"k":"Groq"})") << true << std::optional<Backend>()
                                      << std::optional<Backend>();
        QTest::newRow("number") << QByteArray(R"({"k":1})") << true << std::optional<Backend>()
                                << std::optional<Backend>();
    }
    void rawValueReaders()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, strictThrows);
        QFETCH(std::optional<Backend>, strictValue);
        QFETCH(std::optional<Backend>, tolerantValue);
        const auto object = *Json::parseObject(document);
        // In rows that throw there is no strict value to compare, so their strictValue column is
        // not used.
        if (strictThrows)
            QVERIFY_THROWS_EXCEPTION(Json::DecodeError, Json::strictRaw<Backend>(object, "k"));
        else
            QCOMPARE(Json::strictRaw<Backend>(object, "k"), strictValue);
        QCOMPARE(Json::tolerantRaw<Backend>(object, "k"), tolerantValue);
    }

    void integersCoverTheWhole64BitRange()
    {
        // The limits need 63 bits, more than the 53 of a double. Read through a double, max would
        // round up to 9223372036854775808 and no longer fit.
        const auto object = *Json::parseObject(
            R"({"max":9223372036854775807,"min":-9223372036854775808,"zero":0,"whole":3.0,"big":1e19,"frac":0.5})");
        QCOMPARE(Json::strictInt(object, "max"), std::optional(std::numeric_limits<qint64>::max()));
        QCOMPARE(Json::strictInt(object, "min"), std::optional(std::numeric_limits<qint64>::min()));
        QCOMPARE(Json::strictInt(object, "zero"), std::optional(qint64(0)));
        // What counts is the value, not the spelling: 3.0 is whole and reads as 3.
        QCOMPARE(Json::strictInt(object, "whole"), std::optional(qint64(3)));
        // 1e19 is whole but above the largest qint64, about 9.22e18, so it gives nullopt instead
        // of wrapping or clamping.
        QCOMPARE(Json::tolerantInt(object, "big"), std::nullopt);
        QCOMPARE(Json::tolerantInt(object, "frac"), std::nullopt);
        QCOMPARE(Json::serialize(QJsonValue(std::numeric_limits<qint64>::max())), QByteArray("9223372036854775807"));
    }

    void tolerantReadersNeverThrow()
    {
        const auto object = *Json::parseObject(R"({"b":"yes","d":"soon","u":"nope","i":2.5,"s":4})");
        QCOMPARE(Json::tolerantBool(object, "b"), std::nullopt);
        QCOMPARE(Json::tolerantDate(object, "d"), std::nullopt);
        QCOMPARE(Json::tolerantUuid(object, "u"), std::nullopt);
        QCOMPARE(Json::tolerantInt(object, "i"), std::nullopt);
        QCOMPARE(Json::tolerantString(object, "s"), std::nullopt);
        // The same 2.5 that failed as an integer above is a good double.
        QCOMPARE(Json::tolerantDouble(object, "i"), std::optional(2.5));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
