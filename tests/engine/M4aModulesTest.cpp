// The M4A encoder and decoder modules, checked against ffmpeg, ffprobe, sox and mutagen:
// files made by ffmpeg decode (Apple Lossless bit-exact, AAC like ffmpeg's own decoder, to the
// exact length), our files are read by the other tools with their codec, length and tags, and
// damaged files and odd settings end with a clear error.
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvM4aInputModule.h"
#include "tvM4aOutputModule.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One field of ffprobe's report on the first audio stream ("codec_name", "duration_ts",
// "bits_per_raw_sample", "channels") or of the file's tags ("TAG:title").
std::string ffprobeField(const std::string& path, const std::string& field) {
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    // "TAG:title" becomes "format_tags=title", while "channels" becomes "stream=channels".
    const bool tag = field.rfind("TAG:", 0) == 0;
    const std::string entries = tag ? "format_tags=" + field.substr(4) : "stream=" + field;
    // The wrappers and the key are switched off, so the output is the bare value and callers can
    // compare it or turn it into a number directly.
    return commandOutput("ffprobe -v fatal -select_streams a:0 -show_entries " + entries +
                         " -of default=noprint_wrappers=1:nokey=1 " + shellQuoted(path));
}

// The top-level boxes of an MPEG-4 file, in order.
std::vector<std::string> topLevelBoxes(const std::string& bytes) {
    std::vector<std::string> boxes;
    // Each turn needs a full 8-byte header, a 4-byte size and a 4-byte name, so fewer than 8
    // trailing bytes end the walk instead of being read past the end.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        // The size is big-endian and counts the header too. Each byte goes through uint8_t first,
        // because a char may be signed and a byte such as 0xE0 would otherwise spread its sign
        // over the higher bits.
        uint64_t size = uint64_t(uint8_t(bytes[at])) << 24 |
                        uint64_t(uint8_t(bytes[at + 1])) << 16 |
                        uint64_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        // The name is stored before the size is judged, so a last box whose size stops the walk is
        // still in the list.
        boxes.push_back(bytes.substr(at + 4, 4));
        // A 32-bit size of 1 means that the real size is a 64-bit number straight after the name.
        // It is rebuilt from zero, eight bits at a time, from the bytes at offsets 8 to 15.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = size << 8 | uint8_t(bytes[at + 8 + size_t(i)]);
        }
        // A box can't be smaller than its own header. Size 0, which the format uses for "up to the
        // end of the file", also lands here; without the break it would keep the loop at the same
        // place for ever.
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

// Gives boxes.size() for a name that isn't there, so a missing box sorts behind every box that
// exists. Callers use this: "moov before mdat" fails when moov is missing, and a separate check
// against the size is needed to notice a missing mdat.
size_t boxIndex(const std::vector<std::string>& boxes, const std::string& name) {
    return size_t(std::find(boxes.begin(), boxes.end(), name) - boxes.begin());
}

// The outcome of one decode. When opening fails only the first result and the error are filled in,
// and the other fields keep their defaults.
struct Decoded {
    // What open() returned: negative for a file that was refused, 0 for one the tests accept as
    // open.
    int opened = 0;
    // The result that ended the decode loop: 0 at a regular end, negative after an error. It also
    // stays 0 when the file never opened, so look at the open result first.
    int lastResult = 0;
    // The module's last error, read after opening and once more after decoding, so it belongs to
    // whichever step came last.
    std::string error;
    std::string description;
    InputInfo info;
    int bits = 0;
    int channels = 0;
    std::vector<int32_t> samples; // at the top of 32-bit words
};

// Decodes with our module until the end or the first error.
Decoded decodeWithModule(const std::string& path) {
    // Steps are open, query, decode, close. The description, format and container values are read
    // between a successful open and the decode.
    Decoded decoded;
    OpenedInput<tvM4aInputModule> opened;
    tvM4aInputModule& input = opened.input;
    decoded.opened = opened.open(path);
    // Taken before the early return, since for a refused file this is the text that the tests
    // compare.
    decoded.error = input.getLastError();
    if (decoded.opened < 0)
        return decoded;
    input.getDescription(decoded.description);
    decoded.info = infoOf(input);
    decoded.bits = opened.container.getInputBits();
    decoded.channels = opened.container.getInputChannels();
    DecodeRun<int32_t> run = decodeAll<int32_t>(input, opened.container);
    decoded.lastResult = run.lastResult;
    decoded.samples = std::move(run.samples);
    decoded.error = input.getLastError();
    // The module is told whether the run reached its regular end. The error text has already been
    // copied by then, so closing can't change what the tests see.
    input.doneInput(run.lastResult == 0);
    return decoded;
}

