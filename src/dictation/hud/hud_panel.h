#pragma once

#include "dictation/hud/hud_controller_state.h"

#include <functional>
#include <memory>

class HUDModel;

// The window that shows the status pill: a frameless, always-on-top tool window that never
// takes the focus. The shell provides it; the HUD controller decides what it shows and when.
class HUDPanel {
public:
    virtual ~HUDPanel() = default;

    // Chooses the screen (anew only for `recording`, so a take never jumps between displays)
    // and puts the pill at the bottom right of its visible area with the given width.
    virtual void place(const HUDControllerState &state, int width) = 0;
    // Only error pills take clicks (for their action); every other state is click-through.
    virtual void setClickThrough(bool clickThrough) = 0;
    // Raises the panel above other windows without activating it.
    virtual void raiseWithoutActivating() = 0;
    // The appearance animation: a short slide and fade for a new `recording`, otherwise full
    // opacity at once.
    virtual void animateIn(const HUDControllerState &state) = 0;
    // Whether the desktop asks for reduced motion.
    virtual bool reduceMotion() const = 0;
    // Fades the pill out; `completion` runs on the main thread when the fade has ended.
    virtual void fadeOut(std::function<void()> completion) = 0;
    // Removes the panel from the screen and restores full opacity for its next appearance.
    virtual void withdraw() = 0;
    // Says `notice` once while the pill goes on showing its state (a panel that cannot speak
    // leaves it to the state alone).
    virtual void tell(const QString &notice) { (void)notice; }
};

// Makes the panel on the first show; absent in logic tests and headless runs.
using HUDPanelFactory = std::function<std::unique_ptr<HUDPanel>(HUDModel &model)>;
