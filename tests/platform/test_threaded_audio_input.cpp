#include "platform/threaded_audio_input.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <mutex>
#include <thread>

namespace {

// A device on the audio thread that the test steers: its open can be held until released and
// can fail; what it has "captured" reaches the handler only when drained.
struct DeviceState {
    QSemaphore gate;
    std::atomic<bool> holdOpen = false;
    std::atomic<bool> openStarted = false;
    std::atomic<bool> openFinished = false;
    std::atomic<int> closes = 0;
    // A close that turns the event loop, as Qt's PulseAudio source does while it is destroyed.
    std::atomic<bool> closeTurnsTheLoop = false;
    QSemaphore closeGate;
    std::atomic<bool> holdClose = false;
    std::atomic<bool> closing = false;
    std::atomic<bool> closeStarted = false;
    std::atomic<bool> destroyedWhileClosing = false;
    std::mutex mutex;
    QString failure; // the open fails with it unless empty
    QList<float> captured; // not delivered yet
    std::any choice;
    AudioInput::FailureHandler lose; // the open device goes away with these words
};

class SteeredSource final : public AudioThreadSource {
public:
    explicit SteeredSource(std::shared_ptr<DeviceState> state)
        : m_state(std::move(state))
    {
    }
    ~SteeredSource() override
    {
        if (m_state->closing)
            m_state->destroyedWhileClosing = true;
    }

    AudioInput::StartResult open(const std::any &choice, AudioInput::BufferHandler deliver,
                                 AudioInput::FailureHandler failed) override
    {
        m_state->openStarted = true;
        if (m_state->holdOpen)
            m_state->gate.acquire();
        std::lock_guard guard(m_state->mutex);
        m_state->choice = choice;
        const QString failure = m_state->failure;
        m_state->openFinished = true;
        if (!failure.isEmpty())
            return {std::nullopt, failure};
        m_deliver = std::move(deliver);
        m_state->lose = std::move(failed);
        return {AudioInput::Format{16000, 1}, {}};
    }

    void drain() override
    {
        QList<float> captured;
        {
            std::lock_guard guard(m_state->mutex);
            captured.swap(m_state->captured);
        }
        if (m_deliver && !captured.isEmpty())
            m_deliver(captured.constData(), captured.size(), {16000, 1});
    }

    void close() override
    {
        m_deliver = nullptr;
        if (m_state->closeTurnsTheLoop && !m_state->closing) {
            m_state->closing = true;
            m_state->closeStarted = true;
            if (m_state->holdClose)
                m_state->closeGate.acquire();
            QCoreApplication::processEvents();
            m_state->closing = false;
        }
        ++m_state->closes;
    }

private:
    std::shared_ptr<DeviceState> m_state;
    AudioInput::BufferHandler m_deliver;
};

// What the handlers saw, from whichever thread.
struct Received {
    std::mutex mutex;
    QList<float> samples;
    QStringList failures;
    QThread *failureThread = nullptr;

    AudioInput::BufferHandler buffers()
    {
        return [this](const float *data, qsizetype frames, AudioInput::Format) {
            std::lock_guard guard(mutex);
            samples.append(QList<float>(data, data + frames));
        };
    }
    AudioInput::FailureHandler failed()
    {
        return [this](const QString &error) {
            failures << error;
            failureThread = QThread::currentThread();
        };
    }
    qsizetype sampleCount()
    {
        std::lock_guard guard(mutex);
        return samples.size();
    }
};

std::unique_ptr<ThreadedAudioInput> makeInput(const std::shared_ptr<DeviceState> &state)
{
    return std::make_unique<ThreadedAudioInput>([state] { return std::make_unique<SteeredSource>(state); },
                                                [] { return std::any(QStringLiteral("default source")); },
                                                "test-audio");
}

// Destroys the input while its audio thread is held at `gate`; the gate opens a moment later
// from another thread (the destruction waits for the audio thread, so this one cannot open it).
void destroyWhileHeld(std::unique_ptr<ThreadedAudioInput> &input, QSemaphore &gate)
{
    std::thread releaser([&gate] {
        QThread::msleep(50);
        gate.release();
    });
    input.reset();
    releaser.join();
}

} // namespace

