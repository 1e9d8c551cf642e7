// Block quantisation: the writer's blocks and the reader's values, byte and bit exact.
#include "support/whisper/quantize.h"
#include "whisper/ggml_type.h"
#include "whisper/half.h"

#include <QTest>

#include <cmath>
#include <cstring>

using namespace whisper;

// The columns below hold these two types, and QTest moves column values through Qt's metatype
// system. The declarations have to stand at global scope and ahead of the addColumn and QFETCH
// calls that use the types, because they specialise a template.
Q_DECLARE_METATYPE(whisper::GgmlType)
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// Three blocks: mixed signs whose largest magnitudes tie (-2 comes first, so it sets the scale
// and +2 hits the clamp), all zeros (scale 0), and a skewed positive ramp. f16-representable.
const std::vector<float> kInput
    = {-1.9375f,     -1.0625f,     -0.1875f,     0.6875f,      1.5625f,      -2.0f,        -0.6875f,    0.1875f,
       1.0625f,      1.9375f,      -1.1875f,     -0.3125f,     0.5625f,      1.4375f,      -1.6875f,    -0.8125f,
       0.0625f,      0.9375f,      1.8125f,      -1.3125f,     2.0f,         0.4375f,      1.3125f,     -1.8125f,
       -0.9375f,     -0.0625f,     0.8125f,      1.6875f,      -1.4375f,     -0.5625f,     0.3125f,     1.1875f,
       0.0f,         0.0f,         0.0f,         0.0f,         0.0f,         0.0f,         0.0f,        0.0f,
       0.0f,         0.0f,         0.0f,         0.0f,         0.0f,         0.0f,         0.0f,        0.0f,
       0.0f,         0.0f,         0.0f,         0.0f,         0.0f,         0.0f,         0.0f,        0.0f,
       0.0f,         0.0f,         0.0f,         0.0f,         0.0f,         0.0f,         0.0f,        0.0f,
       0.300048828f, 0.310058594f, 0.340087891f, 0.389892578f, 0.459960938f, 0.549804688f, 0.66015625f, 0.790039062f,
       0.939941406f, 1.11035156f,  1.29980469f,  1.50976562f,  1.74023438f,  1.99023438f,  2.25976562f, 2.55078125f,
       2.859375f,    3.18945312f,  3.5390625f,   3.91015625f,  4.30078125f,  4.7109375f,   5.140625f,   5.58984375f,
       6.05859375f,  6.55078125f,  7.05859375f,  7.58984375f,  8.140625f,    8.7109375f,   9.296875f,   9.90625f};

