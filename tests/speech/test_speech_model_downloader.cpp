/*
 * Checks that a speech model arrives complete, verified and private, or not at all. A local HTTP
 * server serves 300000 random bytes, and a one-entry catalog holds their size and digest; the
 * downloader writes to a ".part" file and gives it the model's name after the check. The tests
 * break one thing at a time: the connection, the content, the status, a file already in the way,
 * or the wish to go on. Handlers read the shared content and flags at request time, so a test may
 * change these after init().
 */
#include "core/async/cancellation_source.h"
#include "core/async/cancelled_error.h"
#include "speech/speech_engine_error.h"
#include "speech/speech_model_downloader.h"
#include "support/local_http_server.h"
#include "support/task_probe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The same seed gives the same bytes on each run, so a failure can be repeated. The buffer starts
// uninitialised, which is fine because the loop writes each byte.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (auto &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QString digestOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Serves `content` under /ggml-test.bin, honouring "Range: bytes=N-" when asked to.
HttpResponse serveFile(const HttpRequest &request, const QByteArray &content, bool honourRange)
{
    if (request.path() != QLatin1String("/models/ggml-test.bin"))
        return HttpResponse::text("not found", 404);
    // Accepts just the open-ended form, such as "bytes=120000-". A range with an end does not
    // match and gets the whole file.
    static const QRegularExpression range(QStringLiteral("^bytes=(\\d+)-$"));
    const auto match = range.match(QString::fromLatin1(request.header("range")));
    if (honourRange && match.hasMatch()) {
        const qint64 start = match.captured(1).toLongLong();
        // For 300000 bytes, a start of 299999 still yields one byte, while 300000 has nothing left
        // and gets status 416.
        if (start >= content.size())
            return HttpResponse::text("", 416);
        HttpResponse partial;
        partial.status = 206;
        partial.body = content.mid(start);
        // The end position is inclusive, hence size minus one: a start of 120000 gives "bytes
        // 120000-299999/300000".
        partial.headers.append({"Content-Range",
                                "bytes " + QByteArray::number(start) + '-' + QByteArray::number(content.size() - 1)
                                    + '/' + QByteArray::number(content.size())});
        return partial;
    }
    // Also the answer of a server that ignores ranges: the body starts at byte 0 and the status is
    // not 206, which tells the client that its partial file was not continued.
    HttpResponse whole;
    whole.body = content;
    return whole;
}

// Owner, group and other bits of QFile::Permissions (the "user" bits repeat the owner's).
constexpr int modeBits = 0x7077;

} // namespace

