// The Monkey's Audio module over libMACDll: APE files written by jmac (an encoder that
// shares no code with the FFmpeg decoder under the layer) must decode to their source WAV.
#include "HiddenLibraries.h"
#include "MACDll.h"
#include "ModuleRuns.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvDynamicLibrary.h"
#include "tvModuleManagerImpl.h"
#include "tvMonkeysAudioInputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One generated sound: how sox makes it, and the format values that the module must report after
// opening the APE file made from it.
struct ApeSource {
    const char* name;
    const char*
        soxOptions; // "wavpcm": jmac reads only plain PCM headers, not WAVE_FORMAT_EXTENSIBLE
    // Together with the rate this fixes the length in blocks: 3.5 * 22050 = 77175 for s16.
    double seconds;
    int bits, channels, samplerate;
};

// The 16-bit file spans two APE frames (73728 blocks each at the first three levels).
constexpr ApeSource apeSources[] = {
    {"s16", "-r 22050 -c 2 -b 16", 3.5, 16, 2, 22050},
    {"u8", "-r 8000 -c 1 -b 8 -e unsigned", 1.0, 8, 1, 8000},
    {"s24", "-r 16000 -c 2 -b 24 -t wavpcm", 1.0, 24, 2, 16000},
};

// Pairs the digit that jmac takes after "c" with the level name that the module puts in its
// description.
struct ApeLevel {
    int jmacLevel;
    const char* name;
};

// Level 5 is left out because its 24-bit stereo file does not decode;
// FramesThatFailTheirCrcAreErrorsNotNoise uses it for that reason.
constexpr ApeLevel apeLevels[] = {
    {1, "Fast compression"},
    {2, "Normal compression"},
    {3, "High compression"},
    {4, "Extra high compression"},
};

// googletest finds PrintTo through the argument's namespace, so it must stay beside the type.
// Without it a failing test would show the parameter as raw bytes.
void PrintTo(const ApeSource& source, std::ostream* os) {
    *os << source.name;
}

void PrintTo(const ApeLevel& level, std::ostream* os) {
    *os << level.name;
}

std::string wavePath(const TestFolder& folder, const ApeSource& source) {
    return folder.file(std::string(source.name) + ".wav");
}

// The level is part of the name, so the files of one source can lie side by side: s16 at level 2
// becomes s16-2.ape.
std::string apePath(const TestFolder& folder, const ApeSource& source, int level) {
    return folder.file(std::string(source.name) + "-" + std::to_string(level) + ".ape");
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using OpenedApe = OpenedInput<tvMonkeysAudioInputModule>;

// out receives the program's standard output (replacing what it held).
int runConvert(const std::string& arguments, std::string* out,
               const std::string& environment = "") {
    out->clear();
    // The environment goes in front unquoted, because the shell would take a quoted NAME=value for
    // the command's name. It holds for this one run. Standard error is dropped, so that out has
    // just what the program prints as its result.
    return runCommand(environment + " " + shellQuoted(programFolder() + "/vornic-convert") + " " +
                          arguments + " 2>/dev/null",
                      out);
}

// Files made once for the whole file: the sources with sox, then every jmac run at once (a
// Java start-up each).
class ApeFiles : public ::testing::Test {
protected:
    // googletest calls this once per test suite. ApeDecoding inherits it, so both suites build the
    // files and tear them down in turn.
    static void SetUpTestSuite() {
        folder = new TestFolder("ape-files");
        std::string jmacRuns;
        for (const ApeSource& source : apeSources) {
            const std::string effects =
                "synth " + std::to_string(source.seconds) + " sine 440 whitenoise vol 0.5";
            // A source that sox could not make gets no jmac runs. The check in ApeDecoding that
            // the APE file exists then reports it.
            if (!soxGenerate(wavePath(*folder, source), source.soxOptions, effects))
                continue;
            // Each command ends in "&" and runs in the background: three sources at four levels
            // are twelve runs side by side.
            for (const ApeLevel& level : apeLevels)
                jmacRuns +=
                    "java -jar /usr/share/java/jmac.jar c" + std::to_string(level.jmacLevel) + " " +
                    shellQuoted(wavePath(*folder, source)) + " " +
                    shellQuoted(apePath(*folder, source, level.jmacLevel)) + " >/dev/null 2>&1 & ";
        }
        // The shell's wait holds this call until the last background run has ended; without it a
        // test could read a half-written file. A plain wait returns 0 whatever the runs returned,
        // so their failures show up later, as missing files.
        runCommand("{ " + jmacRuns + "wait; }");
    }

    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    // Relies on the 16-bit source staying the first row of the table.
    static const ApeSource& s16() { return apeSources[0]; }

    // Static because the set-up is, and shared by all tests of a suite. Tests that alter a file
    // therefore write their copy to a scratch folder of their own.
    static TestFolder* folder;
};

TestFolder* ApeFiles::folder = nullptr;

class ApeDecoding : public ApeFiles,
                    public ::testing::WithParamInterface<std::tuple<ApeSource, ApeLevel>> {};

} // namespace

