#include "meetings/meeting_import_copy.h"

#include "meetings/audio_file_reader.h"
#include "meetings/meeting_error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// An open file descriptor, closed when it goes.
struct Descriptor {
    explicit Descriptor(int value)
        : fd(value)
    {
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { close(); }

    int close()
    {
        const int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result;
    }

    int fd;
};

// What a file that is no regular file is, in the words of the refusal.
QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

[[noreturn]] void refuseNonFile(const QString &path, mode_t mode)
{
    throw AudioFileError(QStringLiteral("\u201C%1\u201D is %2, not a file. Only audio files can be imported.")
                             .arg(QFileInfo(path).fileName(), kindOf(mode)));
}

[[noreturn]] void throwOpenError(int code)
{
    if (code == ENOENT)
        throw AudioFileError(QStringLiteral("The audio file could not be found."));
    throw PosixError(code);
}

// The source, open for reading. Opening a named pipe would wait for a writer and a device may
// never answer, so only a regular file is opened, and without waiting: should the name change
// into something else between the check and the open, the open still returns at once and the
// second check refuses it.
int openSource(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        throwOpenError(errno);
    if (!S_ISREG(status.st_mode))
        refuseNonFile(path, status.st_mode);
    const int source = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (source < 0)
        throwOpenError(errno);
    if (::fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int code = errno;
        ::close(source);
        if (!S_ISREG(status.st_mode))
            refuseNonFile(path, status.st_mode);
        throw PosixError(code);
    }
    const int flags = ::fcntl(source, F_GETFL);
    if (flags >= 0)
        ::fcntl(source, F_SETFL, flags & ~O_NONBLOCK);
    return source;
}

// The decoders open files by name: this one names the very file `source` has open, so what they
// read is what was checked above, even if the name has changed since.
QString nameOfOpenFile(int source, const QString &path)
{
    const QString opened = QStringLiteral("/proc/self/fd/%1").arg(source);
    return QFileInfo::exists(opened) ? opened : path;
}

// Copies an open source into a new file; throws PosixError, or CancelledError between blocks.
void copyInto(int source, int destination, const CancellationToken &token,
              const std::function<void(qint64)> &afterBlock)
{
    std::vector<char> buffer(1 << 20);
    qint64 copied = 0;
    while (true) {
        token.throwIfCancelled();
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw PosixError(errno);
        if (n == 0)
            break;
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(destination, buffer.data() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw PosixError(w < 0 ? errno : EIO);
            written += w;
        }
        copied += n;
        if (afterBlock)
            afterBlock(copied);
    }
    if (::fsync(destination) != 0)
        throw PosixError(errno);
}

// A header can claim any length (a cut file keeps the length of the whole one): the frames are
// counted by decoding the file to its end.
MeetingAudioChunks::Info measure(const QString &path, const CancellationToken &token)
{
    const std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path);
    constexpr qint64 blockFrames = 16384;
    std::vector<float> block(std::size_t(blockFrames) * std::size_t(reader->channels()));
    qint64 frames = 0;
    while (true) {
        token.throwIfCancelled();
        const qint64 got = reader->read(block.data(), blockFrames);
        if (got <= 0)
            break;
        frames += got;
    }
    if (frames < 1)
        throw MeetingError(MeetingError::invalidAudio);
    return MeetingAudioChunks::Info{frames, reader->sampleRate(), reader->channels()};
}

} // namespace

namespace MeetingImportCopy {

MeetingAudioChunks::Info copy(const QString &sourcePath, const QString &destinationPath, const CancellationToken &token,
                              const std::function<void(qint64 copied)> &afterBlock)
{
    token.throwIfCancelled();
    const Descriptor source(openSource(sourcePath));
    // Anything that is not audio is refused before it is copied (the reader refuses a file
    // without frames or a rate).
    AudioFileReader::open(nameOfOpenFile(source.fd, sourcePath));

    const QByteArray destinationName = QFile::encodeName(destinationPath);
    Descriptor destination(::open(destinationName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (destination.fd < 0)
        throw PosixError(EIO); // not ours: never removed
    try {
        copyInto(source.fd, destination.fd, token, afterBlock);
        if (destination.close() != 0)
            throw PosixError(EIO);
        const MeetingAudioChunks::Info info = measure(destinationPath, token);
        token.throwIfCancelled();
        return info;
    } catch (...) {
        destination.close();
        ::unlink(destinationName.constData());
        throw;
    }
}

} // namespace MeetingImportCopy
