#include "platform/linux/retired_audio_sinks.h"

#include <QAudioSink>

#include <vector>

namespace {

// Reached from here until the process ends, so never reported as leaked; never destroyed, so
// nothing of Qt's audio runs in the program's own teardown.
std::vector<QAudioSink *> &kept()
{
    static auto *sinks = new std::vector<QAudioSink *>;
    return *sinks;
}

} // namespace

void RetiredAudioSinks::keep(std::unique_ptr<QAudioSink> sink)
{
    if (!sink)
        return;
    QObject::disconnect(sink.get(), nullptr, nullptr, nullptr);
    sink->stop();
    kept().push_back(sink.release());
}

int RetiredAudioSinks::count()
{
    return int(kept().size());
}
