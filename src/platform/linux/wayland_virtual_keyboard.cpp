/*
 * Types Ctrl+V or Ctrl+Shift+V, or single keys, by sending requests to the compositor as a
 * keyboard of its own. create() binds the manager, makes the keyboard and uploads a keymap, which
 * has to come before the first key because the modifier masks that paste() sends are computed from
 * it. key() and modifiers() queue requests without waiting; paste() and sendKey() then make one
 * round trip, whose result is their return value.
 */
#include "platform/linux/wayland_virtual_keyboard.h"

#include "platform/linux/wayland_client.h"

#include <QThread>

#include <virtual-keyboard-unstable-v1-client.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

// Linux input event codes, which the virtual keyboard speaks.
constexpr uint32_t keyLeftCtrl = 29;
constexpr uint32_t keyLeftShift = 42;
constexpr uint32_t keyV = 47;
constexpr uint32_t keymapFormatXkbV1 = 1;

} // namespace

std::unique_ptr<WaylandVirtualKeyboard> WaylandVirtualKeyboard::create(WaylandClient &client)
{
    if (!client.seat() || !client.hasGlobal(zwp_virtual_keyboard_manager_v1_interface.name))
        return nullptr;
    // From here a failed step just returns: the destructor checks each proxy for null, so a
    // half-built keyboard is cleaned up too.
    std::unique_ptr<WaylandVirtualKeyboard> keyboard(new WaylandVirtualKeyboard(client));
    keyboard->m_manager = client.bind(&zwp_virtual_keyboard_manager_v1_interface, 1);
    if (!keyboard->m_manager)
        return nullptr;
    keyboard->m_keyboard = reinterpret_cast<wl_proxy *>(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        reinterpret_cast<zwp_virtual_keyboard_manager_v1 *>(keyboard->m_manager), client.seat()));
    // The round trip makes the compositor process the keymap now, so a refusal ends in null here
    // and not during the first paste.
    if (!keyboard->uploadKeymap() || !client.roundtrip())
        return nullptr;
    // Key events carry milliseconds counted from this moment.
    keyboard->m_clock.start();
    return keyboard;
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(reinterpret_cast<zwp_virtual_keyboard_v1 *>(m_keyboard));
    if (m_manager)
        wl_proxy_destroy(m_manager);
    m_client.flush();
}

bool WaylandVirtualKeyboard::uploadKeymap()
{
    // A plain US keymap: only Ctrl, Shift and V are ever typed, and they sit at the same codes
    // in every evdev layout.
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return false;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap)
        return false;
    // Indexes belong to one keymap, so they are read from the same keymap that is sent. An index
    // becomes a bit: Control at index 2 gives the mask 4, Shift at index 0 gives 1.
    const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    xkb_keymap_unref(keymap);
    if (!text || control == XKB_MOD_INVALID || shift == XKB_MOD_INVALID) {
        free(text);
        return false;
    }
    m_controlMask = 1U << control;
    m_shiftMask = 1U << shift;

    // The size includes the terminating zero, which is written to the file and counted in the
    // request as well.
    const size_t size = strlen(text) + 1;
    const int fd = memfd_create("vantelo-keymap", MFD_CLOEXEC);
    bool written = fd >= 0;
    size_t done = 0;
    // write() may take less than it was offered, so the loop continues at text + done until the
    // whole text is in the file.
    while (written && done < size) {
        const ssize_t n = write(fd, text + done, size - done);
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    free(text);
    if (!written) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    zwp_virtual_keyboard_v1_keymap(reinterpret_cast<zwp_virtual_keyboard_v1 *>(m_keyboard), keymapFormatXkbV1, fd,
                                   uint32_t(size));
    // libwayland duplicates the descriptor when it queues the request, so ours can be closed
    // before anything is flushed.
    close(fd);
    return true;
}

void WaylandVirtualKeyboard::key(uint32_t code, bool pressed)
{
    zwp_virtual_keyboard_v1_key(reinterpret_cast<zwp_virtual_keyboard_v1 *>(m_keyboard), uint32_t(m_clock.elapsed()),
                                code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WaylandVirtualKeyboard::modifiers(uint32_t depressed)
{
    zwp_virtual_keyboard_v1_modifiers(reinterpret_cast<zwp_virtual_keyboard_v1 *>(m_keyboard), depressed, 0, 0, 0);
}

bool WaylandVirtualKeyboard::sendKey(uint32_t code, bool pressed)
{
    key(code, pressed);
    return m_client.roundtrip();
}

// Each press or release of a modifier key is followed by the complete new mask. With Control as 4
// and Shift as 1, Ctrl+Shift+V sends the masks 4, 5, 4 and 0. The last mask has to be 0, or the
// modifiers would stay held for the keys that follow.
bool WaylandVirtualKeyboard::paste(PasteShortcut shortcut)
{
    const bool withShift = shortcut == PasteShortcut::ctrlShiftV;
    uint32_t held = m_controlMask;
    key(keyLeftCtrl, true);
    modifiers(held);
    if (withShift) {
        held |= m_shiftMask;
        key(keyLeftShift, true);
        modifiers(held);
    }
    key(keyV, true);
    key(keyV, false);
    if (withShift) {
        key(keyLeftShift, false);
        held &= ~m_shiftMask;
        modifiers(held);
    }
    key(keyLeftCtrl, false);
    modifiers(0);
    return m_client.roundtrip();
}
