#pragma once

class CleanupControl;
class DictationActivity;
class DictationControls;
class ModelPreparationStatus;
class PushToTalkListening;
class RewriteTargetTracker;
class SettingsSource;
class SpeechModelSelection;

// What the tray menu reads and works with. Lent by the program; all of it outlives the menu.
struct TrayMenuSources {
    SettingsSource &settings;
    // What dictation is doing and the results that wait to be copied.
    DictationActivity &activity;
    DictationControls &dictation;
    PushToTalkListening &listening;
    CleanupControl &cleanup;
    ModelPreparationStatus &modelPreparation;
    SpeechModelSelection &modelSelection;
    RewriteTargetTracker &rewriteTargets;
};
