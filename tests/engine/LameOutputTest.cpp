// The MP3 encoder module over the nlame layer: files that ffmpeg decodes, tags that ffprobe
// reads, wave-wrapped MP3 data, and gapless sequences without gaps at the joins.
#include "FileSizeLimit.h"
#include "HiddenLibraries.h"
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvConversionBatch.h"
#include "tvDynamicLibrary.h"
#include "tvEncoderInterface.h"
#include "tvLameOutputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include "nlame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int rate = 44100;
constexpr int frameSamples = 1152;
// LAME's encoder delay plus the delay of an MP3 decoder: where the first input sample
// appears in a decoding that no tag trims.
constexpr int encoderDelay = 576;
// 576 + 529 = 1105 samples. Tests of files without a tag frame expect the first source sample at
// this place.
constexpr int decodedDelay = encoderDelay + 529;

// The options leave bare values without names or section marks, so ask for one entry at a time. If
// ffprobe fails the text is empty and the caller's comparison fails.
std::string ffprobe(const std::string& path, const std::string& entries) {
    std::string output;
    runCommand("ffprobe -v error -show_entries " + entries + " -of default=nw=1:nk=1 " +
                   shellQuoted(path),
               &output);
    // Takes off the closing line breaks, so the value can be compared with a plain string.
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// Several of ffprobe's values by their flat names ("format.duration", "format.tags.title",
// "streams.stream.0.channels").
std::map<std::string, std::string> ffprobeFields(const std::string& path,
                                                 const std::string& entries) {
    std::string output;
    runCommand("ffprobe -v error -show_entries " + entries + " -of flat " + shellQuoted(path),
               &output);
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // Each line reads key=value, such as format.tags.title="Sweep Title". A line counts only if a
    // line break ends it.
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        // Texts come in quotes and numbers may not; only a matching pair is removed. Escapes
        // inside the quotes are left as they are.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        fields[line.substr(0, equals)] = value;
    }
    return fields;
}

// sox puts a 16-bit sample in the upper half of the 32-bit word, so the shift gives back the very
// same value.
std::vector<int16_t> soxSamples16(const std::string& path) {
    std::vector<int16_t> samples;
    for (const int32_t sample : soxDecodeInt32(path))
        samples.push_back(int16_t(sample >> 16));
    return samples;
}

// Signal-to-error ratio in dB of decoded against source, with decoded shifted by offset
// frames, over the source frames [first, first + count); the worst of windows of 2048
// frames, so that a local fault (a gap at a join) is not averaged away.
double worstWindowSnr(const std::vector<int16_t>& decoded, const std::vector<int16_t>& source,
                      int channels, size_t offset, size_t first, size_t count) {
    constexpr size_t window = 2048;
    // Stays at 1000 when no window holds any signal, so a silent source passes any threshold;
    // callers use sources with sound throughout.
    double worst = 1000.0;
    for (size_t start = first; start < first + count; start += window) {
        double signal = 0, error = 0;
        // The last window may be shorter than 2048 frames, so that the end of the range is
        // measured too.
        const size_t end = std::min(start + window, first + count);
        for (size_t f = start; f < end; ++f)
            for (int c = 0; c < channels; ++c) {
                // Both indexes count single samples, the offset counts frames. With 2 channels and
                // an offset of 1105, source sample 0 is compared with decoded sample 2210.
                const size_t s = f * channels + c, d = (f + offset) * channels + c;
                // A decode that ends too early is a failure, not a shorter comparison: -1000 lies
                // below any threshold a test asks for.
                if (s >= source.size() || d >= decoded.size())
                    return -1000.0;
                signal += double(source[s]) * source[s];
                error += (double(decoded[d]) - source[s]) * (double(decoded[d]) - source[s]);
            }
        // Silent windows have no ratio and are skipped. An error below 1 counts as 1, which avoids
        // dividing by zero where both sides are equal. 20 dB means the error has a hundredth of
        // the signal's energy.
        if (signal > 0)
            worst = std::min(worst, 10.0 * std::log10(signal / std::max(error, 1.0)));
    }
    return worst;
}

