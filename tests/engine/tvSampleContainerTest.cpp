/*
 * Checks that a sample container converts blocks between sample widths and between interleaved and
 * per-channel layouts. Each test sets the input format, then the output format, puts in a block
 * and fetches it with the getter that fits the layout: 1 for interleaved, 0 for per channel.
 * Samples can enter as packed bytes in either layout or as 32-bit words with a stated width, and
 * both ways must agree. The helpers turn integers into packed bytes and back, so that expectations
 * can be written as plain numbers.
 */
#include "tvSampleContainer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Packs values as little-endian signed integers of the given width.
std::vector<uint8_t> pack(const std::vector<int64_t>& values, int bits) {
    std::vector<uint8_t> bytes;
    // Shifting the unsigned form keeps the two's complement bits: -2 at 16 bits becomes the bytes
    // FE FF. Bits above the given width are dropped, so a value has to fit it.
    for (int64_t v : values)
        for (int i = 0; i < bits / 8; ++i)
            bytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return bytes;
}

int64_t unpackOne(const uint8_t* p, int bits) {
    uint64_t v = 0;
    for (int i = 0; i < bits / 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    // Moves the sample's sign bit to bit 63, then shifts back so that the sign fills the upper
    // bits. The bytes FF FF at 16 bits give 0xFFFF, are shifted up and down by 48, and come out as
    // -1 instead of 65535.
    const int shift = 64 - bits;
    return int64_t(v << shift) >> shift;
}

// The count is in samples, not frames, so callers with interleaved stereo pass twice the number of
// frames.
std::vector<int64_t> unpack(const void* data, int count, int bits) {
    std::vector<int64_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(unpackOne(static_cast<const uint8_t*>(data) + i * (bits / 8), bits));
    return values;
}

// Both values are signed integers at their own width, not scaled to a common range.
struct ConversionCase {
    int inBits;
    int64_t in;
    int outBits;
    int64_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.inBits << "-bit " << c.in << " -> " << c.outBits << "-bit " << c.expected;
}

// Test names may not hold a minus sign, so -32768 from 16 to 32 bits becomes
// "In16_minus32768_To32". The expected value is not part of the name: two rows with the same input
// and widths would clash.
std::string caseName(const ::testing::TestParamInfo<ConversionCase>& info) {
    const ConversionCase& c = info.param;
    std::string value = std::to_string(c.in);
    if (value[0] == '-')
        value = "minus" + value.substr(1);
    return "In" + std::to_string(c.inBits) + "_" + value + "_To" + std::to_string(c.outBits);
}

// Both tests below run over the same table, once with packed bytes and once with words.
class SampleConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(SampleConversion, ConvertsOneSampleInBothLayouts) {
    const ConversionCase c = GetParam();
    const std::vector<uint8_t> block = pack({c.in}, c.inBits);
    for (int layout : {0, 1}) {
        tvSampleContainer container;
        container.setInputFormat(c.inBits, 44100, 1);
        container.setOutputFormat(c.outBits, layout);
        container.putSamplesInterleaved(block.data(), 1);
        // Starts at a count no block can have, so a getter that leaves it alone fails the check.
        int frames = -1;
        const void* out = layout == 1 ? container.getSamplesInterleaved(frames)
                                      : container.getSamplesPerChannel(frames)[0];
        ASSERT_EQ(frames, 1);
        EXPECT_EQ(unpackOne(static_cast<const uint8_t*>(out), c.outBits), c.expected)
            << c.inBits << "-bit " << c.in << " to " << c.outBits << " bits, layout " << layout;
    }
}

TEST_P(SampleConversion, ConvertsOneSampleWordInBothLayouts) {
    const ConversionCase c = GetParam();
    // The word holds the plain signed value, not shifted up: a 16-bit -1 is the word -1. The width
    // passed with it tells the container how to scale.
    const int32_t word = int32_t(c.in);
    // Word input takes one pointer per channel; for mono that is an array of one.
    const int32_t* channels[] = {&word};
    for (int layout : {0, 1}) {
        tvSampleContainer container;
        container.setInputFormat(c.inBits, 44100, 1);
        container.setOutputFormat(c.outBits, layout);
        container.putSampleWords(channels, 1, c.inBits);
        int frames = -1;
        const void* out = layout == 1 ? container.getSamplesInterleaved(frames)
                                      : container.getSamplesPerChannel(frames)[0];
        ASSERT_EQ(frames, 1);
        EXPECT_EQ(unpackOne(static_cast<const uint8_t*>(out), c.outBits), c.expected)
            << c.inBits << "-bit word " << c.in << " to " << c.outBits << " bits, layout "
            << layout;
    }
}

// Widening multiplies by a power of two, so 8-bit 127 becomes 127 * 256 = 32512 and not the 16-bit
// maximum. Narrowing adds half a step and rounds down: from 32 to 16 bits, 32768 gives 65536 /
// 65536 = 1, -32768 gives 0, and -32769 gives -1 / 65536, rounded down to -1. At the top,
// 2147483647 would round to 32768, which does not fit, so it stays at 32767.
INSTANTIATE_TEST_SUITE_P(
    RoundingTable, SampleConversion,
    ::testing::Values(
        // identity
        ConversionCase{16, -32768, 16, -32768}, ConversionCase{16, 32767, 16, 32767},
        ConversionCase{16, -1, 16, -1}, ConversionCase{32, 2147483647, 32, 2147483647},
        ConversionCase{32, -2147483648LL, 32, -2147483648LL},
        // widening multiplies
        ConversionCase{16, -32768, 32, -2147483648LL}, ConversionCase{16, 3, 32, 3 * 65536},
        ConversionCase{16, 1, 24, 256}, ConversionCase{24, -8388608, 32, -2147483648LL},
        ConversionCase{8, -128, 16, -32768}, ConversionCase{8, 127, 16, 32512},
        ConversionCase{8, 1, 32, 1 << 24},
        // 32 -> 16: nearest, ties up, no overflow at the top
        ConversionCase{32, 2147483647, 16, 32767},
        ConversionCase{32, 2147483647LL - 32768, 16, 32767}, ConversionCase{32, 32768, 16, 1},
        ConversionCase{32, 32767, 16, 0}, ConversionCase{32, -2147483648LL, 16, -32768},
        ConversionCase{32, -32768, 16, 0}, ConversionCase{32, -32769, 16, -1},
        // 24 -> 16
        ConversionCase{24, 8388607, 16, 32767}, ConversionCase{24, 128, 16, 1},
        ConversionCase{24, 127, 16, 0}, ConversionCase{24, -8388608, 16, -32768},
        ConversionCase{24, -129, 16, -1}, ConversionCase{24, -128, 16, 0},
        // narrowing to 8 and 24
        ConversionCase{16, 32767, 8, 127}, ConversionCase{16, 128, 8, 1},
        ConversionCase{16, -32768, 8, -128}, ConversionCase{32, 2147483647, 24, 8388607},
        ConversionCase{32, 128, 24, 1}),
    caseName);

TEST(SampleContainer, StereoToPerChannelSplitsLeftAndRight) {
    tvSampleContainer container;
    container.setInputFormat(16, 48000, 2);
    container.setOutputFormat(16, 0);
    const std::vector<uint8_t> block = pack({1, -1, 2, -2, 3, -3}, 16);
    // The count is in frames: six values make three stereo frames.
    container.putSamplesInterleaved(block.data(), 3);
    int frames = 0;
    void** channels = container.getSamplesPerChannel(frames);
    ASSERT_EQ(frames, 3);
    EXPECT_EQ(unpack(channels[0], 3, 16), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(unpack(channels[1], 3, 16), (std::vector<int64_t>{-1, -2, -3}));
    // Only the getter of the chosen layout delivers data; the other one returns null.
    EXPECT_EQ(container.getSamplesInterleaved(frames), nullptr);
}

TEST(SampleContainer, PerChannelInputToInterleavedOutput) {
    tvSampleContainer container;
    container.setInputFormat(24, 44100, 2);
    container.setOutputFormat(32, 1);
    std::vector<uint8_t> left = pack({1, 2}, 24), right = pack({-1, -2}, 24);
    // The call takes an array of non-const pointers, which is why the packed vectors are not
    // const.
    void* buffers[] = {left.data(), right.data()};
    container.putSamplesPerChannel(buffers, 2);
    int frames = 0;
    const void* out = container.getSamplesInterleaved(frames);
    ASSERT_EQ(frames, 2);
    // Two frames of two channels are four samples, left before right, and going from 24 to 32 bits
    // multiplies each by 256.
    EXPECT_EQ(unpack(out, 4, 32), (std::vector<int64_t>{256, -256, 512, -512}));
}

TEST(SampleContainer, SixteenBitCopyIsByteExact) {
    std::vector<int64_t> values;
    // Steps of 7 from -32768 end at 32766, so the largest value is added separately below.
    for (int v = -32768; v <= 32767; v += 7)
        values.push_back(v);
    values.push_back(32767);
    const std::vector<uint8_t> block = pack(values, 16);
    tvSampleContainer container;
    container.setInputFormat(16, 44100, 1);
    container.setOutputFormat(16, 1);
    container.putSamplesInterleaved(block.data(), int(values.size()));
    int frames = 0;
    const void* out = container.getSamplesInterleaved(frames);
    ASSERT_EQ(frames, int(values.size()));
    // Comparing raw bytes shows that equal widths pass through without rounding or added noise.
    EXPECT_EQ(std::memcmp(out, block.data(), block.size()), 0);
}

TEST(SampleContainer, GrowsToExactlyTheLargestBlockAndKeepsIt) {
    tvSampleContainer container;
    container.setInputFormat(16, 44100, 2);
    container.setOutputFormat(24, 1);
    // The capacity before any block arrives; it counts frames, as the growth to 1000 below shows.
    EXPECT_EQ(container.getCapacity(), 512);

    // A thousand stereo frames with values from -1000 to 999, all different, so a lost or moved
    // sample at either end shows.
    std::vector<int64_t> values(2 * 1000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int64_t(i) - 1000;
    const std::vector<uint8_t> block = pack(values, 16);
    container.putSamplesInterleaved(block.data(), 1000);
    // Growth goes to the size needed and no further: 1000, not the next doubling of 512.
    EXPECT_EQ(container.getCapacity(), 1000);
    int frames = 0;
    const void* out = container.getSamplesInterleaved(frames);
    ASSERT_EQ(frames, 1000);
    const std::vector<int64_t> converted = unpack(out, 2000, 24);
    EXPECT_EQ(converted.front(), -1000 * 256);
    EXPECT_EQ(converted.back(), 999 * 256);

    // A smaller block leaves the capacity as it is, while the frame count follows the new block.
    // The two must not be confused when reading the output.
    container.putSamplesInterleaved(block.data(), 10);
    EXPECT_EQ(container.getCapacity(), 1000);
    container.getSamplesInterleaved(frames);
    EXPECT_EQ(frames, 10);
}

TEST(SampleContainer, EmptyBlockHoldsNothing) {
    tvSampleContainer container;
    container.setInputFormat(16, 44100, 2);
    container.setOutputFormat(16, 1);
    const std::vector<uint8_t> block = pack({5, 6}, 16);
    container.putSamplesInterleaved(block.data(), 1);
    // A null pointer is accepted together with a count of 0. The block replaces the frame put in
    // before, so the container ends up empty instead of still offering the old one.
    container.putSamplesInterleaved(nullptr, 0);
    int frames = -1;
    container.getSamplesInterleaved(frames);
    EXPECT_EQ(frames, 0);
}

TEST(SampleContainer, OutputFormatDefaultsToInputRateAndChannels) {
    tvSampleContainer container;
    container.setInputFormat(16, 22050, 6);
    // Without a rate and channel count the output takes those of the input, which is why the input
    // format has to be set first.
    container.setOutputFormat(32, 0);
    EXPECT_EQ(container.getOutputSamplerate(), 22050);
    EXPECT_EQ(container.getOutputChannels(), 6);
    container.setOutputFormat(32, 0, 48000, 6);
    EXPECT_EQ(container.getOutputSamplerate(), 48000);
}

TEST(SampleContainer, DifferentChannelCountIsNotHonoured) {
    tvSampleContainer container;
    container.setInputFormat(16, 44100, 2);
    container.setOutputFormat(16, 0, -1, 1);
    // The request for one channel is ignored and the output stays stereo: the container does not
    // mix channels down.
    EXPECT_EQ(container.getOutputChannels(), 2);
    const std::vector<uint8_t> block = pack({1, 2}, 16);
    container.putSamplesInterleaved(block.data(), 1);
    int frames = 0;
    ASSERT_NE(container.getSamplesPerChannel(frames), nullptr);
    EXPECT_EQ(frames, 1);
}

TEST(SampleContainer, UnknownLayoutConvertsNothing) {
    tvSampleContainer container;
    container.setInputFormat(16, 44100, 2);
    // Neither of the two known layouts, so the block is dropped: both getters return null and the
    // frame count is set to 0.
    container.setOutputFormat(16, 7);
    const std::vector<uint8_t> block = pack({1, 2}, 16);
    container.putSamplesInterleaved(block.data(), 1);
    int frames = -1;
    EXPECT_EQ(container.getSamplesInterleaved(frames), nullptr);
    EXPECT_EQ(container.getSamplesPerChannel(frames), nullptr);
    EXPECT_EQ(frames, 0);
}

} // namespace

TEST(SampleContainer, SampleWordsOfAnyWidthMatchTheirPackedForm) {
    // A decoder packs a 20-bit sample into 24 bits shifted up by 4; handing over the word
    // with its width must give the same output.
    for (int bits : {4, 8, 12, 16, 20, 24, 28, 32}) {
        // Rounds the width up to whole bytes: 20 gives 27 / 8 = 3 bytes, so 24 bits, while 16
        // stays 16.
        const int declared = (bits + 7) / 8 * 8;
        // The largest value of the width, 524287 for 20 bits. The 64-bit type matters at 32 bits,
        // where 1 << 31 would not fit an int.
        const int64_t top = (int64_t(1) << (bits - 1)) - 1;
        // Covers both limits and the values around zero. The right channel carries different
        // values at most positions, so that swapped channels show.
        const std::vector<int32_t> left = {int32_t(-top - 1), -1, 0, 1, int32_t(top)};
        const std::vector<int32_t> right = {int32_t(top), int32_t(top / 3), 0,
                                            int32_t(-7 % (top + 1)), int32_t(-top - 1)};
        // Builds the packed form by multiplying, since shifting a negative number to the left was
        // not defined in older C++. At 4 bits, -8 becomes -8 * 16 = -128 in an 8-bit sample.
        std::vector<int64_t> interleaved;
        for (size_t i = 0; i < left.size(); ++i)
            for (int32_t v : {left[i], right[i]})
                interleaved.push_back(int64_t(v) * (int64_t(1) << (declared - bits)));
        const std::vector<uint8_t> packed = pack(interleaved, declared);
        const int32_t* words[] = {left.data(), right.data()};
        for (int outBits : {8, 16, 24, 32}) {
            tvSampleContainer fromWords, fromPacked;
            // Both containers declare the byte-rounded width; only the word call below passes the
            // real one, and that difference is what the test is about.
            for (tvSampleContainer* container : {&fromWords, &fromPacked}) {
                container->setInputFormat(declared, 48000, 2);
                container->setOutputFormat(outBits, tvSampleContainer::layoutInterleaved);
            }
            fromWords.putSampleWords(words, int(left.size()), bits);
            fromPacked.putSamplesInterleaved(packed.data(), int(left.size()));
            int wordFrames = -1, packedFrames = -1;
            const void* a = fromWords.getSamplesInterleaved(wordFrames);
            const void* b = fromPacked.getSamplesInterleaved(packedFrames);
            ASSERT_EQ(wordFrames, int(left.size()));
            ASSERT_EQ(packedFrames, int(left.size()));
            // Checked for each output width, so the scaling from odd widths is tested when
            // narrowing as well as when widening.
            EXPECT_EQ(unpack(a, 2 * wordFrames, outBits), unpack(b, 2 * packedFrames, outBits))
                << bits << "-bit words to " << outBits << " bits";
        }
    }
}