// Keeps the upper half of each 32-bit word, so 0x12345678 becomes 0x1234. The low bits are dropped
// without rounding, which is close enough for correlations but not for a bit-exact comparison.
std::vector<int16_t> top16(const std::vector<int32_t>& samples) {
    std::vector<int16_t> result;
    result.reserve(samples.size());
    for (int32_t sample : samples)
        result.push_back(int16_t(sample >> 16));
    return result;
}

// The normalised correlation of two signals over the samples both have.
double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Only the shared part is compared, so a shortened signal can still score high. Tests that
    // care about the length check it separately.
    const size_t count = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    // The sums are kept in double because a single product of two 16-bit samples can reach 2^30,
    // and an int sum would overflow after a few of them.
    for (size_t i = 0; i < count; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    // Dividing by both energies takes the level out: {1, 2} against {2, 4} gives 10 / sqrt(5 * 20)
    // = 1. An empty or silent signal has no energy and gives 0, which fails the thresholds used
    // here instead of dividing by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct ConvertRun {
    int status = 0;
    std::string err;
};

// Runs the command-line converter and returns its status with whatever it wrote to the error
// stream. The arguments go into the shell line as they are, so callers must quote paths
// themselves.
ConvertRun runConvert(const TestFolder& folder, const std::string& arguments) {
    ConvertRun run;
    // Each run in the same folder overwrites this file, so the text is read back at once and kept
    // in the result.
    const std::string errFile = folder.file("convert.err");
    run.status = runCommand(shellQuoted(programFolder() + "/vornic-convert") + " -q " + arguments +
                            " 2>" + shellQuoted(errFile));
    run.err = readFileBytes(errFile);
    return run;
}

// ---------------------------------------------------------------------------------------
// Files ffmpeg made

struct FfmpegCase {
    const char* name;
    const char* codec; // ffmpeg's encoder options
    // The depth of the source WAV. Apple Lossless must come back at this depth, while the AAC rows
    // expect 16 bits from the decoder.
    int bits;
    int channels;
    int samplerate;
    bool lossless;
};

// An empty fixture that only ties the parameter type to the test. The rows come from the
// instantiation below, and the test body runs once for each of them.
class M4aInputReadsFfmpegFiles : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(M4aInputReadsFfmpegFiles, ToTheExactLength) {
    // Each row goes from a sox WAV through ffmpeg's encoder into our decoder. The reference is the
    // same WAV decoded by sox, so our own code isn't measured against itself.
    const FfmpegCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    const std::string m4a = folder.file("ffmpeg.m4a");
    // Deliberately checked as a fraction: the reported length is in whole seconds, so 1.3 must
    // read as 1. At 44100 Hz it makes 57330 frames, which is no multiple of AAC's 1024-frame
    // packets, so the last packet carries padding.
    const double seconds = 1.3;
    ASSERT_TRUE(soxGenerate(wav,
                            "-r " + std::to_string(row.samplerate) + " -c " +
                                std::to_string(row.channels) + " -b " + std::to_string(row.bits),
                            channelToneEffects(row.channels, seconds) + " vol 0.4"));
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -i " + shellQuoted(wav) + " " + row.codec +
                         " " + shellQuoted(m4a)),
              0);
    const std::vector<int32_t> source = soxDecodeInt32(wav);
    // Samples of all channels are interleaved in one vector, so a frame count is the size divided
    // by the channels.
    const size_t sourceFrames = source.size() / size_t(row.channels);

    const Decoded decoded = decodeWithModule(m4a);
    // Stops here on failure, because the remaining fields would hold only defaults and every later
    // check would add noise.
    ASSERT_EQ(decoded.opened, 0) << decoded.error;
    EXPECT_EQ(decoded.lastResult, 0) << decoded.error;
    EXPECT_EQ(decoded.channels, row.channels);
    EXPECT_EQ(decoded.info.channels, row.channels);
    EXPECT_EQ(decoded.info.samplerate, row.samplerate);
    EXPECT_EQ(decoded.info.length, int(seconds));
    EXPECT_GT(decoded.info.bitrate, 0);
    EXPECT_EQ(decoded.samples.size() / size_t(row.channels), sourceFrames)
        << "the encoder's delay and padding are not trimmed";
    // Lossless rows must match the source bit for bit. AAC changes the samples, so those rows use
    // correlation: a strict limit against ffmpeg's decode of the same file, and a looser one
    // against the source, which also contains the encoder's loss.
    if (row.lossless) {
        EXPECT_EQ(decoded.bits, row.bits);
        EXPECT_TRUE(contains(decoded.description, std::to_string(row.bits) + " bit"))
            << decoded.description;
        EXPECT_TRUE(sameSamples(decoded.samples, source));
    } else {
        EXPECT_EQ(decoded.bits, 16);
        const std::vector<int16_t> ours = top16(decoded.samples);
        // Samples are paired by position, so leftover encoder delay at the start would lower this
        // value as well as change the length.
        EXPECT_GT(correlation(ours, ffmpegDecodeInt16(m4a)), 0.999);
        EXPECT_GT(correlation(ours, top16(source)), 0.99);
    }
    EXPECT_TRUE(everyToneInItsPlace(top16(decoded.samples), row.channels, row.samplerate));
}

