/*
 * Builds a whole application assembly on test doubles and drives it as a user would. The
 * constructor starts from the live platform services, replaces the ones a test must control, and
 * hands them to AppAssembly last. Most replacements are lambdas that read the harness's public
 * fields when called, so a test can change replies, keys and delays after construction. The take
 * functions send key events, turn the event loop and move the fake clock until the controller is
 * idle.
 */
#include "support/controller_harness.h"

#include "core/async/cancellable_wait.h"
#include "dictation/dictation_delivery.h"
#include "dictation/hud/hud_controller.h"
#include "dictation/pasteboard.h"

Settings ControllerHarness::defaultSettings()
{
    Settings settings;
    settings.didOnboard = true;
    settings.autoPaste = true;
    settings.liveTranscript = false;
    settings.shareAnalytics = false;
    settings.language = QStringLiteral("en");
    return settings;
}

ControllerHarness::ControllerHarness(Settings settings, std::shared_ptr<SpeechModelSource> modelSource)
    : ControllerHarness(std::move(settings), std::shared_ptr<SecretStore>(), std::move(modelSource))
{
}

ControllerHarness::ControllerHarness(Settings settings, std::shared_ptr<SecretStore> secretStore,
                                     std::shared_ptr<SpeechModelSource> modelSource, KeySourceMaker keySource)
{
    provider = std::make_shared<ScriptedCleanupProvider>(clock);
    desktop.frontmost = FakeDestinationProbes::application(QStringLiteral("org.gnome.TextEditor"), 4242,
                                                           QStringLiteral("Text Editor"));
    desktop.focus = FakeDestinationProbes::textField();

    AppControllerServices services;

    // Whatever is not replaced below stays the live service.
    services.platform = PlatformServices::live();
    services.clock = &clock;
    services.platform.makeKeyEventSource
        = [this, keySource = std::move(keySource)]() -> std::unique_ptr<KeyEventSource> {
        if (keySource)
            return keySource();
        auto source = std::make_unique<FakeKeyEventSource>();
        // Only an observer: the source belongs to whoever called the maker, so this pointer is
        // valid no longer than that source.
        keyboard = source.get();
        return source;
    };
    services.platform.makeAudioInput = microphoneMaker();
    services.platform.pasteboard = pasteboard;
    services.platform.pasteKeystroke = pasteboard->keystroke();
    services.platform.probes = desktop.probes();
    services.platform.typingRefused = [this] { return typingRefused; };
    services.platform.requestManualAccessibility = [](const DestinationApplication &) { return true; };
    services.secretStore = std::move(secretStore);
    services.keyRead = [this](Backend backend) -> QCoro::Task<std::optional<QString>> {
        if (!keys.contains(backend))
            co_return std::nullopt;
        co_return keys.value(backend);
    };
    services.keyWrite = [this](QString key, Backend backend) -> QCoro::Task<bool> {
        if (keyWritesFail)
            co_return false;
        // Writing an empty key removes the entry, after which keyRead answers nullopt again.
        if (key.isEmpty())
            keys.remove(backend);
        else
            keys.insert(backend, key.trimmed());
        co_return true;
    };
    services.validateCloudProvider = [this](Backend, QString, QString) -> QCoro::Task<std::optional<RewriteFailure>> {
        // Counted before any hold, so a test can see that a check has begun while it is still
        // waiting.
        ++checks;
        std::optional<RewriteFailure> reply;
        // The reply is taken before the wait, so scripted replies go to checks in the order they
        // started, whenever they are released.
        if (!checkReplies.isEmpty())
            reply = checkReplies.takeFirst();
        if (holdChecks) {
            CancellableWait wait;
            m_checkWakers.append(wait.waker());
            co_await wait;
        }
        co_return reply;
    };
    services.makeCleanupProvider = [this](Settings settings) -> QCoro::Task<std::shared_ptr<CleanupProvider>> {
        providerSettings.append(settings);
        if (providerMakingTime > std::chrono::milliseconds::zero()) {
            // Like a slow Secret Service answering the key read.
            auto reading = clock.sleep(providerMakingTime);
            co_await reading;
        }
        // A copy: GCC 12 moves from a member named in co_return.
        std::shared_ptr<CleanupProvider> made = provider;
        co_return made;
    };
    services.speechEngine = speech;
    services.speechModels = modelSource ? std::move(modelSource) : std::shared_ptr<SpeechModelSource>(models);
    m_assembly = std::make_unique<AppAssembly>(settings, std::move(services));
}

ControllerHarness::~ControllerHarness()
{
    // Ends the controller while the wakers and the doubles its services point to still exist; left
    // to member order, m_checkWakers would go first.
    m_assembly.reset();
}

int ControllerHarness::hotkeyCode() const
{
    // Looked up on each call, so a hotkey changed during a test is followed.
    return hotkeyKeyCode(m_assembly->controller().settings().hotkey);
}

void ControllerHarness::press()
{
    keyboard->press(hotkeyCode());
    settle();
}

void ControllerHarness::release()
{
    keyboard->release(hotkeyCode());
    settle();
}

void ControllerHarness::dictate(double seconds)
{
    press();
    speak(seconds);
    release();
    waitUntilIdle();
}

bool ControllerHarness::waitUntilIdle(int timeoutMs)
{
    settle();
    // The condition has a side effect: each poll during a busy delivery moves the fake clock on by
    // pasteSettleBound.
    return waitFor(
        [this] {
            // A dispatched paste settles on the fake clock: let its time pass.
            if (controller().delivery().isBusy())
                clock.advance(pasteSettleBound);
            return !controller().isWorking();
        },
        timeoutMs);
}

void ControllerHarness::releaseChecks()
{
    // The list is emptied before anything is woken, so a check that starts in response is held for
    // the next call and cannot disturb this loop.
    const auto wakers = std::exchange(m_checkWakers, {});
    for (const auto &wake : wakers)
        wake();
}
