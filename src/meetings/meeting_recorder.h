#pragma once

#include "platform/audio_input.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

class MonoResampler;
class QObject;
class PermissionProbe;

// Records the microphone into one CAF file per meeting (16 kHz mono 32-bit float, 0600), drops
// audio while paused, and hands out the frames written so far to one reader while recording
// goes on. Start, pause, resume, stop and reads run on the main thread; buffers are converted
// and written on the audio thread under the recorder's lock.
class MeetingRecorder {
public:
    class RecordingError : public std::exception {
    public:
        enum Case {
            microphoneAccessDenied,
            alreadyRecording,
            invalidDestination,
            destinationExists,
            couldNotStart,
            captureFailed,
        };
        explicit RecordingError(Case errorCase);
        Case errorCase() const { return m_case; }
        QString localizedDescription() const { return description(m_case); }
        const char *what() const noexcept override { return m_what.constData(); }
        static QString description(Case errorCase);
        bool operator==(const RecordingError &other) const { return m_case == other.m_case; }

    private:
        Case m_case;
        QByteArray m_what;
    };

    static constexpr int sampleRate = 16000;
    static constexpr qint64 maximumReadFrames = 80000;

    using InputFactory = std::function<std::unique_ptr<AudioInput>()>;

    // Without a factory or probe, the live microphone and permission probe of this desktop.
    explicit MeetingRecorder(InputFactory makeInput = {}, std::shared_ptr<PermissionProbe> permissions = {});
    ~MeetingRecorder();
    MeetingRecorder(const MeetingRecorder &) = delete;
    MeetingRecorder &operator=(const MeetingRecorder &) = delete;

    // Whether the microphone may be used, asking once when the desktop has not decided yet.
    QCoro::Task<bool> requestPermission();

    // Opens the microphone and records into `destination`, a local file path ending in ".caf"
    // that must not exist. Throws RecordingError or AudioInputError.
    void start(const QUrl &destination);
    // Called on the main thread when the microphone goes away while recording (the sound server
    // quit), with the device's words: nothing more is recorded; what was is in the file, which a
    // stop closes as usual. Set once, before the first start.
    void setOnDeviceLost(std::function<void(const QString &)> onLost) { m_onDeviceLost = std::move(onLost); }
    // Called on the main thread, once per recording, when its file cannot take more audio (a
    // full disk, a file system gone read-only, a used-up quota), with the errno of the failed
    // write: from then on audio is dropped, and the file keeps what was written before, which a
    // stop closes as usual and framesWritten counts. Set once, before the first start.
    void setOnWriteFailed(std::function<void(int code)> onFailed) { m_onWriteFailed = std::move(onFailed); }
    // Opens the file and converter for audio in `inputFormat`, without a microphone.
    void prepareWriter(const QUrl &destination, AudioInput::Format inputFormat);
    // Converts and appends one interleaved buffer (audio thread). Throws RecordingError, or
    // PosixError for the write that failed (dropping what comes after it, as above).
    void writeBuffer(const float *data, qsizetype frames, AudioInput::Format format);

    void pause();
    // Throws RecordingError::couldNotStart without a recording or a usable converter.
    void resume();
    // Stops the microphone, flushes the converter and closes the file; returns the seconds
    // written. Safe at any time.
    double stop();

    // The next unread frames of the current (or last) recording file: between `minimumFrames`
    // and `maximumFrames` of them, or none. Throws the stored capture error, or a read error.
    std::vector<float> readNewSamples(qint64 maximumFrames, qint64 minimumFrames);

    qint64 readFramePosition() const;
    qint64 framesWritten() const;
    // The errno of the write that failed in the current (or last) recording, if one did.
    std::optional<int> writeFailure() const;
    bool isRecording() const;
    bool isPaused() const;

private:
    struct Writer;

    void storeCaptureError(std::exception_ptr error);
    void writeLocked(const float *data, qsizetype frames, AudioInput::Format format);
    // Drops the rest of the recording's audio, tells the main thread and throws PosixError.
    [[noreturn]] void failWritingLocked(int code);

    InputFactory m_makeInput;
    std::shared_ptr<PermissionProbe> m_permissions;
    std::unique_ptr<AudioInput> m_engine; // main thread only
    std::function<void(const QString &)> m_onDeviceLost;
    std::function<void(int)> m_onWriteFailed;
    // Lives on the main thread: a write failure found on the audio thread is told through it.
    std::unique_ptr<QObject> m_mainThread;

    mutable std::mutex m_lock;
    std::unique_ptr<Writer> m_writer;
    std::unique_ptr<MonoResampler> m_converter;
    std::optional<AudioInput::Format> m_sourceFormat;
    bool m_paused = false;
    bool m_starting = false; // the microphone runs but the file is not open yet
    std::vector<std::vector<float>> m_early; // buffers that arrived while starting
    QString m_destination;
    qint64 m_framesWritten = 0;
    qint64 m_readFramePosition = 0;
    std::exception_ptr m_captureError;
    std::optional<int> m_writeFailure;
};

// The microphone could not be opened; the device's own words.
class AudioInputError : public std::runtime_error {
public:
    explicit AudioInputError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};
