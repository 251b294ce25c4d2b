// The MPEG audio decoder: header rules on byte arrays, then files made by lame and ffmpeg,
// decoded and compared with mpg123, and damaged files that must end cleanly.
#include "HiddenLibraries.h"
#include "Id3Layout.h"
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvMadMpegInputModule.h"
#include "tvMpegHeaderParser.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvSndFileInputModule.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>

namespace fs = std::filesystem;

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values)
        text += char(value);
    return text;
}

const unsigned char* asBytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// ---- Byte-level rules ----

TEST(MadMpegHeaderParser, Id3v2LengthTakesSevenBitsOfEachSizeByte) {
    struct Row {
        std::string sizeBytes;
        uint32_t length;
    };
    const Row rows[] = {
        {bytes({0, 0, 0, 0}), 10},
        {bytes({0, 0, 0, 118}), 10 + 118},
        {bytes({0, 0, 1, 118}), 10 + 128 + 118}, // read as plain bytes this would be 10 + 374
        {bytes({0, 1, 0, 0}), 10 + 16384},
        {bytes({0x7F, 0x7F, 0x7F, 0x7F}), 10 + 0x0FFFFFFF},
        {bytes({0, 0, 0, 0xFF}), 10 + 0x7F}, // a stray top bit is not part of the size
    };
    for (const Row& row : rows) {
        const std::string header = "ID3" + bytes({4, 0, 0}) + row.sizeBytes;
        EXPECT_EQ(Id3Layout::v2TagLength(asBytes(header)), row.length)
            << int(uint8_t(row.sizeBytes[2])) << " " << int(uint8_t(row.sizeBytes[3]));
    }
    // An ID3v2.4 tag that announces a footer is 10 bytes longer; the flag means nothing to
    // earlier versions.
    EXPECT_EQ(Id3Layout::v2TagLength(asBytes("ID3" + bytes({4, 0, 0x10, 0, 0, 1, 0}))),
              10u + 128 + 10);
    EXPECT_EQ(Id3Layout::v2TagLength(asBytes("ID3" + bytes({3, 0, 0x10, 0, 0, 1, 0}))), 10u + 128);
    EXPECT_TRUE(Id3Layout::beginsWithV2(asBytes("ID3"), 3));
    EXPECT_FALSE(Id3Layout::beginsWithV2(asBytes("ID3"), 2));
    EXPECT_FALSE(Id3Layout::beginsWithV2(asBytes("TAG"), 3));
}

TEST(MadMpegHeaderParser, FrameSyncIsElevenSetBits) {
    EXPECT_TRUE(tvMpegHeaderParser::isFrameSync(asBytes(bytes({0xFF, 0xFB}))));
    EXPECT_TRUE(tvMpegHeaderParser::isFrameSync(asBytes(bytes({0xFF, 0xE0}))));
    EXPECT_FALSE(tvMpegHeaderParser::isFrameSync(asBytes(bytes({0xFF, 0xDF}))));
    EXPECT_FALSE(tvMpegHeaderParser::isFrameSync(asBytes(bytes({0xFE, 0xFF}))));
}

struct XingRow {
    const char* name;
    int header1;   // second header byte: bit 3 set for MPEG-1
    int header3;   // fourth header byte: top bits 3 for mono
    size_t offset; // where the tag is written
    const char* tag;
    uint32_t flags;
    size_t length; // valid bytes of the frame
    bool found;
    bool hasFrameCount;
};

class MadMpegXingHeader : public ::testing::TestWithParam<XingRow> {};