// Both sides are compared as 32-bit samples, so the same test serves sources of 8, 16 and 24 bits.
TEST_P(ApeDecoding, MatchesTheSourceWaveBitForBit) {
    const auto& [source, level] = GetParam();
    const std::string ape = apePath(*folder, source, level.jmacLevel);
    ASSERT_TRUE(fs::exists(ape)) << "jmac did not write " << ape;
    const std::vector<int32_t> expected = soxDecodeInt32(wavePath(*folder, source));
    // For s16 this is 77175 blocks, or 154350 samples in two channels. The check after it catches
    // a source of the wrong length before the decoder is blamed.
    const int frames = int(source.seconds * source.samplerate);
    ASSERT_EQ(expected.size(), size_t(frames * source.channels));

    OpenedApe opened;
    ASSERT_EQ(opened.open(ape), 0) << opened.input.getLastError();
    EXPECT_EQ(opened.container.getInputBits(), source.bits);
    EXPECT_EQ(opened.container.getInputChannels(), source.channels);
    EXPECT_EQ(opened.container.getInputSamplerate(), source.samplerate);

    std::string description;
    opened.input.getDescription(description);
    EXPECT_EQ(description, std::string("Monkey's Audio, ") + level.name + ", " +
                               std::to_string(source.samplerate) + " Hz, " +
                               std::to_string(source.channels) + " channels");
    // Starting at -1 makes a value that getInfo fails to set visible.
    int channels = -1, bitrate = -1, length = -1, samplerate = -1;
    opened.input.getInfo(channels, bitrate, length, samplerate);
    EXPECT_EQ(channels, source.channels);
    EXPECT_EQ(samplerate, source.samplerate);
    // Whole seconds, rounded down: 3.5 gives 3.
    EXPECT_EQ(length, int(source.seconds));
    // The channel count is not part of it: s16 gives 16 * 22050 = 352800, although it is stereo.
    EXPECT_EQ(bitrate, source.bits * source.samplerate);

    // A 24-bit stereo block takes 6 bytes, so one call can deliver at most 8192 / 6 = 1365 of
    // them, and the 2 bytes left over stay unused.
    const auto run = decodeAll<int32_t>(opened.input, opened.container);
    EXPECT_EQ(run.lastResult, 0) << opened.input.getLastError();
    EXPECT_TRUE(sameSamples(run.samples, expected));
    // Blocks of the 8192-byte buffer, whole blocks only.
    EXPECT_LE(run.largestBlock(), 8192 / (source.channels * source.bits / 8));
    // Must come before back(), which is undefined on an empty vector.
    ASSERT_FALSE(run.percents.empty());
    EXPECT_TRUE(std::is_sorted(run.percents.begin(), run.percents.end()));
    EXPECT_FLOAT_EQ(run.percents.back(), 100.0f);
    EXPECT_EQ(opened.input.decodeSamples(opened.container), 0) << "the end stays the end";
    opened.input.doneInput(true);
}

INSTANTIATE_TEST_SUITE_P(JmacFiles, ApeDecoding,
                         ::testing::Combine(::testing::ValuesIn(apeSources),
                                            ::testing::ValuesIn(apeLevels)),
                         [](const ::testing::TestParamInfo<std::tuple<ApeSource, ApeLevel>>& info) {
                             // googletest allows letters, digits and underscores in these names
                             // and needs each to be unique, hence both parts: s16_level2.
                             return std::string(std::get<0>(info.param).name) + "_level" +
                                    std::to_string(std::get<1>(info.param).jmacLevel);
                         });

