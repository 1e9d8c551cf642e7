#include "held_key_take.h"

#include "dictation/app_controller.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/hud/hud_model.h"
#include "platform/hotkey.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/x11_test_keyboard.h"

#include <QTest>

#include <algorithm>
#include <cmath>

void HeldKeyTake::speak(AppController &controller, const QList<float> &samples, int holdMs)
{
    const int key = hotkeyKeyCode(controller.settings().hotkey) + 8;
    QVERIFY(X11TestKeyboard::press(key));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
    // Keep holding until the audio has come through (a take without any sound goes without a
    // word). On a busy machine a short take may then outlast the minimum length and end as an
    // empty transcript, which is too short as well.
    QVERIFY(TestMicrophone::playWhileHolding(samples, holdMs));
    QVERIFY(heard(controller, samples));
    QVERIFY(X11TestKeyboard::release(key));
}

void HeldKeyTake::speakTone(AppController &controller, double seconds)
{
    speak(controller, TestMicrophone::tone(seconds), int(seconds * 1000) + 500);
}

bool HeldKeyTake::heard(const AppController &controller, const QList<float> &samples, int timeoutMs)
{
    const bool sounding = std::any_of(samples.cbegin(), samples.cend(), [](float v) { return std::abs(v) > 0.01f; });
    const auto heardSound = [&controller] {
        const QVector<double> &levels = controller.hud().model().history();
        return std::any_of(levels.cbegin(), levels.cend(), [](double level) { return level > 0.01; });
    };
    return !sounding || QTest::qWaitFor(heardSound, timeoutMs);
}