// Each sample is made a double before squaring, so long files cannot overflow the sum. An empty
// vector gives 0 instead of 0 / 0.
double rms(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (const int16_t s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// Starts at the highest byte and shifts down to the lowest: 1E 00 00 00 gives 30. The casts to
// uint8_t keep bytes from 0x80 up from being taken as negative numbers.
uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

uint16_t le16(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// MP3 tag fields are stored with the high byte first, unlike the RIFF fields read with le32.
uint32_t be32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

// What the first MP3 frame at offset holds: "tag" (the filled VBR/Info tag), "empty tag
// frame" (the frame LAME reserves for the tag: a header and zeros), "audio" or "no frame".
std::string firstFrameKind(const std::string& bytes, size_t offset) {
    // A frame header begins with 11 set bits: 0xFF and the top three bits of the next byte. The
    // 200 bytes asked for are enough to hold the tag's mark, so a shorter rest counts as no frame.
    if (offset + 200 > bytes.size() || uint8_t(bytes[offset]) != 0xFF ||
        (uint8_t(bytes[offset + 1]) & 0xE0) != 0xE0)
        return "no frame";
    // LAME writes "Xing" into the tag frame of VBR and ABR files and "Info" into that of CBR
    // files; both count as filled.
    const std::string head = bytes.substr(offset, 200);
    if (head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos)
        return "tag";
    // Skips the 4 header bytes, which are never all zero. One other byte that is not zero is
    // enough to call the frame audio.
    for (size_t i = 4; i < head.size(); ++i)
        if (head[i] != 0)
            return "audio";
    return "empty tag frame";
}

// The fields of the VBR/Info tag and its LAME extension that give the length.
struct LameTag {
    uint32_t frames;    // audio frames after the tag frame
    int delay, padding; // samples
};

std::optional<LameTag> readLameTag(const std::string& bytes) {
    // The mark follows the 4 header bytes and the side information: at 36 for MPEG-1 stereo, at 21
    // for mono. Accepting it only up to 64 keeps the same four letters found by chance in later
    // audio from being taken for a tag. The bytes must start with the first frame, so an ID3v2 tag
    // has to be cut off first.
    size_t at = bytes.find("Xing");
    if (at == std::string::npos || at > 64)
        at = bytes.find("Info");
    if (at == std::string::npos || at > 64)
        return std::nullopt;
    LameTag tag{0, 0, 0};
    const uint32_t flags = be32(bytes, at + 4);
    size_t field = at + 8;
    // The flags tell which optional fields follow, in this order: frame count (4 bytes), byte
    // count (4), seek table (100) and quality (4). With all four present the LAME part starts 8 +
    // 112 = 120 bytes after the mark.
    if (flags & 1) {
        tag.frames = be32(bytes, field);
        field += 4;
    }
    if (flags & 2)
        field += 4;
    if (flags & 4)
        field += 100;
    if (flags & 8)
        field += 4;
    // Other encoders may write the tag without this part; then there is no delay or padding to
    // read.
    if (bytes.compare(field, 4, "LAME") != 0)
        return std::nullopt;
    // Two 12-bit numbers share three bytes, delay first. The bytes 24 03 E8 give 0x2403E8: the
    // upper half 0x240 is a delay of 576, the lower half 0x3E8 a padding of 1000.
    const uint32_t delays = uint32_t(uint8_t(bytes[field + 21])) << 16 |
                            uint32_t(uint8_t(bytes[field + 22])) << 8 | uint8_t(bytes[field + 23]);
    tag.delay = int(delays >> 12);
    tag.padding = int(delays & 0xFFF);
    return tag;
}

// A two-channel sweep with a different tone in each channel, optionally with an ID3v1 tag
// after the RIFF data (where the wave decoder looks for one).
std::string makeSweep(const TestFolder& folder, const std::string& name, double seconds,
                      int samplerate = rate, const std::string& tag = "") {
    const std::string path = folder.file(name);
    // The two channels sweep over different ranges, so swapped or mixed channels lower the ratio
    // in worstWindowSnr. The moving pitch does the same for samples that are lost or shifted.
    const bool made =
        soxGenerate(path, "-r " + std::to_string(samplerate) + " -c 2 -b 16",
                    "synth " + std::to_string(seconds) + " sine 200:2000 sine 300:1500 vol 0.5");
    EXPECT_TRUE(made) << path;
    // Appended to the finished file without touching the RIFF sizes, so a reader that keeps to
    // those sizes takes it for no part of the audio.
    if (!tag.empty())
        writeFileBytes(path, readFileBytes(path) + tag);
    return path;
}

// Drives the module directly over samples given in the container's input format.
struct DirectRun {
    int initResult = 0;
    int lastEncodeResult = 0;
    int outputBits = 0;
    std::string error;
};

// The module comes from the caller, who can ask it for finishFailed afterwards or use it for
// another run. packedSamples must hold whole frames, little-endian, in the width given by bits.
DirectRun encodeDirect(tvLameOutputModule& module, tvSettingsManager& settings,
                       const std::string& path, int bits, int samplerate, int channels,
                       const std::string& packedSamples, tvTrackInfo* track = nullptr) {
    DirectRun run;
    tvSampleContainer container;
    container.setInputFormat(bits, samplerate, channels);
    tvTrackInfo noTrack;
    module.prepareOutput(settings);
    run.initResult = module.initOutput(path.c_str(), settings, track ? *track : noTrack, container);
    // Read after initOutput, because that is where the module asks the container for the width it
    // wants.
    run.outputBits = container.getOutputBits();
    if (run.initResult < 0) {
        // The error text is copied before doneOutput, which then runs for a failed start too.
        run.error = module.getLastError();
        module.doneOutput();
        return run;
    }
    const size_t frameBytes = size_t(channels) * size_t(bits / 8);
    // 1000 frames against the 1152 of an MP3 frame: LAME has to carry samples over from call to
    // call, as in real use.
    const size_t blockFrames = 1000; // not a multiple of the MP3 frame
    for (size_t at = 0; at < packedSamples.size(); at += blockFrames * frameBytes) {
        // The last block is cut to what is left, so the encoder gets exactly the frames given and
        // no silence is added.
        const size_t bytes = std::min(blockFrames * frameBytes, packedSamples.size() - at);
        container.putSamplesInterleaved(packedSamples.data() + at, int(bytes / frameBytes));
        run.lastEncodeResult = module.encodeSamples(container);
        if (run.lastEncodeResult < 0) {
            run.error = module.getLastError();
            break;
        }
    }
    // The rest of the stream is written here, after run.error was filled. A failure at this point
    // shows only in the module's finishFailed and getLastError.
    module.doneOutput();
    return run;
}

// A sine of amplitude 0.5 full scale, packed in bits per sample, every channel alike.
std::string packedSine(int bits, int channels, int frames, double frequency = 440.0) {
    std::string bytes;
    // The largest sample of the width: 32767 for 16 bits, so the peak is about 16383; for 8 bits
    // it is 127 and the peak about 63. Scaling by width is what makes the sines comparable in
    // level.
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    for (int f = 0; f < frames; ++f) {
        // The frequency is taken against 44100 Hz whatever rate the encoder is told. Half of full
        // scale always fits int32_t, even at 32 bits.
        const auto value =
            int32_t(std::lround(0.5 * full * std::sin(2 * M_PI * frequency * f / rate)));
        // Writes the lowest bits / 8 bytes of the value, low byte first, once for each channel.
        // Going through uint32_t keeps the shift well defined for negative values.
        for (int c = 0; c < channels; ++c)
            for (int b = 0; b < bits / 8; ++b)
                bytes += char(uint32_t(value) >> (8 * b));
    }
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The layer on its own.

class NLameLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // Fetches the functions by name, as a program does that loads the layer at run time. A
        // missing name or library fails here with the loader's text, before any null pointer is
        // called.
        ASSERT_TRUE(
            library.load("nlame.dll", {{"nlame_new", create},
                                       {"nlame_delete", destroy},
                                       {"nlame_var_set_int", setInt},
                                       {"nlame_var_get_int", getInt},
                                       {"nlame_init_params", initParams},
                                       {"nlame_encode_buffer_interleaved", encodeInterleaved},
                                       {"nlame_encode_flush", flush}}))
            << library.errorText();
    }

    // Encodes 16-bit samples, or the same samples scaled to the 32-bit range.
    std::string encode(const std::vector<int16_t>& samples, bool as32bit) {
        nlame_instance_t* instance = create();
        setInt(instance, NLAME_VAR_IN_SAMPLERATE, rate);
        setInt(instance, NLAME_VAR_NUM_CHANNELS, 2);
        // Without the tag frame the output is audio alone, so the two encodings can be compared
        // byte by byte.
        setInt(instance, NLAME_VAR_WRITE_VBR_TAG, 0);
        EXPECT_EQ(initParams(instance), 0);
        std::vector<int32_t> wide;
        // Multiplies by 65536 through unsigned types, because shifting a negative number left is
        // not defined in every C++ standard.
        for (const int16_t s : samples)
            wide.push_back(int32_t(uint32_t(uint16_t(s)) << 16));
        // LAME's stated worst case is 1.25 bytes a sample plus 7200. Two bytes for every sample of
        // both channels and 16384 more leave room for the flush as well.
        std::vector<unsigned char> out(samples.size() * 2 + 16384);
        // The layer counts samples per channel, while the vector holds both channels interleaved.
        const int frames = int(samples.size() / 2);
        // The second argument tells the layer the type of the samples: 1 for 32-bit, 0 for 16-bit.
        // It has to agree with the pointer, which carries no type across the call.
        int size = as32bit ? encodeInterleaved(instance, 1, wide.data(), frames, out.data(),
                                               int(out.size()))
                           : encodeInterleaved(instance, 0, samples.data(), frames, out.data(),
                                               int(out.size()));
        EXPECT_GE(size, 0);
        // LAME holds back samples until a frame is full, so the end of the sound comes out only
        // here. It goes right behind the bytes already written, with the room that remains.
        size += flush(instance, out.data() + size, int(out.size()) - size);
        destroy(instance);
        return std::string(reinterpret_cast<const char*>(out.data()), size_t(size));
    }

    tvDynamicLibrary library;
    // These point into the loaded library and can be called only while it stays loaded.
    decltype(&nlame_new) create = nullptr;
    decltype(&nlame_delete) destroy = nullptr;
    decltype(&nlame_var_set_int) setInt = nullptr;
    decltype(&nlame_var_get_int) getInt = nullptr;
    decltype(&nlame_init_params) initParams = nullptr;
    decltype(&nlame_encode_buffer_interleaved) encodeInterleaved = nullptr;
    decltype(&nlame_encode_flush) flush = nullptr;
};

// 32-bit samples use the whole int32 range: s x 65536 must encode exactly as s does.
TEST_F(NLameLayer, ThirtyTwoBitSamplesSpanTheFullRange) {
    // Half a second of a 1 kHz tone, copied out of the byte string into 16-bit samples.
    const std::string packed = packedSine(16, 2, rate / 2, 1000.0);
    std::vector<int16_t> samples(packed.size() / 2);
    std::memcpy(samples.data(), packed.data(), packed.size());
    const std::string narrow = encode(samples, false);
    // Two empty results would be equal too, so there must first be a real stream.
    ASSERT_GT(narrow.size(), 1000u);
    // Compared as a plain truth value, so that a difference does not print both binary streams.
    EXPECT_TRUE(encode(samples, true) == narrow);
}

TEST_F(NLameLayer, VariablesReportTheChosenStream) {
    nlame_instance_t* instance = create();
    ASSERT_NE(instance, nullptr);
    // Everything that shapes the stream is set before initParams; the values read after it are
    // those LAME settled on.
    EXPECT_EQ(setInt(instance, NLAME_VAR_IN_SAMPLERATE, 22050), 0);
    EXPECT_EQ(setInt(instance, NLAME_VAR_NUM_CHANNELS, 1), 0);
    EXPECT_EQ(setInt(instance, NLAME_VAR_VBR_MODE, NLAME_VBR_OFF), 0);
    EXPECT_EQ(setInt(instance, NLAME_VAR_BITRATE, 64), 0);
    // Read-only and unknown numbers are refused.
    EXPECT_EQ(setInt(instance, NLAME_VAR_FRAMESIZE, 1), -1);
    EXPECT_EQ(setInt(instance, NLAME_VAR_ENCODER_DELAY, 1), -1);
    EXPECT_EQ(setInt(instance, 7, 1), -1);
    EXPECT_EQ(getInt(instance, 7), -1);
    // The refused 6 must leave the 1 set before in place: the mode read below is still mono.
    EXPECT_EQ(setInt(instance, NLAME_VAR_NUM_CHANNELS, 6), -1);
    ASSERT_EQ(initParams(instance), 0);
    // LAME may pick another output rate when the bitrate is low for the input. 64 kbps is enough
    // for mono at 22050 Hz, so the rate stays.
    EXPECT_EQ(getInt(instance, NLAME_VAR_OUT_SAMPLERATE), 22050);
    EXPECT_EQ(getInt(instance, NLAME_VAR_FRAMESIZE), 576); // MPEG-2 frames
    EXPECT_EQ(getInt(instance, NLAME_VAR_MODE), 3);        // one channel: mono
    EXPECT_EQ(getInt(instance, NLAME_VAR_BITRATE), 64);
    // The delay is the same for MPEG-2 as for MPEG-1, though the frames are half as long.
    EXPECT_EQ(getInt(instance, NLAME_VAR_ENCODER_DELAY), encoderDelay);
    EXPECT_EQ(getInt(instance, NLAME_VAR_QUALITY_HIGH), 2);
    EXPECT_EQ(getInt(instance, NLAME_VAR_QUALITY_FAST), 7);
    destroy(instance);
}

// ---------------------------------------------------------------------------------------
// The module's settings, end to end through a batch: a tagged WAV in, an MP3 out.

namespace {

struct LameSettingsCase {
    const char* name;
    Settings values;
    const char* description;
    const char* lameOptions; // the same encoding on LAME's command line
    int channels;
};

// gtest finds this by the argument's type and uses it in failure messages; without it the case
// would be printed as raw bytes.
void PrintTo(const LameSettingsCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class LameSettings : public ::testing::TestWithParam<LameSettingsCase> {};

using namespace SettingsID;

// LAME's defaults: algorithm quality 3, VBR quality 4.
const LameSettingsCase settingsCases[] = {
    {"Cbr192",
     {{lameCBR, 1}},
     "LAME mp3, Encoding Quality: Standard, CBR mode (192 kbps), Joint Stereo",
     "-b 192",
     2},
    {"Cbr320High",
     {{lameCBR, 1}, {lameBitrate, 320}, {lameEncodeQuality, 2}},
     "LAME mp3, Encoding Quality: High, CBR mode (320 kbps), Joint Stereo",
     "-b 320 -h",
     2},
    {"Abr128",
     {{lameBitrate, 128}},
     "LAME mp3, Encoding Quality: Standard, ABR mode (128 kbps), Joint Stereo",
     "--abr 128",
     2},
    {"VbrStandardQuality2",
     {{lameQualityOrBitrate, 1}, {lameQuality, 2}},
     "LAME mp3, Encoding Quality: Standard, Quality mode (Quality: 2), VBR Mode: Standard, "
     "Joint Stereo",
     "--vbr-old -V 2",
     2},
    {"VbrFastQuality5FastEncoding",
     {{lameQualityOrBitrate, 1}, {lameQuality, 5}, {lameVBRMode, 1}, {lameEncodeQuality, 0}},
     "LAME mp3, Encoding Quality: Fast, Quality mode (Quality: 5), VBR Mode: Fast, Joint Stereo",
     "-V 5 -f",
     2},
    {"MonoCbr96",
     {{lameMono, 1}, {lameCBR, 1}, {lameBitrate, 96}},
     "LAME mp3, Encoding Quality: Standard (mono), CBR mode (96 kbps), Mono",
     "-m m -b 96",
     1},
};

// The names become part of the test names, so they may hold only letters, digits and underscores
// and must differ.
INSTANTIATE_TEST_SUITE_P(Cases, LameSettings, ::testing::ValuesIn(settingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ties three views of one file together: the bytes against LAME's own program, the samples against
// the source, and the length and tags as a player reads them. The file is an ID3v2 tag, the tag
// frame, the audio and 128 bytes of ID3v1, and the checks take it apart in that order.
TEST_P(LameSettings, TaggedWaveBecomesADecodableMp3) {
    const LameSettingsCase& c = GetParam();
    TestFolder folder(currentTestName());
    const double seconds = 1.5;
    const std::string source =
        makeSweep(folder, "song.wav", seconds, rate,
                  id3v1Tag("Sweep Title", "Test Artist", "An Album", "2024", "", 7, 13));
    tvSettingsManager settings = settingsWith(c.values);
    const BatchRun run = runBatch({source}, folder.path(), moduleLameOutput, settings);
    ASSERT_EQ(run.results, std::vector<int>{0});
    const std::string output = std::string("\r\nOutput: ") + c.description;
    // Without this a shorter description would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(run.lastDescription.size(), output.size());
    EXPECT_EQ(run.lastDescription.substr(run.lastDescription.size() - output.size()), output);

    const std::string mp3 = folder.file("song.mp3");
    const std::string tagged = readFileBytes(mp3);
    ASSERT_GT(tagged.size(), 1000u);
    // The source's tags go into an ID3v2 tag in front; what follows is the encoder's file.
    ASSERT_EQ(tagged.substr(0, 3), "ID3");
    EXPECT_NE(tagged.find("Sweep Title"), std::string::npos);
    // From here on offset 0 is the first MP3 frame, which firstFrameKind and readLameTag need.
    const std::string bytes = tagged.substr(id3v2TagSize(tagged));

    // Byte for byte what LAME's own command line makes of the same settings (it adds no
    // ID3v1 tag and, unless told, computes ReplayGain, which we do not).
    const std::string reference = folder.file("reference.mp3");
    ASSERT_EQ(runCommand(std::string("lame --quiet --noreplaygain ") + c.lameOptions + " " +
                         shellQuoted(source) + " " + shellQuoted(reference)),
              0);
    // The last 128 bytes are the ID3v1 tag that LAME's program does not write. Even the tag frame
    // must agree, with its frame count, padding and checksums.
    EXPECT_TRUE(bytes.substr(0, bytes.size() - 128) == readFileBytes(reference));

    // The tag frame was filled in after encoding.
    EXPECT_EQ(firstFrameKind(bytes, 0), "tag");
    const std::optional<LameTag> tag = readLameTag(bytes);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->delay, encoderDelay);

    // ffmpeg trims delay and padding by the tag: exactly the source's samples come back.
    const std::vector<int16_t> source16 = soxSamples16(source);
    const std::vector<int16_t> decoded = ffmpegDecodeInt16(mp3);
    // The source has two channels in every case, so its frames are always size / 2, while the mono
    // case decodes to one sample a frame.
    ASSERT_EQ(decoded.size() / size_t(c.channels), source16.size() / 2);
    // The mono file is a mix of both channels and has no single source channel to be measured
    // against.
    if (c.channels == 2) {
        EXPECT_GT(worstWindowSnr(decoded, source16, 2, 0, 0, source16.size() / 2), 20.0);
    }

    // The tag's frame count gives the duration; without it a VBR file's would be a guess.
    std::map<std::string, std::string> probed =
        ffprobeFields(mp3, "format=duration:format_tags=title,artist,track:stream=channels");
    // The 0 in front turns a missing duration into 0 instead of an exception from std::stod; a
    // real value keeps its meaning, as "01.5" is 1.5.
    const double duration = std::stod("0" + probed["format.duration"]);
    EXPECT_NEAR(duration, double(tag->frames) * frameSamples / rate, 0.001);
    // The same length reached from the other side: 66150 source samples, 576 of delay and the
    // padding together fill whole frames of 1152. Both sums agree only if frame count and padding
    // in the tag belong together.
    EXPECT_NEAR(duration, seconds + double(encoderDelay + tag->padding) / rate, 0.001);
    EXPECT_EQ(probed["streams.stream.0.channels"], std::to_string(c.channels));

    // The WAV's ID3v1 tag ends the MP3 file.
    EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG");
    EXPECT_EQ(probed["format.tags.title"], "Sweep Title");
    EXPECT_EQ(probed["format.tags.artist"], "Test Artist");
    EXPECT_EQ(probed["format.tags.track"], "7");
}

TEST(LameOutput, UntaggedInputEndsWithTheLastFrame) {
    TestFolder folder(currentTestName());
    const std::string source = makeSweep(folder, "plain.wav", 0.5);
    tvSettingsManager settings = settingsWith({{lameCBR, 1}});
    fs::create_directories(folder.file("out"));
    ASSERT_EQ(runBatch({source}, folder.file("out"), moduleLameOutput, settings).results,
              std::vector<int>{0});
    const std::string reference = folder.file("reference.mp3");
    ASSERT_EQ(runCommand("lame --quiet --noreplaygain -b 192 " + shellQuoted(source) + " " +
                         shellQuoted(reference)),
              0);
    const std::string bytes = readFileBytes(folder.file("out/plain.mp3"));
    EXPECT_GT(bytes.size(), 1000u);
    // No byte may follow the last frame when the source brings no tags, so here the whole file is
    // compared, with nothing cut off.
    EXPECT_TRUE(bytes == readFileBytes(reference));
}

// ---------------------------------------------------------------------------------------
// MP3 data in a RIFF WAVE file.

class LameWaveHeader : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Modes, LameWaveHeader, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vbr" : "Cbr192"; });

// The offsets follow from the chunks: 12 bytes of RIFF header, "fmt " with 30 bytes of data from
// 20 to 50, "fact" at 50 and "data" at 62, so the MP3 stream begins at 70.
TEST_P(LameWaveHeader, WrapsTheStreamInACompleteRiffFile) {
    const bool vbr = GetParam();
    TestFolder folder(currentTestName());
    // The output is called wrapped.wav like the source and would replace it in the same folder.
    fs::create_directories(folder.file("out"));
    const std::string source = makeSweep(folder, "wrapped.wav", 1.0, rate, id3v1Tag("Dropped"));
    tvSettingsManager settings =
        vbr ? settingsWith({{writeWaveHeader, 1}, {lameQualityOrBitrate, 1}, {lameQuality, 2}})
            : settingsWith({{writeWaveHeader, 1}, {lameCBR, 1}});
    ASSERT_EQ(runBatch({source}, folder.file("out"), moduleLameOutput, settings).results,
              std::vector<int>{0});

    const std::string path = folder.file("out/wrapped.wav");
    const std::string bytes = readFileBytes(path);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // A RIFF size leaves out its own 8 bytes. It is known only at the end, so this also shows that
    // the header was completed after encoding.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // 18 bytes of the general wave format and 12 that belong to MP3; format number 0x55 is MP3.
    EXPECT_EQ(le32(bytes, 16), 30u);
    EXPECT_EQ(le16(bytes, 20), 0x0055);
    EXPECT_EQ(le16(bytes, 22), 2);
    EXPECT_EQ(le32(bytes, 24), uint32_t(rate));
    if (!vbr) {
        // Constant only for CBR: 192 kbps are 24000 bytes a second. The frame size is 192 x 144000
        // / 44100 = 626.9, cut to 626 by integer division.
        EXPECT_EQ(le32(bytes, 28), 192000u / 8);
        EXPECT_EQ(le16(bytes, 44), 192 * 144000 / rate);
    }
    EXPECT_EQ(le16(bytes, 48), encoderDelay);
    EXPECT_EQ(bytes.substr(50, 4), "fact");
    // The fact chunk gives the source's length in samples, without delay or padding: one second is
    // 44100.
    EXPECT_EQ(le32(bytes, 58), uint32_t(rate));
    EXPECT_EQ(bytes.substr(62, 4), "data");
    EXPECT_EQ(le32(bytes, 66), bytes.size() - 70);
    // No tag frame left empty at the start and no ID3v1 tag at the end.
    EXPECT_EQ(firstFrameKind(bytes, 70), "audio");
    EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG");

    const std::vector<int16_t> source16 = soxSamples16(source);
    const std::vector<int16_t> decoded = ffmpegDecodeInt16(path);
    const size_t sourceFrames = source16.size() / 2;
    // Nothing is trimmed here, so delay and padding stay in the decoding: from 44100 + 1105 =
    // 45205 frames to less than one MP3 frame more.
    EXPECT_GE(decoded.size() / 2, sourceFrames + decodedDelay);
    EXPECT_LT(decoded.size() / 2, sourceFrames + decodedDelay + frameSamples);
    // Source frame 0 is looked for at decoded frame 1105; an encoder that had lost or added
    // samples would fail already in the first window.
    EXPECT_GT(worstWindowSnr(decoded, source16, 2, decodedDelay, 0, sourceFrames), 20.0);
}

// ---------------------------------------------------------------------------------------
// Gapless sequences: one encoder instance handed from file to file.

namespace {

// trim takes a start and a length; the s behind a number means samples. A start alone keeps
// everything to the end.
std::string soxCut(const TestFolder& folder, const std::string& whole, const std::string& name,
                   const std::string& trim) {
    const std::string path = folder.file(name);
    EXPECT_EQ(runCommand("sox " + shellQuoted(whole) + " " + shellQuoted(path) + " trim " + trim),
              0);
    return path;
}

// Counts stereo frames; a mono file would come out as half its length.
size_t decodedFrames(const std::string& path) {
    return ffmpegDecodeInt16(path).size() / 2;
}

} // namespace

TEST(LameGapless, ThreeFilesPlayAsOneStream) {
    TestFolder folder(currentTestName());
    fs::create_directories(folder.file("out"));
    const std::string whole = makeSweep(folder, "whole.wav", 3.0);
    // Cuts that fall inside MP3 frames.
    const std::vector<std::string> parts = {soxCut(folder, whole, "a.wav", "0s 44651s"),
                                            soxCut(folder, whole, "b.wav", "44651s 30001s"),
                                            soxCut(folder, whole, "c.wav", "74652s")};
    tvSettingsManager settings = settingsWith({{noGap, 1}, {lameCBR, 1}});
    // The count belongs to the class and goes on over all tests of the process, so only its
    // difference says anything.
    const int instancesBefore = tvLameOutputModule::createdInstanceCount();
    const BatchRun run = runBatch(parts, folder.file("out"), moduleLameOutput, settings);
    ASSERT_EQ(run.results, (std::vector<int>{0, 0, 0}));
    // One encoder for three files is what makes the joins seamless: the samples LAME still holds
    // at the end of one file go out with the next.
    EXPECT_EQ(tvLameOutputModule::createdInstanceCount() - instancesBefore, 1);
    EXPECT_NE(run.lastDescription.find("Joint Stereo, gapless encoding"), std::string::npos);

    std::string joinedBytes;
    size_t separateFrames = 0;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        const std::string bytes = readFileBytes(folder.file(std::string("out/") + name));
        // A tag frame would decode to silence between the files.
        EXPECT_EQ(firstFrameKind(bytes, 0), "audio") << name;
        joinedBytes += bytes;
        separateFrames += decodedFrames(folder.file(std::string("out/") + name));
    }
    const std::vector<int16_t> source16 = soxSamples16(whole);
    const size_t sourceFrames = source16.size() / 2;
    // Delay and padding once for the whole sequence, not once per file.
    EXPECT_GE(separateFrames, sourceFrames + decodedDelay);
    EXPECT_LT(separateFrames, sourceFrames + decodedDelay + frameSamples);

    // Played one after the other the files give the source back, nothing lost or inserted.
    writeFileBytes(folder.file("joined.mp3"), joinedBytes);
    const std::vector<int16_t> joined = ffmpegDecodeInt16(folder.file("joined.mp3"));
    // Decoding the files apart or in one piece must give the same number of frames, or a join
    // would have cost or added some.
    EXPECT_EQ(joined.size() / 2, separateFrames);
    EXPECT_GT(worstWindowSnr(joined, source16, 2, decodedDelay, 0, sourceFrames), 20.0);
}

class LameGaplessRestart : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Files, LameGaplessRestart, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wave" : "Mp3"; });

// The batch goes from 44100 to 48000 Hz between a and b. One encoder cannot change its rate, so
// a's sequence has to be flushed into a's file, already left by then, before b gets an encoder
// that c goes on using.
TEST_P(LameGaplessRestart, ANewSampleRateFinishesTheSequenceAndStartsAnother) {
    const bool wrapped = GetParam();
    const std::string extension = wrapped ? ".wav" : ".mp3";
    TestFolder folder(currentTestName());
    fs::create_directories(folder.file("out"));
    const std::string a = makeSweep(folder, "a.wav", 1.0, rate, id3v1Tag("First"));
    const std::string b = makeSweep(folder, "b.wav", 1.0, 48000);
    const std::string c = makeSweep(folder, "c.wav", 0.5, 48000);
    tvSettingsManager settings =
        settingsWith({{noGap, 1}, {lameCBR, 1}, {writeWaveHeader, wrapped ? 1 : 0}});
    const int instancesBefore = tvLameOutputModule::createdInstanceCount();
    ASSERT_EQ(runBatch({a, b, c}, folder.file("out"), moduleLameOutput, settings).results,
              (std::vector<int>{0, 0, 0}));
    // One encoder for a, one shared by b and c.
    EXPECT_EQ(tvLameOutputModule::createdInstanceCount() - instancesBefore, 2);

    // The first file got the rest of its stream: before its ID3v1 tag, or counted in its
    // RIFF sizes.
    const std::string aOut = folder.file("out/a" + extension);
    const std::string aBytes = readFileBytes(aOut);
    ASSERT_GT(aBytes.size(), 1000u);
    if (wrapped) {
        // Both sizes must include the bytes added later, when the sequence was finished, and not
        // only those known when a was left.
        EXPECT_EQ(le32(aBytes, 4), aBytes.size() - 8);
        EXPECT_EQ(le32(aBytes, 66), aBytes.size() - 70);
    } else {
        // In an ID3v1 tag the title follows the mark directly. Finding both at the very end shows
        // that the late frames went in front of the tag.
        EXPECT_EQ(aBytes.substr(aBytes.size() - 128, 8), "TAGFirst");
        EXPECT_EQ(ffprobe(aOut, "format_tags=title"), "First");
    }
    const std::vector<int16_t> aSource = soxSamples16(a);
    const std::vector<int16_t> aDecoded = ffmpegDecodeInt16(aOut);
    // a has a whole delay and padding to itself, since its sequence ended with it.
    EXPECT_GE(aDecoded.size() / 2, aSource.size() / 2 + decodedDelay);
    EXPECT_LT(aDecoded.size() / 2, aSource.size() / 2 + decodedDelay + frameSamples);
    EXPECT_GT(worstWindowSnr(aDecoded, aSource, 2, decodedDelay, 0, aSource.size() / 2), 20.0);

    // The 48 kHz files are a sequence of their own.
    EXPECT_EQ(ffprobe(folder.file("out/b" + extension), "stream=sample_rate"), "48000");
    const size_t bcFrames = decodedFrames(folder.file("out/b" + extension)) +
                            decodedFrames(folder.file("out/c" + extension));
    // One second and half a second at 48 kHz are 48000 + 24000 = 72000 frames, plus a single
    // delay. Only the sum is certain, because the samples around the join may come out of either
    // file.
    EXPECT_GE(bcFrames, size_t(72000 + decodedDelay));
    EXPECT_LT(bcFrames, size_t(72000 + decodedDelay + frameSamples));
}

// A batch that ended early leaves its encoder parked; the next batch must not continue it.
TEST(LameGapless, ABatchStartFinishesASequenceLeftOpen) {
    TestFolder folder(currentTestName());
    fs::create_directories(folder.file("out"));
    const int leftFrames = 30000;
    {
        // The module is destroyed at the end of this block while its encoder stays waiting, so the
        // open sequence does not belong to the module object.
        tvLameOutputModule module;
        // isLastFile 0 tells the module that another file follows, so doneOutput keeps the encoder
        // instead of flushing it.
        tvSettingsManager settings = settingsWith({{noGap, 1}, {isLastFile, 0}});
        tvTrackInfo track;
        track.setTextInfo(textTitle, "Left Open");
        const DirectRun first = encodeDirect(module, settings, folder.file("out/left.mp3"), 16,
                                             rate, 2, packedSine(16, 2, leftFrames), &track);
        ASSERT_EQ(first.initResult, 0);
    }
    const std::string next = makeSweep(folder, "next.wav", 0.5);
    tvSettingsManager settings = settingsWith({{noGap, 1}});
    // Taken after the first run, so the encoder left waiting is not counted.
    const int instancesBefore = tvLameOutputModule::createdInstanceCount();
    ASSERT_EQ(runBatch({next}, folder.file("out"), moduleLameOutput, settings).results,
              std::vector<int>{0});
    // The new batch must make its own encoder; a difference of 0 would mean it had gone on with
    // the old one.
    EXPECT_EQ(tvLameOutputModule::createdInstanceCount() - instancesBefore, 1);

    const std::string left = folder.file("out/left.mp3");
    // The tag as well as the rest of the audio has to be in the file that was left. Its 30000
    // frames need at least 31105 decoded ones, less than 32257.
    EXPECT_EQ(ffprobe(left, "format_tags=title"), "Left Open");
    EXPECT_GE(decodedFrames(left), size_t(leftFrames + decodedDelay));
    EXPECT_LT(decodedFrames(left), size_t(leftFrames + decodedDelay + frameSamples));
    // The new file starts with its own samples, after the usual delay.
    const std::vector<int16_t> nextSource = soxSamples16(next);
    const std::vector<int16_t> nextDecoded = ffmpegDecodeInt16(folder.file("out/next.mp3"));
    // The source is expected at frame 1105 as in any fresh file. Samples left over from the old
    // sequence would push it back and ruin the first window.
    EXPECT_GT(worstWindowSnr(nextDecoded, nextSource, 2, decodedDelay, 0, nextSource.size() / 2),
              20.0);
}

// ---------------------------------------------------------------------------------------
// Sample widths, failures, availability.

namespace {

struct LameWidthCase {
    int bits;
    int channels;
    // 8-bit samples are widened to 16 bits and wider ones handed over as 32, the two sample types
    // the layer's encode call is used with above.
    int encoderBits; // what the module asks the container for
};

void PrintTo(const LameWidthCase& c, std::ostream* os) {
    *os << c.bits << " bits, " << c.channels << " channels";
}

} // namespace

class LameSampleWidth : public ::testing::TestWithParam<LameWidthCase> {};

INSTANTIATE_TEST_SUITE_P(Widths, LameSampleWidth,
                         ::testing::Values(LameWidthCase{8, 1, 16}, LameWidthCase{24, 2, 32},
                                           LameWidthCase{24, 1, 32}, LameWidthCase{32, 2, 32}));

// Every width reaches the encoder at the same level as its 16-bit twin.
TEST_P(LameSampleWidth, EncodesAtTheLevelOfTheSixteenBitTwin) {
    const LameWidthCase& c = GetParam();
    TestFolder folder(currentTestName());
    tvSettingsManager settings = settingsWith({{lameCBR, 1}});
    const int frames = rate / 2;
    tvLameOutputModule module;
    // Both files come from one module object, one after the other, so this also shows that a run
    // leaves nothing behind that disturbs the next.
    const DirectRun wide = encodeDirect(module, settings, folder.file("wide.mp3"), c.bits, rate,
                                        c.channels, packedSine(c.bits, c.channels, frames));
    ASSERT_EQ(wide.initResult, 0) << wide.error;
    EXPECT_EQ(wide.outputBits, c.encoderBits);
    EXPECT_GE(wide.lastEncodeResult, 0);
    const DirectRun twin = encodeDirect(module, settings, folder.file("twin.mp3"), 16, rate,
                                        c.channels, packedSine(16, c.channels, frames));
    ASSERT_EQ(twin.initResult, 0) << twin.error;

    const std::vector<int16_t> wideDecoded = ffmpegDecodeInt16(folder.file("wide.mp3"));
    const std::vector<int16_t> twinDecoded = ffmpegDecodeInt16(folder.file("twin.mp3"));
    // Plain CBR files have a tag frame, so ffmpeg trims delay and padding and exactly the frames
    // put in come back.
    ASSERT_EQ(wideDecoded.size(), size_t(frames * c.channels));
    ASSERT_EQ(twinDecoded.size(), wideDecoded.size());
    // The 8-bit peak is 63.5 of 128 and the 16-bit one 16383.5 of 32768, about 0.07 dB apart by
    // rounding alone. 0.1 dB allows that, while a wrong shift by one bit would already show as 6
    // dB.
    EXPECT_NEAR(20 * std::log10(rms(wideDecoded) / rms(twinDecoded)), 0.0, 0.1);
    // Level alone would not notice noise or a shift in time. 30 dB limits the error in each window
    // to a thousandth of the signal's energy.
    EXPECT_GT(worstWindowSnr(wideDecoded, twinDecoded, c.channels, 0, 0, size_t(frames)), 30.0);
}

TEST(LameOutput, FailedWritesAreErrors) {
    TestFolder folder(currentTestName());
    tvSettingsManager settings = settingsWith({{lameCBR, 1}});
    // Two seconds at 192 kbps make about 48000 bytes, so a limit of 16384 is reached while samples
    // are still coming in.
    const std::string samples = packedSine(16, 2, 2 * rate);
    tvLameOutputModule module;
    DirectRun direct;
    {
        FileSizeLimit limit(16384);
        ASSERT_TRUE(limit.isApplied());
        // The limit holds only for the encoding itself and ends with the block, so the files made
        // later are not cut.
        direct = encodeDirect(module, settings, folder.file("full.mp3"), 16, rate, 2, samples);
    }
    EXPECT_EQ(direct.initResult, 0);
    EXPECT_LT(direct.lastEncodeResult, 0);
    EXPECT_EQ(direct.error, "could not write output file");

    // A wave header that cannot be written fails the start.
    tvSettingsManager wrapped = settingsWith({{writeWaveHeader, 1}});
    DirectRun header;
    {
        // With a limit of 0 not one byte can be written, so even the header fails, and it has to
        // fail inside initOutput.
        FileSizeLimit limit(0);
        ASSERT_TRUE(limit.isApplied());
        header = encodeDirect(module, wrapped, folder.file("full.wav"), 16, rate, 2, samples);
    }
    EXPECT_EQ(header.initResult, -1);
    EXPECT_EQ(header.error, "could not write output file");

    // In a batch the file counts as skipped, not as converted.
    const std::string source = makeSweep(folder, "long.wav", 2.0);
    fs::create_directories(folder.file("out"));
    BatchRun run;
    {
        FileSizeLimit limit(16384);
        ASSERT_TRUE(limit.isApplied());
        run = runBatch({source}, folder.file("out"), moduleLameOutput, settings);
    }
    EXPECT_EQ(run.results, std::vector<int>{4});

    // A short file fits in the write buffer: only closing it finds the disk full. It is
    // incomplete, so it does not count as converted either.
    const std::string tiny = packedSine(16, 2, rate / 20);
    DirectRun end;
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.isApplied());
        end = encodeDirect(module, settings, folder.file("end.mp3"), 16, rate, 2, tiny);
    }
    EXPECT_EQ(end.initResult, 0);
    // The encode calls succeed because their bytes were only buffered; the error must then come
    // from finishFailed and getLastError, asked of the module after doneOutput.
    EXPECT_GE(end.lastEncodeResult, 0);
    EXPECT_TRUE(module.finishFailed());
    EXPECT_STREQ(module.getLastError(), "could not write output file");

    const std::string shortSource = makeSweep(folder, "short.wav", 0.05);
    BatchRun shortRun;
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.isApplied());
        shortRun = runBatch({shortSource}, folder.file("out"), moduleLameOutput, settings);
    }
    EXPECT_EQ(shortRun.results, std::vector<int>{4});
    // The same samples without a limit: the failure of the earlier run must not stick to the
    // module.
    EXPECT_TRUE(
        encodeDirect(module, settings, folder.file("fine.mp3"), 16, rate, 2, tiny).error.empty());
    EXPECT_FALSE(module.finishFailed());
}

