// The FLAC encoder module, checked with flac -t / flac -d, metaflac, sox and our own FLAC
// decoder: bit-exact round trips at every depth and layout, the MD5 signature, the seek table,
// tags and pictures, and the failures that must leave no file behind.
#include "FileSizeLimit.h"
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvEncoderInterface.h"
#include "tvFlacInputModule.h"
#include "tvFlacOutputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// flac -t decodes the whole file and checks every frame's CRC and the MD5 signature.
bool flacTestPasses(const std::string& flac) {
    // The exit status is the whole answer: -s keeps flac quiet and its error text is thrown away,
    // so a failing test shows only that the check failed. Run the command by hand to see the
    // reason.
    return runCommand("flac -s -t " + shellQuoted(flac) + " 2>/dev/null") == 0;
}

// What flac -d makes of a file, samples at the top of 32-bit words.
std::vector<int32_t> flacToolDecode(const std::string& flac) {
    // The WAV goes beside the FLAC file, inside the test's folder. A test that lists its folder
    // must count it in.
    const std::string wav = flac + ".flac-d.wav";
    // -f lets a second decode of the same file overwrite the WAV of the first. A failed decode
    // gives an empty vector, so the caller has to compare with a source it knows has samples.
    if (runCommand("flac -s -d -f -o " + shellQuoted(wav) + " " + shellQuoted(flac) +
                   " 2>/dev/null") != 0)
        return {};
    return soxDecodeInt32(wav);
}

// What our FLAC decoder makes of a file, samples at the top of 32-bit words.
std::vector<int32_t> ourDecode(const std::string& flac) {
    OpenedInput<tvFlacInputModule> opened;
    if (opened.open(flac) < 0) {
        // A function that returns a value cannot use the ASSERT macros, which return nothing. The
        // failure is recorded here and the empty vector makes the caller's comparison fail as
        // well.
        ADD_FAILURE() << opened.input.getLastError();
        return {};
    }
    // The samples are asked for as int32_t whatever the file's depth, so they can be compared with
    // sox's 32-bit reading directly. A last result of 0 is the normal end; anything else is
    // reported, but the samples read so far are still returned.
    DecodeRun<int32_t> run = decodeAll<int32_t>(opened.input, opened.container);
    EXPECT_EQ(run.lastResult, 0) << opened.input.getLastError();
    opened.input.doneInput(true);
    return run.samples;
}

// Reads size bytes, at most 8, most significant first: 00 20 00 gives 0x2000 = 8192. Nothing is
// bounds-checked, so offset + size must lie inside bytes. The cast to uint8_t matters where char
// is signed: a byte of 0xFF would otherwise be extended to all ones and wipe out the bytes already
// gathered.
uint64_t bigEndian(const std::string& bytes, size_t offset, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | uint8_t(bytes[offset + size_t(i)]);
    return value;
}

// The metadata blocks of a FLAC file as the bytes say, and where the first frame begins.
struct FlacLayout {
    struct Block {
        int type;
        size_t start; // of the block's data
        size_t length;
    };
    std::vector<Block> blocks;
    size_t audioOffset = 0;
};

// Walks the chain of metadata blocks from header to header. Data without the fLaC mark gives no
// blocks and an audioOffset of 0, which callers see as a missing seek table.
FlacLayout flacLayout(const std::string& bytes) {
    FlacLayout layout;
    if (bytes.compare(0, 4, "fLaC") != 0)
        return layout;
    size_t offset = 4;
    // Stops after the block flagged as last, or when fewer than the four bytes of a header are
    // left, so a file cut short cannot send the walk past its end.
    for (bool last = false; !last && offset + 4 <= bytes.size();) {
        // The top bit of a block's first byte marks the last block and the other seven are its
        // type: 0x83 is a seek table (type 3) with no block after it.
        const int header = uint8_t(bytes[offset]);
        last = (header & 0x80) != 0;
        const size_t length = bigEndian(bytes, offset + 1, 3);
        layout.blocks.push_back({header & 0x7F, offset + 4, length});
        // The length leaves out the four header bytes. STREAMINFO, 34 bytes long with its header
        // at 4, puts the next header at 4 + 4 + 34 = 42.
        offset += 4 + length;
    }
    layout.audioOffset = offset;
    return layout;
}

