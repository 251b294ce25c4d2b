// The FLAC decoder against flac -d: FLAC files made at test time by flac from WAV files
// (sox-generated, or built here when sox cannot write the width), decoded by the module and
// compared sample for sample with what flac -d writes.
#include "HiddenLibraries.h"
#include "ModuleRuns.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvFlacInputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Opens FLAC streams through OpenModule, drains them with decodeAll and checks samples, portion
// sizes, reported properties and error texts. Most tests follow one path: build a WAV, encode it
// with encodeFlac, take the expected samples from referenceDecode, then run the module on the same
// file. Samples on both sides sit at the top of a 32-bit word, so one comparison serves streams of
// different widths. The byte-level helpers locate metadata and audio frames, which lets the later
// tests patch or cut a valid stream at a chosen place. The external tools flac, sox and ffmpeg
// must be runnable for the tests that call them.
constexpr int portion = 576;
// Every portion but the last holds exactly 576 frames; the last holds 1 to 576.
::testing::AssertionResult portionsOf576(const std::vector<int>& portions) {
    // An empty list passes, since there is no portion to object to; callers that need audio must
    // check the samples as well.
    for (size_t i = 0; i < portions.size(); ++i) {
        const bool last = i + 1 == portions.size();
        // The last portion may be short but not empty: 800 frames have to arrive as 576 and 224,
        // and a trailing 0 would be refused.
        if (last ? (portions[i] < 1 || portions[i] > portion) : portions[i] != portion)
            return ::testing::AssertionFailure()
                   << "portion " << i << " of " << portions.size() << " holds " << portions[i];
    }
    return ::testing::AssertionSuccess();
}

