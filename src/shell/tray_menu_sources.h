#pragma once

class CleanupControl;
class DictationActivity;
class ModelPreparationStatus;
class PushToTalkListening;
class RewriteTargetTracker;
class SettingsSource;
class SpeechModelSelection;

// What the tray menu reads and works with. Lent by the program; all of it outlives the menu.
struct TrayMenuSources {
    SettingsSource &settings;
    // What dictation is doing (the icon's state too) and the results that wait to be copied.
    DictationActivity &activity;
    // The key, and the pause.
    PushToTalkListening &listening;
    // The provider, the rewrite modes and the fix of a paused cleanup.
    CleanupControl &cleanup;
    ModelPreparationStatus &modelPreparation;
    SpeechModelSelection &modelSelection;
    RewriteTargetTracker &rewriteTargets;
};
