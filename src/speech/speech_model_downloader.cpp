/*
 * Fetches a model file and gives it its final name only after its SHA-256 digest matched.
 * download() returns at once when a file of the right size is there; otherwise it prepares the
 * private folders, moves a file in the way aside and awaits fetch(). That fills a ".part" file
 * from a local mirror or over HTTP, hashes it on a worker thread and renames it. After an
 * interrupted HTTP transfer the part file stays, so that a later call can resume it with a Range
 * request.
 */
#include "speech/speech_model_downloader.h"

#include "core/async/await_reply.h"
#include "core/async/cancelled_error.h"
#include "core/async/run_on_worker.h"
#include "core/atomic_file.h"
#include "core/logging.h"
#include "settings/data_folder.h"
#include "speech/speech_engine_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>


#include <memory>

VNT_LOGGING_CATEGORY(lcModels, "models")

namespace {

// The catalog's sizes and digests belong to this revision. Changing one without the other would
// make downloads of changed files fail their checks.
const char *const pinnedRevision = "5359861c739e955e79d9a303bcbc70fb988958b1";

SpeechEngineError networkError(const QString &modelId, const QString &detail)
{
    return SpeechEngineError(
        SpeechEngineError::Kind::network,
        QStringLiteral("The speech model \"%1\" could not be downloaded: %2").arg(modelId, detail));
}

SpeechEngineError storageError(const QString &modelId, const QString &detail)
{
    return SpeechEngineError(SpeechEngineError::Kind::storage,
                             QStringLiteral("The speech model \"%1\" could not be saved: %2").arg(modelId, detail));
}

// SHA-256 of a file, read in pieces; empty when the file cannot be read.
QByteArray hashFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    // toHex() writes lower-case digits, the form of the catalog's sha256 field, so fetch() can
    // compare the two as text. The empty result of a failed read never equals a 64-digit digest.
    return hash.result().toHex();
}

