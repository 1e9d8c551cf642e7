#pragma once

#include "platform/hotkey.h"

#include <QString>
#include <QStringList>

// What the status pill shows. A tagged value: `hotkey` belongs to `recording`, `text` to
// `result`, `error` to `error`; the other kinds carry nothing.
struct HUDControllerState {
    enum class HUDError {
        microphone, // audio capture cannot be started
        timeout, // the transcription failed; the audio stays available for a retry
    };

    enum class Kind {
        recording,
        result,
        error,
        hidden,
        transcribing,
        cleaning,
        tooShort,
    };

    Kind kind = Kind::hidden;
    Hotkey hotkey = Hotkey::rightControl;
    QString text;
    HUDError error = HUDError::microphone;
    // Shorter forms of a result's notice or an error's message, fullest first, for a pill too
    // narrow for the text itself.
    QStringList shorterTexts;

    static HUDControllerState recording(Hotkey key) { return {Kind::recording, key, {}, {}, {}}; }
    static HUDControllerState result(const QString &notice, const QStringList &shorter = {})
    {
        return {Kind::result, {}, notice, {}, shorter};
    }
    // `message` replaces the error's standard text when the cause is known (a speech model
    // that is not downloaded is no time-out); the button and its action stay the error's.
    static HUDControllerState failure(HUDError e, const QString &message = {}, const QStringList &shorter = {})
    {
        return {Kind::error, {}, message, e, shorter};
    }
    static HUDControllerState hidden() { return {Kind::hidden, {}, {}, {}, {}}; }
    static HUDControllerState transcribing() { return {Kind::transcribing, {}, {}, {}, {}}; }
    static HUDControllerState cleaning() { return {Kind::cleaning, {}, {}, {}, {}}; }
    static HUDControllerState tooShort() { return {Kind::tooShort, {}, {}, {}, {}}; }

    // The pill is always 38 high; its width depends on the state.
    static constexpr int height = 38;
    int width() const
    {
        switch (kind) {
        case Kind::recording:
            return 340;
        case Kind::result:
            return 420;
        case Kind::tooShort:
            return 244;
        case Kind::error:
            return 330;
        case Kind::hidden:
        case Kind::transcribing:
        case Kind::cleaning:
            break;
        }
        return 172;
    }

    bool operator==(const HUDControllerState &other) const
    {
        if (kind != other.kind)
            return false;
        switch (kind) {
        case Kind::recording:
            return hotkey == other.hotkey;
        case Kind::result:
            return text == other.text; // the shorter forms follow from the notice
        case Kind::error:
            return error == other.error && text == other.text;
        default:
            return true;
        }
    }
};
