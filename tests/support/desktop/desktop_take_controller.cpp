/*
 * Builds the application's assembly on the live platform services, with an in-memory secret store,
 * an instant model source and a scripted speech engine, and then judges a take by its results.
 * Those are read from outside the controller where possible: the history file, the window's text
 * and the clipboard.
 */
#include "support/desktop/desktop_take_controller.h"

#include "core/clock.h"
#include "dictation/app_controller.h"
#include "settings/history_store.h"
#include "shell/app_assembly.h"
#include "shell/ui/wayland_hud_panel.h"
#include "support/controller_harness.h"
#include "support/desktop/test_window_process.h"
#include "support/desktop/wayland_clipboard.h"
#include "support/fake_secret_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

DesktopTakeController::DesktopTakeController(Hotkey hotkey)
{
    AppControllerServices services;
    // Read at construction, so the platform services must be installed before this object is made.
    services.platform = PlatformServices::live();
    services.secretStore = std::make_shared<FakeSecretStore>();
    // The same engine object the test scripts through `speech`, shared and not copied.
    services.speechEngine = speech;
    services.speechModels = std::make_shared<InstantModelSource>();
    services.hudPanel = WaylandHUDPanel::factory(&m_appearance, Clock::system());
    Settings settings = ControllerHarness::defaultSettings();
    settings.hotkey = hotkey;
    m_assembly = std::make_unique<AppAssembly>(settings, std::move(services));
    // Borrowed from the assembly, which must outlive each use of it.
    m_controller = &m_assembly->controller();
}

// Defined here, where AppAssembly is a complete type, as the unique_ptr needs to delete it.
DesktopTakeController::~DesktopTakeController() = default;

QStringList DesktopTakeController::savedHistory(const QString &dataFolder)
{
    // Without the flush, the file could lack entries still waiting to be written.
    m_assembly->historyStore().flush();
    QFile history(dataFolder + QStringLiteral("/history.json"));
    if (!history.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(history.readAll());
    // Accepts a bare array or an object with an "entries" array; unreadable JSON ends up as an
    // empty list.
    const QJsonArray entries
        = document.isArray() ? document.array() : document.object().value(QStringLiteral("entries")).toArray();
    QStringList texts;
    for (const QJsonValue &entry : entries)
        texts << entry.toObject().value(QStringLiteral("text")).toString();
    return texts;
}

bool DesktopTakeController::pasted(TestWindowProcess &window, const QString &text, const QByteArray &clipboard,
                                   int timeoutMs)
{
    // The waits run in turn and stop at the first that fails, so the default limits add up to 25 s
    // at most.
    return window.waitForText(text, timeoutMs) && QTest::qWaitFor([this] { return !m_controller->isWorking(); }, 5000)
        && QTest::qWaitFor([&] { return WaylandClipboard::text() == clipboard; }, 5000);
}

QString DesktopTakeController::describe(const TestWindowProcess &window) const
{
    return QStringLiteral("text '%1', error '%2', transcriptions %3")
        .arg(window.text(), m_controller->lastError().value_or(QString()))
        .arg(speech->transcriptions().size());
}
