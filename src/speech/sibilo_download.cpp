/*
 * Fetches one file over HTTP and puts it in place only after its checks pass. sibiloDownload()
 * returns early for a valid installed file and otherwise streams the answer into a temporary file,
 * while lambdas on the reply's signals apply the delegate's redirect and size rules. A lambda that
 * stops the transfer sets a flag and aborts, and the flags are read after the wait to choose the
 * exception. The verified bytes are then copied to a staging name, given their mode, verified
 * again and moved by renameNoReplace().
 */
#include "speech/sibilo_download.h"

#include "core/async/await_reply.h"
#include "core/async/cancelled_error.h"
#include "speech/sibilo_error.h"
#include "speech/sibilo_verification.h"
#include "speech/speech_engine_error.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUuid>


#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Keeps no cookies at all: every download starts without state.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool exists(const QString &path)
{
    // lstat does not follow links, so a symbolic link whose target is missing still counts as
    // existing.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

SpeechEngineError fileError(const QString &what, int error)
{
    return SpeechEngineError(SpeechEngineError::Kind::storage,
                             QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(::strerror(error))));
}

} // namespace

int renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only errors that can mean the flag is unsupported lead to the fallback; others, such as
    // EEXIST, are the result.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    // File systems without the flag: a hard link fails when the name is taken.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

QCoro::Task<void> sibiloDownload(QUrl source, QString destination, QString digest, mode_t mode, qint64 maximum,
                                 DownloadProgress report, CancellationToken token,
                                 SibiloDownloadDelegate::RedirectRule allowRedirect)
{
    const QByteArray destinationNative = QFile::encodeName(destination);

    // 1-2. Something already there: keep it when valid, replace it only when it is plainly ours.
    struct stat present {};
    if (::lstat(destinationNative.constData(), &present) == 0) {
        if (verifyInstalledFile(destination, digest, mode, maximum))
            co_return;
        // A symbolic link fails the first test, as lstat describes the link itself. A file of
        // another user or one with a second hard link is left alone too.
        if (!S_ISREG(present.st_mode) || present.st_uid != ::getuid() || present.st_nlink != 1)
            throw SibiloError(SibiloError::Case::integrity);
        token.throwIfCancelled();
        if (::unlink(destinationNative.constData()) != 0)
            throw fileError(QStringLiteral("The damaged Sibilo file cannot be removed"), errno);
    }

    // 3-4. An ephemeral session: no cookies, no stored credentials, one connection.
    const SibiloDownloadDelegate delegate(std::move(report), maximum, std::move(allowRedirect));
    // Both go away in a later turn: the transfer may end inside one of the reply's own
    // signals, and this coroutine may finish right there.
    auto deleteLater = [](QObject *object) {
        // The lambdas below hold references to this coroutine's locals, so they must be cut off
        // before the frame goes; deletion itself happens later.
        object->disconnect();
        object->deleteLater();
    };
    std::unique_ptr<QNetworkAccessManager, decltype(deleteLater)> session(new QNetworkAccessManager, deleteLater);
    session->setCookieJar(new NoCookies(session.get()));
    // The unique_ptr below owns the reply, so the manager must not delete it as well.
    session->setAutoDeleteReplies(false);

    QTemporaryFile temporary;
    if (!temporary.open())
        throw SpeechEngineError(SpeechEngineError::Kind::storage, temporary.errorString());

    QNetworkRequest request(source);
    // With this policy the reply waits at each redirect until redirectAllowed is emitted, which
    // gives the rule its say before the next address is contacted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    std::unique_ptr<QNetworkReply, decltype(deleteLater)> reply(session->get(request), deleteLater);
    // abort() looks the same whatever led to it; these flags keep the reason.
    bool redirectRefused = false;
    bool capTripped = false;
    bool writeFailed = false;
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl &to) {
        if (delegate.allowsRedirect(to)) {
            emit reply->redirectAllowed();
        } else {
            redirectRefused = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 written, qint64 expected) {
        // This also stops a transfer whose announced size is too large, before that many bytes
        // have come.
        if (!delegate.progress(written, expected)) {
            capTripped = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        const QByteArray bytes = reply->readAll();
        // Checked before writing: with a maximum of 100 and 90 bytes stored, a block of 20 is
        // refused whole.
        if (temporary.size() + bytes.size() > maximum) {
            capTripped = true;
            reply->abort();
        } else if (temporary.write(bytes) != bytes.size()) {
            writeFailed = true;
            reply->abort();
        }
    });
    std::exception_ptr interrupted;
    try {
        auto transfer = Async::awaitReply(reply.get(), token);
        co_await transfer;
    } catch (...) {
        interrupted = std::current_exception();
    }
    // The size cap and a cancelled token take precedence over whatever the wait threw, since the
    // abort may itself have caused that error.
    if (capTripped || token.isCancelled())
        throw CancelledError();
    if (interrupted)
        std::rethrow_exception(interrupted);
    if (redirectRefused)
        throw SibiloError(SibiloError::Case::integrity);
    if (writeFailed)
        throw SpeechEngineError(SpeechEngineError::Kind::storage, temporary.errorString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means that no HTTP answer came. An answer such as 404 passes here and fails the
    // check for 200 below, as an integrity error.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw SpeechEngineError(SpeechEngineError::Kind::network, reply->errorString());
    // Takes what arrived after the last readyRead. The flush matters because the verification
    // opens the file by name and would miss buffered bytes.
    const QByteArray rest = reply->readAll();
    if (temporary.write(rest) != rest.size() || !temporary.flush())
        throw SpeechEngineError(SpeechEngineError::Kind::storage, temporary.errorString());
    reply.reset();

    // 5. Only a whole, verified 200 answer goes on.
    if (status != 200 || !verifyDownloadedFile(temporary.fileName(), digest, maximum))
        throw SibiloError(SibiloError::Case::integrity);

    // 6-10. Stage next to the destination, check again, and move into place without
    // replacing anything.
    const QString staging = QFileInfo(destination).absolutePath() + QStringLiteral("/.")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    // The staging file lies in the destination's folder because a rename cannot cross file
    // systems.
    const QByteArray stagingNative = QFile::encodeName(staging);
    auto removeStaging = [&stagingNative] { ::unlink(stagingNative.constData()); };
    if (!QFile::copy(temporary.fileName(), staging)) {
        removeStaging();
        throw SpeechEngineError(SpeechEngineError::Kind::storage,
                                QStringLiteral("The Sibilo download cannot be copied into place."));
    }
    if (::chmod(stagingNative.constData(), mode) != 0) {
        // Saved first, because the unlink in removeStaging() may overwrite errno.
        const int error = errno;
        removeStaging();
        throw fileError(QStringLiteral("The Sibilo file's permissions cannot be set"), error);
    }
    // This covers the copy and its mode, which the first verification could not. The test for the
    // destination only ends the common case early; the move below refuses a taken name by itself.
    if (!verifyInstalledFile(staging, digest, mode, maximum) || exists(destination)) {
        removeStaging();
        throw SibiloError(SibiloError::Case::integrity);
    }
    if (const int error = renameNoReplace(staging, destination); error != 0) {
        removeStaging();
        // Something took the name between the test above and the move; it is kept, and the staged
        // copy is dropped.
        if (error == EEXIST)
            throw SibiloError(SibiloError::Case::integrity);
        throw fileError(QStringLiteral("The Sibilo file cannot be moved into place"), error);
    }
}
