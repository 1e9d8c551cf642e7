#pragma once

class DictationControls;
class ModelPreparationStatus;
class PendingResults;
class RewriteTargetTracker;
class SettingsSource;
class SpeechModelSelection;

// What the tray menu reads and works with. Lent by the program; all of it outlives the menu.
struct TrayMenuSources {
    SettingsSource &settings;
    DictationControls &dictation;
    PendingResults &results;
    ModelPreparationStatus &modelPreparation;
    SpeechModelSelection &modelSelection;
    RewriteTargetTracker &rewriteTargets;
};
