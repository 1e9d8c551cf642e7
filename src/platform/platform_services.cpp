/*
 * Builds one shared set of desktop services on the first call to live() and returns it by
 * reference, so a member assigned later is seen by all callers.
 */
#include "platform/platform_services.h"

#include "platform/audio_input.h"
#include "platform/key_event_source.h"
#include "platform/memory_clipboard.h"
#include "platform/permission_probe.h"
#include "platform/system_wake.h"
#include "platform/workspace_activation.h"

#include <QThread>

PlatformServices &PlatformServices::live()
{
    static PlatformServices services = [] {
        PlatformServices inert;
        // The factories can be called but yield null pointers, so callers must check the result.
        inert.makeKeyEventSource = [] { return std::unique_ptr<KeyEventSource>(); };
        inert.makeAudioInput = [] { return std::unique_ptr<AudioInput>(); };
        inert.pasteboard = std::make_shared<MemoryClipboard>();
        inert.probes.frontmostApplication = [] { return std::optional<DestinationApplication>(); };
        inert.probes.probeFocus = [](qint32) { return std::optional<DestinationFocus>(); };
        inert.probes.isTrusted = [] { return false; };
        // Unlike the other probes this one does real work: it blocks the calling thread.
        inert.probes.wait = [](std::chrono::milliseconds duration) { QThread::msleep(duration.count()); };
        inert.requestManualAccessibility = [](const DestinationApplication &) { return false; };
        return inert;
    }();
    return services;
}
