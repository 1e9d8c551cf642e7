#pragma once

#include "platform/paste_keystroke.h"

#include <QElapsedTimer>

#include <memory>

struct wl_proxy;
class WaylandClient;

// Ctrl+V typed through the compositor's virtual keyboard (zwp_virtual_keyboard_v1, offered by
// wlroots compositors: sway, Hyprland, labwc, river). The keyboard carries its own keymap, so
// the keys mean Ctrl and V whatever the user's layout. Main thread.
class WaylandVirtualKeyboard {
public:
    // Absent when the compositor offers no virtual keyboard or refuses the keymap.
    static std::unique_ptr<WaylandVirtualKeyboard> create(WaylandClient &client);
    ~WaylandVirtualKeyboard();

    bool paste(PasteShortcut shortcut);

    // One key (Linux input event code) going down or up, without modifiers.
    bool sendKey(uint32_t code, bool pressed);

private:
    explicit WaylandVirtualKeyboard(WaylandClient &client)
        : m_client(client)
    {
    }
    bool uploadKeymap();
    void key(uint32_t code, bool pressed);
    void modifiers(uint32_t depressed);

    WaylandClient &m_client;
    wl_proxy *m_manager = nullptr;
    wl_proxy *m_keyboard = nullptr;
    uint32_t m_controlMask = 0;
    uint32_t m_shiftMask = 0;
    QElapsedTimer m_clock;
};
