/*
 * Runs the command-line transcriber as a separate process and checks its exit code, its standard
 * output and its error text. A small model with random weights is written once into a temporary
 * folder, and the tests generate the WAV files they need beside it. Since such a model produces no
 * meaningful words, the tests look at the form of the output, not at the transcript.
 */
#include "support/whisper/random_model.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

// A WAV file of a decaying chirp: rate, channels and 16-bit PCM or 32-bit float samples.
void writeWav(const QString &path, int rate, int channels, bool floats, double seconds)
{
    // The sizes go into the header before any sample is written, so they are worked out first. For
    // 2.5 s at 16000 Hz, mono, 16-bit: 40000 frames and 80000 data bytes.
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint16_t bits = floats ? 32 : 16;
    const std::uint32_t dataBytes = frames * channels * (bits / 8);
    std::ofstream out(path.toStdString(), std::ios::binary);
    // Both helpers write the bytes as they lie in memory, which gives the little-endian order of
    // WAV on a little-endian machine.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the 44-byte header, hence 36 plus the data.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format tag 3 means IEEE float samples and 1 means integer PCM; it has to agree with the bit
    // depth below.
    u16(floats ? 3 : 1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * (bits / 8)));
    u16(static_cast<std::uint16_t>(channels * (bits / 8)));
    u16(bits);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The phase (200 + 300t)t has the slope 200 + 600t, so the pitch climbs from 200 Hz to
        // 1700 Hz at 2.5 s. The peak of 0.4 keeps the 16-bit product within about 13107.
        const double v = 0.4 * std::sin(2 * M_PI * (200 + 300 * t) * t) * std::exp(-0.3 * t);
        // Every channel gets the same sample, interleaved frame by frame.
        for (int c = 0; c < channels; ++c) {
            if (floats) {
                const float f = static_cast<float>(v);
                out.write(reinterpret_cast<const char *>(&f), 4);
            } else {
                u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)));
            }
        }
    }
}

struct Run {
    // Stays -1 when the tool could not be started or did not finish in time, so such a run differs
    // from the exit codes 0, 1 and 2 expected below.
    int exitCode = -1;
    QString out;
    QString err;
};

Run transcribe(const QStringList &arguments)
{
    QProcess process;
    // The tool is looked up next to the test binary. Arguments go as a list without a shell, so
    // paths with spaces need no quoting.
    process.start(QCoreApplication::applicationDirPath() + "/vantelo-transcribe", arguments);
    Run run;
    // Two minutes at the longest. On a timeout the QProcess destructor kills the child as this
    // function returns.
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestTranscribeTool : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Written by initTestCase, which QTest calls before the other slots; if it fails, they are not
    // run.
    QString m_model;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_model = m_dir.filePath("model.bin");
        QVERIFY(whisper::fixture::writeRandomModel(m_model.toStdString(), {}));
    }

    void transcribesAndPrintsTokensAndTimings()
    {
        const QString wav = m_dir.filePath("speech.wav");
        writeWav(wav, 16000, 1, false, 2.5);
        const Run run
            = transcribe({"--model", m_model, "--audio", wav, "--threads", "1", "--print-tokens", "--print-timings"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QStringList lines = run.out.split('\n');
        // Transcript, token line and five timing lines make seven, and the newline at the end adds
        // an empty eighth part.
        QVERIFY(lines.size() >= 8);
        // First the transcript, then the generated text tokens (no specials: all below 50256).
        QVERIFY(lines[1].startsWith("tokens:"));
        // Position 7 is just behind "tokens:". Empty parts are skipped, so the leading space does
        // no harm and an empty token list passes.
        for (const QString &id : lines[1].mid(7).split(' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int token = id.toInt(&ok);
            QVERIFY(ok && token >= 0 && token < 50256);
        }
        // Accepts digits with an optional fraction, so a negative number or "nan" fails.
        const QRegularExpression number(R"(^\d+(\.\d+)?$)");
        const QStringList keys{"load_ms", "mel_ms", "encode_ms", "decode_ms", "decode_tokens"};
        for (int i = 0; i < keys.size(); ++i) {
            const QString line = lines[2 + i];
            QVERIFY2(line.startsWith(keys[i] + ": "), qPrintable(line));
            QVERIFY2(number.match(line.mid(keys[i].size() + 2)).hasMatch(), qPrintable(line));
        }
        // "decode_tokens: " is 15 characters long. toInt gives 0 for text that is not an integer,
        // which fails the check as well.
        QVERIFY(lines[6].mid(15).toInt() >= 2);
    }

    // Feeds two channels of 32-bit float samples, the other sample format writeWav can produce,
    // and expects exit code 0.
    void stereoFloatIsMixedDown()
    {
        const QString wav = m_dir.filePath("stereo.wav");
        writeWav(wav, 16000, 2, true, 1.5);
        const Run run
            = transcribe({"--model", m_model, "--audio", wav, "--no-fallback", "--language", "en", "--threads", "1"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    }

    // Bad input files and a missing model end with code 1, bad or missing arguments with code 2.
    // The message column is a part of the error text that must appear.
    void errorsAreClear_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong rate") << QStringList{"--audio", "rate.wav"} << 1 << "16000 Hz is required";
        QTest::newRow("not a wav") << QStringList{"--audio", "model.bin"} << 1 << "not a WAV file";
        QTest::newRow("a folder") << QStringList{"--audio", "folder.wav"} << 1 << "it is not a file";
        // This second --model comes after the one the test always passes, and the error has to
        // name the later file.
        QTest::newRow("missing model") << QStringList{"--audio", "ok.wav", "--model", "none.bin"} << 1 << "none.bin";
        QTest::newRow("no audio argument") << QStringList{} << 2 << "--audio are required";
        QTest::newRow("bad threads") << QStringList{"--audio", "ok.wav", "--threads", "zero"} << 2 << "--threads";
    }
    void errorsAreClear()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // The files are made again for each row. That is harmless: writeWav overwrites, and mkpath
        // accepts an existing folder.
        writeWav(m_dir.filePath("rate.wav"), 44100, 1, false, 0.2);
        writeWav(m_dir.filePath("ok.wav"), 16000, 1, false, 0.2);
        QDir(m_dir.path()).mkpath(QStringLiteral("folder.wav"));
        QStringList args{"--model", m_model};
        // Names ending in .wav or .bin are moved into the temporary folder; options and plain
        // values pass through. The folder in the table ends in .wav for this reason.
        for (const QString &a : arguments)
            args << (a.endsWith(".wav") || a.endsWith(".bin") ? m_dir.filePath(a) : a);
        const Run run = transcribe(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }
};

// Creates a QCoreApplication, which applicationDirPath needs.
QTEST_GUILESS_MAIN(TestTranscribeTool)
#include "test_transcribe_tool.moc"
