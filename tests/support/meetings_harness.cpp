#include "support/meetings_harness.h"

#include "meetings/meeting_operations.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "speech/transcriber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <cmath>

MeetingsHarness::MeetingsHarness()
{
    speech->setDefaultText(QStringLiteral("hello world"));
    m_transcriber = std::make_unique<Transcriber>(Settings().whisperModel, *speech, *models);
    auto recorder = std::make_unique<MeetingRecorder>([this] {
        auto input = std::make_unique<FakeAudioInput>();
        microphone = input.get();
        return input;
    });
    m_store = std::make_unique<MeetingStore>(DataFolder::storageDirectory() + QStringLiteral("/Meetings"),
                                             std::move(recorder), std::chrono::seconds(7200), &clock);
    m_operations = std::make_unique<MeetingOperations>(*m_store, *m_transcriber, dictation);
}

MeetingsHarness::~MeetingsHarness()
{
    m_operations.reset();
    m_store.reset();
    m_transcriber.reset();
    settle();
}

void MeetingsHarness::settle(int turns)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool MeetingsHarness::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void MeetingsHarness::speak(double seconds)
{
    const int total = int(std::lround(seconds * 16000));
    QList<float> buffer;
    buffer.reserve(total);
    for (int i = 0; i < total; ++i)
        buffer.append(0.1f * float(std::sin(i * 0.05)));
    if (microphone)
        microphone->feed(buffer);
    clock.advance(std::chrono::milliseconds(std::lround(seconds * 1000)));
    settle();
}
