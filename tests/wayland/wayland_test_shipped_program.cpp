// The shipped program through a whole take on sway, as a user sets it up from the README: the
// built `vantelo` runs on its own data folder with a small random-weight speech model in place
// of the real one, the push-to-talk key is bound in sway's configuration to the built
// `vantelo-dictation-step`, audio comes from the session's virtual microphone, and the text
// lands in a Wayland-native editor of another process. Nothing is scripted inside the program.
// Random weights say anything, so the test checks that what was pasted is what history.json
// holds, not particular words. Waits are generous; the step latency is reported, not asserted.
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_virtual_keyboard.h"
#include "settings/settings.h"
#include "speech/speech_model_catalog.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_text_field.h"
#include "support/desktop/wayland_clipboard.h"
#include "support/local_http_server.h"
#include "support/temporary_home.h"
#include "support/whisper/random_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

constexpr uint32_t keyF9 = 67;
const QString modelId = QStringLiteral("tiny");

// A random model of the real model's shape, grown to the catalog's exact size (which is how
// the program tells a finished download) by lengthening the filler words at the end of its
// vocabulary. Empty on failure.
// The little-endian 32-bit value at `at`, or false when the bytes end before it.
bool readInt32(const QByteArray &bytes, qsizetype at, int32_t &value)
{
    if (at < 0 || at + 4 > bytes.size())
        return false;
    const QByteArray field = bytes.mid(at, 4);
    value = int32_t(quint32(uchar(field.at(0))) | quint32(uchar(field.at(1))) << 8 | quint32(uchar(field.at(2))) << 16
                    | quint32(uchar(field.at(3))) << 24);
    return true;
}

QByteArray randomModelOfSize(qint64 size)
{
    const std::vector<uint8_t> image = whisper::fixture::makeRandomModel(whisper::fixture::presetRecipe("tiny"));
    QByteArray bytes(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
    const qint64 missing = size - bytes.size();
    // Header (magic and 11 values), then the mel filters (rows, columns, floats).
    qsizetype at = 4 + 11 * 4;
    int32_t rows = 0;
    int32_t columns = 0;
    if (!readInt32(bytes, at, rows) || !readInt32(bytes, at + 4, columns))
        return {};
    at += 8 + qsizetype(rows) * columns * 4;
    int32_t count = 0;
    if (!readInt32(bytes, at, count))
        return {};
    at += 4;
    constexpr int grown = 20000; // the last entries are generated fillers
    if (missing < 0 || count < grown)
        return {};
    QByteArray out = bytes.left(at);
    for (int32_t i = 0; i < count; ++i) {
        int32_t length = 0;
        if (!readInt32(bytes, at, length))
            return {};
        QByteArray entry = bytes.mid(at + 4, length);
        at += 4 + length;
        if (i >= count - grown) {
            const qint64 index = i - (count - grown);
            entry.append(QByteArray(int(missing / grown + (index < missing % grown ? 1 : 0)), 'a'));
        }
        const int32_t newLength = int32_t(entry.size());
        out.append(reinterpret_cast<const char *>(&newLength), 4);
        out.append(entry);
    }
    out.append(bytes.mid(at));
    return out.size() == size ? out : QByteArray();
}

QJsonArray historyEntries(const QString &dataFolder)
{
    QFile file(dataFolder + QStringLiteral("/history.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isArray())
        return document.array();
    return document.object().value(QStringLiteral("entries")).toArray();
}

// The views (windows) of sway's tree that match.
QList<QJsonObject> views(const std::function<bool(const QJsonObject &)> &matches)
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    QList<QJsonObject> found;
    if (!swaymsg.waitForFinished(10000))
        return found;
    QList<QJsonObject> nodes{QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object()};
    while (!nodes.isEmpty()) {
        const QJsonObject node = nodes.takeFirst();
        if (node.contains(QStringLiteral("pid")) && matches(node))
            found << node;
        for (const char *children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                nodes << child.toObject();
        }
    }
    return found;
}

QJsonObject focusedView()
{
    const auto focused = views([](const QJsonObject &node) { return node.value(QStringLiteral("focused")).toBool(); });
    return focused.value(0);
}

qint64 focusedProcess()
{
    return focusedView().value(QStringLiteral("pid")).toInteger();
}

QByteArray describeFocus()
{
    return QJsonDocument(focusedView()).toJson(QJsonDocument::Compact).left(600);
}

// Whether a process of the program records from the sound server.
bool programRecords(qint64 pid)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(10000))
        return false;
    return pactl.readAllStandardOutput().contains("application.process.id = \"" + QByteArray::number(pid) + '"');
}

} // namespace

