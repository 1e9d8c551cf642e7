/*
 * Checks how the Sibilo executable is fetched, verified, installed and stopped. Downloads run
 * against a local HTTP server and install into a temporary folder, both new for each test; the
 * result is then judged by digest, permission bits, size and link count. Refusals are tested
 * together with their side effects: no leftover files, no extra requests and no change to things
 * the program does not own. The last tests stop real shell processes and cancel a transfer in
 * flight through the engine.
 */
#include "core/async/cancelled_error.h"
#include "speech/sibilo_download.h"
#include "speech/sibilo_engine.h"
#include "speech/sibilo_error.h"
#include "speech/sibilo_run.h"
#include "speech/sibilo_verification.h"
#include "support/local_http_server.h"
#include "support/task_probe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 22 bytes repeated 50 times make 1100 bytes, far below the 1 << 20 byte cap that the tests
// normally pass.
const QByteArray payload = QByteArray("#!/bin/sh\necho sibilo\n").repeated(50);

// Gives lower-case hex, the form the verification expects. Tests call toUpper() on it to get a
// digest that names the same bytes but must be refused.
QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Sets the mode with chmod after writing, because the umask would strip bits from a mode given at
// creation, and tests need exact ones such as 0770. Returns false when the open, a short write or
// the chmod fails.
bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestSibilo : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        server = std::make_unique<LocalHttpServer>();
        QVERIFY(server->listen());
        // The default handler knows one path and answers 404 for others. Tests that need
        // redirects, slow answers or silence replace it before they start a download.
        server->setHandler([](const HttpRequest &request) {
            if (request.path() == QLatin1String("/sibilo"))
                return HttpResponse::text(payload);
            return HttpResponse::text("missing", 404);
        });
        // Just a path; nothing exists there until a test or a download creates it.
        destination = folder->path() + QStringLiteral("/sibilo");
    }
    void cleanup()
    {
        server.reset();
        folder.reset();
    }

    void messages_data()
    {
        QTest::addColumn<int>("errorCase");
        QTest::addColumn<QString>("message");
        using C = SibiloError::Case;
        QTest::newRow("unsupportedLanguage")
            << int(C::unsupportedLanguage)
            << QStringLiteral("Sibilo supports English, French, German, Spanish, Italian, Dutch, and Polish only. "
                              "Select another language or use Whisper.");
        QTest::newRow("unsupportedArchitecture")
            << int(C::unsupportedArchitecture)
            << QStringLiteral("This experimental Sibilo executable supports Apple Silicon Macs only. Use Whisper on "
                              "this computer.");
        QTest::newRow("notDownloaded")
            << int(C::notDownloaded)
            << QStringLiteral("Sibilo is not downloaded. Select it and download it explicitly in Settings.");
        QTest::newRow("integrity") << int(C::integrity)
                                   << QStringLiteral("Sibilo download failed SHA-256 verification.");
        QTest::newRow("sandboxUnavailable")
            << int(C::sandboxUnavailable)
            << QStringLiteral("Sibilo needs macOS sandbox-exec; no unsandboxed fallback is allowed.");
        QTest::newRow("failed") << int(C::failed)
                                << QStringLiteral("Sibilo did not return a valid committed transcript.");
        QTest::newRow("timedOut") << int(C::timedOut) << QStringLiteral("Sibilo timed out.");
        QTest::newRow("cancelled") << int(C::cancelled) << QStringLiteral("Sibilo was cancelled.");
    }
    void messages()
    {
        QFETCH(int, errorCase);
        QFETCH(QString, message);
        const SibiloError error(static_cast<SibiloError::Case>(errorCase));
        QCOMPARE(error.message(), message);
        // what() has to carry the same text as message(), encoded as UTF-8, for callers that catch
        // a plain std::exception.
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("repository") << QStringLiteral("https://huggingface.co/x/y") << true;
        // Passes because QUrl lower-cases the host, so the comparison with the list does not
        // depend on the case in the address.
        QTest::newRow("cdn upper case") << QStringLiteral("https://CDN-LFS.HF.CO/abc") << true;
        QTest::newRow("xet bridge") << QStringLiteral("https://cas-bridge.xethub.hf.co/a?b=c") << true;
        QTest::newRow("http") << QStringLiteral("http://huggingface.co/x") << false;
        QTest::newRow("other host") << QStringLiteral("https://example.com/x") << false;
        // Starts with a permitted name but is another host, so a prefix comparison would wrongly
        // accept it. Hosts have to match as a whole.
        QTest::newRow("lookalike") << QStringLiteral("https://huggingface.co.evil.example/x") << false;
        QTest::newRow("user") << QStringLiteral("https://me@huggingface.co/x") << false;
        QTest::newRow("password") << QStringLiteral("https://:pw@huggingface.co/x") << false;
        // Refused although 443 is the https default: QUrl keeps a port that is written out, and an
        // address has to come without one.
        QTest::newRow("explicit port") << QStringLiteral("https://huggingface.co:443/x") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void redirects()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedRedirect(QUrl(url)), allowed);
        // Fixes the length of the list, so adding or removing a host has to be a deliberate change
        // here as well.
        QCOMPARE(allowedRedirectHosts().size(), 7);
    }

    void hexDigest()
    {
        // The function writes the given bytes as hex and does not hash them: 00ff10ab comes back
        // unchanged, with its leading zeros. The second check passes in the finished SHA-256 of
        // "abc".
        QCOMPARE(sha256Hex(QByteArray::fromHex("00ff10ab")), QStringLiteral("00ff10ab"));
        QCOMPARE(sha256Hex(QCryptographicHash::hash("abc", QCryptographicHash::Sha256)),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void fileChecks()
    {
        const QString digest = digestOf(payload);
        QVERIFY(writeFile(destination, payload, 0755));
        // The two checks differ in strictness. The one for a downloaded file looks at digest and
        // size cap, the one for an installed file also at the exact mode and the number of links.
        QVERIFY(verifyDownloadedFile(destination, digest, 1 << 20));
        QVERIFY(verifyInstalledFile(destination, digest, 0755, 1 << 20));
        QVERIFY(!verifyInstalledFile(destination, digest.toUpper(), 0755, 1 << 20));
        QVERIFY(!verifyInstalledFile(destination, digest, 0775, 1 << 20)); // extra write bit
        // The size cap is inclusive: the 1100 byte file fails with a cap of 1099 and passes with
        // 1100.
        QVERIFY(!verifyInstalledFile(destination, digest, 0755, payload.size() - 1));
        QVERIFY(verifyInstalledFile(destination, digest, 0755, payload.size()));

        const QString link = folder->path() + QStringLiteral("/link");
        QVERIFY(QFile::link(destination, link));
        // A symbolic link is refused even though the file it points to has the right digest.
        QVERIFY(!verifyDownloadedFile(link, digest, 1 << 20));

        const QString hard = folder->path() + QStringLiteral("/hard");
        // A second hard link means another name could change the same bytes, so the installed
        // check fails. The downloaded check does not count links and still passes.
        QCOMPARE(::link(QFile::encodeName(destination).constData(), QFile::encodeName(hard).constData()), 0);
        QVERIFY(!verifyInstalledFile(destination, digest, 0755, 1 << 20)); // two links
        QVERIFY(verifyDownloadedFile(destination, digest, 1 << 20));

        const QString empty = folder->path() + QStringLiteral("/empty");
        QVERIFY(writeFile(empty, {}, 0755));
        // The digest given here is the right one for no bytes at all, so the refusal comes from
        // the file being empty. The next line does the same for a folder.
        QVERIFY(!verifyDownloadedFile(empty, digestOf({}), 1 << 20));
        QVERIFY(!verifyDownloadedFile(folder->path(), digest, 1 << 20));
    }

    void downloadInstalls()
    {
        QList<qint64> written;
        auto probe = download([&](qint64 w, qint64) { written.append(w); });
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        QVERIFY(verifyInstalledFile(destination, digestOf(payload), 0750, 1 << 20));
        QVERIFY(!written.isEmpty());
        // The last report has to equal the full 1100 bytes, so a progress display reaches its end.
        QCOMPARE(written.last(), payload.size());
        // Lists hidden files too, so a temporary file left beside the installed one would show up.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Hidden | QDir::Files), QStringList{QStringLiteral("sibilo")});

        // Already installed: nothing is downloaded, nothing reported.
        written.clear();
        const auto requests = server->requests().size();
        auto again = download([&](qint64 w, qint64) { written.append(w); });
        QVERIFY(again->wait());
        QCOMPARE(again->errorText(), QString());
        QCOMPARE(server->requests().size(), requests);
        QVERIFY(written.isEmpty());
    }

    void damagedOwnFileIsReplaced()
    {
        // The content is right and only the mode is wrong: 0770 instead of 0750. Such a regular
        // file may be replaced, in contrast to the symbolic link in the next test.
        QVERIFY(writeFile(destination, payload, 0770)); // wrong mode: ours, but not valid
        auto probe = download();
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        QVERIFY(verifyInstalledFile(destination, digestOf(payload), 0750, 1 << 20));
    }

    void foreignThingsAreLeftAlone()
    {
        const QString target = folder->path() + QStringLiteral("/elsewhere");
        QVERIFY(writeFile(target, "precious", 0644));
        QVERIFY(QFile::link(target, destination));
        auto probe = download();
        QVERIFY(probe->wait());
        // The refusal comes before any network traffic, as the empty request list at the end
        // shows. Both the link and the file behind it stay as they were.
        QCOMPARE(probe->errorText(), SibiloError::messageFor(SibiloError::Case::integrity));
        QVERIFY(QFileInfo(destination).isSymLink());
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("precious"));
        QVERIFY(server->requests().isEmpty());
    }

    void integrityFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("digest");
        QTest::newRow("digest mismatch") << QStringLiteral("/sibilo") << digestOf("other");
        // The bytes match, but the digest is compared in lower case, so this row fails like a real
        // mismatch.
        QTest::newRow("upper-case digest") << QStringLiteral("/sibilo") << digestOf(payload).toUpper();
        QTest::newRow("not found") << QStringLiteral("/missing") << digestOf(payload);
        QTest::newRow("redirect to http") << QStringLiteral("/to-http") << digestOf(payload);
        QTest::newRow("redirect elsewhere") << QStringLiteral("/to-elsewhere") << digestOf(payload);
        QTest::newRow("redirect with user") << QStringLiteral("/to-user") << digestOf(payload);
        QTest::newRow("redirect with port") << QStringLiteral("/to-port") << digestOf(payload);
    }
    void integrityFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, digest);
        server->setHandler([this](const HttpRequest &request) {
            const QString p = request.path();
            if (p == QLatin1String("/sibilo"))
                return HttpResponse::text(payload);
            if (p == QLatin1String("/to-http"))
                return HttpResponse::redirect(QUrl(QStringLiteral("http://huggingface.co/sibilo")));
            // Points back to the local server, which would deliver the right payload. The row can
            // therefore fail only because the redirect itself is refused, and following it would
            // raise the request count to 2.
            if (p == QLatin1String("/to-elsewhere"))
                return HttpResponse::redirect(server->url(QStringLiteral("/sibilo")));
            if (p == QLatin1String("/to-user"))
                return HttpResponse::redirect(QUrl(QStringLiteral("https://me@huggingface.co/sibilo")));
            if (p == QLatin1String("/to-port"))
                return HttpResponse::redirect(QUrl(QStringLiteral("https://huggingface.co:8443/sibilo")));
            return HttpResponse::text("missing", 404);
        });
        auto probe
            = TaskProbe<void>::watch(sibiloDownload(server->url(path), destination, digest, 0750, 1 << 20, {}, {}));
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), SibiloError::messageFor(SibiloError::Case::integrity));
        QVERIFY(!QFileInfo::exists(destination));
        // Includes hidden and system entries, so neither a temporary file nor a dangling link can
        // go unnoticed after a failure.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Hidden | QDir::Files | QDir::System), QStringList());
        QCOMPARE(server->requests().size(), 1); // refused redirects are never followed
    }

    void allowedRedirectIsFollowed()
    {
        server->setHandler([this](const HttpRequest &request) {
            if (request.path() == QLatin1String("/start"))
                return HttpResponse::redirect(server->url(QStringLiteral("/sibilo")));
            return HttpResponse::text(payload);
        });
        // Passed as the last argument in place of the standard redirect rule, which would refuse
        // plain http to 127.0.0.1. The two requests counted below are /start and its target.
        auto local = [](const QUrl &url) { return url.host() == QLatin1String("127.0.0.1"); };
        auto probe = TaskProbe<void>::watch(sibiloDownload(server->url(QStringLiteral("/start")), destination,
                                                           digestOf(payload), 0750, 1 << 20, {}, {}, local));
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        QCOMPARE(server->requests().size(), 2);
        QVERIFY(verifyInstalledFile(destination, digestOf(payload), 0750, 1 << 20));
    }

    void sizeCapCancels()
    {
        const QByteArray big(200000, 'x');
        server->setHandler([big](const HttpRequest &) {
            // Sends 200000 bytes in pieces of 10000, 10 ms apart. The cap of 50000 is reached
            // after about five pieces, while most of the body is still to come.
            HttpResponse response = HttpResponse::text(big);
            response.chunkSize = 10000;
            response.chunkInterval = std::chrono::milliseconds(10);
            return response;
        });
        QList<qint64> reported;
        auto probe
            = TaskProbe<void>::watch(sibiloDownload(server->url(QStringLiteral("/sibilo")), destination, digestOf(big),
                                                    0750, 50000, [&](qint64 w, qint64) { reported.append(w); }, {}));
        QVERIFY(probe->wait());
        // Going over the cap ends as a cancellation, not as an integrity error. The digest passed
        // in is the right one for the body, so it cannot be the cause.
        QVERIFY(probe->failedWith<CancelledError>());
        QVERIFY(!QFileInfo::exists(destination));
        for (qint64 w : reported)
            QVERIFY(w <= 50000);
    }

    void noReplaceRename()
    {
        const QString from = folder->path() + QStringLiteral("/from");
        QVERIFY(writeFile(from, "new", 0600));
        QVERIFY(writeFile(destination, "old", 0600));
        // An existing target gives EEXIST as the return value, and both files keep their place and
        // content. Once the target is gone, the same call returns 0 and moves the file.
        QCOMPARE(renameNoReplace(from, destination), EEXIST);
        QVERIFY(QFile::exists(from));
        QFile old(destination);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        QVERIFY(QFile::remove(destination));
        QCOMPARE(renameNoReplace(from, destination), 0);
        QVERIFY(!QFile::exists(from));
    }

    void stopTerminatesThenKills_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("killed");
        // With exec, sleep takes the place of the shell, so the terminate signal reaches it
        // directly and ends it. The second script ignores that signal and loops, so only a kill
        // can end it.
        QTest::newRow("exits on terminate") << QStringLiteral("exec sleep 30") << false;
        QTest::newRow("ignores terminate") << QStringLiteral("trap '' TERM; while :; do sleep 0.05; done") << true;
    }
    void stopTerminatesThenKills()
    {
        QFETCH(QString, script);
        QFETCH(bool, killed);
        QProcess process;
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(process.waitForStarted());
        QTest::qWait(100); // let the shell install its trap
        QList<int> sent;
        // The lambda records the signal and also delivers it, so the process really dies. The list
        // is declared before the run and so outlives it, which the captured reference needs.
        SibiloRun run(&process, std::chrono::milliseconds(200), [&sent](pid_t pid, int sig) {
            sent.append(sig);
            return ::kill(pid, sig);
        });
        run.stop();
        QVERIFY(run.isStopped());
        QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 5000);
        // Waits longer than the 200 ms grace period, so a kill sent late to a process that had
        // already exited would still be recorded.
        QTest::qWait(300);
        // The first, polite terminate does not go through the passed function; a stubborn process
        // leaves a single SIGKILL in the list and an obedient one leaves nothing.
        QCOMPARE(sent, killed ? QList<int>{SIGKILL} : QList<int>{});
        run.stop(); // again: nothing happens
    }

    void engineCancel()
    {
        SibiloEngine engine(folder->path() + QStringLiteral("/Sibilo"), {});
        QCOMPARE(engine.directory(), folder->path() + QStringLiteral("/Sibilo"));
        engine.cancel(); // nothing to cancel
        QVERIFY(!engine.downloadTask() && !engine.cancelledDownload());

        // A download in flight moves to cancelledDownload and its transfer ends.
        server->setHandler([](const HttpRequest &) {
            HttpResponse never;
            never.neverAnswer = true;
            return never;
        });
        auto probe = TaskProbe<void>::watch(engine.download(
            server->url(QStringLiteral("/sibilo")), QStringLiteral("sibilo"), digestOf(payload), 0750, 1 << 20, {}));
        // Waits until the request has reached the server, so the cancel hits a transfer under way
        // and not one that has yet to start.
        QTRY_COMPARE(server->requests().size(), 1);
        QVERIFY(engine.downloadTask().has_value());
        // Copied now because cancel() empties downloadTask(); the id is needed afterwards to
        // recognise the same task in cancelledDownload().
        const QUuid id = engine.downloadTask()->id;
        QCOMPARE(engine.downloadToken(), id);
        engine.cancel();
        QVERIFY(!engine.downloadTask());
        QVERIFY(engine.cancelledDownload() && engine.cancelledDownload()->id == id);
        QVERIFY(probe->wait());
        QVERIFY(probe->failedWith<CancelledError>());
        // QFile::Permissions uses one hex digit per class, so 0x0700 is full access for the user,
        // and nothing for group or others.
        QCOMPARE(QFileInfo(engine.directory()).permissions() & 0x0777, QFile::Permissions(0x0700));
    }

    void defaultDirectoryIsInTheDataFolder()
    {
        QVERIFY(SibiloEngine::defaultDirectory().endsWith(QStringLiteral("/Vantelo/Sibilo")));
    }

private:
    // Fetches /sibilo with the payload's true digest, mode 0750, a 1 << 20 byte cap, no
    // cancellation token and the standard redirect rule. The caller has to keep whatever the
    // report lambda captures alive until the probe has finished.
    std::shared_ptr<TaskProbe<void>> download(DownloadProgress report = {})
    {
        return TaskProbe<void>::watch(sibiloDownload(server->url(QStringLiteral("/sibilo")), destination,
                                                     digestOf(payload), 0750, 1 << 20, std::move(report), {}));
    }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<LocalHttpServer> server;
    QString destination;
};

QTEST_GUILESS_MAIN(TestSibilo)
#include "test_sibilo.moc"
