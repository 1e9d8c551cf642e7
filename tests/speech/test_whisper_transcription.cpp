// The whole road with the real engine: a small random-weight model served over HTTP is
// downloaded, verified, loaded and used; damaged copies never load.
#include "speech/speech_engine_error.h"
#include "speech/speech_model_downloader.h"
#include "speech/transcriber.h"
#include "speech/whisper_speech_engine.h"
#include "speech/whisper_speech_pipeline.h"
#include "support/local_http_server.h"
#include "support/task_probe.h"
#include "support/whisper/random_model.h"
#include "whisper/decoding_options.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// This id goes to both the catalog and the transcriber. The expected log messages below spell it
// out literally, so changing it here means changing those patterns too.
const QString modelId = QStringLiteral("tiny-test");

// A short 16 kHz mono 16-bit WAV: a falling tone with some noise.
QByteArray shortWav()
{
    const int rate = 16000;
    // One and a half seconds: 16000 * 3 / 2 = 24000 samples, the number the first test expects
    // back from readWav().
    const int count = rate * 3 / 2;
    QByteArray data;
    QDataStream pcm(&data, QIODevice::WriteOnly);
    pcm.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / rate;
        // The two amplitudes add up to at most 0.32, about 10485 after scaling, so the conversion
        // to qint16 cannot overflow. The noise is a plain function of i, which makes the bytes the
        // same on every run.
        const double value = 0.3 * std::sin(2 * M_PI * (440.0 - 100.0 * t) * t) + 0.02 * std::sin(i * 12.9898);
        pcm << qint16(std::lround(value * 32767));
    }
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Tags are written raw because streaming a C string into a QDataStream would put a length in
    // front of it.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, so 48000 bytes of samples give 48036.
    out << quint32(36 + data.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(data.size());
    out.writeRawData(data.constData(), int(data.size()));
    return wav;
}

// Samples of a canonical 16-bit mono WAV as floats in [-1, 1].
std::vector<float> readWav(const QByteArray &wav)
{
    std::vector<float> samples;
    // Accepts only a header of exactly 44 bytes with the data chunk at offset 36; anything else
    // yields an empty vector rather than an error.
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(36, 4) != "data")
        return samples;
    const char *pcm = wav.constData() + 44;
    const qsizetype count = (wav.size() - 44) / 2;
    samples.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Both bytes go through quint8 first: where char is signed, a low byte of 0x80 or more
        // would otherwise be sign-extended and overwrite the high byte in the OR.
        const auto low = quint8(pcm[2 * i]);
        const auto high = quint8(pcm[2 * i + 1]);
        // The joined 16 bits are reinterpreted as signed before scaling: bytes 00 80 become -32768
        // and so -1.0, while FF 7F become 32767, just under 1.0.
        samples.push_back(float(qint16(quint16(low | (high << 8)))) / 32768.0f);
    }
    return samples;
}

// The real engine with a short decoding budget: random weights never stop on their own, and
// the full budget (224 tokens, five fallbacks) costs minutes on a busy machine. Loading,
// verification and the transcription path are unchanged.
class ShortBudgetPipeline : public SpeechPipeline {
public:
    explicit ShortBudgetPipeline(std::shared_ptr<SpeechPipeline> inner)
        : m_inner(std::move(inner))
    {
    }
    QStringList transcribe(const std::vector<float> &samples, const DecodingOptions &options,
                           std::stop_token stop) override
    {
        // Works on a copy, since the caller's options are const; the language and all other
        // settings reach the inner pipeline as given.
        DecodingOptions shorter = options;
        shorter.sampleLength = 4;
        shorter.temperatureFallbackCount = 0;
        return m_inner->transcribe(samples, shorter, stop);
    }

private:
    std::shared_ptr<SpeechPipeline> m_inner;
};

