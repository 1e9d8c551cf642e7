/*
 * Finds the decoder module at one absolute path, loads it with dlopen and hands out its function
 * table once the version and the function pointers have been checked. The table is cached together
 * with the path it came from, under a mutex that every public function takes. Pointing the loader
 * at another folder therefore makes the next load try that path, while a failed load is not
 * remembered and is tried again.
 */
#include "meetings/audio_decoder_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <mutex>

namespace {

const char moduleFileName[] = "vantelo-ffmpeg-decoder.so";

struct LoaderState {
    std::mutex mutex;
    QString directoryForTesting;
    QString loadedPath;
    const VntDecoderModule *module = nullptr;
};

LoaderState &state()
{
    static LoaderState loader;
    return loader;
}

QString programDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (or in a program without one) the kernel still knows.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// Reads the state without locking, so the caller must hold the mutex; locking here as well would
// deadlock, since std::mutex is not recursive.
QString modulePath(const LoaderState &loader)
{
    const QString directory = loader.directoryForTesting.isEmpty()
        ? programDirectory() + QStringLiteral("/../lib/vantelo")
        : loader.directoryForTesting;
    // Folds the ".." away: a program in /usr/bin gives /usr/lib/vantelo/vantelo-ffmpeg-decoder.so.
    return QDir::cleanPath(directory + QLatin1Char('/') + QLatin1String(moduleFileName));
}

} // namespace

namespace AudioDecoderModule {

const VntDecoderModule *load(QString *why)
{
    LoaderState &loader = state();
    const std::lock_guard lock(loader.mutex);
    const QString path = modulePath(loader);
    if (loader.module && loader.loadedPath == path)
        return loader.module;
    // An absolute path: dlopen looks nowhere else for it.
    if (!QDir::isAbsolutePath(path)) {
        if (why)
            *why = QStringLiteral("%1: not an absolute path").arg(path);
        return nullptr;
    }
    // RTLD_NOW makes a missing FFmpeg library or function fail here, where it can be reported, and
    // not in the middle of decoding. RTLD_LOCAL keeps the module's symbols out of the lookups of
    // libraries loaded later.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (why)
            *why = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    const auto entry = reinterpret_cast<VntDecoderEntryPoint>(dlsym(handle, VNT_DECODER_ENTRY_POINT));
    const VntDecoderModule *module = entry ? entry() : nullptr;
    // The version is compared before the function pointers are read, because the layout after it
    // is only known when the versions match.
    if (!module || module->abiVersion != VNT_DECODER_ABI_VERSION || !module->open || !module->read || !module->close) {
        if (why)
            *why = QStringLiteral("%1: not a decoder module of this version").arg(path);
        dlclose(handle);
        return nullptr;
    }
    // Kept loaded for the rest of the run: readers opened from it may still be in use.
    loader.module = module;
    loader.loadedPath = path;
    return module;
}

QString filePath()
{
    LoaderState &loader = state();
    const std::lock_guard lock(loader.mutex);
    return modulePath(loader);
}

void setDirectoryForTesting(const QString &directory)
{
    LoaderState &loader = state();
    const std::lock_guard lock(loader.mutex);
    loader.directoryForTesting = directory;
}

} // namespace AudioDecoderModule
