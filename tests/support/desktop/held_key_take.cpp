#include "held_key_take.h"

#include "dictation/app_controller.h"
#include "platform/hotkey.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/x11_test_keyboard.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// Whether the take's level meter has seen anything above silence.
bool heardSound(const AppController &controller)
{
    const QVector<double> &levels = controller.hud().model().history();
    return std::any_of(levels.cbegin(), levels.cend(), [](double level) { return level > 0.01; });
}

} // namespace

void HeldKeyTake::speak(AppController &controller, const QList<float> &samples, int holdMs)
{
    const int key = hotkeyKeyCode(controller.settings().hotkey) + 8;
    QVERIFY(X11TestKeyboard::press(key));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
    TestMicrophone microphone;
    QElapsedTimer held;
    held.start();
    QVERIFY(microphone.play(samples));
    QVERIFY(microphone.waitUntilPlayed());
    // The source hands the audio on at its own pace; keep holding until it has come through (a
    // take without any sound goes without a word). On a busy machine a short take may then
    // outlast the minimum length and end as an empty transcript, which is too short as well.
    QTest::qWait(std::max(0, holdMs - int(held.elapsed())));
    const bool sounding = std::any_of(samples.cbegin(), samples.cend(), [](float v) { return std::abs(v) > 0.01f; });
    QTRY_VERIFY_WITH_TIMEOUT(!sounding || heardSound(controller), 5000);
    QVERIFY(X11TestKeyboard::release(key));
}

void HeldKeyTake::speakTone(AppController &controller, double seconds)
{
    speak(controller, TestMicrophone::tone(seconds), int(seconds * 1000) + 500);
}
