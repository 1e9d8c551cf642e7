/*
 * Checks how a referral token is read out of clipboard text and how the capture at first start
 * turns it into JSON files in a folder. parseToken is driven from a table, while captureOnce gets
 * a reader callback in place of the real clipboard, so that a test can tell whether it was asked
 * at all. What one start passes on to the next lies in the folder alone: the marker file says that
 * a look has taken place, the attribution file holds the code and signature found. A fresh
 * temporary folder therefore stands for a device that has not started before.
 */
#include "community/referral.h"
#include "community/referral_attribution_capture.h"
#include "platform/memory_clipboard.h"
#include "support/file_bytes.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs the private slots; one whose name ends in _data fills the table for its namesake,
// which then runs once for every row. readObject gives an empty object for text that is not JSON,
// so a damaged file shows up as a failed comparison.
class TestReferralAttribution : public QObject {
    Q_OBJECT

    static QJsonObject readObject(const QString &path) { return QJsonDocument::fromJson(fileContents(path)).object(); }

private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code"); // empty: no token
        QTest::addColumn<QString>("sig");
        QTest::newRow("plain") << "vantelo-ref:v1:AbC123:s1g"
                               << "abc123"
                               << "s1g";
        // The first colon after the code ends it and the rest is signature, further colons
        // included: abc:x:y:z gives abc and x:y:z.
        QTest::newRow("colons in the signature") << "vantelo-ref:v1:abc:x:y:z"
                                                 << "abc"
                                                 << "x:y:z";
        QTest::newRow("double colon") << "vantelo-ref:v1:abc::sig"
                                      << "abc"
                                      << ":sig";
        QTest::newRow("leading separators skipped") << "vantelo-ref:v1:::abc:sig"
                                                    << "abc"
                                                    << "sig";
        QTest::newRow("line break stays in the signature") << "vantelo-ref:v1:abc:sig\n"
                                                           << "abc"
                                                           << "sig\n";
        QTest::newRow("code alone") << "vantelo-ref:v1:abc"
                                    << ""
                                    << "";
        QTest::newRow("empty signature") << "vantelo-ref:v1:abc:"
                                         << ""
                                         << "";
        // Colons ahead of the code are skipped, so ":sig" leaves "sig" as a code without a
        // signature, and that is no token.
        QTest::newRow("empty code") << "vantelo-ref:v1::sig"
                                    << ""
                                    << "";
        QTest::newRow("leading space") << " vantelo-ref:v1:abc:sig"
                                       << ""
                                       << "";
        QTest::newRow("prefix in capitals") << "Vantelo-ref:v1:abc:sig"
                                            << ""
                                            << "";
        QTest::newRow("other version") << "vantelo-ref:v2:abc:sig"
                                       << ""
                                       << "";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "";
    }
    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, sig);
        const auto parsed = ReferralAttributionCapture::parseToken(text);
        // An empty code column stands for "no token", so a row that expects one has to name its
        // code.
        QCOMPARE(parsed.has_value(), !code.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->referredBy, code);
            QCOMPARE(parsed->sig, sig);
        }
    }

    void firstStartCapturesOnce()
    {
        QTemporaryDir dir;
        MemoryClipboard pasteboard;
        pasteboard.setString(QStringLiteral("vantelo-ref:v1:AbC123:Sig/+="));
        // Taken after setString, so that a later difference could come from the capture alone.
        const qint64 changes = pasteboard.changeCount();
        int reads = 0;
        auto read = [&] {
            ++reads;
            return ReferralAttributionCapture::plainText(&pasteboard);
        };
        ReferralAttributionCapture::captureOnce(QStringLiteral("DEVICE"), read, dir.path());
        QCOMPARE(reads, 1);
        QCOMPARE(pasteboard.changeCount(), changes); // only read, never changed
        QCOMPARE(readObject(dir.filePath(QStringLiteral("referral_pasteboard_checked.json"))),
                 (QJsonObject{{"checked", true}}));
        // The code is stored in lower case, AbC123 as abc123, while the signature keeps its case
        // and its /+= characters.
        QCOMPARE(ReferralAttribution::load(dir.path()),
                 std::optional<ReferralAttribution>(
                     ReferralAttribution{QStringLiteral("abc123"), QStringLiteral("Sig/+=")}));

        // The next start does not look again, even with another token waiting.
        pasteboard.setString(QStringLiteral("vantelo-ref:v1:zzz:other"));
        // Same folder as before: the marker from the first run stops this one before it calls the
        // reader.
        ReferralAttributionCapture::captureOnce(QStringLiteral("DEVICE"), read, dir.path());
        QCOMPARE(reads, 1);
        QCOMPARE(ReferralAttribution::load(dir.path())->referredBy, QStringLiteral("abc123"));
    }

    void ownTokenAndNoTokenWriteOnlyTheMarker_data()
    {
        QTest::addColumn<QString>("clipboard"); // "-": no text at all
        // The token's code is this device's own id, ABCD-EF01 below, in another case; a device
        // must not count as referred by itself.
        QTest::newRow("own device, other case") << "vantelo-ref:v1:abcd-ef01:sig";
        QTest::newRow("no token") << "my password is hunter2";
        QTest::newRow("empty clipboard") << "-";
    }
    void ownTokenAndNoTokenWriteOnlyTheMarker()
    {
        QFETCH(QString, clipboard);
        QTemporaryDir dir;
        ReferralAttributionCapture::captureOnce(
            QStringLiteral("ABCD-EF01"),
            [&]() -> std::optional<QString> {
                // nullopt means that there was no text, which is not the same as an empty string.
                if (clipboard == QLatin1String("-"))
                    return std::nullopt;
                return clipboard;
            },
            dir.path());
        // The marker is written even when nothing usable was found, so the clipboard is not looked
        // at again at the next start.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("referral_pasteboard_checked.json"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("referral_attribution.json"))));
        // Nothing of the clipboard is kept anywhere in the folder.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QVERIFY(!fileContents(dir.filePath(name)).contains("hunter2"));
    }

    void markerFiles_data()
    {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("looks");
        // A boolean under "checked" is what stops the capture, whatever its value; text that does
        // not parse, or a string in its place, counts as no marker.
        QTest::newRow("checked false still stops") << QByteArray(R"({"checked":false})") << false;
        QTest::newRow("not json runs and is replaced") << QByteArray("{oops") << true;
        QTest::newRow("wrong type runs") << QByteArray(R"({"checked":"yes"})") << true;
    }
    void markerFiles()
    {
        QFETCH(QByteArray, marker);
        QFETCH(bool, looks);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("referral_pasteboard_checked.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(marker);
        // Closing writes the buffered bytes out, so the capture finds the whole marker on disk.
        file.close();
        bool read = false;
        ReferralAttributionCapture::captureOnce(
            QStringLiteral("D"),
            [&]() -> std::optional<QString> {
                read = true;
                return QStringLiteral("vantelo-ref:v1:abc:sig");
            },
            dir.path());
        QCOMPARE(read, looks);
        QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("referral_attribution.json"))), looks);
        if (looks)
            QCOMPARE(readObject(file.fileName()), (QJsonObject{{"checked", true}}));
    }

    void attributionFileIsReplaced()
    {
        QTemporaryDir dir;
        // Puts an older attribution in place without a marker, so the capture still runs and
        // overwrites it. The outer parentheses keep the commas inside the braces from splitting
        // the macro's argument.
        QVERIFY((ReferralAttribution{QStringLiteral("old"), QStringLiteral("x")}).save(dir.path()));
        ReferralAttributionCapture::captureOnce(
            QStringLiteral("D"), [] { return std::optional<QString>(QStringLiteral("vantelo-ref:v1:New:y")); },
            dir.path());
        QCOMPARE(ReferralAttribution::load(dir.path())->referredBy, QStringLiteral("new"));
    }
};

// Needs no GUI application, since the clipboard here is an object in memory.
QTEST_GUILESS_MAIN(TestReferralAttribution)
#include "test_referral_attribution.moc"