// Follows one tag appended to an APE file through the module, the program's --info output and a
// full conversion.
TEST_F(ApeFiles, TrailingId3v1TagReachesTrackInfoAndCommandLine) {
    TestFolder scratch(currentTestName());
    const std::string tagged = scratch.file("tagged.ape");
    const std::string tag =
        id3v1Tag("Ape Title", "Ape Artist", "Ape Album", "1999", "A comment", 7, 17);
    writeFileBytes(tagged, readFileBytes(apePath(*folder, s16(), 2)) + tag);

    OpenedApe opened;
    ASSERT_EQ(opened.open(tagged), 0) << opened.input.getLastError();
    const unsigned char* block = opened.trackInfo.getId3v1Tag();
    ASSERT_NE(block, nullptr);
    // The length is given because a tag can hold zero bytes, at which a plain C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 128), tag);
    std::string title, track;
    opened.trackInfo.getTextInfo(textTitle, title);
    opened.trackInfo.getTextInfo(textTrack, track);
    EXPECT_EQ(title, "Ape Title");
    EXPECT_EQ(track, "7");
    // The tag after the last frame does not reach the samples.
    const std::vector<int32_t> expected = soxDecodeInt32(wavePath(*folder, s16()));
    EXPECT_TRUE(sameSamples(decodeAll<int32_t>(opened.input, opened.container).samples, expected));

    std::string out;
    ASSERT_EQ(runConvert("--info " + shellQuoted(tagged), &out), 0);
    for (const char* field :
         {"\"ok\":true", "\"module\":\"Monkey's Audio File Decoder\"", "\"title\":\"Ape Title\"",
          "\"artist\":\"Ape Artist\"", "\"year\":\"1999\"", "\"track\":\"7\"",
          "\"description\":\"Monkey's Audio, Normal compression, 22050 Hz, 2 channels\""})
        EXPECT_TRUE(contains(out, field)) << field << " in " << out;

    // And a whole conversion: 16-bit wave output holds the source samples.
    ASSERT_EQ(
        runConvert("-q -t wav -o " + shellQuoted(scratch.path()) + " " + shellQuoted(tagged), &out),
        0);
    EXPECT_TRUE(sameSamples(soxDecodeInt32(scratch.file("tagged.wav")), expected));
}