// The beginning of expected, at most its whole length.
::testing::AssertionResult isPrefixOf(const std::vector<int32_t>& actual,
                                      const std::vector<int32_t>& expected) {
    // This has to come first: with more actual samples than expected ones, the iterator range
    // below would run past the end of expected.
    if (actual.size() > expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " samples, more than " << expected.size();
    return sameSamples(actual,
                       std::vector<int32_t>(expected.begin(), expected.begin() + actual.size()));
}

// Size may be 1 to 4, and the caller makes sure that offset + size stays inside bytes. The bytes
// 0x44 0xAC give 0xAC44, which is 44100. The cast through uint8_t matters where char is signed,
// because 0xAC would otherwise be sign-extended and set the higher bits of the value.
uint32_t littleEndian(const std::string& bytes, size_t offset, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
    return value;
}

// The samples of a WAV file moved to the top of a 32-bit word, read at the width of their
// container (flac -d writes a stream of 12 valid bits into 16-bit containers, shifted up;
// 8-bit WAV samples are unsigned).
std::vector<int32_t> waveSamples(const std::string& wave) {
    // A missing or short chunk gives an empty result, which callers treat as a failed decode. The
    // format chunk needs 16 bytes because the sample width read below lies at offsets 14 and 15.
    const auto format = riffChunkData(wave, "fmt ");
    const auto data = riffChunkData(wave, "data");
    if (!format || format->size() < 16 || !data)
        return {};
    const int width = int(littleEndian(*format, 14, 2)) / 8;
    if (width < 1 || width > 4)
        return {};
    std::vector<int32_t> samples;
    // The condition leaves out an incomplete sample at the end of the data, so littleEndian does
    // not read past it.
    for (size_t offset = 0; offset + width <= data->size(); offset += size_t(width)) {
        // Moving the sample up puts its sign bit into bit 31, so no separate sign extension is
        // needed: the 16-bit value 0xFFFE becomes 0xFFFE0000, which is still negative as an
        // int32_t.
        uint32_t value = littleEndian(*data, offset, width) << (32 - 8 * width);
        // Flipping the top bit turns unsigned samples into signed ones: silence, 0x80, has become
        // 0x80000000 by now and ends as 0.
        if (width == 1)
            value ^= 0x80000000u;
        samples.push_back(int32_t(value));
    }
    return samples;
}

// What flac -d makes of a FLAC file; empty when it fails.
std::vector<int32_t> referenceDecode(const std::string& flacPath) {
    const std::string wavePath = flacPath + ".reference.wav";
    // The tool's messages are dropped, so its exit status is what tells failure here. Tests have
    // to check that the result is not empty or has the expected size before they compare against
    // it.
    if (runCommand("flac -s -d -f -o " + shellQuoted(wavePath) + " " + shellQuoted(flacPath) +
                   " 2>/dev/null") != 0)
        return {};
    return waveSamples(readFileBytes(wavePath));
}

bool encodeFlac(const std::string& wavePath, const std::string& flacPath,
                const std::string& options = "") {
    // The options go into the command unquoted, so one string can carry several of them; the paths
    // are quoted because they are arbitrary text.
    return runCommand("flac -s -f " + options + " -o " + shellQuoted(flacPath) + " " +
                      shellQuoted(wavePath) + " 2>/dev/null") == 0;
}

// The counterpart of littleEndian: the lowest byte goes first, so pad(0xFFFE, 2) gives FE FF. Size
// must not exceed 4, since a shift by 32 or more is undefined for a 32-bit value.
std::string pad(uint32_t value, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A WAVE_FORMAT_EXTENSIBLE file whose samples have fewer valid bits than their container,
// shifted up to its top as the format wants. flac keeps the valid width in the stream.
std::string extensibleWave(int channels, int samplerate, int containerBits, int validBits,
                           const std::vector<int32_t>& samples) {
    // Bytes per frame over the channels together: 2 channels in 16-bit containers make 4.
    const int blockAlign = channels * containerBits / 8;
    // The fields add up to 40 bytes. The 22 counts what follows it: 2 bytes of valid width, 4 of
    // channel mask and 16 of subtype. The mask is chosen for mono or stereo, so other channel
    // counts would need another one. The subtype holds zero bytes, hence the explicit length 16;
    // without it the string would end at the first zero.
    std::string format =
        pad(0xFFFE, 2) + pad(uint32_t(channels), 2) + pad(uint32_t(samplerate), 4) +
        pad(uint32_t(samplerate * blockAlign), 4) + pad(uint32_t(blockAlign), 2) +
        pad(uint32_t(containerBits), 2) + pad(22, 2) + pad(uint32_t(validBits), 2) +
        pad(channels == 1 ? 4 : 3, 4) +
        std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71",
                    16); // KSDATAFORMAT_SUBTYPE_PCM
    std::string data;
    for (int32_t sample : samples) {
        // The cast comes before the shift so that a negative sample is shifted as unsigned. With
        // 12 valid bits in 16, -2048 becomes 0xFFFF8000, of which pad writes the low two bytes,
        // 0x8000.
        uint32_t value = uint32_t(sample) << (containerBits - validBits);
        // WAV samples of 8 bits are unsigned. The lowest 4-bit value, -8, is 0x80 in its low byte
        // after the shift and becomes 0x00 here.
        if (containerBits == 8)
            value ^= 0x80;
        data += pad(value, containerBits / 8);
    }
    return riffWave({{"fmt ", format}, {"data", data}});
}

// Noise over the whole range of a width, beginning with its extremes.
std::vector<int32_t> fullRangeNoise(int bits, size_t count) {
    // Worked out in 64 bits so that a width of 32 does not overflow. For 8 bits it is 127.
    const int64_t largest = (int64_t(1) << (bits - 1)) - 1;
    // For 8 bits the list begins with -128, 127, -1, 0, 1. The lowest value comes from here alone,
    // since the generator below reaches no further than -largest.
    std::vector<int32_t> samples = {int32_t(-largest - 1), int32_t(largest), -1, 0, 1};
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    uint64_t state = 12345;
    while (samples.size() < count) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift by 33 leaves 31 bits, enough for a width of 32; the remainder brings them into
        // 0 to largest, and bit 20 of the state chooses the sign.
        samples.push_back(
            int32_t(int64_t(state >> 33) % (largest + 1) * ((state >> 20) & 1 ? 1 : -1)));
    }
    // Trims the list when fewer samples than the five leading ones were asked for.
    samples.resize(count);
    return samples;
}

std::string describe(uint64_t fileSize, uint64_t totalFrames, unsigned samplerate,
                     unsigned channels, unsigned bits) {
    // Whole milliseconds, rounded down, and the bitrate is derived from this rounded figure. The
    // order of the divisions decides the last digits of the expected text. Samplerate must not be
    // 0.
    const uint64_t milliseconds = totalFrames * 1000 / samplerate;
    // A stream of no measurable length gets bitrate 0 instead of a division by zero. For 300000
    // bytes and 1500 ms the result is 1600000, printed as 1600 kbps.
    const uint64_t bitrate = milliseconds ? fileSize * 8 * 1000 / milliseconds : 0;
    char text[128];
    std::snprintf(text, sizeof(text), "FLAC, %u kbps, %u Hz, %u channels, %u bit",
                  unsigned(bitrate / 1000), samplerate, channels, bits);
    return text;
}

// The byte where the first audio frame of a FLAC file begins, after its metadata blocks.
size_t firstFrameOffset(const std::string& flac) {
    // Skips the four bytes of the "fLaC" marker.
    size_t position = 4;
    while (position + 4 <= flac.size()) {
        // The top bit of a block header marks the last metadata block, and the next three bytes
        // hold the length of its body, highest byte first. The step adds 4 for the header itself:
        // a single STREAMINFO block of 34 bytes puts the first frame at 4 + 4 + 34 = 42. In a file
        // cut short, the result can lie beyond its end.
        const bool last = uint8_t(flac[position]) & 0x80;
        position += 4 + (size_t(uint8_t(flac[position + 1])) << 16 |
                         size_t(uint8_t(flac[position + 2])) << 8 | uint8_t(flac[position + 3]));
        if (last)
            break;
    }
    return position;
}