// Every seek point leads to a frame (its sync code) at a sample inside the stream, in order,
// as many as expected; the padding for tags is left after the table.
::testing::AssertionResult seekTableLeadsToFrames(const std::string& flac, size_t expected) {
    // Works on the raw bytes, not on metaflac's listing, because only the bytes show whether an
    // offset lands on a frame.
    const std::string bytes = readFileBytes(flac);
    const FlacLayout layout = flacLayout(bytes);
    const auto table = std::find_if(layout.blocks.begin(), layout.blocks.end(),
                                    [](auto& b) { return b.type == 3; });
    if (table == layout.blocks.end())
        return ::testing::AssertionFailure() << "no SEEKTABLE block";
    const auto padding = std::find_if(layout.blocks.begin(), layout.blocks.end(),
                                      [](auto& b) { return b.type == 1; });
    // Type 1 is PADDING. Tags can grow into it later without the audio being moved, which is why a
    // file with too little of it fails here too.
    if (padding == layout.blocks.end() || padding->length < 8192)
        return ::testing::AssertionFailure() << "less than 8192 bytes of padding";
    // A seek point takes 18 bytes: 8 for the sample number, 8 for the byte offset and 2 for the
    // number of samples in the frame.
    const size_t points = table->length / 18;
    if (points != expected)
        return ::testing::AssertionFailure() << points << " seek points, expected " << expected;
    const uint64_t total =
        std::stoull(commandOutput("metaflac --show-total-samples " + shellQuoted(flac)));
    // Not looked at for the first point, which may well be sample 0; from the second on, each
    // sample number must be greater than the one before.
    uint64_t previous = 0;
    for (size_t i = 0; i < points; ++i) {
        const size_t at = table->start + i * 18;
        const uint64_t sample = bigEndian(bytes, at, 8);
        // Offsets in the table count from the first frame, not from the start of the file, so the
        // length of the metadata is added.
        const uint64_t frame = layout.audioOffset + bigEndian(bytes, at + 8, 8);
        const uint64_t frameSamples = bigEndian(bytes, at + 16, 2);
        // A frame starts with 0xFF and then 0xF8 or 0xF9; the mask 0xFE ignores the lowest bit,
        // which only tells fixed from variable block sizes. An unused placeholder point has all
        // bits of its sample number set, so it fails the test against the total.
        if ((i > 0 && sample <= previous) || sample >= total || frameSamples == 0 ||
            frame + 1 >= bytes.size() || uint8_t(bytes[frame]) != 0xFF ||
            (uint8_t(bytes[frame + 1]) & 0xFE) != 0xF8)
            return ::testing::AssertionFailure()
                   << "seek point " << i << " (sample " << sample << ", byte " << frame
                   << ") does not lead to a frame";
        previous = sample;
    }
    return ::testing::AssertionSuccess();
}

// A source's samples rounded to 24 bits as the sample container rounds them.
std::vector<int32_t> roundedTo24Bits(std::vector<int32_t> samples) {
    // Adding 128, half a 24-bit step, before dropping the low byte rounds to the nearest step: 200
    // becomes 328 >> 8 = 1, so 256, and -200 becomes -72 >> 8 = -1, so -256.
    for (int32_t& s : samples) {
        // The top 128 values are only cut, not rounded. Rounded up they would reach 2^31 and wrap
        // to the most negative sample; 2147483600 becomes 2147483392, the largest 24-bit value.
        const int64_t w = s < (int64_t(1) << 31) - 128 ? int64_t(s) + 128 : s;
        // The shift back up is done unsigned, since shifting a negative value left is not defined
        // in every C++ standard.
        s = int32_t(uint32_t(w >> 8) << 8);
    }
    return samples;
}