// Reads from the middle of a file in two ways: through a link file, which the module opens like an
// APE file, and through the seek function of the library.
TEST_F(ApeFiles, LinkFileAndSeekReadPartOfAnImage) {
    TestFolder scratch(currentTestName());
    const std::string image = scratch.file("image.ape");
    // The link file names its image without a folder, so a copy is put where the link will be.
    fs::copy_file(apePath(*folder, s16(), 1), image);
    const std::vector<int32_t> source = soxDecodeInt32(wavePath(*folder, s16()));
    const int channels = s16().channels;
    // Across the frame boundary at block 73728.
    const int first = 70001, finish = 76543;
    // Samples are interleaved, so block n starts at n * channels. The finish block itself is not
    // included: 76543 - 70001 = 6542 blocks, or 13084 samples.
    const std::vector<int32_t> part(source.begin() + first * channels,
                                    source.begin() + finish * channels);

    writeFileBytes(scratch.file("track.apl"),
                   "[Monkey's Audio Image Link File]\r\nImage File=image.ape\r\nStart Block=" +
                       std::to_string(first) + "\r\nFinish Block=" + std::to_string(finish) +
                       "\r\n");
    OpenedApe opened;
    ASSERT_EQ(opened.open(scratch.file("track.apl")), 0) << opened.input.getLastError();
    EXPECT_TRUE(sameSamples(decodeAll<int32_t>(opened.input, opened.container).samples, part));
    // Progress is measured against the linked part, so it reaches 100 although the image goes on
    // to block 77175.
    EXPECT_FLOAT_EQ(opened.input.percentDone(), 100.0f);

    // This link lacks the Finish Block line and must be refused.
    writeFileBytes(scratch.file("bad.apl"),
                   "[Monkey's Audio Image Link File]\nImage File=image.ape\nStart Block=9\n");
    // The same module object is used again, so its error has to belong to this open and not to the
    // file before.
    EXPECT_EQ(opened.open(scratch.file("bad.apl")), -1);
    EXPECT_STREQ(opened.input.getLastError(), "APE error: invalid input file(code: 1002)");

    // The layer's own seek, backwards and forwards, lands on the exact block.
    decltype(&c_APEDecompress_Create) create = nullptr;
    decltype(&c_APEDecompress_Destroy) destroy = nullptr;
    decltype(&c_APEDecompress_Seek) seek = nullptr;
    decltype(&c_APEDecompress_GetData) getData = nullptr;
    decltype(&c_APEDecompress_GetInfo) getInfo = nullptr;
    decltype(&GetInterfaceCompatibility) compatibility = nullptr;
    tvDynamicLibrary layer;
    // Each name is looked up and stored in the pointer beside it. The pointers take their types
    // from the declarations in MACDll.h, so a changed signature shows up when the calls below are
    // compiled.
    ASSERT_TRUE(layer.load("MACDll.dll", {{"c_APEDecompress_Create", create},
                                          {"c_APEDecompress_Destroy", destroy},
                                          {"c_APEDecompress_Seek", seek},
                                          {"c_APEDecompress_GetData", getData},
                                          {"c_APEDecompress_GetInfo", getInfo},
                                          {"GetInterfaceCompatibility", compatibility}}))
        << layer.errorText();
    // Zero means compatible: version 3990 is accepted and 4100 is not.
    EXPECT_EQ(compatibility(3990, 1, nullptr), 0);
    EXPECT_NE(compatibility(4100, 1, nullptr), 0);

    // Starts at a value other than 0, so the check below proves that create wrote its result.
    int error = -1;
    APE_DECOMPRESS_HANDLE handle = create(image.c_str(), &error);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, 0);
    // The library counts levels in thousands, so jmac's level 1 is 1000 here.
    EXPECT_EQ(getInfo(handle, APE_INFO_COMPRESSION_LEVEL, 0, 0), 1000);
    EXPECT_EQ(getInfo(handle, APE_DECOMPRESS_TOTAL_BLOCKS, 0, 0), int(source.size()) / channels);
    // Block 75000 lies in the second frame, which starts at 73728; 12345 and 0 go back into the
    // first. 77174 is the last block of the file.
    for (const int block : {75000, 12345, 0, 77174}) {
        ASSERT_EQ(seek(handle, block), 0);
        std::vector<int16_t> pcm(100 * size_t(channels));
        int retrieved = -1;
        ASSERT_EQ(getData(handle, reinterpret_cast<char*>(pcm.data()), 100, &retrieved), 0);
        // Near the end fewer blocks are left than asked for: at 77174 it is min(100, 77175 -
        // 77174) = 1.
        const int expectedCount = std::min(100, int(source.size()) / channels - block);
        ASSERT_EQ(retrieved, expectedCount) << "at block " << block;
        // The library delivers 16-bit values, while the source was read as 32-bit ones.
        // Multiplying by 65536 moves a sample to the upper half, so 1 becomes 65536.
        for (int i = 0; i < retrieved * channels; ++i)
            ASSERT_EQ(int32_t(pcm[size_t(i)]) * 65536, source[size_t(block * channels + i)])
                << "at block " << block << ", sample " << i;
    }
    // The sample count, 154350, is twice the number of blocks and so lies far past the last one.
    EXPECT_NE(seek(handle, int(source.size())), 0) << "beyond the end";
    destroy(handle);
}

