#include "dictation/audio_capture.h"
#include "platform/linux/pulse_audio_input.h"
#include "platform/linux/sound_server_connection.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_sound_server.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <list>

namespace {

// The tool's output; nothing when it failed.
std::optional<QByteArray> pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Takes every source off the session's sound server (the virtual microphone and the null
// sink whose monitor is one) and puts them back as they were when it goes.
class NoSources {
public:
    bool remove()
    {
        const auto modules = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        if (!modules)
            return false;
        for (const QByteArray &line : modules->split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() < 3 || (fields[1] != "module-null-sink" && fields[1] != "module-pipe-source"))
                continue;
            if (!pactl({QStringLiteral("unload-module"), QString::fromUtf8(fields[0])}))
                return false;
            m_removed.append({QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2].trimmed())});
        }
        return m_removed.size() == 2;
    }
    ~NoSources()
    {
        for (const auto &[module, arguments] : m_removed) {
            QStringList load{QStringLiteral("load-module"), module};
            load += arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pactl(load);
        }
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("vsink")});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")});
    }

private:
    QList<std::pair<QString, QString>> m_removed;
};

// One short take of a tone from a fresh input: whether its audio came through.
bool aTakeRecords()
{
    AudioCapture capture(std::make_unique<PulseAudioInput>());
    bool failed = false;
    capture.setOnFailure([&](const QString &) { failed = true; });
    capture.start();
    TestMicrophone microphone;
    if (!microphone.play(TestMicrophone::tone(0.6)))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!failed && capture.currentSamples().size() < 8000 && waited.elapsed() < 5000)
        QTest::qWait(20);
    const bool recorded = !failed && capture.stop().size() >= 8000;
    microphone.waitUntilPlayed();
    return recorded;
}

// How many samples carry sound, not silence.
qsizetype soundingSamples(const QList<float> &samples)
{
    return std::count_if(samples.cbegin(), samples.cend(), [](float sample) { return std::abs(sample) > 1e-3f; });
}

// Whether the capture's own device has opened: short stretches of silence are played until some
// of them arrive. The pipe source keeps what is written while no stream records and hands it to
// whichever stream is open when it reads, so a tone played while an earlier take's stream is still
// open (its close still queued on the audio thread) would go to that one.
bool waitUntilTheCaptureHears(const AudioCapture &capture, std::list<TestMicrophone> &leads)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (!leads.emplace_back().play(TestMicrophone::silence(0.05)))
            return false;
        QElapsedTimer round;
        round.start();
        while (round.elapsed() < 200) {
            if (!capture.currentSamples().isEmpty())
                return true;
            QTest::qWait(20);
        }
    }
    return false;
}

} // namespace

class DesktopTestPulseAudioInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(TestSoundServer::useTheRunsServer(), TestSoundServer::lastFailure().constData()); }

    void cleanupTestCase()
    {
        QVERIFY2(TestSoundServer::useTheSessionsServer(), TestSoundServer::lastFailure().constData());
    }

    void knownAudioComesOutAtSixteenKilohertzWithItsLength()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");

        // 0.3 s of silence, exactly one second of a tone, 0.3 s of silence.
        constexpr int rate = TestMicrophone::sampleRate;
        const QList<float> audio
            = TestMicrophone::silence(0.3) + TestMicrophone::tone(1.0) + TestMicrophone::silence(0.3);

        AudioCapture capture(std::make_unique<PulseAudioInput>());
        float loudest = 0;
        std::mutex levelLock;
        capture.setOnLevel([&](float level) {
            std::lock_guard guard(levelLock);
            loudest = std::max(loudest, level);
        });
        capture.start();
        QVERIFY(TestMicrophone::waitUntilHeard([&] { return !capture.currentSamples().isEmpty(); }));
        TestMicrophone microphone;
        QVERIFY(microphone.play(audio));

        const auto toneBounds = [&](const QList<float> &samples) {
            qsizetype first = -1;
            qsizetype last = -1;
            for (qsizetype i = 0; i < samples.size(); ++i) {
                if (std::abs(samples[i]) > 1e-3f) {
                    if (first < 0)
                        first = i;
                    last = i;
                }
            }
            return std::pair{first, last};
        };
        // Wait until the tone has passed and some of the silence after it has arrived.
        const auto toneHasPassed = [&] {
            const QList<float> now = capture.currentSamples();
            const auto [first, last] = toneBounds(now);
            return first >= 0 && now.size() - last > 2000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(toneHasPassed(), 10000);
        const QList<float> samples = capture.stop();
        QVERIFY(microphone.waitUntilPlayed());

        const auto [first, last] = toneBounds(samples);
        QVERIFY(first >= 0);
        QVERIFY2(std::abs((last - first + 1) - rate) <= 2, qPrintable(QString::number(last - first + 1)));
        QVERIFY(std::abs(samples[first] - 0.5f) < 1e-3f);
        {
            std::lock_guard guard(levelLock);
            QVERIFY2(loudest > 0.1f, qPrintable(QString::number(loudest)));
        }
        QVERIFY(!capture.isRunning());
    }

    // The device opens on the audio thread after start() returned: a take released before it
    // has opened, and an input dropped while it opens, leave the microphone usable.
    void aStopOrTheEndWhileOpeningLeavesTheMicrophoneUsable()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        {
            AudioCapture dropped(std::make_unique<PulseAudioInput>());
            dropped.start();
        }
        AudioCapture capture(std::make_unique<PulseAudioInput>());
        capture.start();
        capture.stop();
        capture.start();
        QVERIFY(capture.isRunning());
        std::list<TestMicrophone> leads;
        QVERIFY(waitUntilTheCaptureHears(capture, leads));
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(0.6)));
        QTRY_VERIFY_WITH_TIMEOUT(soundingSamples(capture.currentSamples()) > 8000, 10000);
        QVERIFY(!capture.stop().isEmpty());
        QVERIFY(microphone.waitUntilPlayed());
        for (TestMicrophone &lead : leads)
            QVERIFY(lead.waitUntilPlayed());
    }

    // With no source on the sound server the take still starts at once (the key press does
    // not wait for the device); the failure to open ends it a moment later, in the device's words.
    void withNoSourceTheStartedRecordingFailsAMomentLater()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        {
            NoSources none;
            QVERIFY(none.remove());
            QTRY_VERIFY_WITH_TIMEOUT(SoundServerConnection::shared().microphones().isEmpty(), 10000);
            AudioCapture capture(std::make_unique<PulseAudioInput>());
            QStringList failures;
            capture.setOnFailure([&](const QString &error) { failures << error; });
            capture.start();
            QVERIFY(capture.isRunning());
            QTRY_COMPARE_WITH_TIMEOUT(failures, QStringList{QStringLiteral("No microphone is connected.")}, 10000);
            QVERIFY(!capture.isRunning());
            QVERIFY(capture.stop().isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!SoundServerConnection::shared().microphones().isEmpty(), 10000);
        AudioCapture capture(std::make_unique<PulseAudioInput>());
        capture.start();
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(0.6)));
        QTRY_VERIFY_WITH_TIMEOUT(capture.currentSamples().size() > 8000, 10000);
        capture.stop();
        QVERIFY(microphone.waitUntilPlayed());
    }

    // The sound server going away while a take records (a restart, a crash) ends the take
    // with the device's words, once, while the program goes on; a stop then has nothing more to
    // hand over, and once the server is back a take records again.
    void theSoundServerGoingAwayEndsTheTakeAndTheNextTakeRecords()
    {
        if (!TestMicrophone::available() || !TestSoundServer::available())
            QSKIP("no sound server of this session's own to stop");
        struct ServerBack {
            ~ServerBack() { TestSoundServer::start(); }
        } serverBack;
        PulseAudioInput input;
        std::atomic<qsizetype> frames = 0;
        QStringList failures;
        const AudioInput::StartResult started
            = input.start([&](const float *, qsizetype count, AudioInput::Format) { frames += count; },
                          [&](const QString &error) { failures << error; });
        QVERIFY2(started.format, qPrintable(started.error));
        TestMicrophone microphone;
        QVERIFY(microphone.play(TestMicrophone::tone(0.5)));
        QTRY_VERIFY_WITH_TIMEOUT(frames > 4000, 10000);
        QVERIFY(microphone.waitUntilPlayed());

        SoundServerConnection &connection = SoundServerConnection::shared();
        QSignalSpy runningChanges(&connection, &SoundServerStatus::runningChanged);
        QVERIFY2(TestSoundServer::stop(), TestSoundServer::lastFailure().constData());
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
        QVERIFY2(failures[0].contains(QStringLiteral("the sound server went away")), qPrintable(failures[0]));
        QVERIFY(!connection.isRunning());
        input.stop();
        QCOMPARE(input.lastFailure(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(runningChanges.size(), 1, 5000);

        // While it is away a start says so, in those words, and leaves nothing behind.
        {
            AudioCapture capture(std::make_unique<PulseAudioInput>());
            QStringList away;
            capture.setOnFailure([&](const QString &error) { away << error; });
            capture.start();
            QTRY_COMPARE_WITH_TIMEOUT(away, QStringList{QStringLiteral("The sound server is not running.")}, 10000);
            QVERIFY(!connection.isRunning());
            QVERIFY(connection.microphones().isEmpty());
            QCOMPARE(connection.defaultSource(), QByteArray());
        }

        // The first take once it is back records: nothing waits for the connection to come back
        // on its own time first.
        QVERIFY2(TestSoundServer::start(), TestSoundServer::lastFailure().constData());
        QVERIFY(aTakeRecords());
        QVERIFY(connection.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(runningChanges.size(), 2, 5000);
        QCOMPARE(failures.size(), 1);
    }

    // Without any take the connection notices that the server is back by itself, and learns its
    // sources and default again: the menu and the permission checks go by that.
    void theConnectionComesBackByItself()
    {
        if (!TestMicrophone::available() || !TestSoundServer::available())
            QSKIP("no sound server of this session's own to stop");
        struct ServerBack {
            ~ServerBack() { TestSoundServer::start(); }
        } serverBack;
        SoundServerConnection &connection = SoundServerConnection::shared();
        connection.start();
        QTRY_VERIFY_WITH_TIMEOUT(connection.isRunning() && connection.defaultSource() == "vmic", 10000);
        QVERIFY2(TestSoundServer::stop(), TestSoundServer::lastFailure().constData());
        QTRY_VERIFY_WITH_TIMEOUT(!connection.isRunning(), 10000);
        // Asked again and again meanwhile, it stays away.
        QTest::qWait(1500);
        QVERIFY(!connection.isRunning());
        QVERIFY2(TestSoundServer::start(), TestSoundServer::lastFailure().constData());
        QTRY_VERIFY_WITH_TIMEOUT(connection.isRunning(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(connection.defaultSource(), QByteArray("vmic"), 10000);
        QVERIFY(!connection.microphones().isEmpty());
    }

    // Another input picked in the sound settings (or a headset plugged in) is the next take's
    // microphone, learned before the key goes down: no take in between.
    void aNewDefaultSourceIsSeenBeforeTheNextTake()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        const auto loaded = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                   QStringLiteral("source_name=vheadset")});
        QVERIFY(loaded);
        const QString module = QString::fromUtf8(loaded->trimmed());
        struct Restore {
            QString module;
            ~Restore()
            {
                pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")});
                pactl({QStringLiteral("unload-module"), module});
            }
        } restore{module};
        PulseAudioInput input;
        QTRY_COMPARE_WITH_TIMEOUT(SoundServerConnection::shared().defaultSource(), QByteArray("vmic"), 10000);
        QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("vheadset")}));
        QTRY_COMPARE_WITH_TIMEOUT(SoundServerConnection::shared().defaultSource(), QByteArray("vheadset"), 10000);
        QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")}));
        QTRY_COMPARE_WITH_TIMEOUT(SoundServerConnection::shared().defaultSource(), QByteArray("vmic"), 10000);
    }

    // The server's default is forgotten while the server is away and learned again once it is
    // back, not only at the next change of its sources.
    void theDefaultIsLearnedAgainWhenTheServerIsBack()
    {
        if (!TestMicrophone::available() || !TestSoundServer::available())
            QSKIP("no test microphone or no sound server of this session's own");
        struct ServerBack {
            ~ServerBack() { TestSoundServer::start(); }
        } serverBack;
        PulseAudioInput input;
        QTRY_COMPARE_WITH_TIMEOUT(SoundServerConnection::shared().defaultSource(), QByteArray("vmic"), 10000);
        QVERIFY2(TestSoundServer::stop(), TestSoundServer::lastFailure().constData());
        QTRY_COMPARE_WITH_TIMEOUT(SoundServerConnection::shared().defaultSource(), QByteArray(), 10000);
        QVERIFY2(TestSoundServer::start(), TestSoundServer::lastFailure().constData());
        QTRY_COMPARE_WITH_TIMEOUT(SoundServerConnection::shared().defaultSource(), QByteArray("vmic"), 20000);
        QVERIFY(TestSoundServer::waitUntilRecordable());
    }

    void aStopAndAStartAgainWork()
    {
        if (!TestMicrophone::available())
            QSKIP("no test microphone in this session");
        AudioCapture capture(std::make_unique<PulseAudioInput>());
        capture.start();
        capture.stop();
        capture.start();
        QVERIFY(capture.isRunning());
        capture.stop();
    }
};

QTEST_MAIN(DesktopTestPulseAudioInput)
#include "desktop_test_pulse_audio_input.moc"
