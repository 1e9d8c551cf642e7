#include "support/desktop/kde_shortcut_take.h"

#include "dictation/app_controller.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_window_process.h"

#include <QTest>

bool KdeShortcutTake::start()
{
    return m_keys.start();
}

void KdeShortcutTake::speak(AppController &controller, const TestWindowProcess &front, const QList<float> &samples, int holdMs,
                            int keyCode)
{
    QVERIFY2(m_keys.key(keyCode, true), qPrintable(m_keys.error()));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
    QVERIFY(TestMicrophone::playWhileHolding(samples, holdMs));
    QVERIFY(controller.isRecording());
    QVERIFY(front.isFrontmost());
    QVERIFY2(m_keys.key(keyCode, false), qPrintable(m_keys.error()));
    // The release ends the take, not the length of the recording.
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 5000);
}