TEST(LameOutput, StartFailuresNameTheCause) {
    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    tvLameOutputModule module;
    // The folder "missing" is not created, so opening the file fails.
    const DirectRun unopened = encodeDirect(module, settings, folder.file("missing/x.mp3"), 16,
                                            rate, 2, packedSine(16, 2, 100));
    EXPECT_EQ(unopened.initResult, -1);
    EXPECT_EQ(unopened.error, "could not open output file");

    // LAME takes one or two channels.
    const DirectRun surround =
        encodeDirect(module, settings, folder.file("six.mp3"), 16, rate, 6, packedSine(16, 6, 100));
    // Any negative result will do here; the text tells that LAME refused the format and not the
    // file system.
    EXPECT_LT(surround.initResult, 0);
    EXPECT_EQ(surround.error, "nlame_init_params() failed");
    // No empty file may remain from a start that failed.
    EXPECT_FALSE(fs::exists(folder.file("six.mp3")));
}

TEST(LameOutput, AvailabilityFollowsTheLayerLibrary) {
    tvLameOutputModule module;
    tvSettingsManager settings;
    settings.setValue(writeWaveHeader, 1);
    // prepareOutput alone must settle the extension, since the name of the output file is needed
    // before initOutput can open it.
    module.prepareOutput(settings);
    EXPECT_STREQ(module.getOutputExtension(), "wav");

    ASSERT_TRUE(module.isAvailable());
    std::string version;
    module.getVersionString(version, 0);
    EXPECT_EQ(version, "3.100");
    module.getVersionString(version, 2);
    EXPECT_NE(version.find("lame"), std::string::npos) << version;
    {
        // In a block of its own, so that this manager is gone before the library is hidden.
        tvModuleManagerImpl manager;
        EXPECT_EQ(outputIndexOf(manager, moduleLameOutput), 0);
    }

    // From here to the end of the test the layer cannot be loaded. The module object is the same
    // as before, so isAvailable has to look again and not repeat its first answer.
    HiddenLibraries hidden("nlame.dll");
    EXPECT_FALSE(module.isAvailable());
    version = "kept";
    module.getVersionString(version, 0);
    // Without the library the first text is left as it was, while the second one is replaced by
    // "N/A": callers have to set the string beforehand.
    EXPECT_EQ(version, "kept");
    module.getVersionString(version, 1);
    EXPECT_EQ(version, "N/A");
    // A new manager, because the list of modules is expected to reflect what is available when it
    // is made; -1 means the encoder is not in it.
    tvModuleManagerImpl manager;
    EXPECT_EQ(outputIndexOf(manager, moduleLameOutput), -1);
}