TEST_P(MadMpegXingHeader, StandsBehindTheSideInformation) {
    const XingRow& row = GetParam();
    std::string frame(200, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(row.header1);
    frame[2] = char(0x90);
    frame[3] = char(row.header3);
    frame.replace(row.offset, 4, row.tag);
    const uint32_t frames = 0x01020304;
    for (int i = 0; i < 4; ++i) {
        frame[row.offset + 4 + i] = char(row.flags >> (24 - 8 * i));
        frame[row.offset + 8 + i] = char(frames >> (24 - 8 * i));
    }
    const tvMpegHeaderParser::XingHeader xing =
        tvMpegHeaderParser::readXingHeader(asBytes(frame), row.length);
    EXPECT_EQ(xing.found, row.found);
    EXPECT_EQ(xing.hasFrameCount, row.hasFrameCount);
    if (row.hasFrameCount) {
        EXPECT_EQ(xing.frameCount, frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MadMpeg, MadMpegXingHeader,
    ::testing::Values(XingRow{"mpeg1_stereo", 0xFB, 0x44, 36, "Xing", 0x0F, 200, true, true},
                      XingRow{"mpeg1_mono_info", 0xFB, 0xC4, 21, "Info", 0x01, 200, true, true},
                      XingRow{"mpeg2_stereo", 0xF3, 0x44, 21, "Xing", 0x03, 200, true, true},
                      XingRow{"mpeg25_mono", 0xE3, 0xC4, 13, "Info", 0x01, 200, true, true},
                      XingRow{"no_frame_count", 0xFB, 0x44, 36, "Xing", 0x0E, 200, true, false},
                      XingRow{"mono_offset_in_stereo", 0xFB, 0x44, 21, "Xing", 1, 200, false,
                              false},
                      XingRow{"other_tag", 0xFB, 0x44, 36, "VBRI", 1, 200, false, false},
                      XingRow{"frame_count_cut_off", 0xFB, 0x44, 36, "Xing", 1, 47, true, false},
                      XingRow{"flags_cut_off", 0xFB, 0x44, 36, "Xing", 1, 43, false, false}),
    [](const ::testing::TestParamInfo<XingRow>& info) { return std::string(info.param.name); });

TEST(MadMpegHeaderParser, RiffWaveMpegDataIsTheDataChunk) {
    const RiffChunk mpegFormat("fmt ", bytes({0x55, 0, 2, 0}) + std::string(26, '\0'));
    const RiffChunk fact("fact", bytes({0x10, 0x27, 0, 0})); // 10000 samples
    const std::string frames(500, '\xAA');
    struct Row {
        const char* name;
        std::string file;
        bool found;
        uint64_t offset, size;
        uint32_t sampleCount;
    };
    const std::string unfinished = riffWave({mpegFormat, RiffChunk("fact", bytes({-1, -1, -1, -1})),
                                             RiffChunk("data", frames, 0xFFFFFFFF)});
    const Row rows[] = {
        {"mpeg", riffWave({mpegFormat, fact, RiffChunk("data", frames)}), true, 12 + 38 + 12 + 8,
         500, 10000},
        {"odd chunk before",
         riffWave({RiffChunk("LIST", "abc"), mpegFormat, RiffChunk("data", frames)}), true,
         12 + 12 + 38 + 8, 500, 0},
        {"size unknown", unfinished, true, 12 + 38 + 12 + 8, 500, 0},
        {"pcm", pcm16Wave(2, 44100, {1, 2, 3, 4}), false, 0, 0, 0},
        {"data before format", riffWave({RiffChunk("data", frames), mpegFormat}), false, 0, 0, 0},
        {"no wave", "RIFX" + riffWave({mpegFormat, RiffChunk("data", frames)}).substr(4), false, 0,
         0, 0},
    };
    for (const Row& row : rows) {
        const tvMpegHeaderParser::RiffMpegData data = tvMpegHeaderParser::findRiffMpegData(
            asBytes(row.file), row.file.size(), row.file.size());
        EXPECT_EQ(data.found, row.found) << row.name;
        if (!row.found)
            continue;
        EXPECT_EQ(data.offset, row.offset) << row.name;
        EXPECT_EQ(data.size, row.size) << row.name;
        EXPECT_EQ(data.sampleCount, row.sampleCount) << row.name;
    }
}

TEST(MadMpegHeaderParser, SamplesPerFrame) {
    EXPECT_EQ(tvMpegHeaderParser::samplesPerFrame(1, false), 384u);
    EXPECT_EQ(tvMpegHeaderParser::samplesPerFrame(1, true), 384u);
    EXPECT_EQ(tvMpegHeaderParser::samplesPerFrame(2, true), 1152u);
    EXPECT_EQ(tvMpegHeaderParser::samplesPerFrame(3, false), 1152u);
    EXPECT_EQ(tvMpegHeaderParser::samplesPerFrame(3, true), 576u);
}

// ---- Description and sample conversion ----

mad_header header(int layer, int mode, int modeExtension, unsigned long bitrate,
                  unsigned samplerate, int flags = 0) {
    mad_header h{};
    h.layer = mad_layer(layer);
    h.mode = mad_mode(mode);
    h.mode_extension = modeExtension;
    h.bitrate = bitrate;
    h.samplerate = samplerate;
    h.flags = flags;
    return h;
}

TEST(MadMpegRules, DescriptionNamesVersionLayerRateAndMode) {
    struct Row {
        mad_header header;
        const char* text;
    };
    const Row rows[] = {
        {header(3, MAD_MODE_SINGLE_CHANNEL, 0, 32000, 22050),
         "MPEG-2 Layer 3, 32 kbps, 22050 Hz, Mono"},
        {header(3, MAD_MODE_SINGLE_CHANNEL, 0, 16000, 11025),
         "MPEG-2.5 Layer 3, 16 kbps, 11025 Hz, Mono"},
        {header(3, MAD_MODE_SINGLE_CHANNEL, 0, 64000, 32000),
         "MPEG-1 Layer 3, 64 kbps, 32000 Hz, Mono"},
        {header(3, MAD_MODE_JOINT_STEREO, 0, 128000, 44100),
         "MPEG-1 Layer 3, 128 kbps, 44100 Hz, Joint Stereo"},
        {header(3, MAD_MODE_JOINT_STEREO, 1, 128000, 44100),
         "MPEG-1 Layer 3, 128 kbps, 44100 Hz, Joint Stereo (Intensity)"},
        {header(3, MAD_MODE_JOINT_STEREO, 2, 128000, 44100),
         "MPEG-1 Layer 3, 128 kbps, 44100 Hz, Joint Stereo (Mid/Side)"},
        {header(3, MAD_MODE_JOINT_STEREO, 3, 128000, 44100),
         "MPEG-1 Layer 3, 128 kbps, 44100 Hz, Joint Stereo (Mixed)"},
        {header(2, MAD_MODE_JOINT_STEREO, 3, 192000, 48000),
         "MPEG-1 Layer 2, 192 kbps, 48000 Hz, Joint Stereo"},
        {header(1, MAD_MODE_DUAL_CHANNEL, 0, 384000, 44100),
         "MPEG-1 Layer 1, 384 kbps, 44100 Hz, Stereo"},
        {header(2, MAD_MODE_STEREO, 0, 160000, 24000, MAD_FLAG_MC_EXT),
         "MPEG-2 Layer 2, 160 kbps, 24000 Hz, Stereo, Multichannel"},
        {header(2, MAD_MODE_SINGLE_CHANNEL, 0, 8000, 8000),
         "MPEG-2.5 Layer 2, 8 kbps, 8000 Hz, Mono"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(tvMadMpegInputModule::describeHeader(row.header), row.text);
}

TEST(MadMpegRules, FixedPointBecomesFullScale32Bit) {
    struct Row {
        mad_fixed_t in;
        int32_t out;
    };
    const Row rows[] = {
        {0, 0},
        {1, 8},
        {-1, -8},
        {MAD_F_ONE / 2, 0x40000000},
        {MAD_F_ONE - 1, 0x7FFFFFF8},
        {MAD_F_ONE, 0x7FFFFFF8}, // full scale and beyond clip to the largest value
        {0x7FFFFFFF, 0x7FFFFFF8},
        {-MAD_F_ONE, INT32_MIN},
        {-MAD_F_ONE - 1, INT32_MIN},
        {INT32_MIN, INT32_MIN},
    };
    std::vector<mad_fixed_t> samples;
    for (const Row& row : rows)
        samples.push_back(row.in);
    tvMadMpegInputModule::convertSamples(samples.data(), int(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i], rows[i].out) << "input " << rows[i].in;
}

// ---- Files ----

std::string run(const std::string& command) {
    return command + " 2>&1";
}

bool lame(const std::string& options, const std::string& in, const std::string& out) {
    return runCommand(run("lame --quiet " + options + " " + shellQuoted(in) + " " +
                          shellQuoted(out))) == 0;
}

// What mpg123 decodes as 32-bit samples: every frame kept (no gapless trimming), or with
// the encoder delay and padding trimmed as its default does.
std::vector<int32_t> mpg123Decode(const std::string& path, bool gapless = false) {
    std::string output;
    if (runCommand(std::string("mpg123 -q ") + (gapless ? "" : "--no-gapless ") + "-e s32 -s " +
                       shellQuoted(path) + " 2>/dev/null",
                   &output) != 0)
        return {};
    std::vector<int32_t> samples(output.size() / 4);
    std::memcpy(samples.data(), output.data(), samples.size() * 4);
    return samples;
}

double correlation(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct Decoded {
    int initResult = 0;
    std::string error;
    int lastResult = 0;
    int channels = untouched, bitrate = untouched, length = untouched, samplerate = untouched;
    std::string description;
    std::vector<int32_t> samples; // interleaved
    float percent = 0;
    std::string title;
};

// Opens and decodes a whole file with a fresh module, as the encode loop does. Unless the
// test says otherwise, every frame is kept whole (gapless trimming off), as mpg123
// --no-gapless decodes.
Decoded decodeFile(const std::string& path, int maxCalls = 20000, int trimGapless = 0,
                   tvInputModule* decoder = nullptr) {
    Decoded result;
    tvMadMpegInputModule madModule;
    tvInputModule& module = decoder ? *decoder : madModule;
    tvSettingsManager settings;
    settings.setValue(SettingsID::mpegTrimGapless, trimGapless);
    tvTrackInfo trackinfo;
    tvSampleContainer container;
    result.initResult = module.initInput(path.c_str(), settings, trackinfo, container);
    trackinfo.getTextInfo(textTitle, result.title);
    if (result.initResult < 0) {
        result.error = module.getLastError();
        return result;
    }
    module.getInfo(result.channels, result.bitrate, result.length, result.samplerate);
    module.getDescription(result.description);
    DecodeRun<int32_t> run = decodeSome<int32_t>(module, container, maxCalls);
    if (!run.ended) {
        ADD_FAILURE() << path << ": decoding does not end";
        return result;
    }
    result.lastResult = run.lastResult;
    result.samples = std::move(run.samples);
    if (result.lastResult < 0)
        result.error = module.getLastError();
    result.percent = module.percentDone();
    module.doneInput(result.lastResult == 0);
    return result;
}

// As the program decodes with its default settings: the encoder's delay and padding trimmed.
Decoded decodeTrimmed(const std::string& path) {
    return decodeFile(path, 20000, 1);
}

// Source audio shared by the file tests: different signals left and right, so that a
// channel mix-up shows.
class MadMpegFiles {
public:
    static const TestFolder& folder() {
        static TestFolder scratch("madmpeg-files");
        static const bool made = soxGenerate(scratch.file("stereo.wav"), "-r 44100 -c 2 -b 16",
                                             "synth 2 sine 300-3000 sine 500 vol 0.5") &&
                                 soxGenerate(scratch.file("loud.wav"), "-r 44100 -c 2 -b 16",
                                             "synth 0.5 whitenoise vol 0.9");
        EXPECT_TRUE(made);
        return scratch;
    }
    static std::string source() { return folder().file("stereo.wav"); }

    // An MP3 made once per set of lame options and reused.
    static std::string mp3(const std::string& name, const std::string& options,
                           const std::string& source = MadMpegFiles::source()) {
        const std::string path = folder().file(name);
        if (!fs::exists(path)) {
            EXPECT_TRUE(lame(options, source, path)) << options;
        }
        return path;
    }
    // Plain CBR without an Info frame: its first frame starts the file.
    static std::string plainMp3() { return mp3("plain.mp3", "-t -b 128"); }
    // The first frame of a loud 32 kbps stream: planted in tags, it is sound if decoded.
    static std::string loudFrame() {
        const std::string file =
            readFileBytes(mp3("loud32.mp3", "-t -b 32 --resample 44.1", folder().file("loud.wav")));
        // MPEG-1 Layer III, 44100 Hz: 144 x 32000 / 44100 bytes, plus the padding byte.
        const size_t size = 104 + ((uint8_t(file[2]) >> 1) & 1);
        EXPECT_EQ(file.substr(0, 3), bytes({0xFF, 0xFB, 0x10 | (file[2] & 0x02)}));
        return file.substr(0, size);
    }
};

std::string id3v2Tag(const std::string& body) {
    const uint32_t size = uint32_t(body.size());
    return "ID3" +
           bytes({3, 0, 0, int(size >> 21 & 0x7F), int(size >> 14 & 0x7F), int(size >> 7 & 0x7F),
                  int(size & 0x7F)}) +
           body;
}

struct StreamRow {
    const char* name;
    const char* tool;        // "lame" or "ffmpeg"
    const char* options;     // encoder options
    const char* description; // a pattern
    int channels;
    int samplerate;
    bool xing;         // the stream begins with a Xing/Info frame
    const char* title; // ID3v1 title, when the row writes tags
};

void PrintTo(const StreamRow& row, std::ostream* os) {
    *os << row.name;
}

class MadMpegDecode : public ::testing::TestWithParam<StreamRow> {};

TEST_P(MadMpegDecode, MatchesMpg123) {
    const StreamRow& row = GetParam();
    const std::string path = MadMpegFiles::folder().file(std::string(row.name) + ".mp3");
    if (std::string(row.tool) == "lame") {
        ASSERT_TRUE(MadMpegFiles::mp3(std::string(row.name) + ".mp3", row.options) == path);
    } else {
        ASSERT_EQ(runCommand(run("ffmpeg -v error -y -i " + shellQuoted(MadMpegFiles::source()) +
                                 " " + row.options + " -f mp2 " + shellQuoted(path))),
                  0);
    }

    const Decoded ours = decodeFile(path);
    ASSERT_EQ(ours.initResult, 0) << ours.error;
    EXPECT_EQ(ours.lastResult, 0) << ours.error;
    EXPECT_EQ(ours.channels, row.channels);
    EXPECT_EQ(ours.samplerate, row.samplerate);
    EXPECT_TRUE(std::regex_match(ours.description, std::regex(row.description)))
        << ours.description;
    EXPECT_EQ(ours.title, row.title);

    const std::vector<int32_t> reference = mpg123Decode(path);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ours.samples.size(), reference.size());
    EXPECT_GT(correlation(ours.samples, reference), 0.999);

    const uint64_t frames = ours.samples.size() / size_t(row.channels);
    if (row.xing) {
        // The frame count of the Xing/Info header is exactly what comes out.
        EXPECT_EQ(ours.percent, 100.0f);
        EXPECT_EQ(ours.length, int(frames / uint64_t(row.samplerate)));
    } else {
        EXPECT_EQ(ours.length, int(fs::file_size(path) * 8 / uint64_t(ours.bitrate)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    MadMpeg, MadMpegDecode,
    ::testing::Values(
        StreamRow{"cbr_info", "lame", "-b 128 -m s", "MPEG-1 Layer 3, 128 kbps, 44100 Hz, Stereo",
                  2, 44100, true, ""},
        StreamRow{"cbr_plain_ms", "lame", "-t -b 160 -m f",
                  "MPEG-1 Layer 3, 160 kbps, 44100 Hz, Joint Stereo \\(Mid/Side\\)", 2, 44100,
                  false, ""},
        // The first frame of a VBR stream is small: its size says little about the length.
        StreamRow{"vbr_xing", "lame", "-V 4", "MPEG-1 Layer 3, [0-9]+ kbps, 44100 Hz, .*Stereo.*",
                  2, 44100, true, ""},
        // A comment this long makes the ID3v2 size need more than one size byte.
        StreamRow{"tagged", "lame",
                  "-b 128 --add-id3v2 --tt Tagged --ta Artist --tl Album --ty 1999 "
                  "--tc 'a comment that is long enough to make this ID3v2 tag larger than "
                  "one hundred and twenty-eight bytes, so that its size takes two bytes'",
                  "MPEG-1 Layer 3, 128 kbps, 44100 Hz, Joint Stereo.*", 2, 44100, true, "Tagged"},
        StreamRow{"mp2", "ffmpeg", "-c:a mp2 -b:a 192k",
                  "MPEG-1 Layer 2, 192 kbps, 44100 Hz, Stereo", 2, 44100, false, ""},
        StreamRow{"mpeg2_mono_info", "lame", "-m m --resample 22.05 -b 64",
                  "MPEG-2 Layer 3, 64 kbps, 22050 Hz, Mono", 1, 22050, true, ""},
        // Frames this small leave no room for lame's Info frame.
        StreamRow{"mpeg2_mono_plain", "lame", "-m m --resample 22.05 -b 32",
                  "MPEG-2 Layer 3, 32 kbps, 22050 Hz, Mono", 1, 22050, false, ""},
        StreamRow{"mpeg25_mono", "lame", "-m m --resample 11.025 -b 16",
                  "MPEG-2.5 Layer 3, 16 kbps, 11025 Hz, Mono", 1, 11025, false, ""},
        StreamRow{"mpeg25_mono_info", "lame", "-m m --resample 11.025 -b 32",
                  "MPEG-2.5 Layer 3, 32 kbps, 11025 Hz, Mono", 1, 11025, true, ""}),
    [](const ::testing::TestParamInfo<StreamRow>& info) { return std::string(info.param.name); });

TEST(MadMpegInput, InfoFrameYieldsNoSamples) {
    const Decoded withInfo = decodeFile(MadMpegFiles::mp3("info.mp3", "-b 128"));
    const Decoded without = decodeFile(MadMpegFiles::plainMp3());
    ASSERT_EQ(withInfo.initResult, 0) << withInfo.error;
    ASSERT_EQ(without.initResult, 0) << without.error;
    EXPECT_TRUE(sameSamples(withInfo.samples, without.samples));
}

TEST(MadMpegInput, LeadingId3v2TagIsSkippedByItsSynchsafeSize) {
    const std::string plain = readFileBytes(MadMpegFiles::plainMp3());
    // 246 bytes of tag: size bytes 0 0 1 118. A frame planted at its end would be heard if
    // the skip fell short; skipping 374 bytes (size bytes read whole) would lose a frame.
    const std::string planted = MadMpegFiles::loudFrame();
    std::string body(246 - planted.size(), '\0');
    body.replace(0, 4, "TIT2");
    body += planted;
    const std::string tag = id3v2Tag(body);
    ASSERT_EQ(tag.substr(6, 4), bytes({0, 0, 1, 118}));

    TestFolder folder(currentTestName());
    writeFileBytes(folder.file("tagged.mp3"),
                   tag + plain + id3v1Tag("Song", "Band", "Record", "2004", "note", 5, 17));
    const Decoded tagged = decodeFile(folder.file("tagged.mp3"));
    const Decoded reference = decodeFile(MadMpegFiles::plainMp3());
    ASSERT_EQ(tagged.initResult, 0) << tagged.error;
    EXPECT_EQ(tagged.lastResult, 0);
    EXPECT_TRUE(sameSamples(tagged.samples, reference.samples));
    EXPECT_EQ(tagged.title, "Song");
}

TEST(MadMpegInput, TagsInsideTheStreamAreSkipped) {
    // Joined files with their tags: each tag ends with a planted frame that the decoder
    // would find if it searched through the tag instead of skipping it.
    const std::string plain = readFileBytes(MadMpegFiles::plainMp3());
    const std::string planted = MadMpegFiles::loudFrame();
    std::string id3v1 = id3v1Tag("first part");
    id3v1.replace(128 - planted.size(), planted.size(), planted);
    ASSERT_EQ(id3v1.size(), 128u);
    const std::string id3v2 = id3v2Tag(std::string(300, 'x') + planted);

    TestFolder folder(currentTestName());
    writeFileBytes(folder.file("joined.mp3"), plain + id3v1 + plain + id3v2 + plain);
    const Decoded joined = decodeFile(folder.file("joined.mp3"));
    const Decoded single = decodeFile(MadMpegFiles::plainMp3());
    ASSERT_EQ(joined.initResult, 0) << joined.error;
    EXPECT_EQ(joined.lastResult, 0) << joined.error;
    EXPECT_EQ(joined.samples.size(), 3 * single.samples.size());
}

TEST(MadMpegInput, FrameSearchGivesUpAfter32Chunks) {
    // Chunks of 4096 bytes overlap by one byte; a sync word must start at most two bytes
    // before a chunk's end, so the 32nd chunk still finds one at 31 x 4095 + 4094.
    const std::string plain = readFileBytes(MadMpegFiles::plainMp3());
    const Decoded reference = decodeFile(MadMpegFiles::plainMp3());
    TestFolder folder(currentTestName());
    const size_t lastFound = 31 * 4095 + 4094;
    writeFileBytes(folder.file("found.mp3"), std::string(lastFound, '\0') + plain);
    writeFileBytes(folder.file("lost.mp3"), std::string(lastFound + 1, '\0') + plain);

    const Decoded found = decodeFile(folder.file("found.mp3"));
    ASSERT_EQ(found.initResult, 0) << found.error;
    EXPECT_TRUE(sameSamples(found.samples, reference.samples));
    const Decoded lost = decodeFile(folder.file("lost.mp3"));
    EXPECT_EQ(lost.initResult, -1);
    EXPECT_EQ(lost.error, "file is not a valid MPEG file");
}

TEST(MadMpegInput, BadCrcFrameComesOutAsSilence) {
    const std::string path = MadMpegFiles::mp3("crc.mp3", "-t -p -b 128");
    std::string file = readFileBytes(path);
    // Frame 20 of a 128 kbps stream: 417 or 418 bytes per frame. Find its header, then
    // flip a bit in its side information, which the CRC covers.
    size_t offset = 0;
    for (int frame = 0; frame < 20; ++frame)
        offset += 417 + ((uint8_t(file[offset + 2]) >> 1) & 1);
    ASSERT_EQ(uint8_t(file[offset]), 0xFF);
    file[offset + 4 + 2 + 3] ^= 0x10;
    TestFolder folder(currentTestName());
    writeFileBytes(folder.file("damaged.mp3"), file);

    const Decoded intact = decodeFile(path);
    const Decoded damaged = decodeFile(folder.file("damaged.mp3"));
    ASSERT_EQ(damaged.initResult, 0) << damaged.error;
    EXPECT_EQ(damaged.lastResult, 0) << damaged.error;
    ASSERT_EQ(damaged.samples.size(), intact.samples.size());
    // The synthesis filter still rings out the frame before; the rest of the frame is silent.
    const auto energy = [](const Decoded& d, size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += double(d.samples[i]) * d.samples[i];
        return sum;
    };
    const size_t begin = 2 * (20 * 1152 + 600), end = 2 * 21 * 1152;
    EXPECT_LT(energy(damaged, begin, end), 1e-6 * energy(intact, begin, end));
}

// ---- Gapless trimming ----

struct GaplessRow {
    const char* name;
    const char* tool;    // "lame" or "ffmpeg" (its LAME encoder, its own tag)
    const char* options; // encoder options
    int channels;
    int samplerate;
};

void PrintTo(const GaplessRow& row, std::ostream* os) {
    *os << row.name;
}

class MadMpegGapless : public ::testing::TestWithParam<GaplessRow> {};

TEST_P(MadMpegGapless, TrimsTheEncoderDelayAndPaddingAsMpg123AndFfmpeg) {
    const GaplessRow& row = GetParam();
    // An odd length, so that the padding is no round number.
    const TestFolder& files = MadMpegFiles::folder();
    const std::string source = files.file("odd.wav");
    if (!fs::exists(source)) {
        ASSERT_TRUE(soxGenerate(source, "-r 44100 -c 2 -b 16",
                                "synth 1.2345 sine 300-3000 sine 500 vol 0.5"));
    }
    const std::string path = files.file(std::string("gapless_") + row.name + ".mp3");
    if (std::string(row.tool) == "lame") {
        ASSERT_EQ(
            MadMpegFiles::mp3(std::string("gapless_") + row.name + ".mp3", row.options, source),
            path);
    } else if (!fs::exists(path)) {
        ASSERT_EQ(runCommand(run("ffmpeg -v error -y -i " + shellQuoted(source) + " " +
                                 row.options + " " + shellQuoted(path))),
                  0);
    }

    const Decoded ours = decodeTrimmed(path);
    ASSERT_EQ(ours.initResult, 0) << ours.error;
    EXPECT_EQ(ours.lastResult, 0) << ours.error;
    ASSERT_EQ(ours.channels, row.channels);
    EXPECT_EQ(ours.samplerate, row.samplerate);

    // The same samples as mpg123's default (gapless) decoding, in the same place.
    const std::vector<int32_t> reference = mpg123Decode(path, true);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ours.samples.size(), reference.size());
    EXPECT_GT(correlation(ours.samples, reference), 0.9999);
    EXPECT_EQ(ours.samples.size(), ffmpegDecodeInt16(path).size());
    // And as many as went into the encoder (give or take one where lame resampled).
    const uint64_t frames = ours.samples.size() / size_t(row.channels);
    const double sourceFrames = std::stod(soxInfo(source, "-s"));
    EXPECT_NEAR(double(frames), sourceFrames * row.samplerate / 44100, 1.0);
    // Length and progress count the trimmed samples.
    EXPECT_EQ(ours.percent, 100.0f);
    EXPECT_EQ(ours.length, int(frames / uint64_t(row.samplerate)));

    // Set off, every frame is kept whole, as mpg123 --no-gapless decodes.
    const Decoded whole = decodeFile(path);
    ASSERT_EQ(whole.initResult, 0) << whole.error;
    EXPECT_EQ(whole.samples.size(), mpg123Decode(path).size());
    EXPECT_EQ(whole.percent, 100.0f);
}

INSTANTIATE_TEST_SUITE_P(
    MadMpeg, MadMpegGapless,
    ::testing::Values(GaplessRow{"cbr", "lame", "-b 128", 2, 44100},
                      GaplessRow{"vbr", "lame", "-V 4", 2, 44100},
                      GaplessRow{"abr", "lame", "--abr 160", 2, 44100},
                      GaplessRow{"mpeg2_mono", "lame", "-m m --resample 22.05 -b 64", 1, 22050},
                      GaplessRow{"mpeg25_mono_vbr", "lame", "-m m --resample 11.025 -V 6", 1,
                                 11025},
                      GaplessRow{"ffmpeg", "ffmpeg", "-c:a libmp3lame -b:a 128k", 2, 44100}),
    [](const ::testing::TestParamInfo<GaplessRow>& info) { return std::string(info.param.name); });

TEST(MadMpegInput, WithoutALameTagNothingIsTrimmed) {
    // A plain stream has no tag; a Xing/Info frame whose LAME extension names no known
    // encoder gives no delay and padding that could be trusted. Both decode every frame.
    const std::string plain = MadMpegFiles::plainMp3();
    std::string info = readFileBytes(MadMpegFiles::mp3("info.mp3", "-b 128"));
    const size_t lame = info.find("LAME");
    ASSERT_NE(lame, std::string::npos);
    info.replace(lame, 9, std::string(9, '\0'));
    TestFolder folder(currentTestName());
    writeFileBytes(folder.file("unnamed.mp3"), info);
    for (const std::string& path : {plain, folder.file("unnamed.mp3")}) {
        const Decoded trimmed = decodeTrimmed(path);
        const Decoded whole = decodeFile(path);
        ASSERT_EQ(trimmed.initResult, 0) << trimmed.error;
        EXPECT_TRUE(sameSamples(trimmed.samples, whole.samples)) << path;
        EXPECT_EQ(trimmed.samples.size() % (2 * 1152), 0u) << path;
    }
}

// ---- Damaged first header ----

std::string withHeaderBitFlipped(std::string file, int bit) {
    file[size_t(1 + bit / 8)] ^= char(0x80 >> (bit % 8));
    return file;
}

// A lame-made 44100 Hz stereo stream with its Info frame first, and one without.
std::vector<std::string> streamsToDamage() {
    return {MadMpegFiles::mp3("info.mp3", "-b 128"), MadMpegFiles::plainMp3()};
}

TEST(MadMpegInput, OneFlippedBitInTheFirstHeaderNeverChangesTheFormat) {
    // Each of the 24 bits behind the first byte of the first frame, flipped in turn. A
    // flipped bit can name another version, layer, sample rate, bit rate or channel mode;
    // the stream is still what its other frames are, or the file fails to open.
    TestFolder folder(currentTestName());
    for (const std::string& source : streamsToDamage()) {
        const std::string intact = readFileBytes(source);
        const Decoded reference = decodeTrimmed(source);
        ASSERT_EQ(reference.initResult, 0) << reference.error;
        for (int bit = 0; bit < 24; ++bit) {
            SCOPED_TRACE(fs::path(source).filename().string() + ", bit " + std::to_string(bit));
            const std::string path = folder.file("flipped.mp3");
            writeFileBytes(path, withHeaderBitFlipped(intact, bit));
            const Decoded result = decodeTrimmed(path);
            if (result.initResult < 0) {
                EXPECT_EQ(result.error, "file is not a valid MPEG file");
                continue;
            }
            EXPECT_EQ(result.samplerate, 44100);
            EXPECT_EQ(result.channels, 2);
            EXPECT_TRUE(std::regex_match(result.description,
                                         std::regex("MPEG-1 Layer 3, [0-9]+ kbps, 44100 Hz, "
                                                    "(Joint )?Stereo.*")))
                << result.description;
            EXPECT_GE(result.length, 1);
            EXPECT_LE(result.length, reference.length);
            if (result.lastResult < 0)
                continue; // an error is an honest end
            // The damaged frame, and what a lost Info frame leaves untrimmed, are all that
            // may change.
            const long change =
                long(result.samples.size() / 2) - long(reference.samples.size() / 2);
            EXPECT_LE(std::abs(change), 3 * 1152) << change;
        }
    }
}

// ---- Damaged and foreign files ----

struct DamageRow {
    const char* name;
    std::string (*make)();
};

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string text(count, '\0');
    for (char& c : text)
        c = char(generator());
    return text;
}

std::string plainBytes() {
    return readFileBytes(MadMpegFiles::plainMp3());
}

std::string infoBytes() {
    return readFileBytes(MadMpegFiles::mp3("info.mp3", "-b 128"));
}

void PrintTo(const DamageRow& row, std::ostream* os) {
    *os << row.name;
}

class MadMpegDamaged : public ::testing::TestWithParam<DamageRow> {};

TEST_P(MadMpegDamaged, EndsWithAnErrorOrTheEndOfTheStream) {
    TestFolder folder(currentTestName());
    const std::string path = folder.file("damaged.mp3");
    writeFileBytes(path, GetParam().make());
    const Decoded result = decodeFile(path, 5000);
    if (result.initResult < 0) {
        EXPECT_EQ(result.initResult, -1);
        EXPECT_EQ(result.error, "file is not a valid MPEG file");
        return;
    }
    if (result.lastResult < 0) {
        EXPECT_EQ(result.error, "libmad internal nonrecoverable error");
    }
}

INSTANTIATE_TEST_SUITE_P(
    MadMpeg, MadMpegDamaged,
    ::testing::Values(
        DamageRow{"empty", [] { return std::string(); }},
        DamageRow{"one_sync_byte", [] { return bytes({0xFF}); }},
        DamageRow{"zeros", [] { return std::string(200000, '\0'); }},
        DamageRow{"all_ff", [] { return std::string(70000, '\xFF'); }},
        DamageRow{"sync_pairs",
                  [] {
                      std::string text;
                      for (int i = 0; i < 20000; ++i)
                          text += bytes({0xFF, 0xE2});
                      return text;
                  }},
        DamageRow{"random", [] { return randomBytes(100000, 7); }},
        DamageRow{"text", [] { return std::string(50000, 'a'); }},
        DamageRow{"id3v2_only", [] { return id3v2Tag(std::string(500, '\0')); }},
        DamageRow{"id3v2_larger_than_file",
                  [] {
                      return "ID3" + bytes({3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}) + plainBytes();
                  }},
        DamageRow{"cut_in_first_frame", [] { return plainBytes().substr(0, 200); }},
        DamageRow{"cut_in_info_frame", [] { return infoBytes().substr(0, 300); }},
        DamageRow{"cut_after_info_frame", [] { return infoBytes().substr(0, 420); }},
        DamageRow{"cut_mid_stream", [] { return plainBytes().substr(0, 10007); }},
        DamageRow{"garbage_mid_stream",
                  [] {
                      std::string file = plainBytes();
                      file.replace(8000, 3000, randomBytes(3000, 11));
                      return file;
                  }},
        DamageRow{"ff_run_mid_stream",
                  [] {
                      std::string file = plainBytes();
                      file.replace(8000, 5000, std::string(5000, '\xFF'));
                      return file;
                  }},
        DamageRow{"huge_xing_frame_count",
                  [] {
                      std::string file = infoBytes();
                      const size_t tag = file.find("Info");
                      file.replace(tag + 8, 4, bytes({0xFF, 0xFF, 0xFF, 0xFF}));
                      return file;
                  }}),
    [](const ::testing::TestParamInfo<DamageRow>& info) { return std::string(info.param.name); });

TEST(MadMpegInput, UndecodableFirstHeaderGivesWayToTheFramesBehindIt) {
    // A sync word at the very start is taken without a test; when its header then does not
    // decode, the stream is described by the frames that confirmed it, never by the
    // rejected header (which would declare 0 Hz).
    TestFolder folder(currentTestName());
    writeFileBytes(folder.file("junk.mp3"),
                   std::string(100, '\xFF') + readFileBytes(MadMpegFiles::plainMp3()));
    const Decoded result = decodeFile(folder.file("junk.mp3"));
    const Decoded plain = decodeFile(MadMpegFiles::plainMp3());
    ASSERT_EQ(result.initResult, 0) << result.error;
    EXPECT_EQ(result.samplerate, 44100);
    EXPECT_EQ(result.channels, 2);
    EXPECT_EQ(result.bitrate, 128000);
    EXPECT_EQ(result.length, 2);
    EXPECT_EQ(result.description, plain.description);
    EXPECT_EQ(result.lastResult, 0);
    EXPECT_TRUE(sameSamples(result.samples, plain.samples));
}

TEST(MadMpegInput, SyncWordsInOtherDataAreNoStream) {
    // Sync words turn up in PCM audio and noise; without frames behind them at the distances
    // their headers give, the file is not MPEG audio and must not decode as noise.
    TestFolder folder(currentTestName());
    struct Case {
        const char* name;
        std::string bytes;
    };
    ASSERT_TRUE(makeTone(folder.file("tone.wav"), "-r 44100 -c 2 -b 16", 2.0));
    ASSERT_TRUE(soxGenerate(folder.file("noise.wav"), "-r 44100 -c 2 -b 16", "synth 2 whitenoise"));
    ASSERT_TRUE(soxGenerate(folder.file("chord.wav"), "-r 48000 -c 1 -b 16",
                            "synth 2 pluck C3 pluck E3 pluck G3 vol -20dB"));
    for (const Case& c : {Case{"all sync bytes", std::string(10000, '\xFF')},
                          Case{"dithered tone", readFileBytes(folder.file("tone.wav"))},
                          Case{"white noise", readFileBytes(folder.file("noise.wav"))},
                          Case{"quiet chord", readFileBytes(folder.file("chord.wav"))}}) {
        ASSERT_NE(c.bytes.find("\xFF"), std::string::npos) << c.name;
        writeFileBytes(folder.file("misnamed.mp3"), c.bytes);
        const Decoded result = decodeFile(folder.file("misnamed.mp3"));
        EXPECT_EQ(result.initResult, -1) << c.name;
        EXPECT_EQ(result.error, "file is not a valid MPEG file") << c.name;
    }
    // A file of one or two frames is still a stream: its chain ends where the file ends.
    const std::string plain = readFileBytes(MadMpegFiles::plainMp3());
    tvMpegHeaderParser::FrameHeader first;
    ASSERT_TRUE(tvMpegHeaderParser::readFrameHeader(
        reinterpret_cast<const unsigned char*>(plain.data()), first));
    writeFileBytes(folder.file("one.mp3"), plain.substr(0, first.length));
    EXPECT_EQ(decodeFile(folder.file("one.mp3")).initResult, 0);
    // Free-format frames give no bit rate: their length comes from the distance to the next.
    const Decoded free = decodeFile(MadMpegFiles::mp3("free.mp3", "--freeformat -b 400"));
    EXPECT_EQ(free.initResult, 0) << free.error;
    EXPECT_FALSE(free.samples.empty());
}

// ---- Tags before the stream ----

// An ID3v2.3 tag with a picture frame of junk bytes (as a JPEG is, full of 0xFF).
std::string id3v2TagWithPicture(size_t pictureSize, unsigned seed) {
    const std::string body =
        bytes({0}) + "image/jpeg" + bytes({0, 3, 0}) + randomBytes(pictureSize, seed);
    const uint32_t size = uint32_t(body.size());
    return id3v2Tag("APIC" +
                    bytes({int(size >> 24), int(size >> 16 & 0xFF), int(size >> 8 & 0xFF),
                           int(size & 0xFF), 0, 0}) +
                    body);
}

TEST(MadMpegInput, CoverPicturesAreNoPartOfTheStream) {
    // Without a Xing/Info frame the length is estimated from the stream's bytes: a 400 KB
    // picture in the tag is no audio. A second tag right behind the first (written for a
    // large picture) is skipped as well, and so is the footer of an ID3v2.4 tag.
    const std::string plain = readFileBytes(MadMpegFiles::plainMp3());
    const Decoded reference = decodeFile(MadMpegFiles::plainMp3());
    ASSERT_EQ(reference.length, 2);
    std::string withFooter = id3v2Tag(std::string(500, 'x'));
    withFooter[3] = 4;
    withFooter[5] = 0x10;
    withFooter += "3DI" + withFooter.substr(3, 7);
    TestFolder folder(currentTestName());
    writeFileBytes(folder.file("cover.mp3"), id3v2TagWithPicture(400000, 1) + plain);
    writeFileBytes(folder.file("two_tags.mp3"),
                   id3v2TagWithPicture(1000, 2) + id3v2TagWithPicture(1600000, 3) + plain);
    writeFileBytes(folder.file("footer_and_cover.mp3"),
                   withFooter + id3v2TagWithPicture(200000, 4) + plain + id3v1Tag("Covered"));
    for (const char* name : {"cover.mp3", "two_tags.mp3", "footer_and_cover.mp3"}) {
        SCOPED_TRACE(name);
        const Decoded tagged = decodeFile(folder.file(name));
        ASSERT_EQ(tagged.initResult, 0) << tagged.error;
        EXPECT_EQ(tagged.length, reference.length);
        EXPECT_EQ(tagged.lastResult, 0);
        EXPECT_TRUE(sameSamples(tagged.samples, reference.samples));
        EXPECT_EQ(tagged.percent, reference.percent);
    }
}

// ---- MPEG data in RIFF WAVE files ----

TEST(MadMpegRiff, WaveWrappedAbrStreamIsReadToTheEndOfItsData) {
    // The MP3 encoder's wave output at its default setting (ABR): frames of many bit rates,
    // no Xing/Info frame, the first frame at the highest rate. Read by its first frame's
    // bit rate, the stream would end early.
    const std::string convert = programFolder() + "/vornic-convert";
    TestFolder folder(currentTestName());
    std::string out;
    ASSERT_EQ(runCommand(shellQuoted(convert) + " -q -t mp3 --set writeWaveHeader=1 -o " +
                             shellQuoted(folder.path()) + " " +
                             shellQuoted(MadMpegFiles::source()) + " 2>&1",
                         &out),
              0)
        << out;
    const std::string wave = folder.file("stereo.wav");
    const std::string file = readFileBytes(wave);
    ASSERT_EQ(file.substr(20, 2), bytes({0x55, 0}));
    const std::optional<std::string> data = riffChunkData(file, "data");
    ASSERT_TRUE(data.has_value());
    writeFileBytes(folder.file("bare.mp3"), *data);
    const std::vector<int32_t> reference = mpg123Decode(folder.file("bare.mp3"), true);
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(reference.size(), ffmpegDecodeInt16(folder.file("bare.mp3")).size());

    // Named .wav, the file goes to the libsndfile module, which hands MPEG data on.
    tvSndFileInputModule waveModule;
    const Decoded viaWave = decodeFile(wave, 20000, 1, &waveModule);
    ASSERT_EQ(viaWave.initResult, 0) << viaWave.error;
    EXPECT_EQ(viaWave.lastResult, 0) << viaWave.error;
    EXPECT_EQ(viaWave.samplerate, 44100);
    EXPECT_EQ(viaWave.channels, 2);
    EXPECT_EQ(viaWave.description, "WAV (Microsoft), MPEG Layer III, 44100 Hz, 2 channels");
    EXPECT_EQ(viaWave.samples.size(), reference.size());
    EXPECT_GT(correlation(viaWave.samples, reference), 0.9999);
    // The length is the "fact" chunk's count of the samples encoded.
    EXPECT_EQ(viaWave.length, 2);
    EXPECT_EQ(viaWave.percent, 100.0f);

    // So does a bare stream named .m1a.
    fs::copy_file(folder.file("bare.mp3"), folder.file("bare.m1a"));
    tvSndFileInputModule bareModule;
    const Decoded viaM1a = decodeFile(folder.file("bare.m1a"), 20000, 1, &bareModule);
    ASSERT_EQ(viaM1a.initResult, 0) << viaM1a.error;
    EXPECT_EQ(viaM1a.samples.size(), reference.size());

    // The MPEG module reads the data chunk, and not a frame in a chunk behind it.
    const std::string planted = MadMpegFiles::loudFrame();
    std::string trailing = file + "JUNK" +
                           bytes({int(planted.size() & 0xFF), int(planted.size() >> 8), 0, 0}) +
                           planted;
    if (planted.size() % 2)
        trailing += bytes({0});
    writeFileBytes(folder.file("wrapped.mp3"), trailing);
    const Decoded wrapped = decodeTrimmed(folder.file("wrapped.mp3"));
    ASSERT_EQ(wrapped.initResult, 0) << wrapped.error;
    EXPECT_EQ(wrapped.lastResult, 0) << wrapped.error;
    EXPECT_TRUE(sameSamples(wrapped.samples, viaWave.samples));
    EXPECT_EQ(wrapped.length, 2);

    // Converted by the command line, to the end.
    ASSERT_EQ(runCommand(shellQuoted(convert) + " -q -t wav -o " + shellQuoted(folder.file("out")) +
                             " " + shellQuoted(wave) + " 2>&1",
                         &out),
              0)
        << out;
    EXPECT_EQ(soxInfo(folder.file("out/stereo.wav"), "-s"), std::to_string(reference.size() / 2));
}

// ---- Module ----

TEST(MadMpegInput, LibraryTexts) {
    tvMadMpegInputModule module;
    EXPECT_FALSE(module.canConfigure());
    EXPECT_TRUE(module.isAvailable());
    std::unique_ptr<tvInputModule> clone(module.cloneModule());
    ASSERT_NE(dynamic_cast<tvMadMpegInputModule*>(clone.get()), nullptr);

    std::string version = "old";
    // The library's own text names its version, e.g. "MPEG Audio Decoder 0.15.1 (beta)".
    module.getVersionString(version, 0);
    EXPECT_NE(version.find(MAD_VERSION), std::string::npos) << version;
    const std::string libraryVersion = version;
    module.getVersionString(version, 7);
    EXPECT_EQ(version, libraryVersion);
    module.getVersionString(version, 1);
    EXPECT_NE(version.find(MAD_AUTHOR), std::string::npos) << version;
    EXPECT_NE(version.find("Copyright"), std::string::npos) << version;
    module.getVersionString(version, 2);
    EXPECT_EQ(version.rfind(MAD_AUTHOR, 0), 0u) << version;
    module.getVersionString(version, 3);
    EXPECT_NE(version, libraryVersion);
}

TEST(MadMpegInput, OpenFailuresAndCallsOutOfTurn) {
    tvMadMpegInputModule module;
    tvSettingsManager settings;
    tvTrackInfo trackinfo;
    tvSampleContainer container;
    EXPECT_TRUE(infoOf(module).allUntouched());
    EXPECT_LT(module.decodeSamples(container), 0);
    EXPECT_EQ(module.percentDone(), 0.0f);

    EXPECT_EQ(module.initInput("/nonexistent/song.mp3", settings, trackinfo, container), -1);
    EXPECT_STREQ(module.getLastError(), "could not open input file");
    std::string description = "unchanged";
    module.getDescription(description);
    EXPECT_EQ(description, "unchanged");

    // The same module opens the next file after a failure, and again after closing.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(
            module.initInput(MadMpegFiles::plainMp3().c_str(), settings, trackinfo, container), 0)
            << module.getLastError();
        container.setOutputFormat(32, 1);
        EXPECT_EQ(module.decodeSamples(container), 1152);
        module.doneInput(false);
        EXPECT_LT(module.decodeSamples(container), 0);
    }
}

TEST(MadMpegInput, HiddenLibraryMakesTheModuleUnavailable) {
    const HiddenLibraries hidden("libmad.dll");
    tvMadMpegInputModule module;
    const bool available = module.isAvailable();
    std::string version = "unchanged";
    module.getVersionString(version, 0);
    tvSettingsManager settings;
    tvTrackInfo trackinfo;
    tvSampleContainer container;
    const int opened =
        module.initInput(MadMpegFiles::plainMp3().c_str(), settings, trackinfo, container);
    EXPECT_FALSE(available);
    EXPECT_EQ(version, "unchanged");
    EXPECT_EQ(opened, -1);
    EXPECT_STRNE(module.getLastError(), "");
}

// ---- Command line ----

TEST(MadMpegCommandLine, InfoReportsId3v1TagsAndConversionDecodes) {
    const std::string convert = programFolder() + "/vornic-convert";
    ASSERT_TRUE(fs::exists(convert)) << convert;
    TestFolder folder(currentTestName());
    const std::string mp3 = folder.file("song.mp3");
    ASSERT_TRUE(lame("-b 128 --id3v1-only --tt Title --ta Artist --tl Album --ty 2004 "
                     "--tc Comment --tn 7 --tg Rock",
                     MadMpegFiles::source(), mp3));

    std::string out;
    ASSERT_EQ(runCommand(shellQuoted(convert) + " --info " + shellQuoted(mp3) + " 2>&1", &out), 0)
        << out;
    EXPECT_NE(out.find("\"ok\":true,\"length\":2,\"bitrate\":128000,\"samplerate\":44100,"
                       "\"channels\":2,\"module\":\"MAD MPEG Audio File Decoder\","
                       "\"description\":\"MPEG-1 Layer 3, 128 kbps, 44100 Hz, Joint Stereo"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"tags\":{\"title\":\"Title\",\"artist\":\"Artist\",\"album\":\"Album\","
                       "\"year\":\"2004\",\"comment\":\"Comment\",\"track\":\"7\","
                       "\"genre\":\"17\"}"),
              std::string::npos)
        << out;

    // Every frame kept whole when the gapless trimming is set off; trimmed as mpg123 trims
    // by default.
    for (const bool gapless : {false, true}) {
        ASSERT_EQ(runCommand(shellQuoted(convert) + " -q -t wav -o " + shellQuoted(folder.path()) +
                                 (gapless ? "" : " --set mpegTrimGapless=0") + " " +
                                 shellQuoted(mp3) + " 2>&1",
                             &out),
                  0)
            << out;
        const std::vector<int32_t> written = soxDecodeInt32(folder.file("song.wav"));
        const std::vector<int32_t> reference = mpg123Decode(mp3, gapless);
        EXPECT_EQ(written.size(), reference.size()) << gapless;
        EXPECT_GT(correlation(written, reference), 0.999) << gapless;
    }
}

TEST(MadMpegCommandLine, OneFlippedBitInTheFirstHeaderNeverConvertsAtAnotherRate) {
    // All 48 damaged files in one batch: each is converted at 44100 Hz stereo, or fails
    // with a message (and the batch then ends with exit status 1).
    const std::string convert = programFolder() + "/vornic-convert";
    TestFolder folder(currentTestName());
    std::vector<std::string> names;
    std::string files;
    for (const std::string& source : streamsToDamage()) {
        const std::string intact = readFileBytes(source);
        for (int bit = 0; bit < 24; ++bit) {
            names.push_back(fs::path(source).stem().string() + "_bit" + std::to_string(bit));
            writeFileBytes(folder.file(names.back() + ".mp3"), withHeaderBitFlipped(intact, bit));
            files += " " + shellQuoted(folder.file(names.back() + ".mp3"));
        }
    }
    std::string out;
    const int status = runCommand(shellQuoted(convert) + " -q -t wav -o " +
                                      shellQuoted(folder.file("out")) + files + " 2>&1",
                                  &out);
    bool allConverted = true;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string wave = folder.file("out/" + name + ".wav");
        if (!fs::exists(wave)) {
            allConverted = false;
            EXPECT_NE(out.find(name + ".mp3: MAD MPEG Audio File Decoder: "), std::string::npos)
                << out;
            continue;
        }
        EXPECT_EQ(soxInfo(wave, "-r"), "44100");
        EXPECT_EQ(soxInfo(wave, "-c"), "2");
    }
    EXPECT_EQ(status, allConverted ? 0 : 1) << out;
}

} // namespace
