#pragma once

// What the tray icon shows. Never persisted.
enum class StatusIconState {
    idle,
    listening,
    working,
    error,
    paused,
    hello,
};