// Gives the raw bit pattern of a float. QCOMPARE on two floats accepts a small relative
// difference, which would hide a reader that is off in the last bit; comparing patterns as
// integers does not.
uint32_t bits(float f)
{
    uint32_t u;
    // Copying the four bytes keeps this defined; reading the float through a uint32_t pointer
    // would break the aliasing rule.
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

// QTest runs the private slots in the order of their declaration, and a slot ending in _data fills
// the table for the slot named without that ending. A failed check leaves the current slot call
// only, so later rows and slots still run and must not depend on results from earlier ones.
class TestQuantize : public QObject {
    Q_OBJECT

private slots:
    // One row per block format, all fed with kInput. The second column is what the writer must
    // produce, the third what the reader must make of those same bytes. The values differ from the
    // input on purpose: they pin down how each format rounds, not how close it comes.
    void blocksAreExact_data()
    {
        // QTest requires the type streamed into a row to be the type of its column, which is why
        // the rows spell out QByteArray and std::vector<float>.
        QTest::addColumn<GgmlType>("type");
        QTest::addColumn<QByteArray>("blocks");
        QTest::addColumn<std::vector<float>>("values");
        // Sixteen levels, from -8 to 7 steps, with no stored minimum. In the first block the step
        // is 2 / 8 = 0.25, so -1.0625 becomes -1.0, and +2.0 would need level 8 but stops at 7 and
        // reads 1.75. The third block peaks at a positive value, so its step is negative, 9.90625
        // / -8 = -1.23828125; that puts the peak on level -8 and lets it read back exactly.
        QTest::newRow("q4_0") << GgmlType::q4_0
                              << QByteArray::fromHex("003480c4f73bfea0d5194c8fb3f72a6e91d500808888888888888888888888888"
                                                     "8888888f4bc68585858584847373737272717160606")
                              << std::vector<float>{
                                     -2.0f,       -1.0f,       -0.25f,      0.75f,       1.5f,        -2.0f,
                                     -0.75f,      0.25f,       1.0f,        1.75f,       -1.25f,      -0.25f,
                                     0.5f,        1.5f,        -1.75f,      -0.75f,      0.0f,        1.0f,
                                     1.75f,       -1.25f,      1.75f,       0.5f,        1.25f,       -1.75f,
                                     -1.0f,       0.0f,        0.75f,       1.75f,       -1.5f,       -0.5f,
                                     0.25f,       1.25f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,
                                     -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,
                                     -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,
                                     -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,
                                     -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,
                                     -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,       -0.0f,
                                     -0.0f,       -0.0f,       -0.0f,       -0.0f,       1.23828125f, 1.23828125f,
                                     1.23828125f, 1.23828125f, 1.23828125f, 1.23828125f, 1.23828125f, 2.4765625f,
                                     2.4765625f,  2.4765625f,  2.4765625f,  3.71484375f, 3.71484375f, 3.71484375f,
                                     3.71484375f, 4.953125f,   4.953125f,   6.19140625f, 6.19140625f, 6.19140625f,
                                     7.4296875f,  7.4296875f,  8.66796875f, 8.66796875f, 9.90625f,    9.90625f};
        // This format keeps a minimum and a step, and a value is minimum + level * step with
        // levels 0 to 15. The first block spans -2 to 2, so the step is 4 / 15, held as the half
        // 0.2666015625; level 15 then reads -2 + 3.9990234 = 1.99902344 instead of the clamped
        // 1.75 above. The smallest value of a block reads back exactly. The hex literals join
        // before fromHex sees them, so a line may end inside a byte.
        QTest::newRow("q4_1")
            << GgmlType::q4_1
            << QByteArray::fromHex("443400c080b4e73afd90c5184b7fb3e62a5d91c40000000000000000000000000000000000000000203"
                                   "9cd34405050606070818191a1b2b2c2d3e3f4")
            << std::vector<float>{
                   -2.0f,        -0.93359375f,  -0.133789062f, 0.666015625f, 1.46582031f,   -2.0f,        -0.666992188f,
                   0.1328125f,   0.932617188f,  1.99902344f,   -1.20019531f, -0.400390625f, 0.666015625f, 1.46582031f,
                   -1.73339844f, -0.93359375f,  0.1328125f,    0.932617188f, 1.73242188f,   -1.20019531f, 1.99902344f,
                   0.399414062f, 1.19921875f,   -1.73339844f,  -0.93359375f, -0.133789062f, 0.932617188f, 1.73242188f,
                   -1.46679688f, -0.666992188f, 0.399414062f,  1.19921875f,  0.0f,          0.0f,         0.0f,
                   0.0f,         0.0f,          0.0f,          0.0f,         0.0f,          0.0f,         0.0f,
                   0.0f,         0.0f,          0.0f,          0.0f,         0.0f,          0.0f,         0.0f,
                   0.0f,         0.0f,          0.0f,          0.0f,         0.0f,          0.0f,         0.0f,
                   0.0f,         0.0f,          0.0f,          0.0f,         0.0f,          0.0f,         0.0f,
                   0.0f,         0.300048828f,  0.300048828f,  0.300048828f, 0.300048828f,  0.300048828f, 0.300048828f,
                   0.940673828f, 0.940673828f,  0.940673828f,  0.940673828f, 1.58129883f,   1.58129883f,  1.58129883f,
                   2.22192383f,  2.22192383f,   2.86254883f,   2.86254883f,  3.50317383f,   3.50317383f,  4.14379883f,
                   4.14379883f,  4.78442383f,   5.42504883f,   5.42504883f,  6.06567383f,   6.70629883f,  7.34692383f,
                   7.34692383f,  7.98754883f,   8.62817383f,   9.26879883f,  9.90942383f};
        // Like q4_0 with 32 levels, -16 to 15, so the first block's step is 2 / 16 = 0.125. The
        // level is found by adding 16.5 and cutting the fraction: -1.9375 / 0.125 = -15.5, plus
        // 16.5 gives 1, which reads (1 - 16) * 0.125 = -1.875. The clamp costs less here: +2.0
        // reads 1.875.
        QTest::newRow("q5_0")
            << GgmlType::q5_0
            << QByteArray::fromHex("0030983377ce1188ff66fd40bb22990f77ee55cc33aa0080ffffffff000000000000000000000000000"
                                   "00000f4b801000000b0bfafaf9f8f8f7f6e5e5e4e3d2d1c0c")
            << std::vector<float>{
                   -1.875f,      -1.0f,        -0.125f,      0.75f,        1.625f,       -2.0f,        -0.625f,
                   0.25f,        1.125f,       1.875f,       -1.125f,      -0.25f,       0.625f,       1.5f,
                   -1.625f,      -0.75f,       0.125f,       1.0f,         1.875f,       -1.25f,       1.875f,
                   0.5f,         1.375f,       -1.75f,       -0.875f,      0.0f,         0.875f,       1.75f,
                   -1.375f,      -0.5f,        0.375f,       1.25f,        -0.0f,        -0.0f,        -0.0f,
                   -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,
                   -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,
                   -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,
                   -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,        -0.0f,
                   -0.0f,        -0.0f,        0.619140625f, 0.619140625f, 0.619140625f, 0.619140625f, 0.619140625f,
                   0.619140625f, 0.619140625f, 1.23828125f,  1.23828125f,  1.23828125f,  1.23828125f,  1.85742188f,
                   1.85742188f,  2.4765625f,   2.4765625f,   3.09570312f,  3.09570312f,  3.71484375f,  3.71484375f,
                   4.33398438f,  4.953125f,    4.953125f,    5.57226562f,  6.19140625f,  6.81054688f,  6.81054688f,
                   7.4296875f,   8.04882812f,  8.66796875f,  9.28710938f,  9.90625f};
        // Like q4_1 with levels 0 to 31. The first block's step is 4 / 31, held as a half of about
        // 0.1290283, so +2.0 lands on level 31 and reads 1.99987793. The shortfall comes from
        // rounding the step to a half, not from a clamp.
        QTest::newRow("q5_1")
            << GgmlType::q5_1
            << QByteArray::fromHex("213000c0983377cc0077ee55fc30aa1188ff66dd44bb229900000000000000000000000000000000000"
                                   "0000000000000f534cd340000c0ff8090a0c0d1e101123243638495b5d6f7")
            << std::vector<float>{
                   -2.0f,         -1.09680176f,   -0.193603516f, 0.709594727f,  1.61279297f,  -2.0f,
                   -0.709716797f, 0.193481445f,   1.09667969f,   1.99987793f,   -1.22583008f, -0.322631836f,
                   0.580566406f,  1.48376465f,    -1.74194336f,  -0.838745117f, 0.064453125f, 0.967651367f,
                   1.87084961f,   -1.3548584f,    1.99987793f,   0.451538086f,  1.35473633f,  -1.87097168f,
                   -0.967773438f, -0.0645751953f, 0.838623047f,  1.74182129f,   -1.48388672f, -0.580688477f,
                   0.322509766f,  1.22570801f,    0.0f,          0.0f,          0.0f,         0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.0f,         0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.0f,         0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.0f,         0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.0f,         0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.300048828f, 0.300048828f,
                   0.300048828f,  0.300048828f,   0.609863281f,  0.609863281f,  0.609863281f, 0.919677734f,
                   0.919677734f,  1.22949219f,    1.22949219f,   1.53930664f,   1.84912109f,  1.84912109f,
                   2.15893555f,   2.46875f,       2.77856445f,   3.08837891f,   3.39819336f,  4.01782227f,
                   4.32763672f,   4.63745117f,    5.25708008f,   5.56689453f,   6.18652344f,  6.49633789f,
                   7.1159668f,    7.7355957f,     8.04541016f,   8.66503906f,   9.28466797f,  9.90429688f};
        // Signed levels from -127 to 127 around zero, so -2.0 and +2.0 are treated alike: the step
        // is 2 / 127, rounded to a half, and both ends read 1.99987793 in magnitude. In the third
        // block the same rounding goes upwards, and the peak 9.90625 reads slightly too large,
        // 9.90637207.
        QTest::newRow("q8_0")
            << GgmlType::q8_0
            << QByteArray::fromHex("082485bdf42c6381d40c437bb5ec245b95cc043c73ad7f1c538dc4fc346ba5dc144b000000000000000"
                                   "00000000000000000000000000000000000000000000000000000fe2c040404050607080a0c0e111316"
                                   "1a1d2125292d32373c42484e545a616870777f")
            << std::vector<float>{
                   -1.93688965f,  -1.05505371f,   -0.188964844f, 0.692871094f,  1.55895996f,   -1.99987793f,
                   -0.692871094f, 0.188964844f,   1.05505371f,   1.93688965f,   -1.18103027f,  -0.314941406f,
                   0.566894531f,  1.4329834f,     -1.68493652f,  -0.818847656f, 0.0629882812f, 0.944824219f,
                   1.81091309f,   -1.30700684f,   1.99987793f,   0.440917969f,  1.30700684f,   -1.81091309f,
                   -0.944824219f, -0.0629882812f, 0.818847656f,  1.68493652f,   -1.4329834f,   -0.566894531f,
                   0.314941406f,  1.18103027f,    0.0f,          0.0f,          0.0f,          0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.0f,          0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.0f,          0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.0f,          0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.0f,          0.0f,
                   0.0f,          0.0f,           0.0f,          0.0f,          0.312011719f,  0.312011719f,
                   0.312011719f,  0.390014648f,   0.468017578f,  0.546020508f,  0.624023438f,  0.780029297f,
                   0.936035156f,  1.09204102f,    1.3260498f,    1.48205566f,   1.71606445f,   2.02807617f,
                   2.26208496f,   2.57409668f,    2.8861084f,    3.19812012f,   3.51013184f,   3.90014648f,
                   4.29016113f,   4.68017578f,    5.14819336f,   5.61621094f,   6.08422852f,   6.55224609f,
                   7.02026367f,   7.56628418f,    8.11230469f,   8.73632812f,   9.28234863f,   9.90637207f};
    }
    // Checks writer and reader against the table separately, so two matching mistakes that cancel
    // out in a round trip would still fail.
    void blocksAreExact()
    {
        QFETCH(GgmlType, type);
        QFETCH(QByteArray, blocks);
        QFETCH(std::vector<float>, values);
        // 96 is the length of kInput and a whole number of 32-value blocks. An input of another
        // length needs this number changed here and in the calls below.
        const std::vector<uint8_t> written = fixture::quantizeRow(type, kInput.data(), 96);
        // Both sides are turned into hex so that a failure prints digits that can be held against
        // the table.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(written.data()), static_cast<int>(written.size())).toHex(),
                 blocks.toHex());
        // The size calculation is a third function that has to agree with the writer and the
        // table: q4_0 takes 18 bytes per block, so 54 for the row. The cast is there because
        // QCOMPARE wants the same type on both sides and QByteArray::size is signed.
        QCOMPARE(ggmlRowBytes(type, 96), size_t(blocks.size()));

        std::vector<float> read(96);
        // The reader gets the bytes from the table, not those just written, which keeps its result
        // independent of the writer.
        dequantizeRow(type, blocks.constData(), read.data(), 96);
        // Values must match bit for bit, except that the sign of a zero is ignored. An all-zero
        // block can read as -0.0 where the step is 0 / -8, and == treats that as equal to 0.0
        // while the bit patterns differ.
        for (int i = 0; i < 96; ++i)
            QVERIFY2(bits(read[i]) == bits(values[i]) || (read[i] == 0 && values[i] == 0),
                     qPrintable(QString("value %1: %2 != %3").arg(i).arg(read[i]).arg(values[i])));
    }

    // The unquantised types must give the input back unchanged. For f16 this works only because
    // kInput holds values that a half can represent; adding a number such as 0.1 to it would break
    // this test. Comparing whole vectors uses plain == on the elements, with no tolerance.
    void plainTypesRoundTrip()
    {
        std::vector<float> back(96);
        auto f32 = fixture::quantizeRow(GgmlType::f32, kInput.data(), 96);
        dequantizeRow(GgmlType::f32, f32.data(), back.data(), 96);
        QCOMPARE(back, kInput);
        auto f16 = fixture::quantizeRow(GgmlType::f16, kInput.data(), 96);
        // Two bytes for each of the 96 values.
        QCOMPARE(f16.size(), size_t(192));
        dequantizeRow(GgmlType::f16, f16.data(), back.data(), 96);
        QCOMPARE(back, kInput);
    }

    // Rows sit at the edges of the half format: its largest value, the step to infinity, the
    // normal and subnormal limits, and exact ties.
    void halfConversionIsExact_data()
    {
        QTest::addColumn<float>("value");
        // The expected pattern is a uint, matching the u suffix of the literals; a uint16_t column
        // would not accept them.
        QTest::addColumn<uint>("half");
        QTest::newRow("one") << 1.0f << 0x3c00u;
        QTest::newRow("minus two") << -2.0f << 0xc000u;
        QTest::newRow("largest") << 65504.0f << 0x7bffu;
        // 65520 lies midway between 65504 and 65536, the next value if the exponent went on. The
        // tie goes to the even side, which is out of range and so becomes infinity; 65519, just
        // below the midpoint, still rounds to 65504.
        QTest::newRow("overflow") << 65520.0f << 0x7c00u;
        QTest::newRow("rounds down below overflow") << 65519.0f << 0x7bffu;
        QTest::newRow("smallest normal") << std::ldexp(1.0f, -14) << 0x0400u;
        // Subnormal halves count in units of 2^-24, so this is a single unit. The next two rows
        // are 0.5 and 1.5 units: both are ties, and they go to the even neighbours 0 and 2.
        QTest::newRow("smallest subnormal") << std::ldexp(1.0f, -24) << 0x0001u;
        QTest::newRow("half of smallest subnormal ties to zero") << std::ldexp(1.0f, -25) << 0x0000u;
        QTest::newRow("three halves of smallest subnormal ties to even") << std::ldexp(3.0f, -25) << 0x0002u;
        // Halves just above 1 are 2^-10 apart. This value is half a step up and falls back to the
        // even 0x3c00; the next row is one and a half steps up and rises to 0x3c02. Plain rounding
        // up would fail the first, plain truncation the second.
        QTest::newRow("tie to even down") << 1.0f + std::ldexp(1.0f, -11) << 0x3c00u;
        QTest::newRow("tie to even up") << 1.0f + 3 * std::ldexp(1.0f, -11) << 0x3c02u;
        QTest::newRow("infinity") << INFINITY << 0x7c00u;
        // The sign has to survive although the value equals 0.0.
        QTest::newRow("minus zero") << -0.0f << 0x8000u;
    }
    void halfConversionIsExact()
    {
        QFETCH(float, value);
        QFETCH(uint, half);
        // Widened to uint so that both sides have the column's type.
        QCOMPARE(uint(floatToHalf(value)), half);
        // The way back is checked just for rows whose value a half holds exactly. The exponent
        // mask leaves out the two rows that end as infinity, and the comparisons leave out the
        // five that were rounded. A new row with a rounded value has to be added to this
        // condition, or it fails here.
        if ((half & 0x7c00u) != 0x7c00u && value != 65519.0f && value != std::ldexp(1.0f, -25)
            && value != std::ldexp(3.0f, -25) && value != 1.0f + std::ldexp(1.0f, -11)
            && value != 1.0f + 3 * std::ldexp(1.0f, -11))
            QCOMPARE(halfToFloat(static_cast<uint16_t>(half)), value);
    }

    // Goes through all 65536 patterns, which covers both zeros, both infinities and every
    // subnormal, and requires each one that is not a NaN to survive the trip through float.
    void everyHalfRoundTrips()
    {
        // The counter is wider than 16 bits because a uint16_t would wrap to 0 after 0xffff and
        // the loop would not end.
        for (uint32_t h = 0; h < 0x10000u; ++h) {
            // A full exponent with a non-zero mantissa is a NaN. The two infinities have a zero
            // mantissa, so they stay in the test.
            if ((h & 0x7c00u) == 0x7c00u && (h & 0x3ffu))
                continue; // NaN payloads are not kept
            QCOMPARE(uint(floatToHalf(halfToFloat(static_cast<uint16_t>(h)))), uint(h));
        }
    }
};

// No application object is created, as nothing here needs an event loop. The moc include after it
// is required because a class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestQuantize)
#include "test_quantize.moc"
