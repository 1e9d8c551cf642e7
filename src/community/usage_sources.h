#pragma once

#include "settings/settings_source.h"

#include <QPointer>

#include <functional>

class AnalyticsIdentityStore;
class DictionaryStore;
class HistoryStore;
class ProfileStore;
class SnippetStore;
class UsageCounters;

// What the usage upload and the survey read: the settings, the anonymous identity, the local
// stores and counters, and whether takes are cleaned up (a rule of dictation, asked of it). The
// objects live as long as the program; the settings' owner is watched, so work that ends after
// it ends quietly.
struct UsageSources {
    QPointer<SettingsSource> settings;
    const AnalyticsIdentityStore *identity = nullptr;
    const HistoryStore *history = nullptr;
    const SnippetStore *snippets = nullptr;
    const DictionaryStore *dictionary = nullptr;
    const ProfileStore *profile = nullptr;
    UsageCounters *counters = nullptr;
    std::function<bool()> cleanupIsOn;

    // Whether the settings are still there and share analytics.
    bool sharing() const { return settings && settings->settings().shareAnalytics; }
};
