/*
 * Plays one take from key press to key release on the portal keyboard and checks the controller at
 * each stage. The overload taking a window process reduces it to its process id and leaves the
 * work to the other. start() has to succeed before a take.
 */
#include "support/desktop/kde_shortcut_take.h"

#include "dictation/app_controller.h"
#include "platform/linux/atspi_frontmost_application.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_window_process.h"

#include <QTest>

bool KdeShortcutTake::start()
{
    return m_keys.start();
}

void KdeShortcutTake::speak(AppController &controller, const TestWindowProcess &front, const QList<float> &samples,
                            int holdMs, int keyCode)
{
    speak(controller, front.processId(), samples, holdMs, keyCode);
}

void KdeShortcutTake::speak(AppController &controller, qint64 front, const QList<float> &samples, int holdMs,
                            int keyCode)
{
    QVERIFY2(m_keys.key(keyCode, true), qPrintable(m_keys.error()));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
    QVERIFY(TestMicrophone::playWhileHolding(samples, holdMs));
    // Checked before the release, so a recording that ended while the key was still down fails
    // here.
    QVERIFY(controller.isRecording());
    const auto inFront = atspiFrontmostApplication();
    QVERIFY(inFront && inFront->processID == front);
    QVERIFY2(m_keys.key(keyCode, false), qPrintable(m_keys.error()));
    // The release ends the take, not the length of the recording.
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 5000);
}
