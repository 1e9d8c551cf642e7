/*
 * Builds a complete Whisper model file in ggml format from a recipe, with random weights and a
 * made-up vocabulary, and can save it to disk. makeRandomModel writes the header numbers, the mel
 * filter bank, the vocabulary and then the tensors into one Writer, and a reader must take them in
 * that same order. Each tensor gets its values from makeValues and its encoding from writeTensor.
 * One Rng runs through all the tensors, so the order in which they are put decides their random
 * weights; the vocabulary uses a second Rng derived from the same seed.
 */
#include "support/whisper/random_model.h"

#include "support/whisper/quantize.h"
#include "whisper/half.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace whisper::fixture {

namespace {

// splitmix64 followed by Box-Muller: portable, so every platform writes the same bytes.
class Rng {
public:
    explicit Rng(uint64_t seed)
        : m_state(seed)
    {
    }
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Takes the top 53 bits, as many as a double holds exactly, and scales them by 2^-53, so the
    // result is at least 0 and below 1.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double normal()
    {
        // Two uniforms yield two normals. The sine half waits here for the next call, which then
        // draws nothing from the state.
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        double u1 = uniform();
        // Zero has to be rejected because its logarithm is minus infinity.
        while (u1 <= 0.0)
            u1 = uniform();
        const double u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        m_spare = r * std::sin(2.0 * M_PI * u2);
        m_hasSpare = true;
        return r * std::cos(2.0 * M_PI * u2);
    }

private:
    uint64_t m_state;
    double m_spare = 0.0;
    bool m_hasSpare = false;
};

// The position of a word decides its token ids: randomModelVocabulary adds up to five spellings
// for each in this order, so a change here shifts the ids that follow.
const char *const kWords[]
    = {"the",       "of",      "and",    "to",       "in",       "is",      "was",    "that",     "for",    "it",
       "with",      "as",      "his",    "on",       "be",       "at",      "by",     "he",       "this",   "had",
       "not",       "are",     "but",    "from",     "or",       "have",    "an",     "they",     "which",  "one",
       "you",       "were",    "her",    "all",      "she",      "there",   "would",  "their",    "we",     "him",
       "been",      "has",     "when",   "who",      "will",     "more",    "no",     "if",       "out",    "so",
       "said",      "what",    "up",     "its",      "about",    "into",    "than",   "them",     "can",    "only",
       "other",     "new",     "some",   "could",    "time",     "these",   "two",    "may",      "then",   "do",
       "first",     "any",     "my",     "now",      "such",     "like",    "our",    "over",     "man",    "me",
       "even",      "most",    "made",   "after",    "also",     "did",     "many",   "before",   "must",   "through",
       "back",      "years",   "where",  "much",     "your",     "way",     "well",   "down",     "should", "because",
       "each",      "just",    "those",  "people",   "how",      "too",     "little", "good",     "very",   "make",
       "world",     "still",   "see",    "work",     "long",     "get",     "here",   "day",      "know",   "great",
       "old",       "year",    "come",   "go",       "right",    "take",    "three",  "house",    "home",   "small",
       "found",     "thought", "say",    "part",     "high",     "school",  "every",  "got",      "left",   "number",
       "water",     "think",   "hand",   "end",      "why",      "called",  "find",   "going",    "look",   "asked",
       "next",      "city",    "give",   "group",    "young",    "days",    "let",    "room",     "side",   "given",
       "order",     "second",  "face",   "form",     "often",    "things",  "early",  "white",    "case",   "need",
       "four",      "best",    "ever",   "power",    "light",    "thing",   "family", "want",     "mind",   "country",
       "hello",     "okay",    "yeah",   "please",   "thanks",   "meeting", "today",  "tomorrow", "email",  "send",
       "note",      "remind",  "minute", "hour",     "sentence", "word",    "speech", "voice",    "text",   "dictation",
       "paragraph", "comma",   "period", "question", "mark",     "line"};

// Picked by a random index modulo the array's length, so adding or removing one changes the
// generated part of the vocabulary for every seed.
const char *const kSyllables[]
    = {"ba", "be", "bi",  "bo",  "bu",  "ca", "ce", "ci",  "co", "cu", "da",  "de", "di",   "do",   "du",   "fa",
       "fe", "fi", "fo",  "fu",  "ga",  "ge", "gi", "go",  "gu", "ha", "he",  "hi", "ho",   "hu",   "ja",   "jo",
       "ka", "ke", "ki",  "ko",  "ku",  "la", "le", "li",  "lo", "lu", "ma",  "me", "mi",   "mo",   "mu",   "na",
       "ne", "ni", "no",  "nu",  "pa",  "pe", "pi", "po",  "pu", "ra", "re",  "ri", "ro",   "ru",   "sa",   "se",
       "si", "so", "su",  "ta",  "te",  "ti", "to", "tu",  "va", "ve", "vi",  "vo", "vu",   "wa",   "we",   "wi",
       "wo", "ya", "yo",  "za",  "ze",  "zi", "zo", "ing", "ed", "er", "est", "ly", "tion", "ment", "ness", "able",
       "al", "ic", "ous", "ive", "ful", "st", "th", "sh",  "ch", "qu", "tr",  "pr", "gr",   "br",   "cr",   "dr",
       "fl", "pl", "cl",  "bl",  "sl",  "sp", "sc", "sk",  "sm", "sn", "sw",  "tw"};

// These enter the vocabulary as whole tokens, next to the single-byte tokens that could also spell
// them.
const char *const kUnicode[]
    = {"é",  "è",  "à",    "ü",    "ö",     "ä",      "ß",  "ñ",   "ç",    "ø",    "å",     "œ",   "€",  "£",
       "°",  "—",  "–",    "…",    "“",     "”",      "‘",  "’",   "♪",    "日",   "本",    "語",  "中", "文",
       "한", "국", "über", "café", "naïve", "Привет", "да", "нет", "γειά", "שלום", "مرحبا", "नमस्ते"};

// Changes an ASCII first letter only; an empty string or any other first byte comes back as it is.
std::string capitalised(std::string w)
{
    if (!w.empty() && w[0] >= 'a' && w[0] <= 'z')
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
}

std::string upper(std::string w)
{
    for (char &c : w)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return w;
}

// Appends instead of operator+ (gcc 12 warns falsely about the latter at -O3).
std::string cat(const std::string &a, const std::string &b)
{
    std::string r;
    r.reserve(a.size() + b.size());
    r.append(a);
    r.append(b);
    return r;
}

// The size alone decides: the ".en" presets have 51864 entries and fall just below the limit.
bool multilingual(const RandomModelRecipe &s)
{
    return s.nVocab >= 51865;
}

// Collects the file in memory. Integers go out low byte first on any host, while bytes() copies
// memory as it lies. out() returns a reference, so the caller can move the buffer away at the end.
class Writer {
public:
    void i32(int32_t v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i)
            m_out.push_back(static_cast<uint8_t>((u >> (8 * i)) & 0xff));
    }
    void bytes(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    void reserve(size_t n) { m_out.reserve(n); }
    std::vector<uint8_t> &out() { return m_out; }

private:
    std::vector<uint8_t> m_out;
};

// How a tensor follows the recipe's weight type: f32 ignores it, conv uses f16 unless the recipe
// asks for f32, and weight takes it as it is.
enum class Role { f32, conv, weight };

void writeTensor(Writer &w, const std::string &name, const std::vector<int64_t> &shape, GgmlType type,
                 std::vector<float> v)
{
    w.i32(static_cast<int32_t>(shape.size()));
    w.i32(static_cast<int32_t>(name.size()));
    w.i32(static_cast<int32_t>(type));
    // Shapes are kept slowest dimension first, but the file lists the fastest first: {51865, 384}
    // is written as 384, 51865. The values themselves need no reordering.
    for (auto it = shape.rbegin(); it != shape.rend(); ++it)
        w.i32(static_cast<int32_t>(*it));
    w.bytes(name.data(), name.size());
    if (type != GgmlType::f32 && type != GgmlType::f16) // quantised from f16-rounded values
        for (float &x : v)
            x = halfToFloat(floatToHalf(x));
    // The tensor is encoded as one run of blocks. Weight rows are nState or four times nState
    // wide, so an nState that is a multiple of 32 keeps every row in whole blocks.
    const std::vector<uint8_t> data = quantizeRow(type, v.data(), static_cast<int64_t>(v.size()));
    w.bytes(data.data(), data.size());
}

bool endsWith(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    // The length check must come first, since the unsigned subtraction would wrap for a string
    // shorter than the suffix.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Chooses the distribution by the tensor's name and returns the values in row-major order. The
// encoder's positions are computed and take nothing from the generator; every other tensor draws
// one normal per value.
std::vector<float> makeValues(const std::string &name, const std::vector<int64_t> &shape, Rng &rng)
{
    size_t count = 1;
    for (int64_t d : shape)
        count *= static_cast<size_t>(d);
    std::vector<float> v(count);
    if (name == "encoder.positional_embedding") {
        const int64_t len = shape[0], ch = shape[1], half = ch / 2;
        // Wavelengths grow geometrically over the row: with 384 channels the angle is t at i = 0
        // and t / 10000 at i = 191. The divisor half - 1 calls for at least four channels.
        const double inc = std::log(10000.0) / static_cast<double>(half - 1);
        for (int64_t t = 0; t < len; ++t)
            for (int64_t i = 0; i < half; ++i) {
                const double a = static_cast<double>(t) * std::exp(-inc * static_cast<double>(i));
                // Sines fill the first half of a row and cosines the second, so row 0 is zeros
                // followed by ones.
                v[static_cast<size_t>(t * ch + i)] = static_cast<float>(std::sin(a));
                v[static_cast<size_t>(t * ch + half + i)] = static_cast<float>(std::cos(a));
            }
        return v;
    }
    double scale, offset = 0.0;
    // Layer norm gains scatter closely around 1, which leaves the normalised signal nearly
    // unchanged. The first suffix also matches names such as "attn_ln.weight";
    // "encoder.ln_post.weight" needs the second.
    if (endsWith(name, "ln.weight") || endsWith(name, "ln_post.weight")) {
        scale = 0.05;
        offset = 1.0;
    } else if (endsWith(name, ".bias")) {
        scale = 0.02;
    } else if (name == "decoder.positional_embedding") {
        scale = 0.01;
    } else if (name == "decoder.token_embedding.weight") {
        scale = 0.05;
    } else {
        // Multiplies all dimensions but the first, which is the output side. A convolution of
        // {384, 80, 3} has 240 inputs per output and a scale of about 0.065, so a sum over that
        // many terms keeps roughly the variance of its inputs.
        size_t fanIn = 1;
        for (size_t i = 1; i < shape.size(); ++i)
            fanIn *= static_cast<size_t>(shape[i]);
        scale = 1.0 / std::sqrt(static_cast<double>(fanIn));
    }
    for (float &x : v)
        x = static_cast<float>(offset + scale * rng.normal());
    return v;
}

} // namespace

// Copies only the dimensions from the table; the other fields keep the recipe's defaults, and an
// unknown name returns the defaults throughout.
RandomModelRecipe presetRecipe(const std::string &name)
{
    struct Preset {
        const char *name;
        int nVocab, nState, nHead, nAudioLayer, nTextLayer, nMels;
    };
    static const Preset presets[]
        = {{"tiny", 51865, 384, 6, 4, 4, 80},          {"tiny.en", 51864, 384, 6, 4, 4, 80},
           {"base", 51865, 512, 8, 6, 6, 80},          {"base.en", 51864, 512, 8, 6, 6, 80},
           {"small", 51865, 768, 12, 12, 12, 80},      {"small.en", 51864, 768, 12, 12, 12, 80},
           {"medium", 51865, 1024, 16, 24, 24, 80},    {"medium.en", 51864, 1024, 16, 24, 24, 80},
           {"large-v3", 51866, 1280, 20, 32, 32, 128}, {"large-v3-turbo", 51866, 1280, 20, 32, 4, 128}};
    RandomModelRecipe s;
    for (const Preset &p : presets) {
        if (name == p.name) {
            s.nVocab = p.nVocab;
            s.nState = p.nState;
            s.nHead = p.nHead;
            s.nAudioLayer = p.nAudioLayer;
            s.nTextLayer = p.nTextLayer;
            s.nMels = p.nMels;
        }
    }
    return s;
}

// Returns nMels rows of 201 weights, one for each frequency bin from 0 to 8000 Hz in steps of 40
// Hz. The mel scale is linear up to 1000 Hz, which is 15 mel, and logarithmic above it, where 27
// mel multiply the frequency by 6.4.
std::vector<float> slaneyMelFilters(int nMels)
{
    const double fSp = 200.0 / 3.0, brkHz = 1000.0, brkMel = brkHz / fSp, step = std::log(6.4) / 27.0;
    auto hzToMel
        = [&](double f) { return f >= brkHz ? brkMel + std::log(std::max(f, 1e-10) / brkHz) / step : f / fSp; };
    auto melToHz = [&](double m) { return m >= brkMel ? brkHz * std::exp(step * (m - brkMel)) : m * fSp; };
    const int nBins = 201;
    // Filter m rises from edge m to m + 1 and falls to m + 2, so two more edges than filters are
    // needed. They are evenly spaced in mel, not in Hz: with 80 filters the first ones lie near 0,
    // 37.2 and 74.5 Hz.
    std::vector<double> edges(static_cast<size_t>(nMels + 2));
    const double top = hzToMel(8000.0);
    for (int i = 0; i < nMels + 2; ++i)
        edges[static_cast<size_t>(i)] = melToHz(top * i / (nMels + 1));
    std::vector<float> out(static_cast<size_t>(nMels) * nBins);
    for (int m = 0; m < nMels; ++m) {
        const double e0 = edges[static_cast<size_t>(m)], e1 = edges[static_cast<size_t>(m + 1)],
                     e2 = edges[static_cast<size_t>(m + 2)];
        // Gives each triangle unit area over Hz, so the wide filters at high frequencies don't
        // outweigh the narrow ones.
        const double area = 2.0 / (e2 - e0);
        for (int k = 0; k < nBins; ++k) {
            const double f = 8000.0 * k / (nBins - 1);
            // The lower of the two slopes is the triangle, and zero cuts it off outside its edges.
            // For filter 0 of 80, the bin at 40 Hz lies on the falling side and gets about 0.926.
            const double tri = std::max(0.0, std::min((f - e0) / (e1 - e0), (e2 - f) / (e2 - e1)));
            // triangle rounded to float32 first, then the area factor: the stored tables' rounding
            out[static_cast<size_t>(m) * nBins + k]
                = static_cast<float>(static_cast<double>(static_cast<float>(tri)) * area);
        }
    }
    return out;
}

// Fills the list with fixed groups first and generated pieces last, and a token's index is its id.
// A small vocabEntries simply cuts the list short; a negative one selects the default size for the
// kind of model.
std::vector<std::string> randomModelVocabulary(const RandomModelRecipe &recipe)
{
    const bool ml = multilingual(recipe);
    const int entries = recipe.vocabEntries >= 0 ? recipe.vocabEntries : (ml ? 50257 : 50256);
    std::vector<std::string> toks;
    std::set<std::string> seen;
    auto add = [&](const std::string &t) {
        // Once the list is full the insertion is skipped as well, so `seen` holds exactly the
        // tokens in the list.
        if (static_cast<int>(toks.size()) >= entries || !seen.insert(t).second)
            return;
        toks.push_back(t);
    };
    // Puts all 256 byte values first, each once: 188 from the three ranges, then the 68 left over
    // in ascending order. So "!" gets id 0, byte 0 gets id 188 and the space gets id 220. With at
    // least 256 entries any text can be spelled from single bytes.
    std::vector<int> order;
    for (int b = '!'; b <= '~'; ++b)
        order.push_back(b);
    for (int b = 0xA1; b <= 0xAC; ++b)
        order.push_back(b);
    for (int b = 0xAE; b <= 0xFF; ++b)
        order.push_back(b);
    for (int b = 0; b < 256; ++b)
        if (b < '!' || (b > '~' && b < 0xA1) || b == 0xAD)
            order.push_back(b);
    for (int b : order)
        add(std::string(1, static_cast<char>(b)));
    for (const char *w : kWords) {
        const std::string s = w;
        for (const std::string &v : {cat(" ", s), s, cat(" ", capitalised(s)), capitalised(s), cat(" ", upper(s))})
            add(v);
    }
    for (char p : std::string(".,!?;:'\"-()[]")) {
        add(cat(" ", std::string(1, p)));
        add(cat(std::string(1, p), " "));
        add(std::string(2, p));
    }
    for (const char *u : kUnicode) {
        add(u);
        add(cat(" ", u));
    }
    // The ten digits are already there as single bytes, so "7" is dropped as a duplicate while "
    // 7" is added.
    for (int n = 0; n < 1000; ++n) {
        add(std::to_string(n));
        add(cat(" ", std::to_string(n)));
    }
    // The changed seed keeps this stream apart from the one makeRandomModel draws the weights
    // from.
    Rng rng(recipe.seed ^ 0x766f636162ull);
    // Leaves one place free for the entry appended after the loop.
    const int target = entries - (ml && entries == 50257 ? 1 : 0);
    const int nSyl = static_cast<int>(sizeof(kSyllables) / sizeof(kSyllables[0]));
    // Runs on the list's size, not on a count of attempts, because a piece may repeat an earlier
    // token and be dropped. "be", for one, is both a word and a syllable.
    while (static_cast<int>(toks.size()) < target) {
        const int k = 1 + static_cast<int>(rng.next() % 3);
        std::string piece;
        for (int i = 0; i < k; ++i)
            piece.append(kSyllables[rng.next() % static_cast<uint64_t>(nSyl)]);
        // About 55 in 100 pieces get a leading space, 10 a space and a capital, and the remaining
        // 35 stay bare.
        const double r = rng.uniform();
        if (r < 0.55)
            piece = cat(" ", piece);
        else if (r < 0.65)
            piece = cat(" ", capitalised(piece));
        add(piece);
    }
    if (ml && entries == 50257)
        toks.emplace_back();
    return toks;
}

// Both generators are seeded from the recipe, so equal recipes give equal bytes within one build.
std::vector<uint8_t> makeRandomModel(const RandomModelRecipe &recipe)
{
    Writer w;
    {
        // Upper bound (every value as f32): untouched capacity costs no memory.
        const size_t d64 = static_cast<size_t>(recipe.nState);
        // The factors follow the tensors put below. An audio layer has four d by d attention
        // matrices and two of 4d by d, hence 12 d²; a text layer has a second attention, hence 16
        // d². An estimate that is too low costs a reallocation, not correctness.
        const size_t values = 1500 * d64 + d64 * static_cast<size_t>(recipe.nMels) * 3 + 3 * d64 * d64 + 4 * d64
            + static_cast<size_t>(recipe.nAudioLayer) * (12 * d64 * d64 + 12 * d64)
            + static_cast<size_t>(recipe.nTextCtx + recipe.nVocab) * d64
            + static_cast<size_t>(recipe.nTextLayer) * (16 * d64 * d64 + 20 * d64);
        w.reserve(values * 4 + (1u << 20) + static_cast<size_t>(recipe.nMels) * 201 * 4
                  + 64 * 1024 * static_cast<size_t>(recipe.nAudioLayer + recipe.nTextLayer + 4));
    }
    const bool quantised = recipe.weightType != GgmlType::f32 && recipe.weightType != GgmlType::f16;
    int32_t ftype = 1;
    switch (recipe.weightType) {
    case GgmlType::f32:
        ftype = 0;
        break;
    case GgmlType::f16:
        ftype = 1;
        break;
    case GgmlType::q4_0:
        ftype = 2;
        break;
    case GgmlType::q4_1:
        ftype = 3;
        break;
    case GgmlType::q8_0:
        ftype = 7;
        break;
    case GgmlType::q5_0:
        ftype = 8;
        break;
    case GgmlType::q5_1:
        ftype = 9;
        break;
    }
    // Only block types get the addition: q5_0 is written as 2008, while f16 stays 1.
    if (quantised)
        ftype += 2000;
    const int d = recipe.nState;
    w.i32(0x67676d6c);
    // Eleven numbers known by position alone. Width and head count appear twice, once for the
    // encoder and once for the decoder, which share them here.
    for (int32_t v : {recipe.nVocab, 1500, d, recipe.nHead, recipe.nAudioLayer, recipe.nTextCtx, d, recipe.nHead,
                      recipe.nTextLayer, recipe.nMels, ftype})
        w.i32(v);
    const std::vector<float> filters = slaneyMelFilters(recipe.nMels);
    w.i32(recipe.nMels);
    w.i32(201);
    w.bytes(filters.data(), filters.size() * 4);
    const std::vector<std::string> vocab = randomModelVocabulary(recipe);
    // This is the length of the list, not nVocab: by default a model with 51865 ids stores 50257
    // strings. The token embedding still has a row for every id.
    w.i32(static_cast<int32_t>(vocab.size()));
    for (const std::string &t : vocab) {
        w.i32(static_cast<int32_t>(t.size()));
        w.bytes(t.data(), t.size());
    }

    Rng rng(recipe.seed);
    const GgmlType convType = recipe.weightType == GgmlType::f32 ? GgmlType::f32 : GgmlType::f16;
    // Draws and writes a tensor in one step, so moving, adding or dropping a call changes the
    // random values of the tensors after it as well as their place in the file.
    auto put = [&](const std::string &name, const std::vector<int64_t> &shape, Role role) {
        const GgmlType type = role == Role::f32 ? GgmlType::f32 : role == Role::conv ? convType : recipe.weightType;
        writeTensor(w, name, shape, type, makeValues(name, shape, rng));
    };
    // The prefix runs straight into "_ln", which gives names like
    // "encoder.blocks.0.attn_ln.weight". The key projection has no bias.
    auto attn = [&](const std::string &p) {
        put(p + ".query.weight", {d, d}, Role::weight);
        put(p + ".query.bias", {d}, Role::f32);
        put(p + ".key.weight", {d, d}, Role::weight);
        put(p + ".value.weight", {d, d}, Role::weight);
        put(p + ".value.bias", {d}, Role::f32);
        put(p + ".out.weight", {d, d}, Role::weight);
        put(p + ".out.bias", {d}, Role::f32);
        put(p + "_ln.weight", {d}, Role::f32);
        put(p + "_ln.bias", {d}, Role::f32);
    };
    // Widens from d to 4d and back. Shapes put the output first, so the second matrix is {d, 4 *
    // d}.
    auto mlp = [&](const std::string &p) {
        put(p + ".mlp.0.weight", {4 * d, d}, Role::weight);
        put(p + ".mlp.0.bias", {4 * d}, Role::f32);
        put(p + ".mlp.2.weight", {d, 4 * d}, Role::weight);
        put(p + ".mlp.2.bias", {d}, Role::f32);
        put(p + ".mlp_ln.weight", {d}, Role::f32);
        put(p + ".mlp_ln.bias", {d}, Role::f32);
    };
    put("encoder.positional_embedding", {1500, d}, Role::f32);
    put("encoder.conv1.weight", {d, recipe.nMels, 3}, Role::conv);
    // The bias has two dimensions, and writeTensor stores them as 1, d.
    put("encoder.conv1.bias", {d, 1}, Role::f32);
    put("encoder.conv2.weight", {d, d, 3}, Role::conv);
    put("encoder.conv2.bias", {d, 1}, Role::f32);
    for (int i = 0; i < recipe.nAudioLayer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        attn(p + ".attn");
        mlp(p);
    }
    put("encoder.ln_post.weight", {d}, Role::f32);
    put("encoder.ln_post.bias", {d}, Role::f32);
    put("decoder.positional_embedding", {recipe.nTextCtx, d}, Role::f32);
    put("decoder.token_embedding.weight", {recipe.nVocab, d}, Role::weight);
    for (int i = 0; i < recipe.nTextLayer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        attn(p + ".attn");
        // Decoder blocks have a second attention with its own norm; encoder blocks have just the
        // one.
        attn(p + ".cross_attn");
        mlp(p);
    }
    put("decoder.ln.weight", {d}, Role::f32);
    put("decoder.ln.bias", {d}, Role::f32);
    // Without the move, the reference from out() would make this copy the whole model.
    return std::move(w.out());
}

// `error` may be null and is set only on failure. The model is built before the file is opened, so
// memory must hold all of it.
bool writeRandomModel(const std::string &path, const RandomModelRecipe &recipe, std::string *error)
{
    const std::vector<uint8_t> bytes = makeRandomModel(recipe);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot create " + path;
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed after a short write too. Its result counts
    // because buffered bytes may fail to reach the disk only then.
    if (std::fclose(f) != 0 || !ok) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace whisper::fixture
