#include "meetings/wav_data_length.h"

#include <QFile>
#include <QtEndian>

namespace WavDataLength {

namespace {

struct ChunkHeader {
    QByteArray id;
    quint32 size = 0;
};

std::optional<ChunkHeader> chunkAt(QFile &file, qint64 offset)
{
    if (offset + 8 > file.size() || !file.seek(offset))
        return std::nullopt;
    const QByteArray bytes = file.read(8);
    if (bytes.size() != 8)
        return std::nullopt;
    return ChunkHeader{bytes.left(4), qFromLittleEndian<quint32>(bytes.constData() + 4)};
}

// A chunk name is four printable ASCII characters ("LIST", "id3 "); audio samples seldom are.
bool isChunkName(const QByteArray &id)
{
    for (const char c : id) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

qint64 padded(quint32 size)
{
    return qint64(size) + (size & 1);
}

} // namespace

std::optional<double> secondsBeyondHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    const qint64 end = file.size();
    quint32 byteRate = 0;
    quint16 blockAlign = 0;
    qint64 offset = 12;
    while (const auto chunk = chunkAt(file, offset)) {
        if (chunk->id == "fmt " && chunk->size >= 16) {
            char format[16];
            if (file.read(format, sizeof format) != qint64(sizeof format))
                return std::nullopt;
            byteRate = qFromLittleEndian<quint32>(format + 8);
            blockAlign = qFromLittleEndian<quint16>(format + 12);
        } else if (chunk->id == "data") {
            const qint64 dataStart = offset + 8;
            if (byteRate == 0 || blockAlign == 0 || dataStart + qint64(chunk->size) >= end)
                return std::nullopt;
            // What follows the claimed end is either chunks to the end of the file, or audio the
            // header does not count.
            qint64 next = dataStart + padded(chunk->size);
            while (const auto after = chunkAt(file, next)) {
                if (!isChunkName(after->id) || next + 8 + qint64(after->size) > end)
                    break;
                next += 8 + padded(after->size);
            }
            if (next + 8 > end)
                return std::nullopt; // chunks (and at most a few stray bytes) to the end
            // Less than a tenth of a second beyond is not worth a word.
            const qint64 beyond = end - (dataStart + qint64(chunk->size));
            if (beyond * 10 < qint64(byteRate))
                return std::nullopt;
            return double((end - dataStart) / blockAlign * blockAlign) / double(byteRate);
        }
        offset += 8 + padded(chunk->size);
    }
    return std::nullopt;
}

} // namespace WavDataLength
