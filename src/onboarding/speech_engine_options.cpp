/*
 * Lists the speech engines on offer and picks one to recommend from a snapshot of the machine's
 * processor, memory, cores and free disk space. Measuring is kept apart from deciding, so the rule
 * can be run on made-up machines. A value that cannot be read counts against the large engine,
 * leaving "small" as the answer.
 */
#include "onboarding/speech_engine_options.h"

#include "speech/speech_model_catalog.h"

#include <QDir>
#include <QStorageInfo>
#include <QThread>

#include <sys/utsname.h>
#include <unistd.h>

const QList<EngineOption> &engineOptions()
{
    // The ids must match the strings returned by recommendedSpeechModelFor, or the recommendation
    // would point to no listed engine.
    static const QList<EngineOption> options{
        {QStringLiteral("tiny"), QStringLiteral("Tiny"), SpeechModelCatalog::standardSizeLabel(QStringLiteral("tiny")),
         QStringLiteral("Fastest. Fine for quick notes.")},
        {QStringLiteral("small"), QStringLiteral("Small"),
         SpeechModelCatalog::standardSizeLabel(QStringLiteral("small")),
         QStringLiteral("Everyday dictation on any computer.")},
        {QStringLiteral("medium"), QStringLiteral("Medium"),
         SpeechModelCatalog::standardSizeLabel(QStringLiteral("medium")),
         QStringLiteral("Hears more, asks more of your computer.")},
        {QStringLiteral("large-v3-v20240930"), QStringLiteral("Large turbo"),
         SpeechModelCatalog::standardSizeLabel(QStringLiteral("large-v3-v20240930")),
         QStringLiteral("Hears the most. Best on a fast many-core machine.")},
    };
    return options;
}

MachineProfile MachineProfile::current()
{
    MachineProfile profile;
    utsname names{};
    // On failure the machine name stays empty, which matches neither ARM prefix.
    if (uname(&names) == 0)
        profile.machine = QString::fromLocal8Bit(names.machine);
    const QStorageInfo home(QDir::homePath());
    if (home.isValid() && home.isReady())
        profile.availableHomeBytes = home.bytesAvailable();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure, leaving the memory at 0. Widening before the product avoids
    // overflow where long has 32 bits: 4194304 pages of 4096 bytes make 16 GiB.
    if (pages > 0 && pageSize > 0)
        profile.physicalMemoryBytes = qint64(pages) * qint64(pageSize);
    profile.cores = QThread::idealThreadCount();
    return profile;
}

QString recommendedSpeechModelFor(const MachineProfile &machine)
{
    constexpr qint64 kFreeSpace = 5000000000;
    // With the allowance below, the real threshold is 15.5 GiB: a report of 15.6 passes and one of
    // 15.4 does not.
    constexpr qint64 kMemory = 16LL * 1024 * 1024 * 1024;
    constexpr int kCores = 8;
    const bool arm64
        = machine.machine.startsWith(QLatin1String("arm64")) || machine.machine.startsWith(QLatin1String("aarch64"));
    // Memory reported by the kernel leaves out what the firmware keeps, so allow a little.
    const bool roomy = machine.physicalMemoryBytes >= kMemory - 512LL * 1024 * 1024 && machine.cores >= kCores;
    // Unknown free space fails the test, and so does exactly 5000000000 bytes.
    if (arm64 && roomy && machine.availableHomeBytes && *machine.availableHomeBytes > kFreeSpace)
        return QStringLiteral("large-v3-v20240930");
    return QStringLiteral("small");
}

QString recommendedSpeechModel()
{
    // Space freed or used later in the run does not change the answer.
    static const QString recommended = recommendedSpeechModelFor(MachineProfile::current());
    return recommended;
}