class ShortBudgetEngine : public SpeechEngine {
public:
    std::shared_ptr<SpeechPipeline> load(const QString &modelFile, std::stop_token stop) override
    {
        // The real load runs first, so when it throws, its exception reaches the transcriber
        // unchanged and no wrapper is made.
        return std::make_shared<ShortBudgetPipeline>(m_engine.load(modelFile, stop));
    }

private:
    WhisperSpeechEngine m_engine;
};

} // namespace

// The random model is written once and shared by all tests, while init() gives each test its own
// data folder, server, downloader and transcriber, so request counts and files on disk start from
// zero every time.
class TestWhisperTranscription : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        const QString path = fixtures.filePath(QStringLiteral("model.bin"));
        std::string error;
        QVERIFY2(whisper::fixture::writeRandomModel(QFile::encodeName(path).toStdString(), {}, &error), error.c_str());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        model = file.readAll();
        QVERIFY(model.size() > 1000);
    }

    void init()
    {
        data = std::make_unique<QTemporaryDir>();
        // A test may damage this copy; `model` stays intact as the reference for the size, the
        // digest and the final comparison.
        served = model;
        server = std::make_unique<LocalHttpServer>();
        QVERIFY(server->listen());
        // The handler reads `served` when a request arrives, so a change made by a test after
        // init() still reaches the download.
        server->setHandler([this](const HttpRequest &request) {
            if (request.path() != QLatin1String("/resolve/ggml-tiny-test.bin"))
                return HttpResponse::text("not found", 404);
            HttpResponse response;
            response.body = served;
            return response;
        });
        // The digest comes from `model`, not from `served`: altering the served bytes therefore
        // makes the verification fail.
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex());
        downloader = std::make_unique<SpeechModelDownloader>(
            data->path() + QStringLiteral("/Models"),
            SpeechModelCatalog({{modelId, QStringLiteral("ggml-tiny-test.bin"), model.size(), digest}}),
            server->url(QStringLiteral("/resolve/")));
        transcriber = std::make_unique<Transcriber>(modelId, engine, *downloader);
    }
    void cleanup()
    {
        // Reverse order of init(): the transcriber was built on the downloader, which in turn uses
        // the server and the data folder.
        transcriber.reset();
        downloader.reset();
        server.reset();
        data.reset();
    }

    void downloadsVerifiesLoadsAndTranscribes()
    {
        QList<qint64> progress;
        auto prepared = TaskProbe<void>::watch(
            transcriber->prepare([&](qint64 completed, qint64) { progress.append(completed); }));
        QVERIFY(prepared->wait(60000));
        QCOMPARE(prepared->errorText(), QString());
        QVERIFY(transcriber->hasLoadedPipeline());
        QVERIFY(downloader->isDownloaded(modelId));
        QVERIFY(!progress.isEmpty());
        // The last report must equal the full file size, so progress has to run to the end and not
        // stop at an earlier chunk.
        QCOMPARE(progress.last(), model.size());

        const std::vector<float> samples = readWav(shortWav());
        QCOMPARE(samples.size(), std::size_t(24000));
        // One fixed language and one left open: for "auto", decodingOptionsForLanguage() sets no
        // language, as the last test checks.
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("auto")}) {
            auto text = TaskProbe<QString>::watch(transcriber->transcribe(samples, language));
            QVERIFY(text->wait(60000));
            QCOMPARE(text->errorText(), QString());
            QVERIFY(text->value().has_value());
            // Random weights give unpredictable text, so the test asks only that a result exists
            // and that the blank-audio marker is not in it.
            QVERIFY(!text->value()->contains(QStringLiteral("[BLANK_AUDIO]")));
        }
        QCOMPARE(server->requests().size(), 1); // one download, one load for everything
    }

    void corruptedCopyIsRefused()
    {
        // Flips a single bit in the middle. The length stays the same, so a size check alone would
        // let this copy through and only the digest can tell.
        served[served.size() / 2] = char(served[served.size() / 2] ^ 0x20);
        // Has to be registered before the load starts. It also works as an assertion: Qt Test
        // fails the test if the message never comes.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^model tiny-test load failed, purging and retrying: "
                                                               "The downloaded speech model")));
        // A second of silence is enough, because loading fails before the samples matter. No
        // prepare() is called first, so transcribe() itself has to start the download.
        auto text = TaskProbe<QString>::watch(transcriber->transcribe(std::vector<float>(16000), QStringLiteral("en")));
        QVERIFY(text->wait(60000));
        QVERIFY(text->failedWith<SpeechEngineError>());
        QVERIFY(text->errorText().contains(QStringLiteral("SHA-256")));
        QCOMPARE(server->requests().size(), 2); // tried once more, never a third time
        QVERIFY(!QFile::exists(downloader->modelFilePath(modelId)));
        QVERIFY(!transcriber->hasLoadedPipeline());
        QVERIFY(!transcriber->isLoading());
    }

    void damagedFileOnDiskIsPurgedAndFetchedAgain()
    {
        // A file that reached its name but was damaged later (same size, garbage inside):
        // the engine refuses it, the model folder is purged and a good copy downloaded.
        const QString path = downloader->modelFilePath(modelId);
        // Nothing has been downloaded yet in this test's fresh folder, so the model's directory
        // may not exist.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(model.size(), '\x7f'));
        // Closing flushes the garbage to disk before the engine opens the file.
        damaged.close();

        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^model tiny-test load failed, purging and retrying: "
                                                               "The speech model could not be loaded: ")));
        auto prepared = TaskProbe<void>::watch(transcriber->ensureLoaded());
        QVERIFY(prepared->wait(60000));
        QCOMPARE(prepared->errorText(), QString());
        QVERIFY(transcriber->hasLoadedPipeline());
        // A single request shows that the file on disk was tried first and that only its failure
        // led to a download.
        QCOMPARE(server->requests().size(), 1);
        QFile good(path);
        QVERIFY(good.open(QIODevice::ReadOnly));
        QCOMPARE(good.readAll(), model);
    }

    // The transcription tests run with a cut-down budget, so this is where the full values are
    // held: 224 tokens and five fallbacks, which in steps of 0.2 from 0.0 end at a temperature of
    // 1.0.
    void engineOptionsFollowTheDecodingOptions()
    {
        const WhisperDecodingOptions de = decodingOptionsForLanguage("de");
        QVERIFY(de.language && *de.language == "de");
        QCOMPARE(de.task, WhisperDecodingOptions::Task::transcribe);
        QCOMPARE(de.temperature, 0.0f);
        QCOMPARE(de.temperatureIncrementOnFallback, 0.2f);
        QCOMPARE(de.temperatureFallbackCount, 5);
        QCOMPARE(de.sampleLength, 224);
        QCOMPARE(de.topK, 5);
        QVERIFY(de.withoutTimestamps && !de.suppressBlank && de.suppressTokens.empty());
        QVERIFY(!de.maxInitialTimestamp);
        QCOMPARE(*de.compressionRatioThreshold, 2.4f);
        QCOMPARE(*de.logProbThreshold, -1.0f);
        QCOMPARE(*de.firstTokenLogProbThreshold, -1.5f);
        QCOMPARE(*de.noSpeechThreshold, 0.6f);
        QVERIFY(!decodingOptionsForLanguage("auto").language);
    }

private:
    // Lives as long as the test object and holds the generated model file; `data` is the folder
    // that is replaced for each test.
    QTemporaryDir fixtures;
    QByteArray model;
    QByteArray served;
    std::unique_ptr<QTemporaryDir> data;
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<SpeechModelDownloader> downloader;
    ShortBudgetEngine engine;
    std::unique_ptr<Transcriber> transcriber;
};

QTEST_GUILESS_MAIN(TestWhisperTranscription)
#include "test_whisper_transcription.moc"
