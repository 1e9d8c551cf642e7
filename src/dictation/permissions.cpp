/*
 * Forwards each permission question to a probe, which is looked up again on every call: the one
 * given at construction, else the live desktop's, else an inert one that grants and opens nothing.
 * status() adjusts one answer on its way through, and since statuses() and watch() build on it,
 * they report the adjusted answer too. Nothing is remembered between calls except the last map,
 * which a running watch() keeps for itself.
 */
#include "dictation/permissions.h"

#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "platform/permission_probe.h"
#include "platform/platform_services.h"

namespace {

// Where no desktop probe is installed nothing is granted and nothing can be opened.
class InertPermissionProbe final : public PermissionProbe {
public:
    PermissionStatus status(Permission) const override { return PermissionStatus::undetermined; }
    void request(Permission) override {}
    PermissionSettingsLink settingsLink(Permission) const override { return {}; }
    bool openSettings(Permission) override { return false; }
};

} // namespace

Permissions::Permissions(PermissionProbe *probe)
    : m_probe(probe)
{
}

PermissionProbe &Permissions::probe() const
{
    if (m_probe)
        return *m_probe;
    if (const auto &live = PlatformServices::live().permissions)
        return *live;
    // Built on first use and kept until the program ends, so the reference handed out stays valid.
    static InertPermissionProbe inert;
    return inert;
}

PermissionStatus Permissions::status(Permission permission) const
{
    const PermissionStatus answer = probe().status(permission);
    // Accessibility is either on or off: before the first grant it reads denied.
    if (permission == Permission::accessibility && answer == PermissionStatus::undetermined)
        return PermissionStatus::denied;
    return answer;
}

PermissionStatusMap Permissions::statuses() const
{
    PermissionStatusMap map;
    for (const Permission permission : allCases<Permission>())
        map.insert(permission, status(permission));
    return map;
}

void Permissions::request(Permission permission) const
{
    probe().request(permission);
}

PermissionSettingsLink Permissions::settingsLink(Permission permission) const
{
    return probe().settingsLink(permission);
}

bool Permissions::openSettings(Permission permission) const
{
    return probe().openSettings(permission);
}

// The coroutine uses this object and the clock again after each sleep, so both must outlive the
// returned task.
QCoro::Task<> Permissions::watch(std::chrono::milliseconds period,
                                 std::function<void(const PermissionStatusMap &)> onChange, Clock &clock,
                                 CancellationToken token) const
{
    // Empty at first, so it differs from any map with an entry, and that difference triggers the
    // first report.
    PermissionStatusMap last;
    while (!token.isCancelled()) {
        const PermissionStatusMap current = statuses();
        if (current != last) {
            onChange(current);
            last = current;
        }
        // A sleep cut short by CancelledError is not a failure here: swallowing it leads back to
        // the loop condition, which ends the task normally.
        try {
            auto sleeping = clock.sleep(period, token);
            co_await sleeping;
        } catch (const CancelledError &) {
        }
    }
}