// Files that are no APE files must be refused on opening, with a text from the module. Shortened
// ones may open, but must then stop.
TEST_F(ApeFiles, DamagedAndForeignFilesFailCleanly) {
    TestFolder scratch(currentTestName());
    const std::string good = readFileBytes(apePath(*folder, s16(), 2));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A header that claims a huge seek table and frame count.
    std::string hugeClaims = good.substr(0, 76);
    hugeClaims.replace(16, 4, std::string("\xF0\xFF\xFF\x7F", 4));
    // The length 4 has to be given: this value begins with a zero byte, so the string would
    // otherwise be empty and the replacement would shorten the header.
    hugeClaims.replace(64, 4, std::string("\x00\xFF\xFF\x1F", 4));
    const Case cases[] = {
        {"wave.ape", readFileBytes(wavePath(*folder, s16()))},
        {"empty.ape", ""},
        {"text.ape", "MAC is not a Monkey"},
        {"huge-claims.ape", hugeClaims + std::string(300, '\0')},
    };
    for (const Case& c : cases) {
        const std::string path = scratch.file(c.name);
        writeFileBytes(path, c.bytes);
        OpenedApe opened;
        EXPECT_EQ(opened.open(path), -1) << c.name;
        EXPECT_TRUE(contains(opened.input.getLastError(), "APE error: ")) << c.name;
    }
    // Opens the WAV file again for its exact text, as the loop above checks just the prefix that
    // the errors have in common.
    OpenedApe foreign;
    EXPECT_EQ(foreign.open(scratch.file("wave.ape")), -1);
    EXPECT_STREQ(foreign.input.getLastError(), "APE error: invalid input file(code: 1002)");
    EXPECT_EQ(foreign.open(scratch.file("missing.ape")), -1);

    // Files cut after the header or in the middle of their frames end early or report an
    // error, never hang.
    for (const size_t size : {size_t(200), good.size() / 2}) {
        const std::string cut = scratch.file("cut.ape");
        writeFileBytes(cut, good.substr(0, size));
        OpenedApe truncated;
        // A refusal is an acceptable answer to a cut file, so only one that opens is decoded.
        if (truncated.open(cut) != 0)
            continue;
        const auto run = decodeAll<int32_t>(truncated.input, truncated.container);
        // 3.5 * 22050 * 2 = 154350 samples is the whole source, and a part of the file must not
        // yield more.
        EXPECT_LE(run.samples.size(), size_t(3.5 * 22050 * 2)) << size;
        // A result of 0 is an early end and needs no text; a negative one must come with the
        // module's message.
        if (run.lastResult < 0) {
            EXPECT_TRUE(contains(truncated.input.getLastError(), "APE error: ")) << size;
        }
    }

    std::string out;
    // The program ends with 1 for a file it cannot open and passes the module's text on unchanged.
    EXPECT_EQ(runConvert("--info " + shellQuoted(scratch.file("wave.ape")), &out), 1);
    EXPECT_TRUE(contains(out, "\"error\":\"APE error: invalid input file(code: 1002)\"")) << out;
}

// The bit rate is the width times the sample rate; a header's rate of 2^31 - 1 made that
// overflow an int. Such a file has no known bit rate, and still decodes.
TEST_F(ApeFiles, AbsurdSampleRateGivesNoBitRate) {
    TestFolder scratch(currentTestName());
    std::string bytes = readFileBytes(apePath(*folder, s16(), 2));
    // The four bytes replaced next are 72 to 75, so the header must reach that far.
    ASSERT_GE(bytes.size(), 76u);
    bytes.replace(72, 4, std::string("\xFF\xFF\xFF\x7F", 4)); // the header's sample rate
    const std::string path = scratch.file("absurd-rate.ape");
    writeFileBytes(path, bytes);

    OpenedApe opened;
    ASSERT_EQ(opened.open(path), 0) << opened.input.getLastError();
    const InputInfo info = infoOf(opened.input);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, INT_MAX);
    EXPECT_EQ(info.bitrate, -1);
    // 77175 blocks at more than two thousand million a second are far less than one second, which
    // rounds down to 0.
    EXPECT_EQ(info.length, 0);
    // The rate does not enter into the samples, so they must still equal those of the unaltered
    // source.
    const auto run = decodeAll<int32_t>(opened.input, opened.container);
    EXPECT_EQ(run.lastResult, 0) << opened.input.getLastError();
    EXPECT_TRUE(sameSamples(run.samples, soxDecodeInt32(wavePath(*folder, s16()))));
}

