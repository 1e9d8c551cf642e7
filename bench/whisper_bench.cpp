// Engine speed and memory on random models of the published shapes.
//
//   vantelo-whisper-bench [--shapes tiny,base,small] [--threads 1,2,all] [--type f16|q5_0|...]
//                         [--models DIR] [--tokens N] [--runs N]
//
// Models are generated once into DIR (default $TMPDIR/vantelo-whisper-bench). Every shape and
// thread count runs in a fresh process so its peak memory is its own. pf_first is the minor page
// faults of the first encode in that process, pf_later the most of any later encode; enc_cpu is the
// CPU time of all threads during an encode (median), steadier than the wall time on a busy machine.
#include "support/whisper/random_model.h"
#include "whisper/model.h"
#include "whisper/model_weights.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace whisper;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// An empty field is kept: "1,,all" gives "1", "" and "all", and empty input gives one empty
// string. The <= in the loop lets a trailing comma yield its last empty field.
std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        const size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// Compares with the engine's own type names, so the spelling must match exactly. On false, type is
// left unassigned and must not be read.
bool typeFromName(const std::string &name, GgmlType &type)
{
    for (GgmlType t :
         {GgmlType::f32, GgmlType::f16, GgmlType::q4_0, GgmlType::q4_1, GgmlType::q5_0, GgmlType::q5_1, GgmlType::q8_0})
        if (name == ggmlTypeName(t)) {
            type = t;
            return true;
        }
    return false;
}

// Counts a multiply and an add as two operations. With nAudioState 384, nAudioCtx 1500, 80 mels
// and four layers on each side, the total is about 40.5e9.
double encoderFlops(const Hparams &hp)
{
    const double d = hp.nAudioState, a = hp.nAudioCtx, m = hp.nMels;
    // The two convolutions with kernel width 3: the first yields 3000 frames from the mel bands,
    // the second nAudioCtx positions.
    double f = 2 * 3000 * d * 3 * m + 2 * a * d * 3 * d;
    // Per layer: four d by d projections, two feed-forward products with inner width 4d, then the
    // attention scores and their weighted sum, both quadratic in nAudioCtx.
    f += hp.nAudioLayer * (4 * 2 * a * d * d + 2 * 2 * a * d * 4 * d + 2 * 2 * a * a * d);
    f += hp.nTextLayer * 2 * 2 * a * d * d; // cross-attention keys and values
    return f;
}

// Bytes one single-token step reads: decoder weights, the tied projection, both caches.
double decoderBytes(const WhisperModel &model, int position)
{
    const Hparams &hp = model.hparams();
    const ModelWeights &w = model.weights();
    double bytes = static_cast<double>(w.tokenEmbedding->bytes);
    // The cross-attention key and value weights are left out, because encoderFlops counts that
    // work with the encoder; a step reads their cached results.
    for (const DecoderBlockWeights &b : w.decoder) {
        for (const Tensor *t :
             {b.attn.query, b.attn.key, b.attn.value, b.attn.out, b.cross.query, b.cross.out, b.mlp.fc1, b.mlp.fc2})
            bytes += static_cast<double>(t->bytes);
    }
    // Keys and values at two bytes a number: the cross cache spans nAudioCtx positions, the self
    // cache those decoded so far. Four layers of width 384 at position 32 give 16 * 384 * 1532,
    // about 9.4 MB.
    bytes += hp.nTextLayer * 2.0 * 2.0 * hp.nTextState * (hp.nAudioCtx + position);
    return bytes;
}

