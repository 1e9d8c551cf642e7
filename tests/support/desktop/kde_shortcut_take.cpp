#include "support/desktop/kde_shortcut_take.h"

#include "dictation/app_controller.h"
#include "platform/linux/atspi_frontmost_application.h"
#include "support/desktop/test_microphone.h"
#include "support/desktop/test_window_process.h"

#include <QTest>

namespace {

constexpr int keyF9 = 67;

} // namespace

bool KdeShortcutTake::start()
{
    return m_keys.start();
}

void KdeShortcutTake::speak(AppController &controller, const TestWindowProcess &front, const QList<float> &samples, int holdMs)
{
    speak(controller, front.processId(), samples, holdMs);
}

void KdeShortcutTake::speak(AppController &controller, qint64 front, const QList<float> &samples, int holdMs)
{
    QVERIFY2(m_keys.key(keyF9, true), qPrintable(m_keys.error()));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isRecording(), 5000);
    QVERIFY(TestMicrophone::playWhileHolding(samples, holdMs));
    QVERIFY(controller.isRecording());
    const auto inFront = atspiFrontmostApplication();
    QVERIFY(inFront && inFront->processID == front);
    QVERIFY2(m_keys.key(keyF9, false), qPrintable(m_keys.error()));
    // The release ends the take, not the length of the recording.
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isRecording(), 5000);
}