TEST_F(ApeFiles, FramesThatFailTheirCrcAreErrorsNotNoise) {
    // FFmpeg's decoder gets 24-bit stereo files at jmac's "insane" level wrong; every frame's
    // CRC shows it. A bit flipped in a frame's data of a good file is caught the same way.
    TestFolder scratch(currentTestName());
    const std::string insane = scratch.file("insane.ape");
    // apeSources[2] is the 24-bit stereo source. This run is made here because the shared set-up
    // stops at level 4.
    ASSERT_EQ(runCommand("java -jar /usr/share/java/jmac.jar c5 " +
                         shellQuoted(wavePath(*folder, apeSources[2])) + " " + shellQuoted(insane) +
                         " >/dev/null 2>&1"),
              0);
    std::string flipped = readFileBytes(apePath(*folder, s16(), 2));
    // The exclusive or with 0x10 changes a single bit. Half way through the file it hits frame
    // data, so the header stays intact and the file still opens.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);
    writeFileBytes(scratch.file("flipped.ape"), flipped);
    for (const std::string& path : {insane, scratch.file("flipped.ape")}) {
        OpenedApe opened;
        // Opening must succeed for both files, because the damage shows only when a frame is
        // decoded.
        ASSERT_EQ(opened.open(path), 0) << opened.input.getLastError();
        const auto run = decodeAll<int32_t>(opened.input, opened.container);
        EXPECT_LT(run.lastResult, 0) << path;
        EXPECT_STREQ(opened.input.getLastError(), "APE error: decompressing frame(code: 1010)")
            << path;
    }
}

// An unknown code still gets a text that carries its number. A level of 2500 is not rounded to a
// neighbouring one but named as unknown.
TEST(MonkeysAudioModule, ErrorTextsAndLevelNames) {
    EXPECT_EQ(tvMonkeysAudioInputModule::errorTextOf(7), "APE error: undefined error(code: 7)");
    EXPECT_EQ(tvMonkeysAudioInputModule::errorTextOf(1004),
              "APE error: input file file too large(code: 1004)");
    EXPECT_EQ(tvMonkeysAudioInputModule::errorTextOf(6000),
              "APE error: APE compress too much data(code: 6000)");
    EXPECT_STREQ(tvMonkeysAudioInputModule::compressionLevelName(5000), "Insane compression");
    EXPECT_STREQ(tvMonkeysAudioInputModule::compressionLevelName(2500),
                 "Unknown compression level.");
}

// The second module first asks for the library while it is hidden, so it can be available only if
// it shares what the first one loaded.
TEST(MonkeysAudioModule, LibraryIsLoadedOnceAndStays) {
    tvMonkeysAudioInputModule first;
    ASSERT_TRUE(first.isAvailable());
    std::string version;
    first.getVersionString(version, 1);
    EXPECT_EQ(version, "3.99");
    // Once loaded, the library is not looked for again.
    tvMonkeysAudioInputModule second;
    {
        const HiddenLibraries hidden("MACDll.dll");
        EXPECT_TRUE(second.isAvailable());
    }

    // The same variable is passed for all four results, so a write to any of them would change it.
    int same = untouched;
    second.getInfo(same, same, same, same);
    EXPECT_EQ(same, untouched) << "nothing is open";
    EXPECT_EQ(second.percentDone(), 0.0f);
}

// Runs the program as a new process each time, because a library once loaded in this process stays
// loaded and hiding it would have no effect.
TEST(MonkeysAudioModule, HiddenLayerMeansNoApeModule) {
    std::string out;
    ASSERT_EQ(runConvert("--modules", &out), 0);
    // The line has five fields parted by tabs: direction, ID, name, version and file patterns.
    EXPECT_TRUE(contains(out, "input\t14\tMonkey's Audio File Decoder\t3.99\t*.ape;*.apl\n"))
        << out;
    ASSERT_EQ(runConvert("--modules", &out, "VORNIC_HIDE_LIBRARIES=MACDll.dll"), 0);
    // The tabs around the ID keep a 14 inside some other field from matching.
    EXPECT_FALSE(contains(out, "\t14\t")) << out;
    // Shows that the list was still printed, since an empty output would pass the check above as
    // well.
    EXPECT_TRUE(contains(out, "libsndfile Audio File Decoder")) << out;
}
