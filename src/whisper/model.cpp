/*
 * Loads a model file into one memory image and turns it into named tensors and bound weight
 * pointers. Both loaders fill an image that has slack at its end, then call parse, which reads
 * header, mel filters, vocabulary and tensor records strictly in file order through a Cursor.
 * Records are checked against a table of names and shapes derived from the header. Tensor data
 * stays in the image, where alignTensorData shifts it once before the weights are bound. A failed
 * check puts a message in the caller's string and makes the loader return null.
 */
#include "whisper/model.h"

#include "whisper/encoder_scratch.h"
#include "whisper/model_weights.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace whisper {

namespace {

constexpr uint32_t kMagic = 0x67676d6c;

// Sequential reader over the file image; every read is checked against the end.
class Cursor {
public:
    Cursor(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    size_t offset() const { return m_off; }
    // Cannot wrap, because m_off never passes m_size: both readers check the remainder before they
    // advance.
    size_t remaining() const { return m_size - m_off; }
    bool atEnd() const { return m_off == m_size; }
    // Builds the value from little-endian bytes, so the offset needs no alignment. On a short read
    // neither v nor the position changes.
    bool i32(int32_t &v)
    {
        if (remaining() < 4)
            return false;
        uint32_t u = static_cast<uint32_t>(m_data[m_off]) | (static_cast<uint32_t>(m_data[m_off + 1]) << 8)
            | (static_cast<uint32_t>(m_data[m_off + 2]) << 16) | (static_cast<uint32_t>(m_data[m_off + 3]) << 24);
        std::memcpy(&v, &u, 4);
        m_off += 4;
        return true;
    }
    // Returns a pointer into the image, not a copy, or null without advancing when fewer than n
    // bytes remain. Comparing n with the remainder, instead of adding it to the offset, keeps a
    // huge n from overflowing. A length of 0 succeeds, even at the end.
    const uint8_t *take(size_t n)
    {
        if (remaining() < n)
            return nullptr;
        const uint8_t *p = m_data + m_off;
        m_off += n;
        return p;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_off = 0;
};

// Always returns false, so that parse can report and leave in one statement. The message is
// dropped if the caller passed no string.
bool fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return false;
}

// Only the remainder modulo 1000 selects the type: 2007 and 7 both give q8_0. Negative values are
// refused first, since their remainder would be negative too. On failure type is left as it was.
bool weightTypeFromFtype(int32_t ftype, GgmlType &type)
{
    if (ftype < 0)
        return false;
    switch (ftype % 1000) {
    case 0:
        type = GgmlType::f32;
        return true;
    case 1:
        type = GgmlType::f16;
        return true;
    case 2:
        type = GgmlType::q4_0;
        return true;
    case 3:
        type = GgmlType::q4_1;
        return true;
    case 7:
        type = GgmlType::q8_0;
        return true;
    case 8:
        type = GgmlType::q5_0;
        return true;
    case 9:
        type = GgmlType::q5_1;
        return true;
    default:
        return false;
    }
}

// Decides which storage types parse accepts for a tensor: f32 takes f32 alone, conv takes f32 or
// f16, and weight takes each known type whose blocks fit the row length.
enum class Role { f32, conv, weight };

struct Expected {
    std::vector<int64_t> shape; // PyTorch order
    Role role;
};

// Lists each tensor a model with this header must have. parse uses the table twice: to refuse
// unknown names and wrong shapes record by record, and at the end to name a tensor that never
// came.
std::unordered_map<std::string, Expected> expectedTensors(const Hparams &hp)
{
    std::unordered_map<std::string, Expected> out;
    const int64_t d = hp.nAudioState, m = hp.nMels;
    out["encoder.positional_embedding"] = {{hp.nAudioCtx, d}, Role::f32};
    out["encoder.conv1.weight"] = {{d, m, 3}, Role::conv};
    // Two dimensions, unlike the other biases; parse compares the number of dimensions as well, so
    // {d} would not match.
    out["encoder.conv1.bias"] = {{d, 1}, Role::f32};
    out["encoder.conv2.weight"] = {{d, d, 3}, Role::conv};
    out["encoder.conv2.bias"] = {{d, 1}, Role::f32};
    // The key projection has no bias entry, so a file that carries one is refused as unknown. The
    // norm's name is joined with an underscore and not a dot: "encoder.blocks.0.attn" gives
    // "encoder.blocks.0.attn_ln.weight".
    auto attn = [&](const std::string &p, int64_t n) {
        out[p + ".query.weight"] = {{n, n}, Role::weight};
        out[p + ".query.bias"] = {{n}, Role::f32};
        out[p + ".key.weight"] = {{n, n}, Role::weight};
        out[p + ".value.weight"] = {{n, n}, Role::weight};
        out[p + ".value.bias"] = {{n}, Role::f32};
        out[p + ".out.weight"] = {{n, n}, Role::weight};
        out[p + ".out.bias"] = {{n}, Role::f32};
        out[p + "_ln.weight"] = {{n}, Role::f32};
        out[p + "_ln.bias"] = {{n}, Role::f32};
    };
    auto mlp = [&](const std::string &p, int64_t n) {
        // Shapes are output first: this layer widens n inputs to 4n outputs, and mlp.2 brings them
        // back to n.
        out[p + ".mlp.0.weight"] = {{4 * n, n}, Role::weight};
        out[p + ".mlp.0.bias"] = {{4 * n}, Role::f32};
        out[p + ".mlp.2.weight"] = {{n, 4 * n}, Role::weight};
        out[p + ".mlp.2.bias"] = {{n}, Role::f32};
        out[p + ".mlp_ln.weight"] = {{n}, Role::f32};
        out[p + ".mlp_ln.bias"] = {{n}, Role::f32};
    };
    for (int i = 0; i < hp.nAudioLayer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        attn(p + ".attn", d);
        mlp(p, d);
    }
    out["encoder.ln_post.weight"] = {{d}, Role::f32};
    out["encoder.ln_post.bias"] = {{d}, Role::f32};
    const int64_t t = hp.nTextState;
    out["decoder.positional_embedding"] = {{hp.nTextCtx, t}, Role::f32};
    out["decoder.token_embedding.weight"] = {{hp.nVocab, t}, Role::weight};
    for (int i = 0; i < hp.nTextLayer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        attn(p + ".attn", t);
        // The same square shapes serve cross attention, which works because parse insists on equal
        // encoder and decoder widths.
        attn(p + ".cross_attn", t);
        mlp(p, t);
    }
    out["decoder.ln.weight"] = {{t}, Role::f32};
    out["decoder.ln.bias"] = {{t}, Role::f32};
    return out;
}

// Both bounds are inclusive.
bool inRange(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

} // namespace

WhisperModel::WhisperModel()
    : m_scratch(std::make_unique<EncoderScratch>())
{
}

// Defined here, where the headers of EncoderScratch and ModelWeights are included, because
// deleting an owned object needs its complete type.
WhisperModel::~WhisperModel() = default;

// Reads the whole file into the image and parses it. Each exit after the open closes the
// descriptor, and a half-filled model dies with its unique_ptr.
std::unique_ptr<WhisperModel> WhisperModel::load(const std::string &path, std::string *error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, "cannot open model file " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    // st_size is used as the number of bytes to read, which is meaningful for a regular file but
    // not for a pipe or a device.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, "model file " + path + " is not a regular file");
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    std::unique_ptr<WhisperModel> model(new WhisperModel());
    // The slack past the file's bytes is the room alignTensorData needs to move tensors forward.
    model->m_image = makeLarge<uint8_t>(size + kAlignmentSlack);
    if (!model->m_image) {
        ::close(fd);
        fail(error, "not enough memory to load the model file (" + std::to_string(size) + " bytes)");
        return nullptr;
    }
    size_t done = 0;
    // One read may deliver less than was asked for, and on Linux stops near 2 GiB, so large models
    // need several rounds.
    while (done < size) {
        const ssize_t n = ::read(fd, model->m_image.get() + done, size - done);
        // A signal arrived before any data was read; the same request is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end came before the size fstat reported. Without this exit the loop would
        // spin forever.
        if (n <= 0) {
            // The text is taken before close, which may change errno.
            const std::string reason = n < 0 ? std::strerror(errno) : "file shrank while reading";
            ::close(fd);
            fail(error, "cannot read model file " + path + ": " + reason);
            return nullptr;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // Counts the file's bytes without the slack, so that the Cursor stops where the real data
    // ends.
    model->m_size = size;
    if (!model->parse(error))
        return nullptr;
    return model;
}

// The bytes are copied into a fresh image because a vector has neither the slack nor the
// alignment; until return both copies are in memory.
std::unique_ptr<WhisperModel> WhisperModel::loadFromBytes(std::vector<uint8_t> bytes, std::string *error)
{
    std::unique_ptr<WhisperModel> model(new WhisperModel());
    model->m_image = makeLarge<uint8_t>(bytes.size() + kAlignmentSlack);
    if (!model->m_image) {
        fail(error, "not enough memory to load the model");
        return nullptr;
    }
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    // parse then rejects the empty image as too short.
    if (!bytes.empty())
        std::memcpy(model->m_image.get(), bytes.data(), bytes.size());
    model->m_size = bytes.size();
    if (!model->parse(error))
        return nullptr;
    return model;
}

// Returns null for an unknown name. The pointer refers to an element of m_tensors, so it would
// dangle if that vector grew afterwards.
const Tensor *WhisperModel::tensor(const std::string &name) const
{
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : &m_tensors[it->second];
}

// Tensor data sits in the file right after each record's name, at any byte offset; the kernels
// read it as float and half words, which must be aligned. Each tensor moves forward to the next
// aligned offset inside the slack at the end of the image, last tensor first so that no data is
// overwritten before it has moved.
bool WhisperModel::alignTensorData()
{
    uint8_t *base = m_image.get();
    // Small images come from plain malloc: align the addresses, not the offsets.
    const size_t misalignment = reinterpret_cast<uintptr_t>(base) % kTensorAlignment;
    // All targets are worked out before a byte moves, so running out of slack is noticed while the
    // image is still intact.
    std::vector<size_t> targets(m_tensors.size());
    size_t end = 0;
    for (size_t i = 0; i < m_tensors.size(); ++i) {
        const size_t original = static_cast<size_t>(m_tensors[i].data - base);
        // Starts at the tensor's own place or at the end of the one before, whichever is later, so
        // targets never lie before the originals and never overlap. With an alignment of 64, a
        // misalignment of 16 and an original offset of 100, start is 116, rounds to 128 and gives
        // offset 112; the address is then 16 + 112 = 128 past a boundary.
        const size_t start = std::max(original, end) + misalignment;
        targets[i] = (start + kTensorAlignment - 1) / kTensorAlignment * kTensorAlignment - misalignment;
        end = targets[i] + m_tensors[i].bytes;
    }
    if (end > m_size + kAlignmentSlack)
        return false;
    // Tensor i can spill over the old place of tensor i + 1, which has already moved. This relies
    // on m_tensors being in file order. Record headers and names between the tensors may be
    // overwritten too, so nothing may read them from the image after this.
    for (size_t i = m_tensors.size(); i-- > 0;) {
        Tensor &t = m_tensors[i];
        // memmove, because a shift is usually shorter than the tensor and the two ranges overlap.
        if (t.bytes > 0)
            std::memmove(base + targets[i], t.data, t.bytes);
        t.data = base + targets[i];
    }
    return true;
}

// Reads the image front to back, with no way to skip a section. On failure the members stay partly
// filled, which is harmless only because both loaders then discard the model.
bool WhisperModel::parse(std::string *error)
{
    Cursor in(m_image.get(), m_size);
    int32_t magic = 0;
    if (!in.i32(magic))
        return fail(error, "not a Whisper model file: too short");
    if (static_cast<uint32_t>(magic) != kMagic)
        return fail(error, "not a Whisper model file: bad magic");

    Hparams &hp = m_hparams;
    // The order of this list is the order of the fields in the file; swapping two entries would
    // silently swap their values.
    int32_t *fields[] = {&hp.nVocab,     &hp.nAudioCtx, &hp.nAudioState, &hp.nAudioHead, &hp.nAudioLayer, &hp.nTextCtx,
                         &hp.nTextState, &hp.nTextHead, &hp.nTextLayer,  &hp.nMels,      &hp.ftype};
    for (int32_t *f : fields)
        if (!in.i32(*f))
            return fail(error, "model file truncated in the header");

    // Plausible bounds keep every derived size small enough to check without overflow.
    if (!inRange(hp.nVocab, 1, 1 << 20))
        return fail(error, "bad header: n_vocab " + std::to_string(hp.nVocab));
    if (hp.nAudioCtx != 1500)
        return fail(error, "bad header: n_audio_ctx " + std::to_string(hp.nAudioCtx) + " (expected 1500)");
    if (!inRange(hp.nTextCtx, 1, 4096))
        return fail(error, "bad header: n_text_ctx " + std::to_string(hp.nTextCtx));
    // Cross attention is declared with square matrices of the decoder width, so the encoder output
    // must have that same width.
    if (!inRange(hp.nAudioState, 1, 8192) || hp.nTextState != hp.nAudioState)
        return fail(error,
                    "bad header: state widths " + std::to_string(hp.nAudioState) + "/" + std::to_string(hp.nTextState));
    // The range tests come before the remainders, so a head count of 0 is rejected and never used
    // as a divisor.
    if (!inRange(hp.nAudioHead, 1, 256) || hp.nAudioState % hp.nAudioHead != 0 || !inRange(hp.nTextHead, 1, 256)
        || hp.nTextState % hp.nTextHead != 0)
        return fail(error,
                    "bad header: head counts " + std::to_string(hp.nAudioHead) + "/" + std::to_string(hp.nTextHead));
    if (!inRange(hp.nAudioLayer, 1, 256) || !inRange(hp.nTextLayer, 1, 256))
        return fail(error,
                    "bad header: layer counts " + std::to_string(hp.nAudioLayer) + "/" + std::to_string(hp.nTextLayer));
    if (!inRange(hp.nMels, 1, 512))
        return fail(error, "bad header: n_mels " + std::to_string(hp.nMels));
    if (!weightTypeFromFtype(hp.ftype, m_weightType))
        return fail(error, "unsupported weight type (ftype " + std::to_string(hp.ftype) + ")");

    int32_t nMel = 0, nFft = 0;
    if (!in.i32(nMel) || !in.i32(nFft))
        return fail(error, "model file truncated in the mel filters");
    // The block repeats the band count, which must agree with the header. As that is at most 512,
    // the filter data cannot exceed 512 * 201 * 4 = 411648 bytes.
    if (nMel != hp.nMels || nFft != kFftSize / 2 + 1)
        return fail(error, "bad mel filter block: " + std::to_string(nMel) + " x " + std::to_string(nFft));
    const size_t filterBytes = static_cast<size_t>(nMel) * static_cast<size_t>(nFft) * 4;
    const uint8_t *filterData = in.take(filterBytes);
    if (!filterData)
        return fail(error, "model file truncated in the mel filters");
    m_filters.nMel = nMel;
    m_filters.nFft = nFft;
    m_filters.data.resize(static_cast<size_t>(nMel) * static_cast<size_t>(nFft));
    std::memcpy(m_filters.data.data(), filterData, filterBytes);

    int32_t count = 0;
    if (!in.i32(count))
        return fail(error, "model file truncated in the vocabulary");
    // Fewer entries than n_vocab are accepted, so m_vocab can be shorter than the token embedding
    // has rows.
    if (count < 0 || count > hp.nVocab)
        return fail(error,
                    "bad vocabulary: " + std::to_string(count) + " entries for n_vocab " + std::to_string(hp.nVocab));
    // Each entry takes at least its 4-byte length, so a count the file cannot hold is refused
    // before reserve allocates for it.
    if (static_cast<size_t>(count) * 4 > in.remaining())
        return fail(error, "model file truncated in the vocabulary");
    m_vocab.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t len = 0;
        if (!in.i32(len))
            return fail(error, "model file truncated in the vocabulary");
        // A negative length turns into a very large one (-1 becomes 4294967295), which take
        // refuses whenever fewer bytes remain.
        const uint32_t ulen = static_cast<uint32_t>(len);
        const uint8_t *bytes = in.take(ulen);
        if (!bytes)
            return fail(error, "model file truncated in vocabulary entry " + std::to_string(i));
        // The explicit length keeps zero bytes inside an entry.
        m_vocab.emplace_back(reinterpret_cast<const char *>(bytes), ulen);
    }

    const auto expected = expectedTensors(hp);
    // The file states no number of tensors; records follow one another until the exact end, and
    // leftover bytes are treated as a further record.
    while (!in.atEnd()) {
        int32_t nDims = 0, nameLen = 0, ttype = 0;
        if (!in.i32(nDims) || !in.i32(nameLen) || !in.i32(ttype))
            return fail(error, "model file truncated in a tensor record at offset " + std::to_string(in.offset()));
        // Four dimensions is the limit of the entries of ne used here, so this must precede the
        // loop that fills them.
        if (!inRange(nDims, 1, 4) || !inRange(nameLen, 1, 256))
            return fail(error, "corrupt tensor record at offset " + std::to_string(in.offset()));
        if (!isKnownGgmlType(ttype))
            return fail(error, "unsupported tensor type " + std::to_string(ttype));
        // The loop below sets just the first nDims entries of ne, while the byte count multiplies
        // four, so the others must start at 1.
        Tensor t;
        t.type = static_cast<GgmlType>(ttype);
        t.nDims = nDims;
        for (int i = 0; i < nDims; ++i) {
            int32_t v = 0;
            if (!in.i32(v))
                return fail(error, "model file truncated in a tensor record");
            if (v < 1)
                return fail(error, "corrupt tensor shape");
            t.ne[i] = v;
        }
        const uint8_t *name = in.take(static_cast<size_t>(nameLen));
        if (!name)
            return fail(error, "model file truncated in a tensor name");
        t.name.assign(reinterpret_cast<const char *>(name), static_cast<size_t>(nameLen));
        auto it = expected.find(t.name);
        if (it == expected.end())
            return fail(error, "unknown tensor '" + t.name + "'");
        const Expected &e = it->second;
        bool shapeOk = static_cast<int>(e.shape.size()) == nDims;
        // The file stores dimensions in the reverse order: a table entry of {d, m, 3} must arrive
        // as ne = 3, m, d.
        for (int i = 0; shapeOk && i < nDims; ++i)
            shapeOk = t.ne[i] == e.shape[e.shape.size() - 1 - static_cast<size_t>(i)];
        if (!shapeOk)
            return fail(error, "tensor '" + t.name + "' has the wrong shape");
        const bool typeOk = e.role == Role::f32 ? t.type == GgmlType::f32
            : e.role == Role::conv              ? (t.type == GgmlType::f32 || t.type == GgmlType::f16)
                                                : true;
        // Quantised types pack values in blocks, and a row must fill whole ones: with 32 values to
        // a block, a row of 384 makes 12.
        if (!typeOk || t.ne[0] % ggmlBlockSize(t.type) != 0)
            return fail(error, "tensor '" + t.name + "' has the wrong type " + ggmlTypeName(t.type));
        // Shapes match the header bounds, so this cannot overflow.
        t.bytes = ggmlRowBytes(t.type, t.ne[0]) * static_cast<size_t>(t.ne[1] * t.ne[2] * t.ne[3]);
        // Points at the data where it lies in the file, possibly unaligned, until alignTensorData
        // updates it.
        t.data = in.take(t.bytes);
        if (!t.data)
            return fail(error, "model file truncated in tensor '" + t.name + "'");
        // The size before push_back is the index the tensor is about to get, so these two steps
        // must stay in this order. The name is also copied here before t is moved from.
        if (!m_index.emplace(t.name, m_tensors.size()).second)
            return fail(error, "tensor '" + t.name + "' appears twice");
        m_tensors.push_back(std::move(t));
    }
    if (m_tensors.empty())
        return fail(error, "model file has no weights");
    // Runs once the Cursor has consumed every record, because the moves may overwrite record
    // headers.
    if (!alignTensorData())
        return fail(error, "model file has too many tensors");
    // Names are known and unique by now, so equal counts prove the set complete. With unequal
    // counts at least one is absent, and the loop finds it.
    if (m_tensors.size() != expected.size()) {
        for (const auto &[name, e] : expected)
            if (!tensor(name))
                return fail(error, "model file lacks tensor '" + name + "'");
    }

    // Binding waits until m_tensors has stopped growing, because the weights keep raw pointers to
    // its elements.
    auto w = std::make_unique<ModelWeights>();
    // Gives null for a name outside the table, without an error, so the names below must match
    // expectedTensors letter for letter.
    auto get = [this](const std::string &n) { return tensor(n); };
    auto bindAttn = [&](AttentionWeights &a, const std::string &p) {
        a.query = get(p + ".query.weight");
        a.queryBias = get(p + ".query.bias");
        a.key = get(p + ".key.weight");
        a.value = get(p + ".value.weight");
        a.valueBias = get(p + ".value.bias");
        a.out = get(p + ".out.weight");
        a.outBias = get(p + ".out.bias");
        a.lnWeight = get(p + "_ln.weight");
        a.lnBias = get(p + "_ln.bias");
    };
    auto bindMlp = [&](MlpWeights &m, const std::string &p) {
        m.fc1 = get(p + ".mlp.0.weight");
        m.fc1Bias = get(p + ".mlp.0.bias");
        m.fc2 = get(p + ".mlp.2.weight");
        m.fc2Bias = get(p + ".mlp.2.bias");
        m.lnWeight = get(p + ".mlp_ln.weight");
        m.lnBias = get(p + ".mlp_ln.bias");
    };
    w->encPositional = get("encoder.positional_embedding");
    w->conv1 = get("encoder.conv1.weight");
    w->conv1Bias = get("encoder.conv1.bias");
    w->conv2 = get("encoder.conv2.weight");
    w->conv2Bias = get("encoder.conv2.bias");
    w->encoder.resize(static_cast<size_t>(hp.nAudioLayer));
    for (int i = 0; i < hp.nAudioLayer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        bindAttn(w->encoder[static_cast<size_t>(i)].attn, p + ".attn");
        bindMlp(w->encoder[static_cast<size_t>(i)].mlp, p);
    }
    w->encLnWeight = get("encoder.ln_post.weight");
    w->encLnBias = get("encoder.ln_post.bias");
    w->decPositional = get("decoder.positional_embedding");
    w->tokenEmbedding = get("decoder.token_embedding.weight");
    w->decoder.resize(static_cast<size_t>(hp.nTextLayer));
    for (int i = 0; i < hp.nTextLayer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        bindAttn(w->decoder[static_cast<size_t>(i)].attn, p + ".attn");
        // A decoder block has two attention parts, self and cross; encoder blocks have the first
        // alone.
        bindAttn(w->decoder[static_cast<size_t>(i)].cross, p + ".cross_attn");
        bindMlp(w->decoder[static_cast<size_t>(i)].mlp, p);
    }
    w->decLnWeight = get("decoder.ln.weight");
    w->decLnBias = get("decoder.ln.bias");
    // Stored as the last step, so a parse that fails never leaves partly bound weights in the
    // model.
    m_weights = std::move(w);
    return true;
}

} // namespace whisper