class TestThreadedAudioInput : public QObject {
    Q_OBJECT

private slots:
    // The starting thread does not wait for the device: the open is still held when the start
    // has returned. A stop then hands over everything captured before it, at once.
    void startingDoesNotWaitForTheOpenAndStoppingDeliversEverything()
    {
        auto state = std::make_shared<DeviceState>();
        state->holdOpen = true;
        const auto input = makeInput(state);
        Received received;
        QCOMPARE(input->startOpening(received.buffers(), received.failed()), std::nullopt);
        QTRY_VERIFY(state->openStarted);
        QVERIFY(!state->openFinished);

        state->gate.release();
        QTRY_VERIFY(state->openFinished);
        QCOMPARE(std::any_cast<QString>(state->choice), QStringLiteral("default source"));
        {
            std::lock_guard guard(state->mutex);
            state->captured = QList<float>(4800, 0.25f);
        }
        input->stop();
        QCOMPARE(received.sampleCount(), 4800);
        QTRY_COMPARE(state->closes.load(), 1);
        QVERIFY(received.failures.isEmpty());
    }

    // A device that cannot open says so a moment later, once, on the starting thread: also when
    // the take was stopped first (a take released before its device answered learns that it
    // never had one), but not once the next take has begun. Either way the next take starts
    // afresh.
    void aFailedOpenComesBackLater_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("reported") << QString();
        QTest::newRow("stopped while opening") << QStringLiteral("stop");
        QTest::newRow("next take begun") << QStringLiteral("next");
    }

    void aFailedOpenComesBackLater()
    {
        QFETCH(QString, first);
        auto state = std::make_shared<DeviceState>();
        state->holdOpen = true;
        state->failure = QStringLiteral("No such source");
        const auto input = makeInput(state);
        Received received;
        QCOMPARE(input->startOpening(received.buffers(), received.failed()), std::nullopt);
        QTRY_VERIFY(state->openStarted);
        if (!first.isEmpty()) {
            // Returns while the open is still held: a stop does not wait for it either.
            input->stop();
            QVERIFY(!state->openFinished);
        }
        Received next;
        if (first == QLatin1String("next"))
            QCOMPARE(input->startOpening(next.buffers(), next.failed()), std::nullopt);
        state->gate.release();
        if (first == QLatin1String("next")) {
            // The first open fails, the second is held until the gate opens again.
            QTRY_VERIFY(state->openFinished);
            QTest::qWait(50);
            QVERIFY(received.failures.isEmpty());
            input->stop();
            state->gate.release();
            QTRY_VERIFY(state->closes.load() >= 1);
            QTRY_COMPARE(next.failures, QStringList{QStringLiteral("No such source")});
            QVERIFY(received.failures.isEmpty());
            return;
        }
        QTRY_COMPARE(received.failures, QStringList{QStringLiteral("No such source")});
        QCOMPARE(received.failureThread, QThread::currentThread());

        state->holdOpen = false;
        state->openFinished = false;
        {
            std::lock_guard guard(state->mutex);
            state->failure.clear();
            state->captured = QList<float>(160, 0.5f);
        }
        QCOMPARE(input->startOpening(received.buffers(), received.failed()), std::nullopt);
        QTRY_VERIFY(state->openFinished);
        input->stop();
        QCOMPARE(received.sampleCount(), 160);
        QCoreApplication::processEvents();
        QCOMPARE(received.failures.size(), 1);
    }

    // A device that goes away while recording (the sound server quit) ends the take: told
    // once, on the starting thread; or, when the stop comes before that news, by the stop.
    // The next take records again.
    void aDeviceLostWhileRecordingEndsTheTake_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("told") << false;
        QTest::newRow("found by the stop") << true;
    }

    void aDeviceLostWhileRecordingEndsTheTake()
    {
        QFETCH(bool, stopFirst);
        auto state = std::make_shared<DeviceState>();
        const auto input = makeInput(state);
        Received received;
        QCOMPARE(input->startOpening(received.buffers(), received.failed()), std::nullopt);
        QTRY_VERIFY(state->openFinished);
        AudioInput::FailureHandler lose;
        {
            std::lock_guard guard(state->mutex);
            lose = state->lose;
        }
        QVERIFY(lose);
        std::thread([&] { lose(QStringLiteral("The sound server went away.")); }).join();
        if (stopFirst) {
            input->stop();
            QCOMPARE(input->lastFailure(), std::optional<QString>(QStringLiteral("The sound server went away.")));
            QTest::qWait(50);
            QVERIFY(received.failures.isEmpty());
        } else {
            QTRY_COMPARE(received.failures, QStringList{QStringLiteral("The sound server went away.")});
            input->stop();
            QCOMPARE(input->lastFailure(), std::nullopt);
        }

        state->openFinished = false;
        {
            std::lock_guard guard(state->mutex);
            state->captured = QList<float>(160, 0.5f);
        }
        QCOMPARE(input->startOpening(received.buffers(), received.failed()), std::nullopt);
        QTRY_VERIFY(state->openFinished);
        input->stop();
        QCOMPARE(received.sampleCount(), 160);
        QCOMPARE(input->lastFailure(), std::nullopt);
        QCOMPARE(received.failures.size(), stopFirst ? 0 : 1);
    }

    // The input may go away while its device is still opening: it waits for the open, closes
    // the device and reports nothing afterwards.
    void destroyedWhileOpening()
    {
        auto state = std::make_shared<DeviceState>();
        state->holdOpen = true;
        state->failure = QStringLiteral("No such source");
        auto input = makeInput(state);
        Received received;
        QCOMPARE(input->startOpening(received.buffers(), received.failed()), std::nullopt);
        QTRY_VERIFY(state->openStarted);
        destroyWhileHeld(input, state->gate);
        QVERIFY(state->openFinished);
        QCOMPARE(state->closes.load(), 1);
        QCoreApplication::processEvents();
        QVERIFY(received.failures.isEmpty());
    }

    // A source that turns the event loop while it closes runs the input's last close inside the
    // stop's: it must not be deleted under its own feet.
    void aSourceThatTurnsTheLoopWhileClosingIsNotDeletedInsideIt()
    {
        auto state = std::make_shared<DeviceState>();
        state->closeTurnsTheLoop = true;
        state->holdClose = true;
        auto input = makeInput(state);
        Received received;
        QCOMPARE(input->startOpening(received.buffers(), received.failed()), std::nullopt);
        QTRY_VERIFY(state->openFinished);
        input->stop();
        QTRY_VERIFY(state->closeStarted);
        // The input goes while the stop's close is held, so that its own close is queued
        // behind it and runs when the held one turns the loop.
        destroyWhileHeld(input, state->closeGate);
        QVERIFY(!state->destroyedWhileClosing);
        QCOMPARE(state->closes.load(), 2);
    }

    // The waiting start, for callers that need the format at once.
    void aWaitingStartGivesTheFormatOrTheError()
    {
        auto state = std::make_shared<DeviceState>();
        const auto input = makeInput(state);
        Received received;
        const AudioInput::StartResult started = input->start(received.buffers());
        QVERIFY(started.format);
        QCOMPARE(started.format->sampleRate, 16000);
        input->stop();
        {
            std::lock_guard guard(state->mutex);
            state->failure = QStringLiteral("Device busy");
        }
        const AudioInput::StartResult failed = input->start(received.buffers());
        QVERIFY(!failed.format);
        QCOMPARE(failed.error, QStringLiteral("Device busy"));
    }
};

QTEST_GUILESS_MAIN(TestThreadedAudioInput)
#include "test_threaded_audio_input.moc"