// The lambda turns the row's name into the test's name. GoogleTest requires these names to be
// unique within the suite and made of letters and digits, so a new row needs a name without spaces
// or dashes.
INSTANTIATE_TEST_SUITE_P(
    Rows, M4aInputReadsFfmpegFiles,
    ::testing::Values(FfmpegCase{"Alac16Mono", "-c:a alac", 16, 1, 44100, true},
                      FfmpegCase{"Alac16Stereo", "-c:a alac", 16, 2, 44100, true},
                      FfmpegCase{"Alac24Stereo", "-c:a alac", 24, 2, 96000, true},
                      FfmpegCase{"Alac24Surround51", "-c:a alac", 24, 6, 48000, true},
                      FfmpegCase{"AacMono", "-c:a aac -b:a 64k", 16, 1, 22050, false},
                      FfmpegCase{"AacStereo", "-c:a aac -b:a 128k", 16, 2, 44100, false},
                      FfmpegCase{"AacSurround51", "-c:a aac -b:a 384k", 16, 6, 48000, false}),
    [](const ::testing::TestParamInfo<FfmpegCase>& info) { return info.param.name; });

// Without an edit list, the length comes from iTunes' gapless note.
TEST(M4aInput, GaplessNoteWithoutEditListGivesTheLength) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    const std::string m4a = folder.file("note.m4a");
    // 1.1 s at 44100 Hz gives 48510 frames, the number that is written into the note further down.
    // Changing the duration or the rate means changing the note and the expected size too.
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 1.1 sine 440"));
    // ffmpeg is told to leave out the edit list, which would otherwise also describe the trimming
    // and hide whether the note is used.
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -i " + shellQuoted(wav) +
                         " -c:a aac -use_editlist 0 " + shellQuoted(m4a)),
              0);
    // 48510 frames: hex 0000BD7E.
    ASSERT_EQ(runCommand("/usr/bin/python3 -c \"import sys\n"
                         "from mutagen.mp4 import MP4, MP4FreeForm\n"
                         "f = MP4(sys.argv[1])\n"
                         "f['----:com.apple.iTunes:iTunSMPB'] = [MP4FreeForm(b' 00000000 00000400 "
                         "00000282 000000000000BD7E 00000000 00000000')]\n"
                         "f.save()\" " +
                         shellQuoted(m4a)),
              0);
    const Decoded decoded = decodeWithModule(m4a);
    ASSERT_EQ(decoded.opened, 0) << decoded.error;
    EXPECT_EQ(decoded.lastResult, 0) << decoded.error;
    // The note counts frames and the vector counts samples, hence the factor of two for stereo.
    EXPECT_EQ(decoded.samples.size(), 48510u * 2);
    EXPECT_GT(correlation(top16(decoded.samples), top16(soxDecodeInt32(wav))), 0.99);
}

// The list's columns come from the container's tags.
TEST(M4aInput, TrackInfoComesFromTheContainer) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    const std::string m4a = folder.file("tagged.m4a");
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 0.3 sine 440"));
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -i " + shellQuoted(wav) +
                         " -c:a aac -metadata title=Tïtle -metadata artist=Artist -metadata "
                         "album=Album -metadata date=2004-05-06 -metadata comment=Note -metadata "
                         "track=3/12 -metadata genre=Rock " +
                         shellQuoted(m4a)),
              0);
    OpenedInput<tvM4aInputModule> opened;
    ASSERT_EQ(opened.open(m4a), 0) << opened.input.getLastError();
    // Three fields aren't passed through as written: the date 2004-05-06 is reduced to its year,
    // the track 3/12 loses its total, and the genre Rock is expected as 17, its number in the
    // ID3v1 genre list.
    const std::pair<TrackTextType, const char*> expected[] = {
        {textTitle, "Tïtle"},  {textArtist, "Artist"}, {textAlbum, "Album"}, {textYear, "2004"},
        {textComment, "Note"}, {textTrack, "3"},       {textGenre, "17"}};
    for (const auto& [type, text] : expected) {
        // Declared inside the loop, so a field that is left unset compares as empty and not as the
        // previous field's text.
        std::string value;
        opened.trackInfo.getTextInfo(type, value);
        EXPECT_EQ(value, text) << "field " << type;
    }
}

// ---------------------------------------------------------------------------------------
// Files we write