// Linux reports ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so one process can't measure two configurations.
long peakRssKb()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// A running total for the whole process; callers subtract two readings.
long minorFaults()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// CPU time of every thread of the process: on a loaded machine it moves less than the wall time.
double cpuMs()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// Sorts its own copy, so the caller's order stays. v must not be empty; an even count yields the
// upper middle value, as 3 for 1, 2, 3, 4.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Measures one configuration and prints one table row to stdout. Returns 1, with no row, when the
// model can't be loaded.
int runOne(const std::string &path, const std::string &shape, int threads, int tokens, int runs)
{
    auto t0 = Clock::now();
    std::string error;
    auto model = WhisperModel::load(path, &error);
    if (!model) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double loadMs = msSince(t0);
    ThreadPool pool(threads);

    // 30 s of a chirp with some noise.
    std::vector<float> pcm(kChunkSamples);
    // A fixed seed gives every process the same samples, so rows stay comparable. The unsigned
    // arithmetic wraps modulo 2^32.
    uint32_t seed = 1;
    for (size_t i = 0; i < pcm.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / kSampleRate;
        // The phase (200 + 50t)t has the slope 200 + 100t, so the tone climbs from 200 Hz to 3200
        // Hz over 30 s. The noise stays within 0.01 of zero.
        pcm[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * (200 + 50 * t) * t)
                                    + 0.02 * ((seed >> 8) / 16777216.0 - 0.5));
    }
    std::vector<double> melMs, encMs, encCpuMs, decMs, encFaults;
    long firstFaults = 0;
    Mel mel;
    std::shared_ptr<const EncoderOutput> enc;
    // Leaves room for the two prompt tokens: with a context of 448, at most 444 steps follow,
    // ending at 446 positions.
    const int hpTokens = std::min(tokens, model->hparams().nTextCtx - 4);
    for (int r = 0; r < runs + 1; ++r) { // the first round warms up
        t0 = Clock::now();
        mel = computeMel(pcm.data(), pcm.size(), model->melFilters(), pool);
        const double m = msSince(t0);
        // Minor page faults of the encode alone: the first window of a fresh process, then per window.
        // The previous window's output goes first, as in the engine, so its memory is reused.
        enc.reset();
        const long faults0 = minorFaults();
        const double cpu0 = cpuMs();
        t0 = Clock::now();
        enc = Encoder::encode(*model, mel, 0, pool);
        const double e = msSince(t0);
        const double eCpu = cpuMs() - cpu0;
        const long faults = minorFaults() - faults0;
        if (r == 0)
            firstFaults = faults;
        // A new session each round, so that every round times the same decoder positions.
        DecoderSession session(*model, pool);
        session.setEncoderOutput(enc);
        std::vector<float> logits;
        const std::vector<int32_t> prompt = {50257, 50362};
        // The prompt runs before the clock starts, which keeps its two-token step out of the
        // per-token time.
        session.step(prompt, logits);
        int32_t next = 220;
        t0 = Clock::now();
        for (int i = 0; i < hpTokens; ++i) {
            session.step(std::span(&next, 1), logits);
            // Takes the best of the first 50000 logits and folds it into ids 300 to 1299, whatever
            // a random model predicts: 12345 becomes 645. The logits must hold at least 50000
            // entries. This search is part of the token time.
            next = 300
                + static_cast<int32_t>(std::max_element(logits.begin(), logits.begin() + 50000) - logits.begin())
                    % 1000;
        }
        const double d = msSince(t0) / hpTokens;
        // Round 0 adds nothing to the medians; its page faults are kept apart in firstFaults.
        if (r > 0) {
            melMs.push_back(m);
            encMs.push_back(e);
            encCpuMs.push_back(eCpu);
            decMs.push_back(d);
            encFaults.push_back(static_cast<double>(faults));
        }
    }
    const double enc1 = median(encMs), dec1 = median(decMs);
    // Operations divided by milliseconds times 1e6 equals 1e9 operations per second: 40.5e9 in 500
    // ms is 81 GFLOP/s.
    const double gflops = encoderFlops(model->hparams()) / (enc1 * 1e6);
    // The self cache grows by one position a step, so half the token count stands for the average
    // step.
    const double gbs = decoderBytes(*model, hpTokens / 2) / (dec1 * 1e6);
    struct stat st {};
    stat(path.c_str(), &st);
    // Column order and widths must match the heading that main prints, since parent and child
    // write one table together.
    std::printf("%-8s %3d %9.1f %8.1f %9.1f %8.0f %9.3f %8.1f %8.1f %9.1f %9.1f %8ld %8.0f\n", shape.c_str(), threads,
                loadMs, median(melMs), enc1, median(encCpuMs), dec1, gflops, gbs,
                static_cast<double>(st.st_size) / 1048576.0, peakRssKb() / 1024.0, firstFaults,
                *std::max_element(encFaults.begin(), encFaults.end()));
    std::fflush(stdout);
    return 0;
}

} // namespace