// Samples at most `tolerance` apart; a failure names the first that is further.
::testing::AssertionResult nearlySame(const std::vector<int32_t>& actual,
                                      const std::vector<int32_t>& expected, int64_t tolerance) {
    // The lengths are compared first, so the loop below can index both vectors with one counter.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " samples, expected " << expected.size();
    // The difference is taken in 64 bits because two int32 samples can be up to 4294967295 apart,
    // which would overflow 32.
    for (size_t i = 0; i < actual.size(); ++i)
        if (std::llabs(int64_t(actual[i]) - int64_t(expected[i])) > tolerance)
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << actual[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

struct Converted {
    // Stays -1 when the job did not give exactly one result, so a test for 0 fails then too.
    int result = -1;
    std::string description;
    std::string path;
};

// Converts one file with a conversion job, as the dialog and the command line do.
Converted convertToFlac(const std::string& source, const std::string& outputDir,
                        const Settings& values = {}) {
    // Owns the settings for this one job; the values given are the only changes made here, and an
    // empty list runs the job with what settingsWith gives for it.
    tvSettingsManager settings = settingsWith(values);
    const BatchRun run = runBatch({source}, outputDir, moduleFlacOutput, settings);
    Converted converted;
    if (run.results.size() == 1)
        converted.result = run.results[0];
    converted.description = run.lastDescription;
    // The path is worked out from the source's name, not asked of the job, and the file need not
    // exist. A source that is itself a .flac needs another output folder, or both names would be
    // the same.
    converted.path = outputDir + "/" + fs::path(source).stem().string() + ".flac";
    return converted;
}

} // namespace

TEST(FlacOutput, NamesItselfAndItsLibrary) {
    tvFlacOutputModule output;
    EXPECT_TRUE(output.isAvailable());
    EXPECT_STREQ(output.getModuleName(), "FLAC Encoder");
    EXPECT_STREQ(output.getOutputExtension(), "flac");
    EXPECT_EQ(output.getTagFormat(), TagFormat::none);
    std::string description = "unchanged";
    // Before initOutput there is no stream to describe, and the text passed in must be left as it
    // was.
    output.getDescription(description);
    EXPECT_EQ(description, "unchanged");
    std::string version;
    output.getVersionString(version, 0);
    // Dropping the five characters in front leaves the bare number. The test therefore needs the
    // flac program and the library behind the module to be of one version.
    EXPECT_EQ(version, commandOutput("flac --version").substr(5)); // "flac 1.4.2"
}

// ---------------------------------------------------------------------------------------------
// Round trips: WAV -> FLAC through a conversion job -> flac -d and our decoder.

struct RoundTripCase {
    const char* name;
    std::string soxFormat; // with "-c CHANNELS"
    // Also sets how many seek points the test expects, one for each ten seconds begun.
    double seconds;
    Settings settings;
    int bits; // in the FLAC file
    const char* description;
};

class FlacRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Each row makes a WAV with sox, converts it in a job and then decodes the result twice, with flac
// and with our decoder. Two independent decoders tell an encoder fault from a decoder fault: if
// only ourDecode differs, the file is probably right.
TEST_P(FlacRoundTrip, KeepsEverySampleAndSignsIt) {
    const RoundTripCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    // A signal of its own in every channel (sox gives every channel the same white noise): a
    // channel out of place cannot match.
    const char* signals[] = {"whitenoise", "pinknoise",  "brownnoise",   "tpdfnoise",
                             "sine 300",   "square 500", "sawtooth 700", "triangle 900"};
    // std::stoi stops at the first character that is no digit, so "-r 44100 -c 2 -b 16" gives 2. A
    // row has to name its channels as "-c N", with at most as many as there are signals above.
    const int channels = std::stoi(row.soxFormat.substr(row.soxFormat.find("-c ") + 3));
    std::string effects = "synth " + std::to_string(row.seconds);
    // sox synth takes one signal for each channel in order, so two channels give "synth 25.000000
    // whitenoise pinknoise".
    for (int c = 0; c < channels; ++c)
        effects += std::string(" ") + signals[c];
    ASSERT_TRUE(soxGenerate(wav, row.soxFormat, effects + " vol 0.7"));
    const std::vector<int32_t> source = soxDecodeInt32(wav);
    // Without this a sox failure could pass unseen, as an empty source equals an empty decode.
    ASSERT_FALSE(source.empty());

    const Converted flac = convertToFlac(wav, folder.path(), row.settings);
    ASSERT_EQ(flac.result, 0);
    // The job's description has text about the input in front; the row holds only the part from
    // "Output: " on.
    EXPECT_EQ(flac.description.substr(flac.description.find("Output: ")),
              std::string("Output: ") + row.description);
    EXPECT_TRUE(flacTestPasses(flac.path));
    EXPECT_EQ(commandOutput("metaflac --show-bps " + shellQuoted(flac.path)),
              std::to_string(row.bits));
    EXPECT_EQ(commandOutput("metaflac --show-channels " + shellQuoted(flac.path)),
              soxInfo(wav, "-c"));

    const std::string encoding = soxInfo(wav, "-e");
    const bool floatSource = contains(encoding, "Floating");
    // These are the sources FLAC cannot hold bit for bit here: 32-bit integers and floats are
    // stored in 24 bits. A 24-bit WAV takes the other branch and must come back exactly.
    if (row.bits == 24 && (floatSource || soxInfo(wav, "-b") == "32")) {
        // Quantised: the nearest 24-bit value (float sources by sox's own reading, one step).
        const std::vector<int32_t> expected = floatSource ? source : roundedTo24Bits(source);
        // One 24-bit step is 256 in a 32-bit word. Float sources may be off by that much, because
        // sox and the module each convert the float in their own way; 32-bit integers must match
        // the rounding above with no tolerance at all.
        EXPECT_TRUE(nearlySame(flacToolDecode(flac.path), expected, floatSource ? 256 : 0));
        EXPECT_TRUE(nearlySame(ourDecode(flac.path), expected, floatSource ? 256 : 0));
    } else {
        EXPECT_TRUE(sameSamples(flacToolDecode(flac.path), source));
        EXPECT_TRUE(sameSamples(ourDecode(flac.path), source));
        // The signature is the MD5 of the source's own samples, signed little-endian.
        const std::string md5 =
            commandOutput("sox " + shellQuoted(wav) + " -t raw -e signed -L -b " +
                          std::to_string(row.bits) + " - | md5sum | cut -c1-32");
        // An 8-bit WAV holds unsigned samples while FLAC's are signed, so sox converts them before
        // the hash is taken; hashing the WAV's own bytes would give another sum.
        EXPECT_EQ(commandOutput("metaflac --show-md5sum " + shellQuoted(flac.path)), md5);
    }
    // One every ten seconds.
    EXPECT_TRUE(seekTableLeadsToFrames(flac.path, size_t(row.seconds / 10) + 1));
}

// Only the 25-second row has more than one seek point, so shortening it would leave the spacing
// untested here. The row with verification off is also the one whose description must not end in
// "verified".
INSTANTIATE_TEST_SUITE_P(
    Rows, FlacRoundTrip,
    ::testing::Values(
        RoundTripCase{"Wav16Stereo",
                      "-r 44100 -c 2 -b 16",
                      25.0,
                      {},
                      16,
                      "FLAC, Level: 5, 16 bit, 44100 Hz, 2 channels, verified"},
        RoundTripCase{"Wav24Stereo96kLevel8",
                      "-r 96000 -c 2 -b 24",
                      1.5,
                      {{SettingsID::flacLevel, 8}},
                      24,
                      "FLAC, Level: 8, 24 bit, 96000 Hz, 2 channels, verified"},
        RoundTripCase{"Wav8MonoLevel0Unverified",
                      "-r 8000 -c 1 -b 8",
                      1.0,
                      {{SettingsID::flacLevel, 0}, {SettingsID::flacVerify, 0}},
                      8,
                      "FLAC, Level: 0, 8 bit, 8000 Hz, 1 channels"},
        RoundTripCase{"Wav16SixChannels",
                      "-r 48000 -c 6 -b 16",
                      1.0,
                      {},
                      16,
                      "FLAC, Level: 5, 16 bit, 48000 Hz, 6 channels, verified"},
        RoundTripCase{"Wav24EightChannels",
                      "-r 44100 -c 8 -b 24",
                      1.0,
                      {},
                      24,
                      "FLAC, Level: 5, 24 bit, 44100 Hz, 8 channels, verified"},
        RoundTripCase{"Float32Stereo",
                      "-r 44100 -c 2 -e floating-point -b 32",
                      1.0,
                      {},
                      24,
                      "FLAC, Level: 5, 24 bit (quantised from 32-bit float), 44100 Hz, 2 "
                      "channels, verified"},
        RoundTripCase{"Wav32Stereo",
                      "-r 44100 -c 2 -e signed -b 32",
                      1.0,
                      {},
                      24,
                      "FLAC, Level: 5, 24 bit (quantised from 32-bit), 44100 Hz, 2 channels, "
                      "verified"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Tags and pictures

class FlacTags : public ::testing::Test {
protected:
    // Builds one source with every kind of metadata the tests look for. A failed ASSERT in SetUp
    // keeps the test body from running on a half-made source.
    void SetUp() override {
        png = folder.file("cover.png");
        ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=16x12 -frames:v 1 " +
                             shellQuoted(png)),
                  0);
        const std::string wav = folder.file("tone.wav");
        ASSERT_TRUE(makeTone(wav, "-r 44100 -c 2 -b 16", 0.5));
        source = folder.file("tagged.flac");
        // ARTIST is given twice on purpose, to see that repeated fields are not merged. The
        // backslash in the gain keeps the shell from splitting it at the space. In the picture's
        // specification 3 is the front cover, and the empty part leaves its dimensions for flac to
        // read from the PNG.
        ASSERT_EQ(runCommand("flac -s -f -o " + shellQuoted(source) +
                             " --tag=TITLE=Caf\xC3\xA9 --tag=ARTIST=One --tag=ARTIST=Two "
                             "--tag=TRACKNUMBER=3 --tag=TRACKTOTAL=12 --tag=ALBUM=Album "
                             "--tag=REPLAYGAIN_TRACK_GAIN=-6.5\\ dB "
                             "--picture=" +
                             shellQuoted("3|image/png|Front||" + png) + " " + shellQuoted(wav) +
                             " 2>/dev/null"),
                  0);
    }

    // One NAME=value line for each field, in file order, so comparing the text checks the order
    // and the repeats too.
    std::string tagsOf(const std::string& flac) {
        return commandOutput("metaflac --export-tags-to=- " + shellQuoted(flac));
    }

    // Set up with the fixture object, before SetUp runs, which already puts files in it.
    TestFolder folder{currentTestName()};
    std::string png, source;
};

TEST_F(FlacTags, FieldsAndPicturesArrive) {
    // The source is tagged.flac, and so is the output: it needs a folder of its own.
    fs::create_directory(folder.file("out"));
    const Converted again = convertToFlac(source, folder.file("out"));
    ASSERT_EQ(again.result, 0);
    EXPECT_TRUE(flacTestPasses(again.path));
    // The order is the module's own, not the source's: ALBUM was given after the track fields and
    // comes out before them. The number and the total stay two fields, and both artists are kept
    // in order.
    EXPECT_EQ(tagsOf(again.path), "TITLE=Caf\xC3\xA9\nARTIST=One\nARTIST=Two\nALBUM=Album\n"
                                  "TRACKNUMBER=3\nTRACKTOTAL=12\nREPLAYGAIN_TRACK_GAIN=-6.5 dB");
    const std::string pictures =
        commandOutput("metaflac --list --block-type=PICTURE " + shellQuoted(again.path));
    for (const char* part :
         {"type: 3 (Cover (front))", "MIME type: image/png", "description: Front"})
        EXPECT_TRUE(contains(pictures, part)) << part << "\n" << pictures;
    const std::string exported = folder.file("exported.png");
    ASSERT_EQ(runCommand("metaflac --export-picture-to=" + shellQuoted(exported) + " " +
                         shellQuoted(again.path)),
              0);
    // The image must be carried over byte for byte, not decoded and packed again.
    EXPECT_EQ(readFileBytes(exported), readFileBytes(png));
}

TEST_F(FlacTags, SettingsLeaveOutPicturesOrEverything) {
    fs::create_directory(folder.file("nopictures"));
    const Converted noPictures =
        convertToFlac(source, folder.file("nopictures"), {{SettingsID::embedPictures, 0}});
    ASSERT_EQ(noPictures.result, 0);
    // Leaving out pictures must not take the text fields along.
    EXPECT_TRUE(contains(tagsOf(noPictures.path), "ARTIST=Two"));
    EXPECT_EQ(commandOutput("metaflac --list --block-type=PICTURE " + shellQuoted(noPictures.path)),
              "");

    // Without tag copying, the track texts the decoder gave: an ID3v1 title is Latin-1 bytes,
    // which FLAC stores only as UTF-8.
    const std::string wav = folder.file("latin.wav");
    ASSERT_TRUE(makeTone(wav, "-r 44100 -c 1 -b 16", 0.2));
    // The tag goes behind the RIFF data, where the wave decoder looks for it. 0xE9 is the e with
    // acute accent in Latin-1 and becomes the two bytes C3 A9 in UTF-8; genre number 17 is Rock.
    writeFileBytes(wav, readFileBytes(wav) + id3v1Tag("Caf\xE9", "Artist", "", "1999", "", 4, 17));
    fs::create_directory(folder.file("notags"));
    const Converted plain = convertToFlac(wav, folder.file("notags"), {{SettingsID::copyTags, 0}});
    ASSERT_EQ(plain.result, 0);
    EXPECT_TRUE(flacTestPasses(plain.path));
    // The empty album and comment must give no field at all, not an empty one.
    EXPECT_EQ(tagsOf(plain.path),
              "TITLE=Caf\xC3\xA9\nARTIST=Artist\nDATE=1999\nTRACKNUMBER=4\nGENRE=Rock");
}

// ---------------------------------------------------------------------------------------------
// Failures

namespace {

// The error text is read twice, after initOutput and after doneOutput, because a failure can first
// appear when the file is finished.
struct DirectRun {
    int initResult = 0;
    std::string initError;
    int lastResult = 0;
    bool finishFailed = false;
    std::string error;
};

// Encodes seconds of a 16-bit tone with the module itself, in blocks of 4000 frames.
DirectRun encodeDirectly(const std::string& path, tvSettingsManager& settings, int channels,
                         int samplerate, double seconds, bool noise = true) {
    DirectRun run;
    tvFlacOutputModule output;
    tvTrackInfo track;
    tvSampleContainer container;
    // Tells the container what will be put in before initOutput sees it, since the module chooses
    // the stream's depth, rate and channels from the container.
    container.setInputFormat(16, samplerate, channels);
    output.prepareOutput(settings);
    run.initResult = output.initOutput(path.c_str(), settings, track, container);
    run.initError = output.getLastError();
    if (run.initResult == 0) {
        // FLAC frames here have 4096 samples, so with blocks of 4000 nearly every frame is put
        // together from two calls of encodeSamples.
        constexpr int blockFrames = 4000;
        std::vector<int16_t> block(size_t(blockFrames) * size_t(channels));
        // The fixed seed makes two runs with the same arguments encode the same samples.
        // FailedWritesAreErrors relies on it when it takes the size of one run as the limit for
        // the next.
        uint32_t state = 1;
        // Whole blocks only, so the length is rounded up: 0.5 s at 44100 Hz is 22050 frames, which
        // takes 6 blocks or 24000 frames.
        for (int done = 0; done < int(seconds * samplerate); done += blockFrames) {
            // The upper 16 bits of the generator's state make noise that hardly compresses, so
            // file sizes stay close to 2 bytes a sample. Silence shrinks to almost nothing, which
            // suits very long files.
            for (int16_t& s : block)
                s = noise ? int16_t((state = state * 1664525u + 1013904223u) >> 16) : 0;
            container.putSamplesInterleaved(block.data(), blockFrames);
            run.lastResult = output.encodeSamples(container);
            // Stopping here keeps the failing result in lastResult; a later call could overwrite
            // it.
            if (run.lastResult < 0)
                break;
        }
    }
    // Called after a failed start as well. finishFailed is asked only afterwards, because
    // doneOutput writes the last frame and completes the file.
    output.doneOutput();
    run.finishFailed = output.finishFailed();
    run.error = output.getLastError();
    return run;
}

} // namespace

// 2600 seconds take 260 points ten seconds apart (0 s to 2590 s), more than the 256 the file
// keeps room for: every second one is kept, each the first frame (of 4096 samples) from its
// time on.
TEST(FlacOutput, LongFilesGetSeekPointsFurtherApart) {
    TestFolder folder(currentTestName());
    tvSettingsManager settings = settingsWith({{SettingsID::flacVerify, 0}});
    const std::string flac = folder.file("long.flac");
    // Silence keeps 20.8 million samples down to a small file.
    const DirectRun run = encodeDirectly(flac, settings, 1, 8000, 2600.0, false);
    ASSERT_EQ(run.initResult, 0) << run.initError;
    ASSERT_FALSE(run.finishFailed) << run.error;
    EXPECT_TRUE(flacTestPasses(flac));
    EXPECT_TRUE(seekTableLeadsToFrames(flac, 130));
    const std::string table =
        commandOutput("metaflac --list --block-type=SEEKTABLE " + shellQuoted(flac));
    // Points count from 0, so point 1 stands for 20 s, sample 160000. Frame 39 starts at 159744,
    // just too early; frame 40 starts at 40 x 4096 = 163840.
    EXPECT_TRUE(contains(table, "point 1: sample_number=163840,")) << table;
}

struct RejectCase {
    const char* name;
    Settings settings;
    int channels;
    int samplerate;
    const char* error;
};

class FlacOutputRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(FlacOutputRejects, FailBeforeWritingAFile) {
    const RejectCase& row = GetParam();
    TestFolder folder(currentTestName());
    tvSettingsManager settings = settingsWith(row.settings);
    const std::string path = folder.file("out.flac");
    const DirectRun run = encodeDirectly(path, settings, row.channels, row.samplerate, 0.1);
    // The refusal has to come from initOutput itself, not from the first block of samples.
    EXPECT_EQ(run.initResult, -1);
    EXPECT_EQ(run.initError, row.error);
    EXPECT_FALSE(fs::exists(path));
}

// Each row lies just outside what is allowed. A FLAC header has 20 bits for the sample rate, at
// most 1048575, and the last row asks for one more.
INSTANTIATE_TEST_SUITE_P(
    Rows, FlacOutputRejects,
    ::testing::Values(
        RejectCase{"LevelAbove8",
                   {{SettingsID::flacLevel, 9}},
                   2,
                   44100,
                   "Unsupported FLAC compression level 9 (0 to 8)."},
        RejectCase{"NegativeLevel",
                   {{SettingsID::flacLevel, -1}},
                   2,
                   44100,
                   "Unsupported FLAC compression level -1 (0 to 8)."},
        RejectCase{"NineChannels", {}, 9, 44100, "FLAC holds 1 to 8 channels, not 9."},
        RejectCase{
            "RateTooHigh", {}, 2, 1048576, "FLAC does not hold a sample rate of 1048576 Hz."}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

TEST(FlacOutput, UnwritableFolderFailsAndLeavesNoFile) {
    TestFolder folder(currentTestName());
    // A file where the folder should be: no user, not even root, can create the output there.
    const std::string notAFolder = folder.file("not-a-folder");
    writeFileBytes(notAFolder, "x");
    tvSettingsManager settings;
    const DirectRun run = encodeDirectly(notAFolder + "/out.flac", settings, 2, 44100, 0.1);
    EXPECT_EQ(run.initResult, -1);
    // The text in brackets is the system's own reason and must reach the user along with ours.
    EXPECT_EQ(run.initError, "could not open output file (Not a directory)");

    // Through a conversion job: the file is not counted as converted, and nothing is left.
    const std::string wav = folder.file("tone.wav");
    ASSERT_TRUE(makeTone(wav, "-r 44100 -c 2 -b 16", 0.2));
    const Converted converted = convertToFlac(wav, notAFolder);
    EXPECT_EQ(converted.result, tvEncoderInterface::resultOutputSkipped);
    // Lists the whole folder, so a temporary file under any name would be noticed. The names are
    // sorted because a directory is read in no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"not-a-folder", "tone.wav"}));
}

// The file size limit stands in for a full disk.
TEST(FlacOutput, FailedWritesAreErrors) {
    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    {
        // Frames of the first second no longer fit.
        FileSizeLimit limit(65536);
        // If the limit did not take hold, the checks below would say nothing about failed writes.
        ASSERT_TRUE(limit.isApplied());
        const DirectRun run = encodeDirectly(folder.file("full.flac"), settings, 2, 44100, 2.0);
        ASSERT_EQ(run.initResult, 0) << run.initError;
        EXPECT_LT(run.lastResult, 0);
        EXPECT_TRUE(run.finishFailed);
        EXPECT_EQ(run.error, "could not write output file");
    }
    // Only the last frame, written when the stream ends, no longer fits.
    const std::string complete = folder.file("complete.flac");
    // Run without a limit to learn the full size. The file is around 96000 bytes (24000 frames of
    // 4 bytes), more than the limit above, so that one has to be gone by now.
    const DirectRun whole = encodeDirectly(complete, settings, 2, 44100, 0.5);
    ASSERT_FALSE(whole.finishFailed) << whole.error;
    EXPECT_TRUE(flacTestPasses(complete));
    const size_t completeSize = readFileBytes(complete).size();
    {
        // 24000 frames make five FLAC frames of 4096 and a last one of 3520, which takes far more
        // than 100 bytes. Cutting off 100 therefore hits only that last frame.
        FileSizeLimit limit(completeSize - 100);
        const DirectRun run = encodeDirectly(folder.file("end.flac"), settings, 2, 44100, 0.5);
        ASSERT_EQ(run.initResult, 0);
        // Every call of encodeSamples succeeds in this case; the loss shows only in finishFailed,
        // so a caller that looks at the encode results alone would take the file for complete.
        EXPECT_GE(run.lastResult, 0);
        EXPECT_TRUE(run.finishFailed);
        EXPECT_FALSE(run.error.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// vornic-convert

TEST(FlacConvert, CommandLineWritesFlac) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("song.wav");
    ASSERT_TRUE(makeTone(wav, "-r 44100 -c 2 -b 24", 0.5));
    // Runs the program built next to the tests, not one found on the search path.
    const std::string convert = shellQuoted(programFolder() + "/vornic-convert");
    ASSERT_EQ(runCommand(convert + " -q -t flac --set flacLevel=8 -o " +
                         shellQuoted(folder.path()) + " " + shellQuoted(wav)),
              0);
    const std::string flac = folder.file("song.flac");
    EXPECT_TRUE(flacTestPasses(flac));
    EXPECT_EQ(commandOutput("metaflac --show-bps " + shellQuoted(flac)), "24");
    // A 24-bit source fits FLAC as it is, so level 8 from the command line must still give every
    // sample back.
    EXPECT_TRUE(sameSamples(flacToolDecode(flac), soxDecodeInt32(wav)));
    EXPECT_TRUE(contains(commandOutput(convert + " --modules"), "FLAC Encoder"));
}