struct WriteCase {
    const char* name;
    const char* sourceFormat; // sox output options of the source
    int channels;
    // Empty means the defaults, which the first row expects to be AAC.
    const char* settings;    // vornic-convert --set options
    const char* codec;       // as ffprobe names it
    // Also decides how strict the test is: above 0 the frame count must be exact, at 0 a small
    // difference in the container's duration is allowed.
    int bits;                // Apple Lossless: the depth written; 0 for AAC
    const char* description; // a part of our encoder's description
};

class M4aOutputWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(M4aOutputWrites, FilesOtherToolsRead) {
    // Each row is encoded by the command-line program, then judged three ways: by ffprobe and
    // mutagen, by our own decoder, and by ffmpeg's decoder.
    const WriteCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    const std::string flac = folder.file("song.flac");
    const std::string cover = folder.file("cover.jpg");
    const double seconds = 2.05;
    ASSERT_TRUE(soxGenerate(wav,
                            std::string(row.sourceFormat) + " -c " + std::to_string(row.channels),
                            channelToneEffects(row.channels, seconds) + " vol 0.4"));
    const std::vector<int32_t> source = soxDecodeInt32(wav);
    const size_t sourceFrames = source.size() / size_t(row.channels);
    // A 1 MB cover, so that the tags grow the index by far more than its padding: a real
    // picture with bytes after its end, which JPEG readers pass over.
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i color=red:s=16x16 -frames:v 1 " +
                         shellQuoted(cover)),
              0);
    std::string picture = readFileBytes(cover);
    // resize below must only ever lengthen the picture. If the JPEG were already larger than 1 MB
    // it would be cut, and would no longer be a whole picture with bytes after it.
    ASSERT_LT(picture.size(), size_t(1 << 20));
    picture.resize(1 << 20, '\x5A');
    writeFileBytes(cover, picture);
    // The tagged source: FLAC holds what our reader takes; float sources stay WAV.
    std::string input = wav;
    // FLAC stores integer samples only, so the floating-point row goes in as WAV. It therefore has
    // no tags, and the tag checks further down are skipped for it.
    if (!contains(row.sourceFormat, "floating")) {
        ASSERT_EQ(runCommand("flac -s -f -o " + shellQuoted(flac) + " " + shellQuoted(wav) +
                             " && metaflac --set-tag=TITLE=Tītle --set-tag=ARTIST=Artist "
                             "--set-tag=ALBUM=Album --set-tag=TRACKNUMBER=3/12 "
                             "--import-picture-from='3|image/jpeg|Front|16x16x24|" +
                             cover + "' " + shellQuoted(flac)),
                  0);
        input = flac;
    }
    // The converter names its output after the input: song.flac gives out/song.m4a and the
    // untagged source.wav gives out/source.m4a.
    const std::string m4a = folder.file("out/" + fs::path(input).stem().string() + ".m4a");

    const ConvertRun convert =
        runConvert(folder, std::string("-t m4a ") + row.settings + " -o " +
                               shellQuoted(folder.file("out")) + " " + shellQuoted(input));
    ASSERT_EQ(convert.status, 0) << convert.err;

    EXPECT_EQ(ffprobeField(m4a, "codec_name"), row.codec);
    EXPECT_EQ(ffprobeField(m4a, "channels"), std::to_string(row.channels));
    // The duration is compared as a number of audio frames, which works because the stream counts
    // time in samples. If ffprobe prints nothing, stoll throws and GoogleTest reports the test as
    // failed.
    const long long frames = std::stoll(ffprobeField(m4a, "duration_ts"));
    // AAC is stored in packets of 1024 frames, so the container's duration may differ from the
    // source by up to one packet: 2.05 s at 44100 Hz is 90405 frames, a little over 88 packets.
    // Apple Lossless has no such allowance.
    if (row.bits > 0) {
        EXPECT_EQ(frames, (long long)(sourceFrames));
        EXPECT_EQ(ffprobeField(m4a, "bits_per_raw_sample"), std::to_string(row.bits));
    } else {
        EXPECT_NEAR(double(frames), double(sourceFrames), 1024.0);
    }
    const std::vector<std::string> boxes = topLevelBoxes(readFileBytes(m4a));
    // With the index ahead of the audio a player can start before it has the whole file. The large
    // cover makes this hard to keep, because the index has to grow in front of audio data.
    EXPECT_LT(boxIndex(boxes, "moov"), boxIndex(boxes, "mdat")) << "the file does not stream";
    // Needed beside the line above, which would also hold for a file with moov but without any
    // mdat.
    EXPECT_LT(boxIndex(boxes, "mdat"), boxes.size());

    // Only the FLAC source was given tags and a cover. The mutagen line also compares the cover
    // byte for byte, so the filler after the picture's end has to survive too.
    if (input == flac) {
        EXPECT_EQ(ffprobeField(m4a, "TAG:title"), "Tītle");
        EXPECT_EQ(ffprobeField(m4a, "TAG:artist"), "Artist");
        EXPECT_EQ(
            commandOutput("/usr/bin/python3 -c \"import sys\n"
                          "from mutagen.mp4 import MP4\n"
                          "f = MP4(sys.argv[1])\n"
                          "print(f['\\xa9nam'][0], f['\\xa9alb'][0], f['trkn'][0], "
                          "len(f['covr'][0]), f['covr'][0] == open(sys.argv[2], 'rb').read())\" " +
                          shellQuoted(m4a) + " " + shellQuoted(cover)),
            "Tītle Album (3, 12) 1048576 True");
    }

    // Our decoder gives the exact length back; Apple Lossless every sample of the source.
    const Decoded decoded = decodeWithModule(m4a);
    ASSERT_EQ(decoded.opened, 0) << decoded.error;
    EXPECT_EQ(decoded.lastResult, 0) << decoded.error;
    // Holds for AAC as well: whatever the container's duration says, our decoder must give back
    // neither delay nor padding.
    EXPECT_EQ(decoded.samples.size(), source.size());
    // Bit-exact results are possible only for integer sources, as the float source is reduced to
    // 24 bits on writing. The way back to WAV picks its format from the depth in bytes less two:
    // 16 bits gives 0 and 24 bits gives 1.
    if (row.bits > 0 && !contains(row.sourceFormat, "floating")) {
        EXPECT_TRUE(sameSamples(decoded.samples, source));
        // WAV -> M4A -> WAV through the command line as well, at the source's depth.
        ASSERT_EQ(runConvert(folder, "-t wav --set waveOutFmt=" + std::to_string(row.bits / 8 - 2) +
                                         " -o " + shellQuoted(folder.file("back")) + " " +
                                         shellQuoted(m4a))
                      .status,
                  0);
        // The name is song.wav because only rows with a FLAC source get here, and their M4A is
        // called song.m4a.
        EXPECT_TRUE(sameSamples(soxDecodeInt32(folder.file("back/song.wav")), source));
    } else {
        EXPECT_GT(correlation(top16(decoded.samples), top16(source)), 0.99);
    }
    EXPECT_TRUE(everyToneInItsPlace(top16(decoded.samples), row.channels, decoded.info.samplerate));
    // ffmpeg decodes the same audio.
    EXPECT_GT(correlation(top16(decoded.samples), ffmpegDecodeInt16(m4a)), 0.999);
}

