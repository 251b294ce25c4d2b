// The Opus encoder and decoder modules, checked against opusenc, opusdec, opusinfo, ffmpeg and
// mutagen, and vornic-convert end to end.
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvOpusInputModule.h"
#include "tvOpusOutputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Interleaved 16-bit samples of one stream.
struct Pcm {
    int channels = 0;
    std::vector<int16_t> samples;

    // One frame is one sample of each channel. The check keeps a default Pcm, which the decode
    // helpers return on failure, from dividing by zero and makes it count as 0 frames.
    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

Pcm wavPcm(const std::string& wav) {
    // Stays at 0 channels when soxInfo reports nothing, so a decode that failed shows up as a
    // wrong frame count in the test instead of an exception from std::stoi on an empty string.
    Pcm pcm;
    const std::string channels = soxInfo(wav, "-c");
    if (channels.empty())
        return pcm;
    pcm.channels = std::stoi(channels);
    // Keeps the upper half of each 32-bit sample: 0x12340000 becomes 0x1234. Lower bits, as a
    // 24-bit source has them, are cut off without rounding.
    for (int32_t sample : soxDecodeInt32(wav))
        pcm.samples.push_back(int16_t(sample >> 16));
    return pcm;
}

// opusdec at the stream's own 48 kHz (it would resample to the encoder's input rate), in wave
// order.
Pcm opusdecPcm(const std::string& opus) {
    // The decoded wave file is written next to the Opus file, so the path given should lie in the
    // test's own folder.
    const std::string wav = opus + ".opusdec.wav";
    if (runCommand("opusdec --quiet --rate 48000 " + shellQuoted(opus) + " " + shellQuoted(wav)) !=
        0)
        return {};
    return wavPcm(wav);
}

// FFmpeg's Opus decoder shares no code with libopusfile.
Pcm ffmpegPcm(const std::string& opus, int channels) {
    // The raw samples say nothing about their layout, so the caller has to supply the channel
    // count; frames() divides by it.
    return {channels, ffmpegDecodeInt16(opus)};
}

// Level relative to one sample step, not to full scale: a constant 1000 gives 60 dB. Only
// differences between two such levels mean anything. Silence and an empty vector both give -90 dB,
// because the 1e-9 keeps the logarithm away from zero and the divisor is at least 1.
double rmsDb(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t sample : samples)
        sum += double(sample) * sample;
    return 10 * std::log10(sum / double(std::max<size_t>(samples.size(), 1)) + 1e-9);
}

// How far b is from a, as signal to difference in dB.
double snrDb(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Streams of different length cannot be compared sample by sample. The 0 dB returned for them,
    // and for empty ones, lies below the thresholds the tests ask for, so a failed decode cannot
    // pass as a match.
    if (a.size() != b.size() || a.empty())
        return 0;
    // A constant 1000 against a constant 999 gives 1000000 to 1, which is 60 dB. For identical
    // streams the noise is 0 and the 1e-9 below keeps the division finite. The measure is relative
    // to a, so the reference decoder's samples go first.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        signal += double(a[i]) * a[i];
        noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    }
    return 10 * std::log10(signal / (noise + 1e-9));
}

// Result of decodeWithModule. When opened is negative, only opened and error have been filled and
// the rest keeps its defaults, so tests check opened first.
struct Decoded {
    int opened = 0;
    std::string error;
    std::string description;
    InputInfo info;
    Pcm pcm;
    int lastResult = 0;
    float percentAtEnd = 0;
};

// Decodes with our module until the end or the first error.
Decoded decodeWithModule(const std::string& path) {
    Decoded decoded;
    OpenedInput<tvOpusInputModule> opened;
    tvOpusInputModule& input = opened.input;
    decoded.opened = opened.open(path);
    if (decoded.opened < 0) {
        decoded.error = input.getLastError();
        return decoded;
    }
    // Description and info are taken between opening and decoding, so they show what the module
    // knows from opening alone.
    input.getDescription(decoded.description);
    decoded.info = infoOf(input);
    // The module has to deliver 16 bits at 48 kHz whatever rate the encoder was fed with. The
    // sample type of decodeAll below relies on the 16 bits.
    EXPECT_EQ(opened.container.getInputBits(), 16);
    EXPECT_EQ(opened.container.getInputSamplerate(), 48000);
    decoded.pcm.channels = opened.container.getInputChannels();
    DecodeRun<int16_t> run = decodeAll<int16_t>(input, opened.container);
    decoded.lastResult = run.lastResult;
    decoded.pcm.samples = std::move(run.samples);
    // Error text and progress are read before doneInput, so they describe the state in which the
    // decode loop stopped.
    decoded.error = input.getLastError();
    decoded.percentAtEnd = input.percentDone();
    // A last result of 0 is the regular end of the stream and a negative one an error; doneInput
    // is told which of the two happened.
    input.doneInput(decoded.lastResult == 0);
    return decoded;
}

