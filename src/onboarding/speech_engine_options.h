#pragma once

#include <QList>
#include <QString>

#include <optional>

// One engine the first-run window offers. `size` is a display text only.
struct EngineOption {
    QString id;
    QString name;
    QString size;
    QString benefit;
};

// The four engines, in the order they are shown.
const QList<EngineOption> &engineOptions();

// What this machine looks like to the engine recommendation.
struct MachineProfile {
    QString machine; // uname's machine field: "x86_64", "aarch64", "arm64" …
    std::optional<qint64> availableHomeBytes; // free space of the home volume, when readable
    qint64 physicalMemoryBytes = 0;
    int cores = 0;

    static MachineProfile current();
};

// "large-v3-v20240930" on a roomy 64-bit ARM machine (more than 5 GB free at home, at least
// 16 GB of memory and 8 cores), else "small": on every other machine our CPU engine answers a
// take in good time only up to the small model.
QString recommendedSpeechModelFor(const MachineProfile &machine);
// Computed once per process.
QString recommendedSpeechModel();
