#pragma once

#include "platform/hotkey.h"
#include "support/scripted_speech_engine.h"
#include "support/ui/fixed_appearance.h"

#include <QStringList>

#include <memory>

class AppAssembly;
class AppController;
class TestWindowProcess;

// The controller of a whole take on a real desktop session: the session's own platform services
// (installed by the test beforehand), the status pill the compositor shows, keys held in memory
// and the speech model at hand. Only speech recognition is scripted, in `speech`.
class DesktopTakeController {
public:
    // Made with the plainest settings and `hotkey`; not listening yet.
    explicit DesktopTakeController(Hotkey hotkey);
    ~DesktopTakeController();
    DesktopTakeController(const DesktopTakeController &) = delete;
    DesktopTakeController &operator=(const DesktopTakeController &) = delete;

    AppController &controller() { return *m_controller; }
    AppAssembly &assembly() { return *m_assembly; }

    // The history as saved: the texts history.json in `dataFolder` holds once the controller's
    // history has been written out.
    QStringList savedHistory(const QString &dataFolder);

    // Whether, after a take into `window`, the window came to hold `text` within `timeoutMs`, the
    // take's work then ended and the Wayland clipboard (as another client reads it) holds
    // `clipboard` again.
    bool pasted(TestWindowProcess &window, const QString &text, const QByteArray &clipboard, int timeoutMs = 15000);
    // What the take came to, for a failure message: the window's text, the controller's last
    // error and how many transcriptions were asked for.
    QString describe(const TestWindowProcess &window) const;

    const std::shared_ptr<ScriptedSpeechEngine> speech = std::make_shared<ScriptedSpeechEngine>();

private:
    FixedAppearance m_appearance; // before the controller: its pill keeps it
    std::unique_ptr<AppAssembly> m_assembly;
    AppController *m_controller = nullptr;
};
