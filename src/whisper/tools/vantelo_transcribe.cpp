// vantelo-transcribe: runs the speech engine on one WAV file, for checks and benchmarks.

#include "wav_file.h"
#include "whisper/whisper_engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Goes to stdout for --help and to stderr after a parse error, so a script reading stdout never
// gets it mixed into a transcript.
const char *const kUsage = "usage: vantelo-transcribe --model FILE --audio WAV [--threads N] [--language auto|CODE]\n"
                           "                          [--no-fallback] [--print-tokens] [--print-timings]\n";

// A threads value of 0 leaves the choice to the engine's default count, and "auto" as language is
// never handed to the engine as a code.
struct Arguments {
    std::string model;
    std::string audio;
    int threads = 0;
    std::string language = "auto";
    bool noFallback = false;
    bool printTokens = false;
    bool printTimings = false;
};

// Stops at the first bad argument and returns false with error set; args may then be partly
// filled. When an option is repeated the last one wins. --help ends the process from inside this
// function.
bool parse(int argc, char **argv, Arguments &args, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it. The next
        // argument is taken whatever it looks like: in "--model --audio x.wav" the model becomes
        // "--audio" and x.wav is then an unknown argument.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--model") {
            if (!value(args.model))
                return false;
        } else if (arg == "--audio") {
            if (!value(args.audio))
                return false;
        } else if (arg == "--language") {
            if (!value(args.language))
                return false;
        } else if (arg == "--threads") {
            if (!value(text))
                return false;
            char *end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            // For "8x" end stops at the x, so the number is refused. Empty text leaves end on the
            // terminator, which is why it is tested separately. Numbers too big for long are
            // clamped by strtol and fail the upper bound.
            if (text.empty() || *end != '\0' || n < 1 || n > 256) {
                error = "--threads needs a whole number from 1 to 256";
                return false;
            }
            args.threads = static_cast<int>(n);
        } else if (arg == "--no-fallback") {
            args.noFallback = true;
        } else if (arg == "--print-tokens") {
            args.printTokens = true;
        } else if (arg == "--print-timings") {
            args.printTimings = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            error = "unknown argument " + arg;
            return false;
        }
    }
    // Testing for empty strings also catches an option given with an empty value.
    if (args.model.empty() || args.audio.empty()) {
        error = "--model and --audio are required";
        return false;
    }
    return true;
}

// Text that is all whitespace gives an empty string. For " hi " first is 1 and last is 2, so 2
// characters are kept.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

int main(int argc, char **argv)
{
    Arguments args;
    std::string error;
    // Exit code 2 means a bad command line; 1 is kept for failures while reading, loading or
    // transcribing.
    if (!parse(argc, argv, args, error)) {
        std::fprintf(stderr, "vantelo-transcribe: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    try {
        const WavFile wav = readWavFile(args.audio);

        WhisperEngine::LoadOptions loadOptions;
        loadOptions.threads = args.threads;
        loadOptions.prewarm = false; // load_ms is the load alone; the run below is the first one
        const auto engine = WhisperEngine::load(args.model, loadOptions);

        WhisperDecodingOptions options;
        // With "auto" the options keep their own default language.
        if (args.language != "auto")
            options.language = args.language;
        if (args.noFallback)
            options.temperatureFallbackCount = 0;
        const WhisperTranscription result = engine->transcribe(wav.samples.data(), wav.samples.size(), options);

        std::printf("%s\n", trimmed(result.text()).c_str());
        if (args.printTokens) {
            std::string line = "tokens:";
            for (int token : result.textTokens(engine->endOfTextToken())) {
                line.push_back(' ');
                line.append(std::to_string(token));
            }
            std::printf("%s\n", line.c_str());
        }
        if (args.printTimings) {
            const WhisperTimings &t = result.timings;
            std::printf("load_ms: %.1f\nmel_ms: %.1f\nencode_ms: %.1f\ndecode_ms: %.1f\ndecode_tokens: %d\n",
                        engine->loadMilliseconds(), t.melMs, t.encodeMs, t.decodeMs, t.decodeTokens);
        }
        return 0;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "vantelo-transcribe: %s\n", failure.what());
        return 1;
    }
}
