// The FFmpeg decoder is a module the program loads beside itself on the first file libsndfile
// cannot read: FFmpeg's libraries are not loaded before that, a file libsndfile reads imports
// without them, and a module that cannot be loaded refuses the other files with the usual
// message, a log line with the loader's words, and nothing changed.
#include "meeting_audio_fixtures.h"
#include "meetings/audio_decoder_module.h"
#include "meetings/meeting_audio_chunks.h"
#include "meetings/meeting_error.h"
#include "meetings/meeting_recorder.h"
#include "meetings/meeting_store.h"
#include "support/fake_audio_input.h"
#include "support/fake_clock.h"
#include "support/file_bytes.h"
#include "support/task_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace MeetingAudioFixtures;
using namespace std::chrono_literals;

namespace {

bool ffmpegLibrariesLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains("libavformat");
}

} // namespace

class TestAudioDecoderModule : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeClock m_clock;
    std::unique_ptr<MeetingStore> m_store;
    QString m_wav;
    QString m_m4a;

    QString folder() const { return m_dir.filePath(QStringLiteral("Meetings")); }

    std::optional<MeetingRecord> import(const QString &path)
    {
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(path));
        if (!imported->wait() || imported->failed())
            return std::nullopt;
        return *imported->value();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
                 "the ffmpeg program makes this test's files (scripts/install-deps --test)");
        m_wav = m_dir.filePath(QStringLiteral("standup.wav"));
        QVERIFY(writeWav(m_wav, 16000, 1, 32000, [](qint64 f, int) { return float(0.3 * std::sin(double(f) / 5)); }));
        m_m4a = m_dir.filePath(QStringLiteral("memo.m4a"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-i"), m_wav, QStringLiteral("-c:a"), QStringLiteral("aac"), m_m4a});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    }

    void init()
    {
        QDir(folder()).removeRecursively();
        auto recorder = std::make_unique<MeetingRecorder>(
            [] {
                return std::make_unique<FakeAudioInput>(AudioInput::Format{48000, 1});
            },
            nullptr);
        m_store = std::make_unique<MeetingStore>(folder(), std::move(recorder), 7200s, &m_clock);
    }

    void cleanup()
    {
        m_store.reset();
        AudioDecoderModule::setDirectoryForTesting({});
    }

    // Looked for only in the fixed place beside the program, wherever the working directory is.
    void modulePathIsBesideTheProgram()
    {
        const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                                 + QStringLiteral("/../lib/vantelo/vantelo-ffmpeg-decoder.so"));
        QCOMPARE(AudioDecoderModule::filePath(), expected);
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        const QString fromElsewhere = AudioDecoderModule::filePath();
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(fromElsewhere, expected);
    }

    void unloadableModule_data()
    {
        QTest::addColumn<QString>("content"); // of the module file; none: it is missing
        QTest::addColumn<QString>("loaderSays");
        QTest::newRow("missing") << QString() << "No such file or directory";
        QTest::newRow("not a library") << "#!/bin/sh\necho hello\n"
                                       << "invalid ELF header|file too short";
    }

    // WAV still imports; the M4A is refused with a message that blames the installation, not the
    // user's file, and a log line names the loader's error; no meeting, file or library change is
    // left behind.
    void unloadableModule()
    {
        QFETCH(QString, content);
        QFETCH(QString, loaderSays);
        QTemporaryDir modules;
        if (!content.isNull())
            putFile(modules.filePath(QStringLiteral("vantelo-ffmpeg-decoder.so")), content.toUtf8());
        AudioDecoderModule::setDirectoryForTesting(modules.path());

        const std::optional<MeetingRecord> wav = import(m_wav);
        QVERIFY(wav);
        QVERIFY2(std::abs(wav->duration - 2.0) < 0.01, qPrintable(QString::number(wav->duration)));
        const QByteArray library = fileContents(folder() + QStringLiteral("/meetings.json"));
        const QStringList files = QDir(folder()).entryList(QDir::Files);

        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("the audio decoder module could not be loaded: .*(%1)").arg(loaderSays)));
        auto imported = TaskProbe<MeetingRecord>::watch(m_store->importAudio(m_m4a));
        QVERIFY(imported->wait());
        QVERIFY(imported->failedWith<AudioFileError>());
        QCOMPARE(*m_store->errorMessage(),
                 QStringLiteral("Vantelo\u2019s audio decoder is missing or damaged, so this "
                                "file cannot be opened. Reinstall Vantelo to import it."));
        QCOMPARE(m_store->meetings().size(), 1);
        QCOMPARE(fileContents(folder() + QStringLiteral("/meetings.json")), library);
        QCOMPARE(QDir(folder()).entryList(QDir::Files), files);
    }

    // FFmpeg's libraries come in with the module on the first file that needs them, not before.
    void loadsFfmpegOnFirstUse()
    {
        QVERIFY2(!ffmpegLibrariesLoaded(), "FFmpeg's libraries were loaded before any file needed them");
        QVERIFY(import(m_wav));
        QVERIFY(!ffmpegLibrariesLoaded());
        const std::optional<MeetingRecord> m4a = import(m_m4a);
        QVERIFY2(m4a, qPrintable(m_store->errorMessage().value_or(QString())));
        QVERIFY2(std::abs(m4a->duration - 2.0) < 0.1, qPrintable(QString::number(m4a->duration)));
        QVERIFY(ffmpegLibrariesLoaded());
    }
};

QTEST_GUILESS_MAIN(TestAudioDecoderModule)
#include "test_audio_decoder_module.moc"