// CRC-8 with polynomial 0x07, start value 0 and the highest bit first, as FLAC frame headers use
// it. The single byte 0x01 is shifted up to 0x80 in seven rounds, and the eighth turns it into
// 0x07.
uint8_t crc8(const std::string& bytes, size_t offset, size_t count) {
    uint8_t crc = 0;
    for (size_t i = offset; i < offset + count; ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// Where audio frame number n of a fixed-block-size stream begins, found by its 6-byte
// header (sync code, the first frame's size and rate codes, its sample width, the frame
// number, a matching CRC-8); 0 when there is none. Only for numbers below 128, whose
// coded form is one byte.
size_t frameStart(const std::string& flac, unsigned n) {
    // The first frame serves as the pattern for the others. A shorter last frame has another block
    // size code and is therefore not found.
    const size_t first = firstFrameOffset(flac);
    // A byte-by-byte search, because frames carry no length. Compressed audio can contain the sync
    // bytes by chance, so the frame number and the checksum have to agree too. The mask 0x0F
    // leaves out the channel assignment, which the encoder may change from frame to frame.
    // Returning 0 for failure is unambiguous, as the search starts at 4 or later.
    for (size_t at = first; at + 6 <= flac.size(); ++at)
        if (uint8_t(flac[at]) == 0xFF && uint8_t(flac[at + 1]) == 0xF8 &&
            flac[at + 2] == flac[first + 2] && ((flac[at + 3] ^ flac[first + 3]) & 0x0F) == 0 &&
            uint8_t(flac[at + 4]) == n && crc8(flac, at, 5) == uint8_t(flac[at + 5]))
            return at;
    return 0;
}

// STREAMINFO sits right after "fLaC" and its block header; its fields are big-endian.
constexpr size_t streamInfoOffset = 8;

using OpenModule = OpenedInput<tvFlacInputModule>;

} // namespace

// ---------------------------------------------------------------------------------------------
// The module and its library

TEST(FlacInput, NamesItsLibrary) {
    tvFlacInputModule input;
    EXPECT_FALSE(input.canConfigure());
    ASSERT_TRUE(input.isAvailable());

    // The library's version text is the one the flac tool prints ("flac 1.4.2").
    std::string toolVersion;
    ASSERT_EQ(runCommand("flac --version", &toolVersion), 0);
    // The tool ends its line with a newline that the library's text does not have.
    while (!toolVersion.empty() && toolVersion.back() == '\n')
        toolVersion.pop_back();
    // Both values of special must give the same text, and it has to replace what the string held
    // before.
    for (int special : {0, 1}) {
        std::string version = "old";
        input.getVersionString(version, special);
        EXPECT_EQ("flac " + version, toolVersion);
    }

    // The clone has never opened a file: queries must leave their arguments alone, decoding must
    // fail, and doneInput must still be accepted. The test owns the clone, hence the unique_ptr.
    std::unique_ptr<tvInputModule> clone(input.cloneModule());
    EXPECT_TRUE(infoOf(*clone).allUntouched());
    std::string description = "unchanged";
    clone->getDescription(description);
    EXPECT_EQ(description, "unchanged");
    EXPECT_EQ(clone->percentDone(), 0.0f);
    tvSampleContainer container;
    EXPECT_LT(clone->decodeSamples(container), 0);
    clone->doneInput(false);
}

TEST(FlacInput, MissingLibraryMakesTheModuleUnavailable) {
    // Created before the modules and the manager, and destroyed after them, so the library stays
    // hidden for as long as they exist.
    const HiddenLibraries hidden("libFLAC.dll");
    tvFlacInputModule input;
    const bool available = input.isAvailable();
    std::string version = "unchanged";
    input.getVersionString(version, 0);
    OpenModule module;
    // The path does not exist either, yet the error expected below is the one about
    // initialization: the library has to be checked before the file.
    const int opened = module.open("/nonexistent.flac");
    tvModuleManagerImpl manager;
    std::unique_ptr<tvInputModule> chosen(manager.chooseInputModule("/music/song.flac"));

    EXPECT_FALSE(available);
    EXPECT_EQ(version, "unchanged");
    EXPECT_EQ(opened, -1);
    EXPECT_STREQ(module.input.getLastError(), "error initializing FLAC");
    // libsndfile reads FLAC as well, but leaves it to this module.
    EXPECT_EQ(chosen, nullptr);
}

TEST(FlacInput, ModuleManagerChoosesItForFlacFiles) {
    tvModuleManagerImpl manager;
    // No file is created for these names, so the choice has to rest on the name. The second one
    // needs the extension taken from the last dot and compared without regard to case.
    for (const char* name : {"x.flac", "/music/Live.2007.FLAC"}) {
        std::unique_ptr<tvInputModule> module(manager.chooseInputModule(name));
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(module->getModuleID(), moduleFlacInput) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Sample widths, bit-exact against flac -d

struct WidthCase {
    // Also becomes part of the test's name, so it may hold only characters that GoogleTest accepts
    // there.
    const char* name;
    int bits;          // the stream's bits per sample
    int containerBits; // WAV container; 0: sox writes the WAV
    int channels;
    int samplerate;
    // The stream's width rounded up to whole bytes: 12 bits are declared as 16, and 17 as 24.
    int declaredBits; // what the container is told
    const char* flacOptions;
};

// GoogleTest finds this through the parameter's type and prints the name in its messages; without
// it, it would dump the raw bytes of the struct.
void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.name;
}

class FlacWidths : public ::testing::TestWithParam<WidthCase> {};

// Checks what open reports first, then the audio, and last how the module behaves at the end of
// the stream. The expected properties are worked out from the reference decode and the size of the
// file, not from the module.
TEST_P(FlacWidths, DecodeBitExactlyInPortionsOf576) {
    const WidthCase c = GetParam();
    TestFolder folder(currentTestName());
    const std::string wave = folder.file("source.wav");
    const std::string flac = folder.file("stream.flac");
    // 0.3 s at these rates and 5000 frames are no multiples of 576.
    if (c.containerBits == 0)
        ASSERT_TRUE(soxGenerate(wave,
                                "-r " + std::to_string(c.samplerate) + " -c " +
                                    std::to_string(c.channels) + " -b " + std::to_string(c.bits),
                                "synth 0.3 sine 440 whitenoise vol 0.9"));
    else
        writeFileBytes(wave, extensibleWave(c.channels, c.samplerate, c.containerBits, c.bits,
                                            fullRangeNoise(c.bits, size_t(5000 * c.channels))));
    ASSERT_TRUE(encodeFlac(wave, flac, c.flacOptions));
    const std::vector<int32_t> expected = referenceDecode(flac);
    ASSERT_FALSE(expected.empty());
    // The samples are interleaved, so dividing by the channels gives frames.
    const uint64_t totalFrames = expected.size() / size_t(c.channels);
    // Guards the test itself: without a remainder there would be no short last portion to examine.
    // At 44100 Hz, 0.3 s are 13230 frames, or 22 portions and 558 frames; 5000 frames are 8
    // portions and 392.
    ASSERT_NE(totalFrames % portion, 0u);

    OpenModule module;
    ASSERT_EQ(module.open(flac), 0) << module.input.getLastError();
    EXPECT_EQ(module.container.getInputBits(), c.declaredBits);
    EXPECT_EQ(module.container.getInputChannels(), c.channels);
    EXPECT_EQ(module.container.getInputSamplerate(), c.samplerate);
    const InputInfo info = infoOf(module.input);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.samplerate, c.samplerate);
    EXPECT_EQ(info.length, 0); // under a second
    std::string description;
    module.input.getDescription(description);
    const uint64_t fileSize = readFileBytes(flac).size();
    EXPECT_EQ(description, describe(fileSize, totalFrames, unsigned(c.samplerate),
                                    unsigned(c.channels), unsigned(c.bits)));
    // Bits per second here, whereas the description shows whole kilobits. Both go through the same
    // rounded milliseconds, 300 for the 0.3 s streams.
    EXPECT_EQ(info.bitrate,
              int(fileSize * 8 * 1000 / (totalFrames * 1000 / unsigned(c.samplerate))));

    const auto run = decodeAll<int32_t>(module.input, module.container);
    EXPECT_EQ(run.lastResult, 0);
    EXPECT_TRUE(portionsOf576(run.portions));
    EXPECT_EQ(run.portions.back(), int(totalFrames % portion));
    EXPECT_TRUE(sameSamples(run.samples, expected));
    EXPECT_FLOAT_EQ(module.input.percentDone(), 100.0f);
    EXPECT_EQ(module.input.decodeSamples(module.container), 0); // stays at the end
    module.input.doneInput(true);
}

// The widths 4, 17 and 28 have no code of their own in a FLAC frame header, which puts such
// streams outside the streamable subset; flac writes them only with --lax. A container width of 0
// sends the case through sox, the others through extensibleWave.
INSTANTIATE_TEST_SUITE_P(
    Streams, FlacWidths,
    ::testing::Values(
        WidthCase{"8bit", 8, 0, 2, 44100, 8, ""}, WidthCase{"16bit", 16, 0, 2, 44100, 16, ""},
        WidthCase{"24bit", 24, 0, 1, 32000, 24, ""}, WidthCase{"32bit", 32, 0, 2, 44100, 32, ""},
        WidthCase{"16bit3channels", 16, 0, 3, 22050, 16, "--channel-map=none"},
        WidthCase{"4bit", 4, 8, 1, 8000, 8, "--lax"}, WidthCase{"12bit", 12, 16, 2, 8000, 16, ""},
        WidthCase{"20bit", 20, 24, 2, 8000, 24, ""},
        WidthCase{"17bit", 17, 24, 1, 8000, 24, "--lax"},
        WidthCase{"28bit", 28, 32, 2, 8000, 32, "--lax"}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return info.param.name; });

TEST(FlacInput, EightBitSilenceArrivesAsZeroBytes) {
    TestFolder folder(currentTestName());
    const std::string wave = folder.file("silence.wav");
    const std::string flac = folder.file("silence.flac");
    // Unsigned 8-bit WAV: silence is 0x80.
    writeFileBytes(wave,
                   riffWave({pcmFormatChunk(1, 8000, 8), {"data", std::string(800, '\x80')}}));
    ASSERT_TRUE(encodeFlac(wave, flac));

    OpenModule module;
    ASSERT_EQ(module.open(flac), 0) << module.input.getLastError();
    // Set after open, which declares the stream's own format to the container. The samples are
    // then read back as signed bytes, so silence has to be 0 and not 0x80.
    module.container.setOutputFormat(8, tvSampleContainer::layoutInterleaved);
    int total = 0;
    // Ends on 0 as well as on an error; the total after the loop tells a complete decode from one
    // that stopped early.
    for (int frames; (frames = module.input.decodeSamples(module.container)) > 0;) {
        int held = 0;
        const auto* bytes =
            static_cast<const uint8_t*>(module.container.getSamplesInterleaved(held));
        // The container must hold just the frames that decodeSamples reported. With one channel,
        // frames and bytes are the same number, which the loop below relies on.
        ASSERT_EQ(held, frames);
        for (int i = 0; i < held; ++i)
            ASSERT_EQ(bytes[i], 0) << "frame " << total + i;
        total += frames;
    }
    // Arrives as one full portion of 576 and one of 224.
    EXPECT_EQ(total, 800);
}

// ---------------------------------------------------------------------------------------------
// Block sizes the sample buffer must hold

struct BlockCase {
    const char* name;
    const char* flacOptions;
    unsigned patchedMinBlock; // 0: STREAMINFO as written
    // Decides whether the file is patched at all; the minimum is looked at only when this is not
    // 0.
    unsigned patchedMaxBlock;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class FlacBlockSizes : public ::testing::TestWithParam<BlockCase> {};

// Encodes first and then, in some cases, rewrites the block sizes in the header while the frames
// stay as they are. The decoded audio must be the same either way.
TEST_P(FlacBlockSizes, BufferHoldsEveryBlock) {
    const BlockCase c = GetParam();
    TestFolder folder(currentTestName());
    const std::string wave = folder.file("source.wav");
    const std::string flac = folder.file("stream.flac");
    ASSERT_TRUE(soxGenerate(wave, "-r 44100 -c 2 -b 16", "synth 0.3 sine 440 whitenoise"));
    ASSERT_TRUE(encodeFlac(wave, flac, c.flacOptions));
    // Taken before the patch, so the reference tool sees the stream with its true block sizes.
    const std::vector<int32_t> expected = referenceDecode(flac);
    ASSERT_FALSE(expected.empty());
    if (c.patchedMaxBlock) {
        std::string bytes = readFileBytes(flac);
        // STREAMINFO is big-endian, unlike the WAV fields: 4096 is written as 0x10 0x00.
        const auto put16 = [&bytes](size_t offset, unsigned value) {
            bytes[offset] = char(value >> 8);
            bytes[offset + 1] = char(value & 0xFF);
        };
        // The first two bytes of STREAMINFO are the smallest block size and the next two the
        // largest.
        put16(streamInfoOffset, c.patchedMinBlock);
        put16(streamInfoOffset + 2, c.patchedMaxBlock);
        writeFileBytes(flac, bytes);
    }

    OpenModule module;
    ASSERT_EQ(module.open(flac), 0) << module.input.getLastError();
    const auto run = decodeAll<int32_t>(module.input, module.container);
    EXPECT_EQ(run.lastResult, 0);
    EXPECT_TRUE(portionsOf576(run.portions));
    EXPECT_TRUE(sameSamples(run.samples, expected));
    module.input.doneInput(true);
}

// Blocks of 192 frames need three to fill a portion, and 4608 is eight portions in one block, so
// both joining and splitting of blocks are covered. In the patched cases, a buffer sized by the
// header's maximum of 16 would be too small for the first frame.
INSTANTIATE_TEST_SUITE_P(
    Streams, FlacBlockSizes,
    ::testing::Values(BlockCase{"Blocks192", "--blocksize=192", 0, 0},
                      BlockCase{"Blocks4608", "--blocksize=4608", 0, 0},
                      // STREAMINFO promises blocks of 16 frames; they hold 4096.
                      BlockCase{"LargerThanStreamInfoSays", "", 4096, 16},
                      BlockCase{"LargerThanFixedStreamInfo", "", 16, 16}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Streams without a total

TEST(FlacInput, StreamedEncodeWithoutTotalHasNoBitrateAndDecodes) {
    TestFolder folder(currentTestName());
    const std::string raw = folder.file("source.raw");
    ASSERT_TRUE(soxGenerate(raw, "-r 8000 -c 1 -b 16 -e signed -t raw", "synth 0.5 sine 440"));
    // Here the reference is the raw source, read by sox; a file without a header needs its format
    // spelled out in the options.
    const std::vector<int32_t> expected =
        soxDecodeInt32(raw, "-t raw -r 8000 -c 1 -e signed -b 16");
    ASSERT_EQ(expected.size(), 4000u);

    // Written to a pipe, neither encoder can go back to fill in the total.
    const std::string fromFlac = folder.file("flac.flac");
    const std::string fromFfmpeg = folder.file("ffmpeg.flac");
    // The cat at the end keeps the encoder's output a pipe. Redirected straight into a file, the
    // output could be rewound and the header completed afterwards.
    ASSERT_EQ(runCommand("cat " + shellQuoted(raw) +
                         " | flac -s -c --force-raw-format --endian=little --sign=signed "
                         "--channels=1 --bps=16 --sample-rate=8000 - 2>/dev/null | cat > " +
                         shellQuoted(fromFlac)),
              0);
    ASSERT_EQ(runCommand("ffmpeg -v error -f s16le -ar 8000 -ac 1 -i " + shellQuoted(raw) +
                         " -f flac pipe: | cat > " + shellQuoted(fromFfmpeg)),
              0);

    for (const std::string& flac : {fromFlac, fromFfmpeg}) {
        SCOPED_TRACE(flac);
        OpenModule module;
        ASSERT_EQ(module.open(flac), 0) << module.input.getLastError();
        const InputInfo info = infoOf(module.input);
        // Without a total there is no duration to divide by, so the bitrate stays 0; rate and
        // channels are in the header nevertheless.
        EXPECT_EQ(info.bitrate, 0);
        EXPECT_EQ(info.length, 0);
        EXPECT_EQ(info.samplerate, 8000);
        EXPECT_EQ(info.channels, 1);
        std::string description;
        module.input.getDescription(description);
        EXPECT_EQ(description, "FLAC, 0 kbps, 8000 Hz, 1 channels, 16 bit");

        const auto run = decodeAll<int32_t>(module.input, module.container);
        EXPECT_EQ(run.lastResult, 0);
        // Progress has no total to be measured against, so it must stay at 0 while the audio still
        // decodes to its end.
        EXPECT_TRUE(run.percentAlwaysZero());
        EXPECT_TRUE(portionsOf576(run.portions));
        EXPECT_TRUE(sameSamples(run.samples, expected));
        module.input.doneInput(true);
    }
}

// ---------------------------------------------------------------------------------------------
// Damaged files

class FlacDamage : public ::testing::Test {
protected:
    // Leaves a valid stream in bytes and its audio in expected for the tests to damage. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(soxGenerate(wave, "-r 44100 -c 2 -b 16", "synth 0.5 sine 440 whitenoise"));
        ASSERT_TRUE(encodeFlac(wave, flac));
        bytes = readFileBytes(flac);
        expected = referenceDecode(flac);
        // Half a second at 44100 Hz is 22050 frames of two channels.
        ASSERT_EQ(expected.size(), 22050u * 2);
    }

    // Decodes a damaged copy: a true beginning of the stream, then, when audio was lost, an
    // error, since what came out does not match the stream's MD5 signature.
    DecodeRun<int32_t> decodeDamaged(const std::string& damaged, bool audioLost = true) {
        const std::string path = folder.file("damaged.flac");
        writeFileBytes(path, damaged);
        OpenModule module;
        // EXPECT and not ASSERT, because a fatal assertion cannot return from a function that has
        // a result.
        EXPECT_EQ(module.open(path), 0) << module.input.getLastError();
        // The samples decoded before the damage are still delivered; the error arrives afterwards,
        // as the run's last result.
        auto run = decodeAll<int32_t>(module.input, module.container);
        EXPECT_EQ(run.lastResult, audioLost ? -1 : 0);
        EXPECT_STREQ(module.input.getLastError(),
                     audioLost ? "the decoded audio does not match the file's MD5 signature" : "");
        EXPECT_TRUE(portionsOf576(run.portions));
        // Accepts a run that is too short, even an empty one, so the callers check the length
        // themselves.
        EXPECT_TRUE(isPrefixOf(run.samples, expected));
        module.input.doneInput(false);
        return run;
    }

    // Must stay above wave and flac, whose initializers call folder.file: members are initialized
    // in the order of their declaration.
    TestFolder folder{currentTestName()};
    std::string wave = folder.file("source.wav");
    std::string flac = folder.file("source.flac");
    std::string bytes;
    std::vector<int32_t> expected;
};

TEST_F(FlacDamage, DamagedFrameEndsTheStreamWithAnError) {
    // The fixture's frames hold 4096 frames each and have 6-byte headers.
    struct Damage {
        const char* what;
        size_t offset;         // the byte that is flipped
        size_t framesExpected; // what comes out before the stream ends
    };
    // Frame numbers start at 0, so number 1 is the second frame.
    const size_t second = frameStart(bytes, 1);
    const size_t third = frameStart(bytes, 2);
    ASSERT_NE(second, 0u);
    ASSERT_NE(third, 0u);
    // The byte before the third frame is the last of the second frame's closing checksum, so the
    // second frame is lost and 4096 frames remain. Offset 5 within a frame is the checksum of its
    // header; in the third frame, this leaves the first two, 8192 frames. The intact frames after
    // the damage must not come out.
    for (const Damage& d : {Damage{"checksum of the second frame", third - 1, 4096},
                            Damage{"header of the third frame", third + 5, 8192},
                            Damage{"header of the second frame", second + 5, 4096}}) {
        SCOPED_TRACE(d.what);
        std::string damaged = bytes;
        // Flipping one bit is certain to change the byte, whatever it held.
        damaged[d.offset] = char(damaged[d.offset] ^ 0x01);
        const auto run = decodeDamaged(damaged);
        EXPECT_EQ(run.samples.size(), d.framesExpected * 2);
    }
}

TEST_F(FlacDamage, TruncatedFileEndsWithAnError) {
    // Half the file loses many frames. Taking off the last byte alone breaks the checksum of the
    // last frame, so even then audio must be missing.
    for (size_t keep : {bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(keep);
        const auto run = decodeDamaged(bytes.substr(0, keep));
        EXPECT_LT(run.samples.size(), expected.size());
    }
}

TEST_F(FlacDamage, JunkAfterTheLastFrameIsIgnored) {
    // A trailing ID3v1 tag only makes the decoder lose its synchronisation.
    const auto run = decodeDamaged(bytes + id3v1Tag("Title", "Artist"), false);
    // decodeDamaged would accept a mere beginning, so the full length is checked here.
    EXPECT_TRUE(sameSamples(run.samples, expected));
}

TEST_F(FlacDamage, FramesThatContradictStreamInfoEndTheStreamWithAnError) {
    // STREAMINFO claims three channels where the frames hold two, then one channel.
    for (unsigned channels : {3u, 1u}) {
        SCOPED_TRACE(channels);
        std::string patched = bytes;
        // This byte mixes three fields. For 44100 Hz, two channels and 16 bits it is 0x42: the 4
        // ends the rate, the middle three bits hold channels - 1, and the lowest is the top bit of
        // the width - 1. The mask 0xF1 keeps the outer fields, so three channels give 0x44 and one
        // gives 0x40.
        char& field = patched[streamInfoOffset + 12]; // rate (low 4 bits), channels - 1, bps - 1
        field = char((uint8_t(field) & 0xF1) | ((channels - 1) << 1));
        const std::string path = folder.file("patched.flac");
        writeFileBytes(path, patched);
        OpenModule module;
        ASSERT_EQ(module.open(path), 0) << module.input.getLastError();
        // Opening goes by the header, so the contradiction first shows when a frame is decoded.
        EXPECT_EQ(module.container.getInputChannels(), int(channels));
        const auto run = decodeAll<int32_t>(module.input, module.container);
        EXPECT_EQ(run.lastResult, -1);
        // The very first frame already disagrees with the header, so not one sample may come out.
        EXPECT_TRUE(run.samples.empty());
        module.input.doneInput(false);
    }
}

// Pairs a file name inside the test folder with the exact text getLastError must return.
struct BadFileCase {
    const char* name;
    const char* error;
};

TEST_F(FlacDamage, UnreadableFilesFailWithTheirReason) {
    // Pseudo-random bytes from a fixed seed, taken from the top of the state, so the file is the
    // same on each run.
    std::string garbage(4096, '\0');
    uint64_t state = 99;
    for (char& c : garbage) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        c = char(state >> 56);
    }
    // Ends inside STREAMINFO, 10 bytes into its 34.
    const std::string headerOnly = bytes.substr(0, streamInfoOffset + 10);
    const std::string framesOnly = bytes.substr(firstFrameOffset(bytes));
    writeFileBytes(folder.file("empty.flac"), "");
    writeFileBytes(folder.file("garbage.flac"), garbage);
    writeFileBytes(folder.file("header.flac"), headerOnly);
    writeFileBytes(folder.file("frames.flac"), framesOnly);
    // A WAV file under a .flac name: a matching extension must not be enough to open it.
    writeFileBytes(folder.file("wave.flac"), readFileBytes(wave));

    // The first file is deliberately not written above, which sets a file that cannot be opened
    // apart from one that cannot be understood.
    const BadFileCase cases[] = {
        {"missing.flac", "error opening input file"},
        {"empty.flac", "error getting file information"},
        {"garbage.flac", "error getting file information"},
        {"header.flac", "error getting file information"},
        // Frames without STREAMINFO: no format to declare, nothing to divide by.
        {"frames.flac", "error getting file information"},
        {"wave.flac", "error getting file information"},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenModule module;
        EXPECT_EQ(module.open(folder.file(c.name)), -1);
        EXPECT_STREQ(module.input.getLastError(), c.error);
        const InputInfo info = infoOf(module.input);
        // A failed open must not fill in properties, so the markers that infoOf puts in beforehand
        // have to survive.
        EXPECT_EQ(info.channels, untouched);
        EXPECT_EQ(info.bitrate, untouched);
        // Decoding and doneInput are called although open failed: the first must report an error,
        // the second must cope with it.
        EXPECT_LT(module.input.decodeSamples(module.container), 0);
        module.input.doneInput(false);
    }

    // A failed open leaves the module ready for the next file.
    OpenModule module;
    // The same module object is used for both calls, so leftovers of the failed open would spoil
    // the second one.
    EXPECT_EQ(module.open(folder.file("garbage.flac")), -1);
    ASSERT_EQ(module.open(flac), 0) << module.input.getLastError();
    EXPECT_TRUE(sameSamples(decodeAll<int32_t>(module.input, module.container).samples, expected));
}

// ---------------------------------------------------------------------------------------------
// Through the command line

namespace {

// Error output is discarded, so out holds standard output alone. The arguments go in as they are,
// and callers must quote the paths in them.
int runConvert(const std::string& arguments, std::string* out) {
    return runCommand(
        shellQuoted(programFolder() + "/vornic-convert") + " " + arguments + " 2>/dev/null", out);
}

} // namespace

TEST(FlacInputCommandLine, ConvertsToWaveAndReportsInfo) {
    TestFolder folder(currentTestName());
    const std::string wave = folder.file("source.wav");
    const std::string flac = folder.file("song.flac");
    const std::string outDir = folder.file("out");
    ASSERT_TRUE(soxGenerate(wave, "-r 48000 -c 2 -b 24", "synth 1.5 sine 440 whitenoise vol 0.5"));
    ASSERT_TRUE(encodeFlac(wave, flac));
    const std::vector<int32_t> expected = referenceDecode(flac);
    // 1.5 s at 48000 Hz are 72000 frames of two channels.
    ASSERT_EQ(expected.size(), 72000u * 2);

    // waveOutFmt 1 writes 24-bit PCM, so the samples pass unchanged.
    std::string out;
    ASSERT_EQ(runConvert("-q -t wav --set waveOutFmt=1 -o " + shellQuoted(outDir) + " " +
                             shellQuoted(flac),
                         &out),
              0);
    // The output file takes its name from the input, song.flac becoming song.wav in the chosen
    // folder. waveSamples moves both sides to the top of the word, so they can be compared
    // directly.
    EXPECT_TRUE(sameSamples(waveSamples(readFileBytes(outDir + "/song.wav")), expected));

    ASSERT_EQ(runConvert("--info " + shellQuoted(flac), &out), 0);
    const uint64_t fileSize = readFileBytes(flac).size();
    const std::string description = describe(fileSize, 72000, 48000, 2, 24);
    // 1500 is the duration in milliseconds, 72000 * 1000 / 48000.
    const std::string bitrate = std::to_string(fileSize * 8 * 1000 / 1500);
    // Looks for each field separately, so their order does not matter. The comma after a number
    // closes it: without it, a length of 1 would also match 10. The length is in whole seconds, so
    // 1.5 is reported as 1.
    for (const std::string& field :
         {std::string("\"ok\":true"), std::string("\"length\":1,"), "\"bitrate\":" + bitrate + ",",
          std::string("\"samplerate\":48000,"), std::string("\"channels\":2,"),
          std::string("\"module\":\"FLAC Audio File Decoder\""),
          "\"description\":\"" + description + "\"", std::string("\"error\":\"\"")})
        EXPECT_NE(out.find(field), std::string::npos) << field << " in " << out;
}