struct ConvertRun {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs the converter with arguments passed to the shell as they are, so callers quote their paths
// themselves. Standard error goes through a file to keep it apart from standard output, which the
// --info test searches. Each run in the same folder overwrites that file, hence it is read at
// once.
ConvertRun runConvert(const TestFolder& folder, const std::string& arguments) {
    ConvertRun run;
    const std::string errFile = folder.file("convert.err");
    run.status = runCommand(shellQuoted(programFolder() + "/vornic-convert") + " " + arguments +
                                " 2>" + shellQuoted(errFile),
                            &run.out);
    run.err = readFileBytes(errFile);
    return run;
}

// opusinfo's report; empty when it finds the stream invalid.
std::string opusinfo(const std::string& opus) {
    std::string output;
    // A warning fails the test just as a bad exit status does, and 2>&1 brings messages from both
    // streams into the searched text. ADD_FAILURE does not leave the function, so the caller still
    // gets the report for its own checks.
    if (runCommand("opusinfo " + shellQuoted(opus) + " 2>&1", &output) != 0 ||
        contains(output, "WARNING") || contains(output, "ERROR"))
        ADD_FAILURE() << "opusinfo refuses " << opus << ":\n" << output;
    return output;
}

double opusinfoKbps(const std::string& report) {
    // The audio alone: the headers weigh much in a file of a second.
    const std::string label = "w/o overhead: ";
    const size_t at = report.find(label);
    // A report without the label gives 0, which misses any expected rate above zero. std::atof
    // stops at the first character that is not part of the number, so the unit behind it does no
    // harm.
    return at == std::string::npos ? 0 : std::atof(report.c_str() + at + label.size());
}

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, no reflection, no final inversion.
uint32_t oggCrc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        // Each byte enters at the top because the highest bit is processed first. Starting from 0,
        // the byte 0x01 becomes 0x01000000, seven shifts move it to 0x80000000, and the eighth
        // shifts it out and leaves 0x04c11db7.
        crc ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The file with the output gain of its OpusHead (first page) set to gain/256 dB.
std::string withHeaderGain(std::string file, int16_t gain) {
    // Byte 26 of a page counts the entries of the segment table that follows, and the sum of those
    // entries is the length of the page's data. With a single entry of 19, the page is 27 + 1 + 19
    // = 47 bytes long and its data starts at 28.
    const size_t segments = uint8_t(file.at(26));
    size_t pageSize = 27 + segments;
    for (size_t s = 0; s < segments; ++s)
        pageSize += uint8_t(file[27 + s]);
    const size_t head = 27 + segments;
    // The gain is a signed 16-bit number stored low byte first, 16 bytes into the packet. For -6
    // dB it is -1536, or 0xFA00, so the bytes are 0x00 and 0xFA. Going through uint16_t keeps the
    // sign out of the shift.
    file[head + 16] = char(uint16_t(gain) & 0xff);
    file[head + 17] = char(uint16_t(gain) >> 8);
    // The checksum is defined over the page with its own four bytes set to zero. Without clearing
    // them the old checksum would enter the new one and decoders would reject the page.
    for (size_t i = 22; i < 26; ++i)
        file[i] = 0;
    const uint32_t crc = oggCrc(file.substr(0, pageSize));
    // Stored low byte first, like the other numbers of the page header.
    for (int i = 0; i < 4; ++i)
        file[22 + size_t(i)] = char(crc >> (8 * i));
    return file;
}

// Where the last Ogg page begins.
size_t lastPageStart(const std::string& file) {
    // Searches backwards for the mark that starts each page, so no page sizes have to be added up
    // from the front.
    return file.rfind("OggS");
}

// The options go to the shell unquoted so that one string can hold several of them; only the two
// paths are quoted. True means that opusenc ended with status 0.
bool opusenc(const std::string& wav, const std::string& opus, const std::string& options = "") {
    return runCommand("opusenc --quiet " + options + " " + shellQuoted(wav) + " " +
                      shellQuoted(opus)) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Encoder: what we write, read by the tools of others

struct EncodeCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and consist
    // of letters, digits and underscores.
    const char* name;
    int channels;
    int samplerate;
    int bits;
    Settings settings;
    double cbrKbps; // what a constant bit rate stream averages; 0 for the others
};

class OpusOutputFiles : public ::testing::TestWithParam<EncodeCase> {};

// One second of tones is encoded by vornic-convert and then judged from three sides: opusinfo for
// the headers, opusdec and FFmpeg for the sound, and last our own decoder.
TEST_P(OpusOutputFiles, PassOpusinfoAndDecodeElsewhereToTheirLengthAndLoudness) {
    const EncodeCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    ASSERT_TRUE(soxGenerate(wav,
                            "-r " + std::to_string(row.samplerate) + " -c " +
                                std::to_string(row.channels) + " -b " + std::to_string(row.bits),
                            channelToneEffects(row.channels, 1.0) + " vol 0.4"));
    std::string sets;
    // The rows hold setting ids, but the command line wants names. The table, which ends at an
    // entry with a null name, is searched for each id, and a match adds one --set name=value. A
    // row without settings adds nothing and so tests the defaults.
    for (const auto& [id, value] : row.settings)
        for (const SettingsVariable* v = theSettingsVariables; v->name; ++v)
            if (v->id == id)
                sets += std::string(" --set ") + v->name + "=" + std::to_string(value);
    const ConvertRun convert =
        runConvert(folder, "-q -t opus" + sets + " -o " + shellQuoted(folder.file("out")) + " " +
                               shellQuoted(wav));
    // Stops here on failure, since every later check needs the output file.
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::string opus = folder.file("out/source.opus");

    const std::string report = opusinfo(opus);
    EXPECT_TRUE(contains(report, "Channels: " + std::to_string(row.channels))) << report;
    EXPECT_TRUE(contains(report, "Original sample rate: " + std::to_string(row.samplerate)))
        << report;
    EXPECT_TRUE(contains(report, "Playback gain: 0 dB")) << report;
    // Variable rates follow the signal (these tones take more than the target).
    if (row.cbrKbps > 0) {
        // Three percent either way: for 96 kbps, 93.12 to 98.88 pass.
        EXPECT_NEAR(opusinfoKbps(report), row.cbrKbps, row.cbrKbps * 0.03) << report;
    }

    // One second at any input rate is 48000 frames once the pre-skip is dropped.
    const double sourceLevel = rmsDb(wavPcm(wav).samples);
    for (const Pcm& decoded : {opusdecPcm(opus), ffmpegPcm(opus, row.channels)}) {
        EXPECT_EQ(decoded.frames(), 48000u);
        EXPECT_NEAR(rmsDb(decoded.samples), sourceLevel, 1.0);
        // For the foreign decoders the channel order is checked only above stereo; our own decoder
        // is checked below for mono and stereo too.
        if (row.channels > 2) {
            EXPECT_TRUE(everyToneInItsPlace(decoded.samples, row.channels, 48000));
        }
    }

    // And back through our own decoder.
    const Decoded ours = decodeWithModule(opus);
    ASSERT_EQ(ours.opened, 0) << ours.error;
    EXPECT_EQ(ours.lastResult, 0) << ours.error;
    EXPECT_EQ(ours.pcm.frames(), 48000u);
    EXPECT_NEAR(rmsDb(ours.pcm.samples), sourceLevel, 1.0);
    EXPECT_TRUE(everyToneInItsPlace(ours.pcm.samples, row.channels, 48000));
}

// Only the row with a constant bit rate has a nonzero last value and so runs the rate check. One
// and eight channels are the limits of what the encoder takes, and complexity 0 is the lowest
// setting.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpusOutputFiles,
    ::testing::Values(
        EncodeCase{"Mono44100Vbr64", 1, 44100, 16, {{SettingsID::opusBitrate, 64}}, 0},
        EncodeCase{"Stereo48000Bits24Default", 2, 48000, 24, {}, 0},
        EncodeCase{"Stereo22050Cbr96Complexity3",
                   2,
                   22050,
                   16,
                   {{SettingsID::opusBitrate, 96},
                    {SettingsID::opusBitrateMode, OpusBitrateMode::constant},
                    {SettingsID::opusComplexity, 3}},
                   96},
        EncodeCase{"Stereo32000Constrained",
                   2,
                   32000,
                   16,
                   {{SettingsID::opusBitrateMode, OpusBitrateMode::constrained},
                    {SettingsID::opusComplexity, 0}},
                   0},
        EncodeCase{"Surround51", 6, 48000, 16, {{SettingsID::opusBitrate, 256}}, 0},
        EncodeCase{"Surround71", 8, 44100, 16, {{SettingsID::opusBitrate, 320}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    int channels;
    Settings settings;
    const char* error;
};

class OpusOutputRefuses : public ::testing::TestWithParam<RefusedCase> {};

// Calls the module directly, without the converter, so the return value and the exact error text
// can be compared.
TEST_P(OpusOutputRefuses, BeforeWritingAFile) {
    const RefusedCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string opus = folder.file("out.opus");
    tvOpusOutputModule output;
    tvSettingsManager settings = settingsWith(row.settings);
    tvTrackInfo track;
    tvSampleContainer container;
    // Depth and rate are ones the encoder accepts, which leaves the row's own value as the only
    // reason to refuse.
    container.setInputFormat(16, 44100, row.channels);
    EXPECT_LT(output.initOutput(opus.c_str(), settings, track, container), 0);
    EXPECT_STREQ(output.getLastError(), row.error);
    // The values have to be checked before the file is created, or a refused encode would leave an
    // empty file behind.
    EXPECT_FALSE(fs::exists(opus));
    // Calling doneOutput after a failed initOutput has to be harmless and must not be reported as
    // a failed finish.
    output.doneOutput();
    EXPECT_FALSE(output.finishFailed());
}

// Most values lie one step outside their range: 9 channels for 1 to 8, 5 and 511 kbps for 6 to
// 510, complexity 11 for 0 to 10. A change to a limit or a message has to be repeated here.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpusOutputRefuses,
    ::testing::Values(
        RefusedCase{"NineChannels", 9, {}, "The Opus encoder takes one to eight channels, not 9."},
        RefusedCase{"BitrateBelow6",
                    2,
                    {{SettingsID::opusBitrate, 5}},
                    "The Opus bit rate must be 6 to 510 kbps, not 5 kbps."},
        RefusedCase{"BitrateAbove510",
                    2,
                    {{SettingsID::opusBitrate, 511}},
                    "The Opus bit rate must be 6 to 510 kbps, not 511 kbps."},
        RefusedCase{"UnknownMode",
                    2,
                    {{SettingsID::opusBitrateMode, 3}},
                    "Unsupported Opus bit-rate mode 3."},
        RefusedCase{"Complexity11",
                    2,
                    {{SettingsID::opusComplexity, 11}},
                    "The Opus complexity must be 0 to 10, not 11."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpusOutput, DescribesItsSettingsAndNamesItsLibrary) {
    TestFolder folder(currentTestName());
    tvOpusOutputModule output;
    EXPECT_TRUE(output.isAvailable());
    EXPECT_STREQ(output.getOutputExtension(), "opus");
    std::string version;
    output.getVersionString(version, 0);
    EXPECT_TRUE(contains(version, "libopusenc")) << version;
    // The preset text shows that getDescription leaves its argument alone as long as no output has
    // been opened.
    std::string description = "unchanged";
    output.getDescription(description);
    EXPECT_EQ(description, "unchanged");

    tvSettingsManager settings =
        settingsWith({{SettingsID::opusBitrate, 96},
                      {SettingsID::opusBitrateMode, OpusBitrateMode::constrained},
                      {SettingsID::opusComplexity, 5}});
    tvTrackInfo track;
    tvSampleContainer container;
    container.setInputFormat(16, 44100, 2);
    ASSERT_EQ(output.initOutput(folder.file("a.opus").c_str(), settings, track, container), 0);
    // 4800 stereo frames are 9600 values. encodeSamples counts frames, so it has to answer 4800
    // although the encoder works at 48000 Hz and the input is 44100 Hz.
    const std::vector<int16_t> silence(2 * 4800, 0);
    container.putSamplesInterleaved(silence.data(), 4800);
    EXPECT_EQ(output.encodeSamples(container), 4800);
    output.getDescription(description);
    EXPECT_EQ(description, "Opus, Constrained Variable Bitrate: 96 kbps, Complexity: 5, 48000 Hz "
                           "(from 44100 Hz), 2 channels");
    output.doneOutput();
    EXPECT_FALSE(output.finishFailed()) << output.getLastError();
    // Called for its check alone: it fails the test if the file is faulty. It has to follow
    // doneOutput, which completes the file.
    opusinfo(folder.file("a.opus"));
}

namespace {

// The comments of an Opus file as mutagen reads them, sorted, one "key=value|value" line
// each, then one line per picture: type, MIME type, description, width and the data in hex.
std::string opusTags(const std::string& path) {
    std::string tags;
    // The script stands in double quotes for the shell, so its Python strings use single ones, and
    // the path arrives as sys.argv[1]. Sorting makes the result independent of the order in which
    // the tags were written. Pictures are kept apart because their value is a base64-coded FLAC
    // picture block.
    EXPECT_EQ(runCommand("/usr/bin/python3 -c \"import sys\n"
                         "from mutagen.oggopus import OggOpus\n"
                         "from mutagen.flac import Picture\n"
                         "import base64\n"
                         "f = OggOpus(sys.argv[1])\n"
                         "for k, v in sorted(f.tags.items()):\n"
                         "    if k != 'metadata_block_picture': print(k + '=' + '|'.join(v))\n"
                         "for b in f.tags.get('metadata_block_picture', []):\n"
                         "    p = Picture(base64.b64decode(b))\n"
                         "    print(p.type, p.mime, p.desc, p.width, p.data.hex())\n\" " +
                             shellQuoted(path),
                         &tags),
              0);
    return tags;
}

} // namespace

TEST(OpusConvert, TagsAndPictureOfTheSourceArrive) {
    TestFolder folder(currentTestName());
    const std::string flac = folder.file("song.flac");
    const std::string png = folder.file("cover.png");
    ASSERT_TRUE(makeTone(folder.file("song.wav"), "-r 44100 -c 2 -b 16", 0.5));
    ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i color=red:s=8x8 -frames:v 1 " +
                         shellQuoted(png)),
              0);
    // The tags are chosen for what may go wrong on the way: a title outside ASCII, two artists
    // that must stay two values in their order, and a track number with a total that must arrive
    // as two separate comments.
    ASSERT_EQ(runCommand("flac -s -f -o " + shellQuoted(flac) + " " +
                         shellQuoted(folder.file("song.wav")) +
                         " && metaflac --set-tag=TITLE=Tītle --set-tag=ARTIST=One "
                         "--set-tag=ARTIST=Two --set-tag=TRACKNUMBER=3/12 "
                         "--set-tag=ALBUM=Album --set-tag=REPLAYGAIN_TRACK_GAIN=-3.5 "
                         "--import-picture-from='3||Front||" +
                         png + "' " + shellQuoted(flac)),
              0);

    const ConvertRun convert = runConvert(
        folder, "-q -t opus -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(flac));
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::string opus = folder.file("out/song.opus");
    opusinfo(opus);

    const std::string tags = opusTags(opus);
    // Type 3, MIME type, description and the width of 8 pixels, in the order in which opusTags
    // prints them; the file's bytes follow in hex.
    std::string expectedPicture = "3 image/png Front 8 ";
    // The byte has to be unsigned: 0x89, the first one of a PNG, gives the digits 8 and 9, while a
    // signed char would give a negative index.
    for (unsigned char byte : readFileBytes(png)) {
        const char* digits = "0123456789abcdef";
        expectedPicture += digits[byte >> 4];
        expectedPicture += digits[byte & 15];
    }
    // The whole text is compared, so a tag too many fails as surely as a missing one.
    EXPECT_EQ(tags, "album=Album\n"
                    "artist=One|Two\n"
                    "replaygain_track_gain=-3.5\n"
                    "title=Tītle\n"
                    "tracknumber=3\n"
                    "tracktotal=12\n" +
                        expectedPicture + "\n");
}

// Without tag copying the file still carries the track texts the decoder gave; an ID3v1
// title is Latin-1 bytes, which Opus comments hold only as UTF-8.
TEST(OpusConvert, WithoutTagCopyingTheTrackTextsStay) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("latin.wav");
    ASSERT_TRUE(makeTone(wav, "-r 44100 -c 1 -b 16", 0.2));
    // The ID3v1 tag goes behind the wave data at the end of the file. The byte E9 is é in Latin-1
    // and has to arrive as C3 A9. Genre number 17 is Rock, and the two empty texts must not
    // produce comments.
    writeFileBytes(wav, readFileBytes(wav) + id3v1Tag("Caf\xE9", "Artist", "", "1999", "", 4, 17));
    const ConvertRun convert =
        runConvert(folder, "-q -t opus --set copyTags=0 -o " + shellQuoted(folder.file("out")) +
                               " " + shellQuoted(wav));
    ASSERT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(opusTags(folder.file("out/latin.opus")),
              "artist=Artist\ndate=1999\ngenre=Rock\ntitle=Caf\xC3\xA9\ntracknumber=4\n");
}

TEST(OpusConvert, OpusBecomesAWavOfOpusdecLengthAndAnInfoLine) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    const std::string opus = folder.file("song.opus");
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 1.5 sine 440 pinknoise vol 0.5"));
    ASSERT_TRUE(opusenc(wav, opus, "--bitrate 96"));

    const ConvertRun convert = runConvert(
        folder, "-q -t wav -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(opus));
    ASSERT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(soxInfo(folder.file("out/song.wav"), "-r"), "48000");
    const Pcm ours = wavPcm(folder.file("out/song.wav"));
    const Pcm theirs = opusdecPcm(opus);
    // 1.5 seconds at 48 kHz, although the source had 66150 frames at 44100 Hz.
    EXPECT_EQ(ours.frames(), 72000u);
    EXPECT_EQ(ours.frames(), theirs.frames());
    // Compares two decodes of the same stream, not the decode with the source, so the loss of the
    // encoding plays no part and the match can be this close.
    EXPECT_GT(snrDb(theirs.samples, ours.samples), 60.0);

    const ConvertRun info = runConvert(folder, "--info " + shellQuoted(opus));
    EXPECT_EQ(info.status, 0) << info.err;
    // The length is in whole seconds, so 1.5 is reported as 1. The description is matched in two
    // pieces because the bit rate between them depends on what the encoder made of the signal.
    for (const char* part :
         {"\"ok\":true", "\"length\":1", "\"samplerate\":48000", "\"channels\":2",
          "\"module\":\"Opus Decoder\"", "\"description\":\"Opus, ",
          " kbps, 2 channels, 48000 Hz (encoded from 44100 Hz)\""})
        EXPECT_TRUE(contains(info.out, part)) << part << "\n" << info.out;
}

// ---------------------------------------------------------------------------------------------
// Decoder: files of opusenc

struct DecodeCase {
    const char* name;
    int channels;
    int links; // opusenc files chained with cat, the first at linkRate, the others at 48 kHz
    int linkRate;
};

class OpusInputFiles : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(OpusInputFiles, DecodeToTheLengthOfOpusdecInWaveOrder) {
    const DecodeCase& row = GetParam();
    TestFolder folder(currentTestName());
    std::string chained;
    for (int link = 0; link < row.links; ++link) {
        const std::string wav = folder.file("link" + std::to_string(link) + ".wav");
        const std::string opus = folder.file("link" + std::to_string(link) + ".opus");
        ASSERT_TRUE(soxGenerate(wav,
                                "-b 16 -r " + std::to_string(link == 0 ? row.linkRate : 48000) +
                                    " -c " + std::to_string(row.channels),
                                channelToneEffects(row.channels, 0.7) + " vol 0.4"));
        // Links of one chained file need serial numbers of their own.
        ASSERT_TRUE(opusenc(wav, opus, "--serial " + std::to_string(link + 1)));
        // Ogg allows streams to follow one another directly, so joining the bytes is enough to
        // make a chained file.
        chained += readFileBytes(opus);
    }
    const std::string opus = folder.file("in.opus");
    writeFileBytes(opus, chained);

    const Pcm theirs = opusdecPcm(opus);
    const Decoded ours = decodeWithModule(opus);
    ASSERT_EQ(ours.opened, 0) << ours.error;
    EXPECT_EQ(ours.lastResult, 0) << ours.error;
    EXPECT_EQ(ours.info.channels, row.channels);
    EXPECT_EQ(ours.info.samplerate, 48000);
    // Whole seconds again: a single link of 0.7 seconds gives 0, two links of 1.4 seconds together
    // give 1.
    EXPECT_EQ(ours.info.length, int(0.7 * row.links));
    EXPECT_GT(ours.info.bitrate, 0);
    EXPECT_EQ(ours.percentAtEnd, 100.0f);
    // 0.7 seconds at 48 kHz are 33600 frames for each link, also for one encoded from 44100 Hz. A
    // decoder that stopped after the first link, or kept the pre-skip of the second, would miss
    // this number.
    EXPECT_EQ(ours.pcm.frames(), size_t(33600) * size_t(row.links));
    EXPECT_EQ(ours.pcm.frames(), theirs.frames());
    EXPECT_GT(snrDb(theirs.samples, ours.pcm.samples), 50.0);
    EXPECT_TRUE(everyToneInItsPlace(ours.pcm.samples, row.channels, 48000));
}

INSTANTIATE_TEST_SUITE_P(Rows, OpusInputFiles,
                         ::testing::Values(DecodeCase{"Mono", 1, 1, 44100},
                                           DecodeCase{"Stereo", 2, 1, 48000},
                                           DecodeCase{"Three", 3, 1, 48000},
                                           DecodeCase{"Surround51", 6, 1, 48000},
                                           DecodeCase{"Surround71", 8, 1, 48000},
                                           DecodeCase{"ChainedStereo", 2, 2, 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpusInput, AppliesTheHeaderGain) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("in.wav");
    const std::string plain = folder.file("plain.opus");
    const std::string quieter = folder.file("quieter.opus");
    ASSERT_TRUE(soxGenerate(wav, "-r 48000 -c 2 -b 16", "synth 0.5 sine 440 vol 0.5"));
    ASSERT_TRUE(opusenc(wav, plain));
    // The header counts in 1/256 dB, so -6 dB is -1536. The audio pages stay as they are, which
    // leaves the gain as the only difference between the two files.
    writeFileBytes(quieter, withHeaderGain(readFileBytes(plain), -6 * 256));

    const Decoded full = decodeWithModule(plain);
    const Decoded reduced = decodeWithModule(quieter);
    ASSERT_EQ(reduced.opened, 0) << reduced.error;
    EXPECT_EQ(reduced.lastResult, 0) << reduced.error;
    // Checked twice: against the plain file for the amount, and against opusdec for applying the
    // gain exactly once.
    EXPECT_NEAR(rmsDb(reduced.pcm.samples), rmsDb(full.pcm.samples) - 6.0, 0.1);
    EXPECT_NEAR(rmsDb(reduced.pcm.samples), rmsDb(opusdecPcm(quieter).samples), 0.1);
    EXPECT_TRUE(contains(reduced.description, ", gain -6.00 dB")) << reduced.description;
}

TEST(OpusInput, LeavesUnopenedQueriesAlone) {
    tvOpusInputModule input;
    EXPECT_TRUE(input.isAvailable());
    std::string version;
    input.getVersionString(version, 0);
    EXPECT_TRUE(contains(version, "libopus")) << version;
    EXPECT_TRUE(infoOf(input).allUntouched());
    std::string description = "unchanged";
    input.getDescription(description);
    EXPECT_EQ(description, "unchanged");
    EXPECT_EQ(input.percentDone(), 0.0f);
    tvSampleContainer container;
    // Decoding without an opened file has to return an error.
    EXPECT_LT(input.decodeSamples(container), 0);
}

struct BrokenCase {
    const char* name;
    // The broken file made from a good one of about two seconds.
    std::string (*damage)(const std::string& good);
    // False means that opening itself has to fail; true means that opening succeeds and decoding
    // ends with an error.
    bool opens;
    const char* error;
};

class OpusInputBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(OpusInputBroken, EndWithAClearError) {
    const BrokenCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("in.wav");
    const std::string good = folder.file("good.opus");
    ASSERT_TRUE(soxGenerate(wav, "-r 48000 -c 2 -b 16", "synth 2 sine 440 pinknoise vol 0.5"));
    // At most 100 ms of audio per page spreads the two seconds over many pages, so that the rows
    // can cut, damage or drop one in the middle.
    ASSERT_TRUE(opusenc(wav, good, "--max-delay 100"));
    const std::string broken = folder.file("broken.opus");
    writeFileBytes(broken, row.damage(readFileBytes(good)));

    const Decoded decoded = decodeWithModule(broken);
    if (row.opens) {
        ASSERT_EQ(decoded.opened, 0) << decoded.error;
        EXPECT_LT(decoded.lastResult, 0);
    } else {
        EXPECT_LT(decoded.opened, 0);
    }
    // Compared as a whole, so each kind of damage needs exactly its own message.
    EXPECT_EQ(decoded.error, row.error);
}

// Every row expects opening to fail, even where the headers are intact and the damage lies in the
// middle or at the end. The module therefore has to look through the pages up to the last one
// before it accepts a file.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpusInputBroken,
    ::testing::Values(
        BrokenCase{"CutInsideAPage",
                   [](const std::string& good) { return good.substr(0, good.size() / 2); }, false,
                   "The file is truncated: its last Ogg page is cut."},
        BrokenCase{"LastByteMissing",
                   [](const std::string& good) { return good.substr(0, good.size() - 1); }, false,
                   "The file is truncated: its last Ogg page is cut."},
        BrokenCase{"LastPageMissing",
                   [](const std::string& good) { return good.substr(0, lastPageStart(good)); },
                   false, "The file is truncated: the Opus stream ends before its last page."},
        BrokenCase{"BytesChangedInTheMiddle",
                   [](const std::string& file) {
                       std::string good = file;
                       // Inverting 16 bytes leaves the file's length unchanged, so the damage does
                       // not look like a cut.
                       for (size_t i = good.size() / 2; i < good.size() / 2 + 16; ++i)
                           good[i] = char(~good[i]);
                       return good;
                   },
                   false, "The file is damaged: an Ogg page fails its checksum."},
        BrokenCase{"PageLostInTheMiddle",
                   [](const std::string& good) {
                       // The second page of audio is left out.
                       const size_t second = good.find("OggS", good.find("OggS", 1) + 1);
                       const size_t third = good.find("OggS", second + 1);
                       const size_t fourth = good.find("OggS", third + 1);
                       // The pages left are intact and their checksums still hold; only the gap in
                       // their sequence numbers tells that one is gone.
                       return good.substr(0, third) + good.substr(fourth);
                   },
                   false, "The file is damaged: an Ogg page is missing."},
        BrokenCase{"NotOpus", [](const std::string&) { return std::string(5000, 'x'); }, false,
                   "Input does not appear to be an Ogg Opus stream."},
        BrokenCase{"Empty", [](const std::string&) { return std::string(); }, false,
                   "Input does not appear to be an Ogg Opus stream."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpusConvert, TruncatedFileIsNotCountedAsConverted) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("in.wav");
    const std::string good = folder.file("good.opus");
    ASSERT_TRUE(soxGenerate(wav, "-r 48000 -c 2 -b 16", "synth 2 sine 440 vol 0.5"));
    ASSERT_TRUE(opusenc(wav, good));
    const std::string cut = folder.file("cut.opus");
    const std::string bytes = readFileBytes(good);
    // Two thirds of the file keep the headers and much of the audio, so a converter that ignored
    // the cut could still write a playable but shortened wave file.
    writeFileBytes(cut, bytes.substr(0, bytes.size() * 2 / 3));

    const ConvertRun convert = runConvert(
        folder, "-q -t wav -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(cut));
    // A refused input has to show in the exit status, in a message that names the module, and in
    // the absence of an output file.
    EXPECT_EQ(convert.status, 1);
    EXPECT_TRUE(
        contains(convert.err, ": Opus Decoder: The file is truncated: its last Ogg page is cut."))
        << convert.err;
    EXPECT_FALSE(fs::exists(folder.file("out/cut.wav")));
}
