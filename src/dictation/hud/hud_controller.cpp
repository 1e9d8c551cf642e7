/*
 * Shows, updates and hides the dictation pill. show applies a state to the model, brings up the
 * panel and may arm a timer that calls hide; tell adds a notice to what is already up. Two guards
 * keep late work from disturbing a newer presentation: the timer's cancellation token, and a
 * generation number checked when a fade ends. The panel is made on first use, and without one the
 * model and the signals still work.
 */
#include "dictation/hud/hud_controller.h"

#include "core/async/cancelled_error.h"
#include "core/clock.h"
#include "dictation/hud/hud_model.h"

#include <QPointer>

#include <chrono>
#include <cmath>

namespace {

// The pointer and the token are copied into the coroutine, but the clock is a reference and must
// outlive the sleep.
QCoro::Task<> hideLater(QPointer<HUDController> controller, Clock &clock, std::chrono::milliseconds delay,
                        CancellationToken token)
{
    try {
        // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
        auto sleep = clock.sleep(delay, token);
        co_await sleep;
    } catch (const CancelledError &) {
        co_return;
    }
    // The token can be cancelled after the sleep has ended but before this resumes; hiding then
    // would take down a newer presentation.
    if (token.isCancelled() || !controller)
        co_return;
    controller->hide();
}

} // namespace

HUDController::HUDController(Clock &clock, HUDPanelFactory panelFactory, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_panelFactory(std::move(panelFactory))
    , m_model(std::make_unique<HUDModel>(clock))
{
}

HUDController::~HUDController()
{
    cancelHideTask();
}

// In seconds. No value means that the state stays until the next show or hide.
std::optional<double> HUDController::defaultDisplayTime(State::Kind kind)
{
    switch (kind) {
    case State::Kind::result:
        return 0.8;
    case State::Kind::error:
        return 6.0;
    case State::Kind::tooShort:
        return 1.2;
    default:
        return std::nullopt;
    }
}

void HUDController::ensurePanel()
{
    if (!m_panel && m_panelFactory)
        m_panel = m_panelFactory(*m_model);
}

void HUDController::cancelHideTask()
{
    if (m_hideTask) {
        m_hideTask->cancel();
        m_hideTask.reset();
    }
}

void HUDController::show(const State &state, std::optional<double> hideAfter)
{
    ++m_presentationGeneration;
    ensurePanel();
    m_model->apply(state);
    const int width = state.width();
    if (state.kind == State::Kind::recording)
        m_model->setLiveTail(QString()); // no words of the previous take
    if (m_panel) {
        m_panel->place(state, width);
        // Only an error receives clicks; in the other states they pass to the window below.
        m_panel->setClickThrough(state.kind != State::Kind::error);
        m_panel->raiseWithoutActivating();
        m_panel->animateIn(state);
    }
    // Must come before the early return below: a recording shown within 0.8 seconds of a result
    // would otherwise be hidden by the result's timer.
    cancelHideTask();
    emit presented(state);

    const std::optional<double> displayTime = hideAfter ? hideAfter : defaultDisplayTime(state.kind);
    if (!displayTime)
        return;
    CancellationSource source;
    m_hideTask = source;
    // Seconds to whole milliseconds: 0.8 becomes 800.
    const auto delay = std::chrono::milliseconds(std::llround(*displayTime * 1000.0));
    hideLater(QPointer<HUDController>(this), m_clock, delay, source.token());
}

void HUDController::tell(const QString &notice)
{
    emit told(notice);
    // With nothing up, the notice becomes a result of its own. Otherwise the state and its running
    // timer stay as they are.
    if (m_model->state().kind == State::Kind::hidden) {
        show(State::result(notice), toldDisplayTime);
        return;
    }
    ensurePanel();
    if (m_panel)
        m_panel->tell(notice);
}

void HUDController::hide()
{
    // If this hide is generation 8 and a show during the fade makes it 9, the callback finds a
    // mismatch and leaves the panel up.
    const qint64 generation = ++m_presentationGeneration;
    cancelHideTask();
    // The model is hidden at once, while the panel still fades, so a tell during the fade starts a
    // new presentation.
    m_model->apply(State::hidden());
    emit presented(State::hidden());
    if (!m_panel)
        return;
    // Set before the fade, so that a vanishing error no longer catches clicks.
    m_panel->setClickThrough(true);
    if (m_panel->reduceMotion()) {
        m_panel->withdraw();
        return;
    }
    QPointer<HUDController> self(this);
    m_panel->fadeOut([self, generation] {
        // A show during the fade started a newer presentation: the pill stays up.
        if (self && self->m_panel && self->m_presentationGeneration == generation)
            self->m_panel->withdraw();
    });
}