// Plays two roles: the parent parses options, creates models and starts children; a child started
// with --run measures and returns its result as the exit code.
int main(int argc, char **argv)
{
    std::vector<std::string> shapes = {"tiny", "base", "small"};
    std::vector<std::string> threadArgs = {"1", "2", "all"};
    std::string typeName = "f16";
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp ? tmp : "/tmp") + "/vantelo-whisper-bench";
    int tokens = 64, runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Takes path, shape, threads, tokens and runs in the order the execl call below passes
        // them. These numbers are not clamped here; the parent has already raised them to at least
        // 1.
        if (a == "--run" && i + 5 < argc) // internal: one measurement in this process
            return runOne(argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]), std::atoi(argv[i + 4]),
                          std::atoi(argv[i + 5]));
        if (a == "--shapes" && hasValue)
            shapes = split(argv[++i]);
        else if (a == "--threads" && hasValue)
            threadArgs = split(argv[++i]);
        else if (a == "--type" && hasValue)
            typeName = argv[++i];
        else if (a == "--models" && hasValue)
            dir = argv[++i];
        else if (a == "--tokens" && hasValue)
            tokens = std::max(1, std::atoi(argv[++i]));
        else if (a == "--runs" && hasValue)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            // Also reached when a known option comes last without its value.
            std::fprintf(stderr,
                         "usage: %s [--shapes tiny,base,small] [--threads 1,2,all] [--type f16] "
                         "[--models DIR] [--tokens N] [--runs N]\n",
                         argv[0]);
            return 2;
        }
    }
    GgmlType type;
    if (!typeFromName(typeName, type)) {
        std::fprintf(stderr, "unknown type %s\n", typeName.c_str());
        return 2;
    }
    ::mkdir(dir.c_str(), 0700);
    // hardware_concurrency may return 0 when the count is unknown.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("cores %d, load average %.1f, weights %s, %d decode tokens, median of %d runs\n", cores, load[0],
                    typeName.c_str(), tokens, runs);
    std::printf("%-8s %3s %9s %8s %9s %8s %9s %8s %8s %9s %9s %8s %8s\n", "shape", "thr", "load_ms", "mel_ms",
                "encode_ms", "enc_cpu", "token_ms", "GFLOP/s", "GB/s", "file_MiB", "peak_MiB", "pf_first", "pf_later");
    // Flushed before any child runs; otherwise, with stdout going to a pipe or file, the heading
    // would appear after the rows.
    std::fflush(stdout);
    for (const std::string &shape : shapes) {
        const std::string path = dir + "/random-" + shape + "-" + typeName + ".bin";
        struct stat st {};
        // An existing file is reused as it is. Shape and type are both in the name, so each
        // combination has its own file; after a change to the generator, old files must be deleted
        // by hand.
        if (stat(path.c_str(), &st) != 0) {
            fixture::RandomModelRecipe recipe = fixture::presetRecipe(shape);
            recipe.weightType = type;
            std::string error;
            if (!fixture::writeRandomModel(path, recipe, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        for (const std::string &t : threadArgs) {
            // "all" stops at 8, so 16 cores give 8 threads. Zero or text that is not a number
            // becomes 1.
            const int threads = t == "all" ? std::min(cores, 8) : std::max(1, std::atoi(t.c_str()));
            const pid_t pid = fork();
            if (pid == 0) {
                const std::string th = std::to_string(threads), tk = std::to_string(tokens), rn = std::to_string(runs);
                // Runs this same executable whatever path argv[0] holds. The exec replaces the
                // memory image inherited from the parent.
                execl("/proc/self/exe", argv[0], "--run", path.c_str(), shape.c_str(), th.c_str(), tk.c_str(),
                      rn.c_str(), static_cast<char *>(nullptr));
                // Reached when the exec fails; _exit leaves the parent's inherited stdio buffers
                // unflushed.
                _exit(127);
            }
            int status = 0;
            // Waits before the next fork, so measurements don't compete for the processor.
            waitpid(pid, &status, 0);
        }
    }
    return 0;
}