class WaylandTestShippedProgram : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    LocalHttpServer m_web;
    QProcess m_app;
    QByteArray m_appLog;

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), "run inside scripts/wayland-session");
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        QVERIFY(m_home.isValid());
        QVERIFY(m_web.listen());
        m_web.setHandler([](const HttpRequest &) { return HttpResponse::text("not here", 404); });

        Settings settings;
        settings.didOnboard = true;
        settings.autoPaste = true;
        settings.liveTranscript = false;
        settings.shareAnalytics = false;
        settings.language = QStringLiteral("en");
        settings.whisperModel = modelId;
        settings.launchAtLogin = false;
        settings.loginItemMigrated = true;
        QVERIFY(settings.save());

        const auto entry = SpeechModelCatalog::standard().find(modelId);
        QVERIFY(entry);
        const QString folder = m_home.dataFolder() + QStringLiteral("/Models/whisper-") + modelId;
        QVERIFY(QDir().mkpath(folder));
        const QByteArray model = randomModelOfSize(entry->size);
        QVERIFY2(!model.isEmpty(), "the random model does not fit the catalog's size");
        QFile file(folder + QLatin1Char('/') + entry->fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(model), model.size());
    }

    void cleanupTestCase()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished(5000);
            }
        }
    }

    void aTakeThroughTheShippedProgram()
    {
        QVERIFY(WaylandClipboard::setText("Earlier clipboard"));
        QTRY_COMPARE_WITH_TIMEOUT(WaylandClipboard::text(), QByteArray("Earlier clipboard"), 10000);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString web = QStringLiteral("http://127.0.0.1:%1").arg(m_web.port());
        env.insert(QStringLiteral("VANTELO_UPDATE_FEED"), web + QStringLiteral("/updates/linux.json"));
        env.insert(QStringLiteral("VANTELO_MODEL_BASE_URL"), web + QStringLiteral("/models/"));
        env.insert(QStringLiteral("VANTELO_SERVICE_URL"), web + QStringLiteral("/service/"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_app, &QProcess::readyRead, this, [this] { m_appLog += m_app.readAll(); });
        m_app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vantelo"), {});
        QVERIFY2(m_app.waitForStarted(10000), qPrintable(m_app.errorString()));
        // Listening once its single-instance socket is there.
        const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/app.vantelo.reopen");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 60000);

        // A start from the launcher opens the window; the editor comes in front of it.
        const auto programWindow = [](const QJsonObject &node) {
            return node.value(QStringLiteral("app_id")).toString() == QLatin1String("app.vantelo");
        };
        QVERIFY2(QTest::qWaitFor([&] { return !views(programWindow).isEmpty(); }, 60000), m_appLog.constData());

        TestTextField field;
        QVERIFY(field.show({QStringLiteral("--app-id"), QStringLiteral("org.example.E2ETarget")}));
        QTRY_VERIFY_WITH_TIMEOUT(focusedProcess() == field.processId(), 20000);
        // The model loads in the background: give it time before the key.
        QTest::qWait(3000);

        auto keyboard = WaylandVirtualKeyboard::create(*WaylandClient::shared());
        QVERIFY(keyboard);
        QElapsedTimer step;
        step.start();
        QVERIFY(keyboard->sendKey(keyF9, true));
        // The step's latency, as far as the sound server shows it: reported, never asserted.
        if (QTest::qWaitFor([&] { return programRecords(m_app.processId()); }, 20000))
            qInfo("key down to the program recording: %lld ms (with the sound server's listing)",
                  qint64(step.elapsed()));
        else
            qInfo("the program's recording stream was not seen in the sound server's listing");
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(1.5)));
        QVERIFY(microphone.waitUntilPlayed());
        // Held by the clock: the writer into the virtual microphone's pipe can end long before the
        // tone has played, and a press shorter than half a second is dropped as too short.
        QTest::qWait(std::max(300, 2200 - int(step.elapsed())));
        // The pill never takes the focus.
        QVERIFY2(focusedProcess() == field.processId(), describeFocus().constData());
        QVERIFY(keyboard->sendKey(keyF9, false));

        // The take ends in history.json; what was pasted is what it holds.
        QVERIFY2(QTest::qWaitFor([&] { return !historyEntries(m_home.dataFolder()).isEmpty(); }, 180000),
                 m_appLog.constData());
        const QJsonArray entries = historyEntries(m_home.dataFolder());
        QCOMPARE(entries.size(), 1);
        const QJsonObject entry = entries[0].toObject();
        const QString text = entry.value(QStringLiteral("text")).toString();
        QVERIFY2(!text.isEmpty(), m_appLog.constData());
        QVERIFY2(field.waitForText(text, 60000),
                 qPrintable(QStringLiteral("field '%1', history '%2'").arg(field.text(), text)));
        QCOMPARE(entry.value(QStringLiteral("app")).toString(), QStringLiteral("org.example.E2ETarget"));
        QTRY_COMPARE_WITH_TIMEOUT(WaylandClipboard::text(), QByteArray("Earlier clipboard"), 20000);
        QVERIFY2(focusedProcess() == field.processId(), describeFocus().constData());
        QVERIFY2(!m_appLog.contains("does not support setting window opacity"), m_appLog.constData());
    }
};

QTEST_MAIN(WaylandTestShippedProgram)
#include "wayland_test_shipped_program.moc"
