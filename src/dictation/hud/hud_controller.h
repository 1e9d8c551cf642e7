#pragma once

#include "core/async/cancellation_source.h"
#include "dictation/hud/hud_controller_state.h"
#include "dictation/hud/hud_panel.h"

#include <QObject>

#include <memory>
#include <optional>

class Clock;
class HUDModel;

// The floating status pill: presents a state, hides it automatically after a state-dependent
// time, and owns the panel that shows it. What to show is decided by the dictation controller.
class HUDController : public QObject {
    Q_OBJECT

public:
    using State = HUDControllerState;
    using HUDError = HUDControllerState::HUDError;

    HUDController(Clock &clock, HUDPanelFactory panelFactory = {}, QObject *parent = nullptr);
    ~HUDController() override;

    HUDModel &model() const { return *m_model; }
    HUDPanel *panel() const { return m_panel.get(); }
    qint64 presentationGeneration() const { return m_presentationGeneration; }
    bool hasPendingHide() const { return m_hideTask.has_value(); }

    // Presents `state`, replacing whatever was shown and any pending hide. Without `hideAfter`
    // a result hides after 0.8 s, an error after 6 s and too-short after 1.2 s; the other
    // states stay until the next call.
    void show(const State &state, std::optional<double> hideAfter = std::nullopt);
    void hide();
    // Says `notice` once, beside whatever the pill shows (an earlier take's words left waiting
    // while a newer take records): spoken over the pill that is up, or shown by itself for a
    // moment when none is.
    void tell(const QString &notice);
    static constexpr double toldDisplayTime = 2.0;

    static std::optional<double> defaultDisplayTime(State::Kind kind);

signals:
    void presented(const HUDControllerState &state);
    void told(const QString &notice);

private:
    void ensurePanel();
    void cancelHideTask();

    Clock &m_clock;
    HUDPanelFactory m_panelFactory;
    std::unique_ptr<HUDModel> m_model;
    std::unique_ptr<HUDPanel> m_panel;
    std::optional<CancellationSource> m_hideTask;
    qint64 m_presentationGeneration = 0;
};