class TestSpeechModelDownloader : public QObject {
    Q_OBJECT

private slots:
    // The order matters: content has to be filled before makeDownloader() takes its size and
    // digest, and the server has to listen before its address is used.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        content = randomBytes(300000, 7);
        server = std::make_unique<LocalHttpServer>();
        QVERIFY(server->listen());
        // Set again here because resumesAPartialDownload() turns it off and the test object is
        // shared by the test functions.
        honourRange = true;
        server->setHandler([this](const HttpRequest &request) { return serveFile(request, content, honourRange); });
        downloader = makeDownloader(digestOf(content));
    }
    void cleanup()
    {
        downloader.reset();
        server.reset();
        folder.reset();
    }

    void downloadsVerifiesAndReportsProgress()
    {
        QList<QPair<qint64, qint64>> reports;
        auto probe = TaskProbe<QString>::watch(downloader->download(QStringLiteral("test"),
                                                                    [&](qint64 c, qint64 t) {
                                                                        reports.append({c, t});
                                                                    },
                                                                    {}));
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        const QString path = *probe->value();
        // The path is built from the models folder, "whisper-" plus the id, and the file name from
        // the catalog.
        QCOMPARE(path, folder->path() + QStringLiteral("/Models/whisper-test/ggml-test.bin"));
        QVERIFY(QDir(folder->path() + QStringLiteral("/Models")).dirName().endsWith(QStringLiteral("Models")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        QVERIFY(!reports.isEmpty());
        // The final report is 300000 of 300000. Together with the loop below this shows that
        // progress never runs backwards and does reach the total.
        QCOMPARE(reports.last(), (QPair<qint64, qint64>{content.size(), content.size()}));
        for (int i = 1; i < reports.size(); ++i)
            QVERIFY(reports[i].first >= reports[i - 1].first);
        QVERIFY(downloader->isDownloaded(QStringLiteral("test")));

        // A second call uses the verified file without asking the server.
        const auto requests = server->requests().size();
        auto again = TaskProbe<QString>::watch(downloader->download(QStringLiteral("test"), {}, {}));
        QVERIFY(again->wait());
        QCOMPARE(*again->value(), path);
        QCOMPARE(server->requests().size(), requests);
    }

    void resumesAPartialDownload_data()
    {
        QTest::addColumn<bool>("serverHonoursRange");
        QTest::newRow("range answered") << true;
        QTest::newRow("range ignored") << false;
    }
    void resumesAPartialDownload()
    {
        QFETCH(bool, serverHonoursRange);
        honourRange = serverHonoursRange;
        // Plants the part file an interrupted download would leave. It holds the true first 120000
        // bytes, so the remaining 180000 complete it.
        const QString part = folder->path() + QStringLiteral("/Models/whisper-test/ggml-test.bin.part");
        QVERIFY(QDir().mkpath(QFileInfo(part).path()));
        QFile partial(part);
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(content.left(120000));
        partial.close();

        auto probe = TaskProbe<QString>::watch(downloader->download(QStringLiteral("test"), {}, {}));
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        // The offset asked for equals the size of the part file, in both rows, since the client
        // cannot know beforehand whether the server honours ranges.
        QCOMPARE(server->requests().last().header("range"), QByteArray("bytes=120000-"));
        QFile file(*probe->value());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // In the row with the ignored range the full answer has to replace the part. Appending it
        // would give 420000 bytes instead of 300000.
        QCOMPARE(file.readAll(), content);
    }

    void droppedConnectionKeepsThePartForTheNextAttempt()
    {
        server->setHandler([this](const HttpRequest &request) {
            HttpResponse response = serveFile(request, content, true);
            // Cuts the connection only when no range is asked for. The first attempt thus fails
            // after 100000 bytes, and the second gets through if it resumes from the part file.
            if (request.header("range").isEmpty())
                response.closeAfterBodyBytes = 100000;
            return response;
        });
        auto first = TaskProbe<QString>::watch(downloader->download(QStringLiteral("test"), {}, {}));
        QVERIFY(first->wait());
        QVERIFY(first->failedWith<SpeechEngineError>());
        // Compares the beginning only, because the rest of the text describes the network error.
        QVERIFY(first->errorText().startsWith(QStringLiteral("The speech model \"test\" could not be downloaded")));
        const QString path = downloader->modelFilePath(QStringLiteral("test"));
        QVERIFY(!QFile::exists(path));
        QVERIFY(QFileInfo(path + QStringLiteral(".part")).size() > 0);

        auto second = TaskProbe<QString>::watch(downloader->download(QStringLiteral("test"), {}, {}));
        QVERIFY(second->wait());
        QCOMPARE(second->errorText(), QString());
        // The offset is left open, as the number of bytes saved before the connection broke is not
        // fixed.
        QVERIFY(server->requests().last().header("range").startsWith("bytes="));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    void corruptDownloadNeverReachesItsName()
    {
        // Has to run before the next line: the catalog keeps the digest of the intact bytes, while
        // the handler will serve the changed ones. The size stays the same, so the digest alone
        // can reveal the change.
        downloader = makeDownloader(digestOf(content));
        content[1000] = char(content[1000] ^ 0x55); // what the server sends no longer matches
        auto probe = TaskProbe<QString>::watch(downloader->download(QStringLiteral("test"), {}, {}));
        QVERIFY(probe->wait());
        QVERIFY(probe->failedWith<SpeechEngineError>());
        QCOMPARE(probe->errorText(),
                 QStringLiteral("The downloaded speech model \"test\" failed its SHA-256 check "
                                "and was removed. Try again."));
        const QString path = downloader->modelFilePath(QStringLiteral("test"));
        QVERIFY(!QFile::exists(path));
        // The part file has to go as well, or the next attempt would resume from the damaged bytes
        // and fail again.
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        QVERIFY(!downloader->isDownloaded(QStringLiteral("test")));
    }

    // A file of another size under the model's name (the user's own build, or one still being
    // copied) is not the program's to delete: it is kept aside under a name that says why, the
    // failure says so, and a later purge leaves it too.
    void aPlacedFileOfAnotherSizeIsKeptAside_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("the download then succeeds") << true;
        QTest::newRow("the download then fails") << false;
    }
    void aPlacedFileOfAnotherSizeIsKeptAside()
    {
        QFETCH(bool, online);
        // Simulates the offline row with a 503 answer. The placed file must be kept aside in both
        // rows, whatever becomes of the download.
        if (!online)
            server->setHandler([](const HttpRequest &) { return HttpResponse::text("nope", 503); });
        const QString path = downloader->modelFilePath(QStringLiteral("test"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray placed = randomBytes(1234, 3);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(placed), placed.size());
        }
        // An earlier one of the same name is not overwritten either.
        {
            QFile earlier(path + QStringLiteral(".wrong-size"));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            QCOMPARE(earlier.write("older"), qint64(5));
        }
        const QString aside = path + QStringLiteral(".wrong-size-2");
        // The plain ".wrong-size" name is taken by the file written above, so the next free one
        // ends in "-2". Asking for the name does not use it up: the download below still picks the
        // same one.
        QCOMPARE(SpeechModelDownloader::setAsideName(path), aside);

        // Registered before the download because the warning is logged during it. Qt Test fails
        // the function if the message never comes, so this also checks its exact wording.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("The ggml-test.bin that was in %1 has 1234 bytes, not the "
                                                       "model's 300000: it was kept as ggml-test.bin.wrong-size-2.")
                                            .arg(QFileInfo(path).absolutePath())));
        auto probe = TaskProbe<QString>::watch(downloader->download(QStringLiteral("test"), {}, {}));
        QVERIFY(probe->wait());
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), placed);
        kept.close();
        if (online) {
            QCOMPARE(probe->errorText(), QString());
            QVERIFY(downloader->isDownloaded(QStringLiteral("test")));
        } else {
            // The note about the kept file is added to the error, as the user would otherwise not
            // learn where it went. Without such a file the text ends after the status, as
            // failures() shows.
            QCOMPARE(probe->errorText(),
                     QStringLiteral("The speech model \"test\" could not be downloaded: the server answered HTTP 503. "
                                    "The ggml-test.bin that was in %1 has 1234 bytes, not the model's 300000: it was "
                                    "kept as ggml-test.bin.wrong-size-2.")
                         .arg(QFileInfo(path).absolutePath()));
            QVERIFY(!QFile::exists(path));
        }

        // Removes the model and its part file, but the folder stays, because it still holds the
        // two files kept aside.
        downloader->purge(QStringLiteral("test"));
        QVERIFY(QFile::exists(aside));
        QVERIFY(QFile::exists(path + QStringLiteral(".wrong-size")));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The two rows with an unknown id use status 200, so the server would have answered well
        // and the failure can come only from the catalog lookup.
        QTest::newRow("unknown id") << QStringLiteral("huge") << 200
                                    << QStringLiteral("\"huge\" is not a known speech model.");
        QTest::newRow("empty id") << QString() << 200 << QStringLiteral("\"\" is not a known speech model.");
        QTest::newRow("not found") << QStringLiteral("test") << 404
                                   << QStringLiteral("The speech model \"test\" could not be downloaded: the server "
                                                     "answered HTTP 404");
        QTest::newRow("server error") << QStringLiteral("test") << 503
                                      << QStringLiteral("The speech model \"test\" could not be downloaded: the "
                                                        "server answered HTTP 503");
    }
    void failures()
    {
        QFETCH(QString, modelId);
        QFETCH(int, status);
        QFETCH(QString, error);
        server->setHandler([status](const HttpRequest &) { return HttpResponse::text("nope", status); });
        auto probe = TaskProbe<QString>::watch(downloader->download(modelId, {}, {}));
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), error);
        // Status 200 marks the rows with an unknown id, which have to be refused before any
        // request is sent.
        if (status == 200)
            QVERIFY(server->requests().isEmpty());
    }

    void cancellingStopsTheTransfer()
    {
        server->setHandler([this](const HttpRequest &request) {
            // Thirty pieces of 10000 bytes, 20 ms apart, take more than half a second, which
            // leaves time to cancel in the middle.
            HttpResponse response = serveFile(request, content, true);
            response.chunkSize = 10000;
            response.chunkInterval = std::chrono::milliseconds(20);
            return response;
        });
        CancellationSource source;
        bool cancelled = false;
        auto probe = TaskProbe<QString>::watch(downloader->download(
            QStringLiteral("test"),
            [&](qint64 completed, qint64) {
                // Waits for real data and cancels once. The flag is needed because further reports
                // may still arrive after the first cancel.
                if (completed > 0 && !cancelled) {
                    cancelled = true;
                    source.cancel();
                }
            },
            source.token()));
        QVERIFY(probe->wait());
        QVERIFY(probe->failedWith<CancelledError>());
        QVERIFY(!QFile::exists(downloader->modelFilePath(QStringLiteral("test"))));
    }

    void purgeRemovesOnlyThatModel()
    {
        const QString models = folder->path() + QStringLiteral("/Models");
        // The names are close on purpose: "whisper-other-test" and "keep-test" both end in
        // "-test", so matching by suffix would delete too much.
        for (const char *name : {"whisper-test", "whisper-other-test", "whisper-tiny.en", "keep-test"}) {
            QVERIFY(QDir().mkpath(models + QLatin1Char('/') + QLatin1String(name)));
            QFile marker(models + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/file"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        // An empty id, an unknown one and one that contains a path must remove nothing, so all
        // four folders are still counted. An empty id taken literally could otherwise reach beyond
        // a single model.
        downloader->purge(QString());
        downloader->purge(QStringLiteral("unknown"));
        downloader->purge(QStringLiteral("../Models"));
        QCOMPARE(QDir(models).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 4);

        downloader->purge(QStringLiteral("test"));
        // entryList() sorts by name, so the expected list has to be in alphabetical order.
        QCOMPARE(QDir(models).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("keep-test"), QStringLiteral("whisper-other-test"),
                              QStringLiteral("whisper-tiny.en")}));
    }

    // Models sit in the private data folder: folders 0700 (also one an older version left open),
    // the part file and the model 0600.
    void foldersAndFilesArePrivate()
    {
        const QString models = folder->path() + QStringLiteral("/Models");
        QVERIFY(QDir().mkpath(models));
        // Opens the folder to 0755 beforehand, so the test shows that an existing folder is
        // tightened to 0700 and not merely created that way.
        QVERIFY(QFile::setPermissions(models,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        server->setHandler([this](const HttpRequest &request) {
            // The part file exists while the answer is written.
            const QFileInfo part(folder->path() + QStringLiteral("/Models/whisper-test/ggml-test.bin.part"));
            // Runs when the request arrives. A part file that does not exist yet is recorded as
            // -1, which fails the later comparison, so the file has to be private before the first
            // byte comes in.
            partMode = part.exists() ? int(part.permissions() & modeBits) : -1;
            return serveFile(request, content, honourRange);
        });
        auto probe = TaskProbe<QString>::watch(downloader->download(QStringLiteral("test"), {}, {}));
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        const int folderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const int fileMode = QFile::ReadOwner | QFile::WriteOwner;
        QCOMPARE(int(QFileInfo(models).permissions() & modeBits), folderMode);
        QCOMPARE(int(QFileInfo(models + QStringLiteral("/whisper-test")).permissions() & modeBits), folderMode);
        QCOMPARE(partMode, fileMode);
        QCOMPARE(int(QFileInfo(*probe->value()).permissions() & modeBits), fileMode);
    }

    // A file: base address is a local mirror (the offline way); another scheme is refused clearly.
    void localMirrorAndOtherSchemes()
    {
        QTemporaryDir mirror;
        QFile file(mirror.filePath(QStringLiteral("ggml-test.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Uses the same id, size and digest as the HTTP tests, so the two sources differ in the
        // base address alone.
        SpeechModelCatalog catalog(
            {{QStringLiteral("test"), QStringLiteral("ggml-test.bin"), content.size(), digestOf(content)}});
        SpeechModelDownloader local(folder->path() + QStringLiteral("/Models"), catalog,
                                    QUrl::fromLocalFile(mirror.path()));
        QList<QPair<qint64, qint64>> reports;
        auto probe = TaskProbe<QString>::watch(local.download(QStringLiteral("test"),
                                                              [&](qint64 c, qint64 t) {
                                                                  reports.append({c, t});
                                                              },
                                                              {}));
        QVERIFY(probe->wait());
        QCOMPARE(probe->errorText(), QString());
        QFile copied(*probe->value());
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), content);
        QCOMPARE(reports.last(), (QPair<qint64, qint64>{content.size(), content.size()}));

        QVERIFY(local.isDownloaded(QStringLiteral("test")));
        // The purge is needed first: with a verified copy in place, the next download would use it
        // and not notice that the mirror's file is gone.
        local.purge(QStringLiteral("test"));
        QVERIFY(QFile::remove(file.fileName()));
        auto missing = TaskProbe<QString>::watch(local.download(QStringLiteral("test"), {}, {}));
        QVERIFY(missing->wait());
        // The error has to name the missing file with its path, since that is what the owner of a
        // mirror needs to put right.
        QVERIFY2(missing->errorText().contains(file.fileName()), qPrintable(missing->errorText()));
        QVERIFY(!QFile::exists(folder->path() + QStringLiteral("/Models/whisper-test/ggml-test.bin.part")));

        // The constructor takes the ftp address without complaint; the refusal comes from
        // download(), through the same error path as other failures.
        SpeechModelDownloader ftp(folder->path() + QStringLiteral("/Models"), catalog,
                                  QUrl(QStringLiteral("ftp://mirror.example/")));
        auto refused = TaskProbe<QString>::watch(ftp.download(QStringLiteral("test"), {}, {}));
        QVERIFY(refused->wait());
        QVERIFY2(refused->errorText().contains(QStringLiteral("is not an https:, http: or file: address")),
                 qPrintable(refused->errorText()));
    }

    void baseAddressFromTheEnvironment()
    {
        qputenv("VANTELO_MODEL_BASE_URL", "http://127.0.0.1:9/mirror");
        SpeechModelDownloader fromEnvironment(folder->path(), SpeechModelCatalog({}));
        // Unset straight after the construction. The address is still found below, so it was read
        // in the constructor, and the second downloader then sees the standard one.
        qunsetenv("VANTELO_MODEL_BASE_URL");
        // A slash is added at the end. Without it, a file name resolved against ".../mirror" would
        // replace "mirror" instead of going below it.
        QCOMPARE(fromEnvironment.baseUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/mirror/")));
        SpeechModelDownloader standard(folder->path(), SpeechModelCatalog::standard());
        QCOMPARE(standard.baseUrl(), SpeechModelDownloader::defaultBaseUrl());
        QVERIFY(standard.baseUrl().toString().startsWith(
            QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/")));
    }

    void standardCatalog_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("file");
        QTest::newRow("tiny") << QStringLiteral("tiny") << QStringLiteral("ggml-tiny.bin");
        QTest::newRow("base.en") << QStringLiteral("base.en") << QStringLiteral("ggml-base.en.bin");
        QTest::newRow("small") << QStringLiteral("small") << QStringLiteral("ggml-small.bin");
        QTest::newRow("medium") << QStringLiteral("medium") << QStringLiteral("ggml-medium.bin");
        // Here the id and the file name do not follow the common "ggml-" plus id pattern, so the
        // name cannot be derived from the id and has to come from the catalog.
        QTest::newRow("large") << QStringLiteral("large-v3-v20240930") << QStringLiteral("ggml-large-v3-turbo.bin");
    }
    void standardCatalog()
    {
        QFETCH(QString, id);
        QFETCH(QString, file);
        const auto entry = SpeechModelCatalog::standard().find(id);
        QVERIFY(entry);
        QCOMPARE(entry->fileName, file);
        QVERIFY(entry->size > 0);
        // Requires 64 lower-case hex digits, the same form that digestOf() produces.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(entry->sha256).hasMatch());
        // Sibilo is not one of the downloadable ggml models, so this catalog must not offer it.
        QVERIFY(!SpeechModelCatalog::standard().contains(QStringLiteral("sibilo")));
    }

private:
    // Takes the size of content at the moment of the call but the digest from the caller. The base
    // address ends in /models/, which gives the one path that serveFile() answers.
    std::unique_ptr<SpeechModelDownloader> makeDownloader(const QString &digest)
    {
        SpeechModelCatalog catalog({{QStringLiteral("test"), QStringLiteral("ggml-test.bin"), content.size(), digest}});
        return std::make_unique<SpeechModelDownloader>(folder->path() + QStringLiteral("/Models"), catalog,
                                                       server->url(QStringLiteral("/models/")));
    }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<SpeechModelDownloader> downloader;
    QByteArray content;
    bool honourRange = true;
    // Written by the handler in foldersAndFilesArePrivate() while the transfer runs, and compared
    // after it has ended; -1 means no part file was seen.
    int partMode = -1;
};

QTEST_GUILESS_MAIN(TestSpeechModelDownloader)
#include "test_speech_model_downloader.moc"