// The first byte of a 206 answer ("bytes 100-199/200"), or -1.
qint64 contentRangeStart(const QByteArray &header)
{
    // The total may be "*", for a length the server does not know. A start too large for qint64 is
    // converted to 0, which fetch() does not mistake for a match because it compares only when
    // resuming above 0.
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const auto match = pattern.match(QString::fromLatin1(header.trimmed()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Models live in the private data folder: the folders are the owner's alone (also when an
// earlier version left them open), and so are the files in them.
constexpr auto privateFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr auto privateFileMode = QFile::ReadOwner | QFile::WriteOwner;

bool ensurePrivateFolder(const QString &folder)
{
    if (!AtomicFile::ensureFolder(folder))
        return false;
    // setPermissions() follows links, so without this return the folder behind the link would be
    // changed.
    if (QFileInfo(folder).isSymLink())
        return true; // a folder the user linked in keeps the modes they gave it
    return QFile::setPermissions(folder, privateFolderMode);
}

// Copies a model file from a local mirror into the part file, on a worker thread; empty on
// success, else why not.
QString copyLocalFile(const QString &source, const QString &partPath, qint64 size)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2").arg(source, in.errorString());
    if (in.size() != size)
        return QStringLiteral("%1 has %2 bytes, not the model's %3").arg(source).arg(in.size()).arg(size);
    QFile out(partPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return out.errorString();
    // Set before the first byte is written, so the model's content is not exposed under wider
    // default permissions.
    out.setPermissions(privateFileMode);
    // One MiB at a time. The buffer can stay uninitialized because only the `n` bytes just read
    // are written out.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return in.errorString();
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return out.errorString();
    }
    // QFile buffers its writes, so an error such as a full disk may show only at this flush.
    return out.flush() ? QString() : out.errorString();
}

} // namespace

SpeechModelDownloader::SpeechModelDownloader(QString modelsFolder, SpeechModelCatalog catalog, QUrl baseUrl,
                                             QObject *parent)
    : QObject(parent)
    , m_modelsFolder(std::move(modelsFolder))
    , m_catalog(std::move(catalog))
    , m_baseUrl(std::move(baseUrl))
    , m_network(new QNetworkAccessManager(this))
{
    // The address comes from the argument, else from the environment variable, else from the
    // built-in default.
    if (m_baseUrl.isEmpty()) {
        const QByteArray fromEnvironment = qgetenv("VANTELO_MODEL_BASE_URL");
        m_baseUrl = fromEnvironment.isEmpty() ? defaultBaseUrl() : QUrl(QString::fromUtf8(fromEnvironment));
    }
    // QUrl::resolved() replaces whatever follows the last slash: "/models" with "ggml-tiny.bin"
    // would give "/ggml-tiny.bin", while "/models/" gives "/models/ggml-tiny.bin".
    if (!m_baseUrl.path().endsWith(QLatin1Char('/')))
        m_baseUrl.setPath(m_baseUrl.path() + QLatin1Char('/'));
    // Same-or-safer redirects only (https never drops to http); the file's digest decides
    // anyway whether what arrived is usable.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

SpeechModelDownloader::~SpeechModelDownloader() = default;

QUrl SpeechModelDownloader::defaultBaseUrl()
{
    return QUrl(
        QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/%1/").arg(QLatin1String(pinnedRevision)));
}

QString SpeechModelDownloader::defaultModelsFolder()
{
    return DataFolder::defaultPath() + QStringLiteral("/Models");
}

QString SpeechModelDownloader::modelFolder(const QString &modelId) const
{
    // The id goes into the path as it is. download(), purge() and modelFilePath() look it up in
    // the catalog before they use this folder.
    return m_modelsFolder + QStringLiteral("/whisper-") + modelId;
}

QString SpeechModelDownloader::modelFilePath(const QString &modelId) const
{
    const auto entry = m_catalog.find(modelId);
    if (!entry)
        return {};
    return modelFolder(modelId) + QLatin1Char('/') + entry->fileName;
}

qint64 SpeechModelDownloader::expectedSize(const QString &modelId) const
{
    const auto entry = m_catalog.find(modelId);
    // -1 marks an unknown model, which a size of 0 would not make clear.
    return entry ? entry->size : -1;
}

bool SpeechModelDownloader::isDownloaded(const QString &modelId) const
{
    const auto entry = m_catalog.find(modelId);
    if (!entry)
        return false;
    // Only type and size are checked here, since hashing a large model takes too long for a simple
    // query. A link does not count as downloaded even when its target has the right size.
    const QFileInfo info(modelFilePath(modelId));
    // Files reach their final name only after their digest was checked.
    return info.isFile() && !info.isSymLink() && info.size() == entry->size;
}

void SpeechModelDownloader::purge(const QString &modelId)
{
    // Nothing is deleted for an id outside the catalog, so arbitrary text cannot choose the
    // folder.
    if (modelId.isEmpty() || !m_catalog.contains(modelId))
        return;
    QDir folder(modelFolder(modelId));
    if (QFileInfo(folder.path()).isSymLink()) {
        QFile::remove(folder.path()); // the link only, never what it points to
        return;
    }
    // What was set aside is the user's and stays; everything else in the folder is ours.
    bool keptAny = false;
    // Hidden and System also list dot files and dangling links. They would otherwise stay behind
    // when a set-aside file prevents the removal of the whole folder.
    const auto entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // Matching part of the name also covers the numbered forms from setAsideName(), such as
        // ".wrong-size-2".
        if (entry.fileName().contains(QStringLiteral(".wrong-size"))) {
            keptAny = true;
        } else if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            // Files and links, including links to folders: only the link goes, not what it points
            // to.
            QFile::remove(entry.filePath());
        }
    }
    if (!keptAny)
        folder.removeRecursively();
}

// The parameters are taken by value because a coroutine can outlive its caller's arguments once it
// suspends.
QCoro::Task<QString> SpeechModelDownloader::download(QString modelId, DownloadProgress progress,
                                                     CancellationToken token)
{
    const auto entry = m_catalog.find(modelId);
    if (!entry) {
        throw SpeechEngineError(SpeechEngineError::Kind::unknownModel,
                                QStringLiteral("\"%1\" is not a known speech model.").arg(modelId));
    }
    token.throwIfCancelled();

    const QString finalPath = modelFilePath(modelId);
    if (isDownloaded(modelId))
        co_return finalPath;

    const QString folder = modelFolder(modelId);
    if (!ensurePrivateFolder(m_modelsFolder) || !ensurePrivateFolder(folder))
        throw storageError(modelId, QStringLiteral("the folder %1 cannot be created").arg(folder));
    // A file of another size under the model's name was put there by someone else (the user's
    // own build of the model, or one still being copied): it is moved aside, never deleted.
    QString setAside;
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too. The
    // file failed isDownloaded() above, so whatever is found here is not the finished model.
    if (QFileInfo(finalPath).exists() || QFileInfo(finalPath).isSymLink())
        setAside = moveAside(modelId, finalPath, entry->size);

    try {
        // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
        auto fetching = fetch(modelId, *entry, std::move(progress), token);
        co_return co_await fetching;
    } catch (const SpeechEngineError &e) {
        if (setAside.isEmpty())
            throw;
        // The user must learn where the file went even when the download fails, so the note is
        // appended under the same error kind. A reason ending in "Try again." gets only a space;
        // one ending in "ended early" gets a full stop first.
        const QString reason = e.message();
        throw SpeechEngineError(
            e.kind(),
            reason + (reason.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) + setAside);
    }
}

QString SpeechModelDownloader::setAsideName(const QString &path)
{
    QString candidate = path + QStringLiteral(".wrong-size");
    // Takes the first free name: ".wrong-size", then ".wrong-size-2", ".wrong-size-3" and so on.
    // Dangling links count as taken, so earlier set-aside entries keep their names.
    for (int n = 2; QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink(); ++n)
        candidate = path + QStringLiteral(".wrong-size-") + QString::number(n);
    return candidate;
}

QString SpeechModelDownloader::moveAside(const QString &modelId, const QString &path, qint64 expectedSize)
{
    const QFileInfo info(path);
    const QString target = setAsideName(path);
    const QString name = info.fileName();
    // Read before the rename, because QFileInfo looks at the disk when asked and afterwards
    // nothing is left at `path`.
    const QString size = QString::number(info.size());
    const QString expected = QString::number(expectedSize);
    if (!QFile::rename(path, target)) {
        const QString note = QStringLiteral("%1 has %2 bytes, not the model's %3, and could not be moved aside; "
                                            "move it away yourself.")
                                 .arg(name, size, expected);
        qCWarning(lcModels).noquote() << note;
        throw storageError(modelId, note);
    }
    const QString note
        = QStringLiteral("The %1 that was in %2 has %3 bytes, not the model's %4: it was kept as %5.")
              .arg(name, QDir::toNativeSeparators(info.absolutePath()), size, expected, QFileInfo(target).fileName());
    qCWarning(lcModels).noquote() << note;
    return note;
}

QCoro::Task<QString> SpeechModelDownloader::fetch(QString modelId, SpeechModelFile entry, DownloadProgress progress,
                                                  CancellationToken token)
{
    const QString finalPath = modelFilePath(modelId);
    const QString partPath = finalPath + QStringLiteral(".part");
    QPointer<SpeechModelDownloader> self(this);

    const QUrl source = m_baseUrl.resolved(QUrl(entry.fileName));
    const QString scheme = source.scheme().toLower();
    // Other schemes end here, before a part file or request exists. The message leaves out any
    // user name and password in the address.
    if (!source.isLocalFile() && scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        throw networkError(
            modelId,
            QStringLiteral("%1 is not an https:, http: or file: address").arg(source.toString(QUrl::RemoveUserInfo)));
    if (source.isLocalFile()) {
        // A local mirror (file:// base address) is the offline way to get a model.
        auto copying = Async::runOnWorker(
            [from = source.toLocalFile(), partPath, size = entry.size] { return copyLocalFile(from, partPath, size); },
            token);
        const QString failure = co_await copying;
        // Cancellation is checked before the failure text, so a cancelled copy is not reported as
        // a failed one.
        token.throwIfCancelled();
        if (!failure.isEmpty()) {
            QFile::remove(partPath);
            throw networkError(modelId, failure);
        }
    }

    // Runs at most twice, and not at all for a local mirror. The first pass may resume a part
    // file; the second follows only a refused range and starts from the first byte, so it sends no
    // range that could be refused again.
    for (int attempt = 0; !source.isLocalFile(); ++attempt) {
        auto part = std::make_shared<QFile>(partPath);
        // ReadWrite creates a missing file but keeps the content of an existing one; WriteOnly
        // alone would empty it and leave nothing to resume.
        if (!part->open(QIODevice::ReadWrite))
            throw storageError(modelId, part->errorString());
        part->setPermissions(privateFileMode);
        qint64 existing = part->size();
        // With a model of 200 bytes, a part of 100 is resumed with "bytes=100-", while a part of
        // 200 or more leaves no range to ask for and is emptied.
        if (existing >= entry.size || attempt > 0) {
            part->resize(0);
            existing = 0;
        }
        part->seek(existing);

        QNetworkRequest request(source);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // This limits the time without any data moving, not the length of the whole download. Zero
        // or less sets no limit here.
        if (m_stallTimeout.count() > 0)
            request.setTransferTimeout(static_cast<int>(m_stallTimeout.count()));
        if (existing > 0)
            request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(existing) + '-');

        QNetworkReply *reply = m_network->get(request);
        // The signals are disconnected first so that no slot runs during cleanup. deleteLater() is
        // needed because the coroutine may be resumed from within one of the reply's own signals.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> replyOwner(reply, [](QNetworkReply *r) {
            r->disconnect();
            r->deleteLater();
        });
        // This and the following flags are shared pointers because the slots and the coroutine
        // both read and write them.
        auto offset = std::make_shared<qint64>(-1); // where this answer's body starts in the file
        auto failure = std::make_shared<QString>();
        auto rangeRefused = std::make_shared<bool>(false);

        // Decides once, before any body byte is written, where the answer belongs. With 100 bytes
        // present, a 206 starting at 100 is appended; a 200 carries the whole file, so the part is
        // emptied; a 416 asks for a fresh start. Anything else is a failure, including a 206 that
        // starts elsewhere, because its bytes would land at the wrong place.
        auto decide = [reply, part, offset, failure, rangeRefused, existing]() -> bool {
            if (*offset >= 0)
                return true;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 206 && existing > 0 && contentRangeStart(reply->rawHeader("Content-Range")) == existing) {
                *offset = existing;
            } else if (status == 200) {
                *offset = 0;
                part->resize(0);
                part->seek(0);
            } else if (status == 416 && existing > 0) {
                *rangeRefused = true;
                reply->abort();
                return false;
            } else {
                *failure
                    = status > 0 ? QStringLiteral("the server answered HTTP %1").arg(status) : reply->errorString();
                reply->abort();
                return false;
            }
            return true;
        };
        auto oversized = std::make_shared<bool>(false);
        auto consume = [reply, part, failure, oversized, decide, limit = entry.size] {
            if (!failure->isEmpty() || !decide())
                return;
            const QByteArray bytes = reply->readAll();
            // Checked before writing, so the part never grows past the model's size: at position
            // 150 of 200, a block of 60 is refused.
            if (part->pos() + bytes.size() > limit) {
                *oversized = true;
                *failure = QStringLiteral("the server sent more than the model's size");
                reply->abort();
            } else if (part->write(bytes) != bytes.size()) {
                *failure = part->errorString();
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, consume);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [progress, offset, total = entry.size](qint64 received, qint64) {
                             // `received` counts this answer only. After resuming at 100, 50
                             // received bytes are reported as 150 of the total. Nothing is
                             // reported until decide() has set the offset.
                             if (progress && *offset >= 0)
                                 progress(std::min(*offset + received, total), total);
                         });

        auto transfer = Async::awaitReply(reply, token);
        co_await transfer;
        // The downloader, and the network manager it owns, may have been destroyed during the
        // wait. Its members must not be used after that, so the coroutine ends as cancelled.
        if (!self)
            throw CancelledError();

        // Must come before the error checks: decide() aborted this reply, which leaves an error on
        // it that is not the download's failure.
        if (*rangeRefused && attempt == 0)
            continue; // the part is stale: start over from the first byte
        // Also lets decide() see an answer without a body, for which readyRead may never have
        // fired. It can set `failure` itself, so the checks follow it.
        if (failure->isEmpty() && reply->error() == QNetworkReply::NoError)
            consume(); // whatever arrived after the last readyRead
        // A reason found earlier is kept, since after an abort the reply would only say that the
        // operation was cancelled.
        if (failure->isEmpty() && reply->error() != QNetworkReply::NoError)
            *failure = reply->errorString();
        if (!part->flush() && failure->isEmpty())
            *failure = part->errorString();
        const qint64 have = part->size();
        part->close();
        // These bytes cannot be the start of the right file, so they must not be resumed. After
        // other failures the part is kept.
        if (*oversized)
            QFile::remove(partPath);
        if (!failure->isEmpty())
            throw networkError(modelId, *failure);
        // More than the size is impossible here because of the limit in consume(), so only a short
        // file is left to catch. It stays on disk for the next call to continue.
        if (have < entry.size)
            throw networkError(modelId, QStringLiteral("the transfer ended early"));
        break;
    }

    // Hash off the main thread: a large model takes seconds.
    auto hashing = Async::runOnWorker([partPath] { return hashFile(partPath); }, token);
    const QByteArray digest = co_await hashing;
    token.throwIfCancelled();
    // A part file that could not be read also ends here, since its digest is empty. Removing it
    // makes the next attempt start from nothing.
    if (QFileInfo(partPath).size() != entry.size || QString::fromLatin1(digest) != entry.sha256) {
        QFile::remove(partPath);
        throw SpeechEngineError(SpeechEngineError::Kind::verification,
                                QStringLiteral("The downloaded speech model \"%1\" failed its SHA-256 check and was "
                                               "removed. Try again.")
                                    .arg(modelId));
    }
    // Placed while the transfer ran: kept as well.
    if (QFileInfo(finalPath).exists() || QFileInfo(finalPath).isSymLink())
        moveAside(modelId, finalPath, entry.size);
    // QFile::rename() does not overwrite, so the final name had to be cleared first. From here on
    // isDownloaded() accepts the file by its size alone.
    if (!QFile::rename(partPath, finalPath))
        throw storageError(modelId, QStringLiteral("the file cannot be moved into place"));
    // Reports completion for a local mirror too, whose copying reports no progress.
    if (progress)
        progress(entry.size, entry.size);
    co_return finalPath;
}