// A setting of m4aCodec=1 picks Apple Lossless and m4aAacMode=1 picks quality over bit rate. The
// 24-bit source of the 5.1 AAC row has no matching depth in the result, so its bits stay 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, M4aOutputWrites,
    ::testing::Values(
        WriteCase{"Aac128Stereo", "-r 44100 -b 16", 2, "", "aac", 0, "M4A (AAC), 128 kbps"},
        WriteCase{"AacQualityMono", "-r 32000 -b 16", 1, "--set m4aAacMode=1 --set m4aQuality=150",
                  "aac", 0, "Quality: 150"},
        WriteCase{"Aac51", "-r 48000 -b 24", 6, "--set m4aBitrate=320", "aac", 0, "320 kbps"},
        WriteCase{"Alac16Stereo", "-r 44100 -b 16", 2, "--set m4aCodec=1", "alac", 16, "16 bit"},
        WriteCase{"Alac24Stereo", "-r 96000 -b 24", 2, "--set m4aCodec=1", "alac", 24, "24 bit"},
        WriteCase{"Alac24Surround51", "-r 48000 -b 24", 6, "--set m4aCodec=1", "alac", 24,
                  "24 bit"},
        WriteCase{"AlacFromFloat", "-r 44100 -e floating-point -b 32", 2, "--set m4aCodec=1",
                  "alac", 24, "24 bit (quantised from 32-bit float)"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// What the encoder says it writes, for the dialog's line.
TEST(M4aOutput, DescribesItsEncoding) {
    // The last row is the one where source and output differ: 32-bit float input is described as
    // 24 bit, with the reduction spelled out.
    const struct {
        Settings settings;
        int bits;
        bool floatSource;
        const char* description;
    } rows[] = {
        {{}, 16, false, "M4A (AAC), 128 kbps, 44100 Hz, 2 channels"},
        {{{SettingsID::m4aAacMode, 1}, {SettingsID::m4aQuality, 150}},
         16,
         false,
         "M4A (AAC), Quality: 150, 44100 Hz, 2 channels"},
        {{{SettingsID::m4aCodec, 1}},
         24,
         false,
         "M4A (Apple Lossless), 24 bit, 44100 Hz, 2 channels"},
        {{{SettingsID::m4aCodec, 1}},
         32,
         true,
         "M4A (Apple Lossless), 24 bit (quantised from 32-bit float), 44100 Hz, 2 channels"},
    };
    TestFolder folder(currentTestName());
    for (const auto& row : rows) {
        // Module, settings and container are new for each row, so no setting of one row reaches
        // the next. The output path is reused, though, so each row must be closed before the
        // following one opens it.
        tvM4aOutputModule output;
        tvSettingsManager settings = settingsWith(row.settings);
        tvTrackInfo track;
        tvSampleContainer container;
        container.setInputFormat(row.bits, 44100, 2);
        // The format set above carries only the depth, rate and channels. This call is what marks
        // the samples as coming from a floating-point source.
        if (row.floatSource)
            container.setSourceFormat(32, true);
        ASSERT_EQ(output.initOutput(folder.file("a.m4a").c_str(), settings, track, container), 0)
            << output.getLastError();
        std::string description;
        // Asked only after a successful initOutput: the rejection test below shows that a failed
        // one leaves the string untouched.
        output.getDescription(description);
        EXPECT_EQ(description, row.description);
        output.doneOutput();
        // Read after doneOutput, since the file is completed there. No samples were written, so
        // this also covers finishing an empty recording.
        EXPECT_FALSE(output.finishFailed()) << output.getLastError();
    }
}

struct RejectCase {
    const char* name;
    Settings settings;
    int channels;
    int samplerate;
    // The whole message, not a part of it, so any change in its wording or in a limit it names has
    // to be made here as well.
    const char* error;
};

class M4aOutputRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(M4aOutputRejects, FailBeforeWritingAFile) {
    // Goes through the calls in the order prepare, init, describe, done, and expects the refusal
    // at init.
    const RejectCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file("out.m4a");
    tvM4aOutputModule output;
    tvSettingsManager settings = settingsWith(row.settings);
    tvTrackInfo track;
    tvSampleContainer container;
    container.setInputFormat(16, row.samplerate, row.channels);
    output.prepareOutput(settings);
    EXPECT_EQ(output.initOutput(path.c_str(), settings, track, container), -1);
    EXPECT_STREQ(output.getLastError(), row.error);
    // A marker value: it shows that a module which failed to start leaves the caller's string
    // alone, where an empty string couldn't be told from a cleared one.
    std::string description = "unchanged";
    output.getDescription(description);
    EXPECT_EQ(description, "unchanged");
    // Called although init failed, so closing has to cope with an output that was never opened.
    // The check for the file comes afterwards, so it also catches one created while closing.
    output.doneOutput();
    EXPECT_FALSE(fs::exists(path));
}

// Each row breaks one rule and keeps the rest valid, so the expected message can come from that
// rule alone. 37800 Hz lies inside 7350 to 96000 and is still refused, because only listed rates
// count; 7 channels is within the general limit of 8 and is refused by AAC alone.
INSTANTIATE_TEST_SUITE_P(
    Rows, M4aOutputRejects,
    ::testing::Values(RejectCase{"UnknownCodec",
                                 {{SettingsID::m4aCodec, 2}},
                                 2,
                                 44100,
                                 "Unknown M4A codec 2 (0 for AAC, 1 for Apple Lossless)."},
                      RejectCase{"UnknownAacMode",
                                 {{SettingsID::m4aAacMode, 5}},
                                 2,
                                 44100,
                                 "Unknown M4A AAC mode 5 (0 for a bit rate, 1 for a quality)."},
                      RejectCase{"BitrateZero",
                                 {{SettingsID::m4aBitrate, 0}},
                                 2,
                                 44100,
                                 "Unsupported M4A AAC bit rate 0 kbps (8 to 512)."},
                      RejectCase{"BitrateHuge",
                                 {{SettingsID::m4aBitrate, 100000}},
                                 2,
                                 44100,
                                 "Unsupported M4A AAC bit rate 100000 kbps (8 to 512)."},
                      RejectCase{"QualityTooLow",
                                 {{SettingsID::m4aAacMode, 1}, {SettingsID::m4aQuality, 5}},
                                 2,
                                 44100,
                                 "Unsupported M4A AAC quality 5 (10 to 500)."},
                      RejectCase{
                          "AacOddRate",
                          {},
                          2,
                          37800,
                          "AAC does not take a sample rate of 37800 Hz (it takes the rates of its "
                          "table, 7350 to 96000 Hz)."},
                      RejectCase{"AacSevenChannels", {}, 7, 48000, "AAC does not take 7 channels."},
                      RejectCase{"NineChannels",
                                 {{SettingsID::m4aCodec, 1}},
                                 9,
                                 44100,
                                 "M4A takes 1 to 8 channels, not 9."}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Damaged and foreign files

std::string withZeroedBox(std::string bytes, const std::string& name) {
    // Searches for the first place where the name's letters occur, not for a box as such. The four
    // bytes in front of it are taken as the size, so a match closer than four bytes to the start
    // is refused.
    const size_t at = bytes.find(name);
    // The empty result becomes an empty file, whose error differs from the one these rows expect.
    // A box that wasn't found thus fails the test instead of passing unnoticed.
    if (at == std::string::npos || at < 4)
        return {};
    const size_t size = size_t(uint8_t(bytes[at - 4])) << 24 |
                        size_t(uint8_t(bytes[at - 3])) << 16 | size_t(uint8_t(bytes[at - 2])) << 8 |
                        uint8_t(bytes[at - 1]);
    // Clears only the content and keeps size and name, so the box structure still adds up. With
    // the name at 40 and a size of 100 the box runs from 36 to 135, and bytes 44 to 135 are
    // cleared. The end is limited to the file's length.
    std::fill(bytes.begin() + long(at + 4),
              bytes.begin() + long(std::min(at - 4 + size, bytes.size())), '\0');
    return bytes;
}

struct DamageCase {
    const char* name;
    // The name the damaged file gets, chosen separately from its content so that a foreign file
    // can carry an M4A name.
    const char* fileName;
    // Makes the file in the folder from a good AAC and a good Apple Lossless file.
    std::string (*make)(const TestFolder& folder);
    const char* error; // a part of the error
};

// Keeps the leading share of the file, rounded down to whole bytes: 1000 bytes at 0.6 leave the
// first 600.
std::string cut(const std::string& path, double share) {
    const std::string bytes = readFileBytes(path);
    return bytes.substr(0, size_t(double(bytes.size()) * share));
}

class M4aInputRejects : public ::testing::TestWithParam<DamageCase> {};

TEST_P(M4aInputRejects, WithAClearError) {
    // Builds the good files first, lets the row make its damaged one from them, and then expects
    // the same error from the module and from the command line.
    const DamageCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 3 sine 440 pinknoise vol 0.3"));
    const std::string encode = "ffmpeg -nostdin -v error -y -i " + shellQuoted(wav);
    // Two files have the index in front (faststart) and one has it at the end, where ffmpeg puts
    // it by default. The same kind of cut therefore hits the audio in the former and the index in
    // the latter.
    ASSERT_EQ(runCommand(encode + " -c:a aac -movflags +faststart " +
                         shellQuoted(folder.file("aac.m4a")) + " && " + encode +
                         " -c:a alac -movflags +faststart " + shellQuoted(folder.file("alac.m4a")) +
                         " && " + encode + " -c:a alac " +
                         shellQuoted(folder.file("moovlast.m4a"))),
              0);
    const std::string path = folder.file(row.fileName);
    // Must come after the encodes above, because the rows read those files or the source WAV from
    // the folder.
    writeFileBytes(path, row.make(folder));

    const Decoded decoded = decodeWithModule(path);
    // Some damage shows only once the audio is read, so a refusal at opening and an error during
    // decoding both count. The error field holds the text of whichever happened.
    EXPECT_TRUE(decoded.opened < 0 || decoded.lastResult < 0)
        << "read as " << decoded.samples.size() << " samples";
    EXPECT_TRUE(contains(decoded.error, row.error)) << decoded.error;

    // The command line counts it as failed and leaves no file.
    const ConvertRun convert = runConvert(folder, "-t wav -o " + shellQuoted(folder.file("out")) +
                                                      " " + shellQuoted(path));
    EXPECT_NE(convert.status, 0);
    EXPECT_TRUE(contains(convert.err, row.error)) << convert.err;
}

// The cuts depend on the layout: 0.6 and 0.98 remove audio behind an intact index, while 300 bytes
// or 0.999 with the index last leave an incomplete index. That is why the first two expect
// "truncated" and the others a file that isn't recognised.
INSTANTIATE_TEST_SUITE_P(
    Rows, M4aInputRejects,
    ::testing::Values(
        DamageCase{"AacCutInAudio", "a.m4a",
                   [](const TestFolder& f) { return cut(f.file("aac.m4a"), 0.6); }, "truncated"},
        DamageCase{"AlacCutNearTheEnd", "a.m4a",
                   [](const TestFolder& f) { return cut(f.file("alac.m4a"), 0.98); }, "truncated"},
        DamageCase{
            "AlacCutInIndex", "a.m4a",
            [](const TestFolder& f) { return readFileBytes(f.file("alac.m4a")).substr(0, 300); },
            "not an MPEG-4 audio file"},
        DamageCase{"IndexAtTheEndCut", "a.m4a",
                   [](const TestFolder& f) { return cut(f.file("moovlast.m4a"), 0.999); },
                   "not an MPEG-4 audio file"},
        DamageCase{"ZeroedIndex", "a.m4a",
                   [](const TestFolder& f) {
                       // The moov box keeps its place and size but has nothing readable inside, so
                       // finding the box by name isn't enough to accept the file.
                       return withZeroedBox(readFileBytes(f.file("aac.m4a")), "moov");
                   },
                   "not an MPEG-4 audio file"},
        DamageCase{"ZeroedAudio", "a.m4a",
                   [](const TestFolder& f) {
                       // Here the index stays whole and every packet it points to is zeros, so the
                       // fault lies in the audio data and not in the structure.
                       return withZeroedBox(readFileBytes(f.file("alac.m4a")), "mdat");
                   },
                   "damaged"},
        DamageCase{"VideoOnly", "v.mp4",
                   [](const TestFolder& f) {
                       // A valid MPEG-4 file without an audio stream. The error has to say what
                       // the file holds, not call it unreadable.
                       runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x48:d=0.5 "
                                  "-c:v mpeg4 " +
                                  shellQuoted(f.file("video.mp4")));
                       return readFileBytes(f.file("video.mp4"));
                   },
                   "holds only video, no AAC or Apple Lossless audio"},
        DamageCase{"Mp3InMp4", "mp3.m4a",
                   [](const TestFolder& f) {
                       // The format is forced to mp4, so the container is fine and only the codec
                       // is foreign. The expected message names that codec.
                       runCommand("ffmpeg -nostdin -v error -y -i " +
                                  shellQuoted(f.file("source.wav")) + " -c:a libmp3lame -f mp4 " +
                                  shellQuoted(f.file("mp3.mp4")));
                       return readFileBytes(f.file("mp3.mp4"));
                   },
                   "holds no AAC or Apple Lossless audio: its audio is mp3"},
        DamageCase{"OpusInMp4", "opus.m4a",
                   [](const TestFolder& f) {
                       runCommand("ffmpeg -nostdin -v error -y -i " +
                                  shellQuoted(f.file("source.wav")) + " -c:a libopus -f mp4 " +
                                  shellQuoted(f.file("opus.mp4")));
                       return readFileBytes(f.file("opus.mp4"));
                   },
                   "holds no AAC or Apple Lossless audio: its audio is opus"},
        DamageCase{"Empty", "empty.m4a", [](const TestFolder&) { return std::string(); },
                   "The file is empty."},
        DamageCase{"WaveNamedM4a", "wave.m4a",
                   [](const TestFolder& f) { return readFileBytes(f.file("source.wav")); },
                   "not an MPEG-4 audio file"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// The modules in the program

// An MPEG-4 file goes to the M4A decoder by its content, whatever its name says.
TEST(M4aModules, ManagerChoosesTheDecoderByContent) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 1 -b 16", "synth 0.2 sine 440"));
    // The wrong extension is the point of the test, and it is why ffmpeg gets the container by -f
    // ipod: left alone it would choose one from the .mp3 name.
    const std::string misnamed = folder.file("song.mp3");
    const std::string unnamed = folder.file("song");
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -i " + shellQuoted(wav) +
                         " -c:a alac -f ipod " + shellQuoted(misnamed) + " && cp " +
                         shellQuoted(misnamed) + " " + shellQuoted(unnamed)),
              0);
    tvModuleManagerImpl manager;
    EXPECT_TRUE(hasInputModule(manager, moduleM4aInput));
    // Outputs are also addressed by their position in the list, so the M4A encoder has to come
    // after the earlier ones. The next line pins AAC to position 4 for the same reason.
    EXPECT_GE(outputIndexOf(manager, moduleM4aOutput), 5) << "the described indexes moved";
    EXPECT_EQ(outputIndexOf(manager, moduleAacOutput), 4);
    for (const std::string& path : {misnamed, unnamed}) {
        // The manager hands over a raw pointer that the caller has to delete, so it goes straight
        // into a unique_ptr.
        std::unique_ptr<tvInputModule> chosen(manager.chooseInputModule(path.c_str()));
        ASSERT_TRUE(chosen) << path;
        EXPECT_EQ(chosen->getModuleID(), moduleM4aInput) << path;
    }
    // A file that is no MPEG-4 keeps going by its extension.
    std::unique_ptr<tvInputModule> wave(manager.chooseInputModule(wav.c_str()));
    ASSERT_TRUE(wave);
    // The counterpart to the checks above: recognising MPEG-4 by content must not draw other files
    // to the M4A decoder.
    EXPECT_NE(wave->getModuleID(), moduleM4aInput);
}

} // namespace
