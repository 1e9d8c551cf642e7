#pragma once

// The plain C interface between the program and its separately loaded audio decoder module.
// Only C types cross it, and no exception: every failure comes back as a VntDecoderError.

#ifdef __cplusplus
extern "C" {
#endif

// Bumped whenever a structure or a function below changes its meaning.
#define VNT_DECODER_ABI_VERSION 1
#define VNT_DECODER_ENTRY_POINT "vnt_decoder_module"

typedef enum VntDecoderErrorKind {
    VNT_DECODER_OK = 0,
    // The system could not open or read the file (no access, an I/O error); `message` says why.
    VNT_DECODER_FILE_ERROR = 1,
    // Not audio the decoder can use: no media file, no audio track, not one frame decoded.
    VNT_DECODER_INVALID_AUDIO = 2,
} VntDecoderErrorKind;

typedef struct VntDecoderError {
    VntDecoderErrorKind kind;
    char message[256]; // UTF-8, NUL-terminated
} VntDecoderError;

typedef struct VntDecoder VntDecoder;

typedef struct VntDecoderFormat {
    int sampleRate;
    int channels;
    long long frames;
} VntDecoderFormat;

typedef struct VntDecoderModule {
    int abiVersion;
    // `path` is a local file name in the system's encoding. Null on failure, with `error` set.
    VntDecoder *(*open)(const char *path, VntDecoderFormat *format, VntDecoderError *error);
    // Reads up to `frames` interleaved float frames; fewer only at the end, 0 once finished,
    // -1 on failure with `error` set.
    long long (*read)(VntDecoder *decoder, float *into, long long frames, VntDecoderError *error);
    void (*close)(VntDecoder *decoder);
} VntDecoderModule;

typedef const VntDecoderModule *(*VntDecoderEntryPoint)(void);

#ifdef __cplusplus
}
#endif
