// The Ogg Vorbis decoder and encoder modules, checked against oggenc, oggdec, ffmpeg, ffprobe,
// ogginfo and vorbiscomment, and vornic-convert end to end.
#include "FileSizeLimit.h"
#include "Id3v1Genres.h"
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "tvOggVorbisInputModule.h"
#include "tvOggVorbisOutputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// libvorbisenc 1.3.7 leaks one block in the set-up of every six-channel encoder; the leak is
// the library's, not ours, and must not fail the sanitizer run.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this hook up by its exact name and C linkage. The pattern hides every
    // leak whose allocation stack passes through the named function, so a leak of our own that is
    // allocated in there would go unreported as well.
    return "leak:vorbis_encode_setup_init\n";
}

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Interleaved 16-bit samples of one stream.
struct Pcm {
    // The default of zero channels and no samples doubles as the failure value: helpers that run a
    // tool return an empty Pcm when it fails.
    int channels = 0;
    int samplerate = 0;
    std::vector<int16_t> samples;

    // Integer division drops a trailing partial frame, and the test for zero keeps an empty Pcm
    // from dividing by zero.
    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// A file as sox decodes it.
Pcm soxPcm(const std::string& path) {
    Pcm pcm;
    const std::string channels = soxInfo(path, "-c");
    const std::string rate = soxInfo(path, "-r");
    // std::stoi throws on empty text, so a file that sox cannot describe leaves here as an empty
    // Pcm instead of ending the test with an exception.
    if (channels.empty() || rate.empty())
        return pcm;
    pcm.channels = std::stoi(channels);
    pcm.samplerate = std::stoi(rate);
    // The upper 16 bits of each 32-bit sample are kept: 0x12340000 becomes 0x1234. The shift of a
    // negative value keeps its sign.
    for (int32_t sample : soxDecodeInt32(path))
        pcm.samples.push_back(int16_t(sample >> 16));
    return pcm;
}

// channelTones[c] on channel c, a third of full scale.
Pcm tonePcm(int channels, int samplerate, double seconds) {
    Pcm pcm;
    pcm.channels = channels;
    pcm.samplerate = samplerate;
    // The fraction of a frame is cut off. 0.1 s at 8000 Hz gives 800 frames, 0.2 s at 22050 Hz
    // gives 4410.
    const size_t frames = size_t(seconds * samplerate);
    pcm.samples.resize(frames * size_t(channels));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            pcm.samples[f * size_t(channels) + size_t(c)] =
                int16_t(10000.0 * std::sin(2 * std::numbers::pi *
                                           channelTones[size_t(c) % channelTones.size()] *
                                           double(f) / samplerate));
    return pcm;
}

::testing::AssertionResult everyToneInItsPlace(const Pcm& pcm, int channels) {
    // The count is compared first because the check below steps through the samples by the
    // expected channel count. With another count it would mix channels and blame the tones
    // instead.
    if (pcm.channels != channels)
        return ::testing::AssertionFailure() << pcm.channels << " channels";
    // The leading :: is needed. Inside this namespace the plain name finds the overload being
    // defined and hides the global one that takes a sample vector.
    return ::everyToneInItsPlace(pcm.samples, channels, pcm.samplerate);
}

// What one run of the decoder module left behind, gathered so that a test can check it after the
// module is gone. If opening fails, only opened and error are filled in.
struct Decoded {
    int opened = 0;
    std::string error;
    std::string description;
    // The untouched marker shows whether getInfo really wrote a value; a plain 0 could be mistaken
    // for an answer.
    int channels = untouched, bitrate = untouched, length = untouched, samplerate = untouched;
    Pcm pcm;
    // Zero means that the decoder reached the end of the file, a negative value that it stopped on
    // an error.
    int lastResult = 0;
    float percentAtEnd = 0;
};

// Decodes with our module until the end or the first error.
Decoded decodeWithModule(const std::string& path) {
    // Opens the file, takes description and format, decodes, and then reads the error text and the
    // progress before doneInput is called. An error after some audio still returns the samples
    // decoded up to it, which the tests of chained files compare.
    Decoded decoded;
    OpenedInput<tvOggVorbisInputModule> opened;
    tvOggVorbisInputModule& input = opened.input;
    const tvSampleContainer& container = opened.container;
    decoded.opened = opened.open(path);
    if (decoded.opened < 0) {
        // The text is fetched before doneInput, so it is the one that the failed opening set.
        // doneInput is called on this path too.
        decoded.error = input.getLastError();
        input.doneInput(false);
        return decoded;
    }
    input.getDescription(decoded.description);
    input.getInfo(decoded.channels, decoded.bitrate, decoded.length, decoded.samplerate);
    // An EXPECT is used because this function returns a value: an ASSERT macro returns void and
    // would not compile here.
    EXPECT_EQ(container.getInputBits(), 16);
    // Channel count and rate are taken from the container, the format that goes with the samples,
    // while getInfo's answers are kept apart in the fields of Decoded. A test can therefore notice
    // when the two disagree.
    decoded.pcm.channels = container.getInputChannels();
    decoded.pcm.samplerate = container.getInputSamplerate();
    DecodeRun<int16_t> run = decodeSome<int16_t>(input, opened.container, 100000);
    decoded.lastResult = run.lastResult;
    decoded.pcm.samples = std::move(run.samples);
    decoded.error = input.getLastError();
    decoded.percentAtEnd = input.percentDone();
    // The flag is true only when the decoder came to its end, not when it stopped on an error.
    input.doneInput(decoded.lastResult == 0);
    return decoded;
}

// The result of one run of the encoder module. A negative initResult means that no sample was
// offered, so lastResult is then still 0 and says nothing.
struct Encoded {
    int initResult = 0;
    std::string description;
    int lastResult = 0; // of encodeSamples
    std::string error;  // after doneOutput
};

// Encodes with our module in blocks of 1000 frames, as the encode loop does.
Encoded encodeWithModule(tvOggVorbisOutputModule& output, const Pcm& pcm, const std::string& path,
                         tvSettingsManager& settings, tvTrackInfo& track) {
    // The container gets its input format before initOutput, which is handed the container and
    // whose messages name its sample rate and channel count. prepareOutput comes before
    // initOutput, and doneOutput follows whether or not initOutput succeeded.
    Encoded encoded;
    tvSampleContainer container;
    container.setInputFormat(16, pcm.samplerate, pcm.channels);
    output.prepareOutput(settings);
    encoded.initResult = output.initOutput(path.c_str(), settings, track, container);
    if (encoded.initResult >= 0) {
        output.getDescription(encoded.description);
        constexpr size_t blockFrames = 1000;
        // The last block takes what is left: 4410 frames go out as four blocks of 1000 and one of
        // 410. An empty Pcm has no frames, so it offers nothing.
        for (size_t first = 0; first < pcm.frames(); first += blockFrames) {
            const size_t frames = std::min(blockFrames, pcm.frames() - first);
            container.putSamplesInterleaved(pcm.samples.data() + first * size_t(pcm.channels),
                                            int(frames));
            encoded.lastResult = output.encodeSamples(container);
            // The first error ends the loop, so lastResult keeps the failing value and is not
            // overwritten by a later block.
            if (encoded.lastResult < 0)
                break;
            // On success the encoder must report the whole block as taken; nothing here would
            // offer the remaining frames again.
            EXPECT_EQ(encoded.lastResult, int(frames));
        }
    }
    output.doneOutput();
    // The error is read only after doneOutput, because the stream's last pages are written there
    // and that write can fail after every encodeSamples call has succeeded.
    encoded.error = output.getLastError();
    return encoded;
}

// For tests that care about neither tags nor reuse of a module: a new module and a track without
// texts for this one file.
Encoded encodeWithModule(const Pcm& pcm, const std::string& path, tvSettingsManager& settings) {
    tvOggVorbisOutputModule output;
    tvTrackInfo track;
    return encodeWithModule(output, pcm, path, settings, track);
}

// oggenc picks its serial number from the clock's seconds: links of one chained file need
// serial numbers of their own.
bool oggenc(const std::string& wav, const std::string& ogg, int serialNumber = -1) {
    // The default of -1 leaves the option out and the choice to oggenc; 0 and above are passed on.
    const std::string serial =
        serialNumber >= 0 ? " -s " + std::to_string(serialNumber) : std::string();
    // Quality 4 is what the decoder tests rely on when they expect a nominal rate of 128 kbps for
    // 44.1 kHz stereo. Only an exit status of 0 counts as success.
    return runCommand("oggenc -Q -q 4" + serial + " -o " + shellQuoted(ogg) + " " +
                      shellQuoted(wav) + " 2>/dev/null") == 0;
}

// A chained file of a 44.1 kHz link and a 22.05 kHz one (link0.ogg, link1.ogg), 0.3 s each;
// empty when a tool fails.
std::string rateChangingChain(const TestFolder& folder) {
    std::string chained;
    const char* rates[] = {"44100", "22050"};
    for (int link = 0; link < 2; ++link) {
        const std::string wav = folder.file("link" + std::to_string(link) + ".wav");
        const std::string ogg = folder.file("link" + std::to_string(link) + ".ogg");
        // The serial numbers are 1 and 2, so the two links differ even when both are encoded
        // within the same second.
        if (!soxGenerate(wav, std::string("-c 2 -b 16 -r ") + rates[link], "synth 0.3 sine 440") ||
            !oggenc(wav, ogg, link + 1))
            return {};
        // Ogg allows complete streams to follow one another, so joining the bytes of the finished
        // files is all it takes to make a chain.
        chained += readFileBytes(ogg);
    }
    const std::string path = folder.file("chained.ogg");
    writeFileBytes(path, chained);
    return path;
}

// oggdec's own decoding, through libvorbisfile as ours.
Pcm oggdecPcm(const std::string& ogg) {
    // The suffix is added to the full name, so the result can lie beside the one from ffmpegPcm
    // for the same file. If oggdec fails, the empty Pcm has 0 frames.
    const std::string wav = ogg + ".oggdec.wav";
    if (runCommand("oggdec -Q -o " + shellQuoted(wav) + " " + shellQuoted(ogg)) != 0)
        return {};
    return soxPcm(wav);
}

// FFmpeg's decoder shares no code with libvorbis; it puts channels in wave order.
Pcm ffmpegPcm(const std::string& ogg) {
    const std::string wav = ogg + ".ffmpeg.wav";
    // Samples are written as 16 bits, so soxPcm takes them over without loss. The option -y
    // answers the question about overwriting, which would otherwise hold up the test.
    if (runCommand("ffmpeg -v error -y -i " + shellQuoted(ogg) + " -c:a pcm_s16le " +
                   shellQuoted(wav)) != 0)
        return {};
    return soxPcm(wav);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    // A final newline does not add an empty last line, and empty text gives an empty vector. Tests
    // that expect no comments at all depend on this.
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> vorbisComments(const std::string& ogg) {
    std::string output;
    // The tool prints the comments in the order of the file, one per line, so comparing the whole
    // vector also checks their order and that there are no others.
    EXPECT_EQ(runCommand("vorbiscomment -l " + shellQuoted(ogg), &output), 0);
    return lines(output);
}

// The audio bit rate in kbps: the packets' bytes over the stream's length, headers left out.
double audioKbps(const std::string& ogg, double seconds) {
    std::string output;
    // The output is one packet size per line without a section name. The exit status is not looked
    // at: without output the sum is 0 kbps, which falls below the lower limit of every row that
    // uses this.
    runCommand("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 " +
                   shellQuoted(ogg),
               &output);
    double bytes = 0;
    for (const std::string& line : lines(output))
        bytes += std::atof(line.c_str());
    // As an example, 48000 bytes over 3 s are 384000 bits, 128000 bits per second, 128 kbps.
    return bytes * 8 / seconds / 1000;
}

uint32_t streamSerialNumber(const std::string& ogg) {
    const std::string bytes = readFileBytes(ogg);
    // The serial number fills bytes 14 to 17 of the first page header, so 18 bytes must be there.
    // Anything that is not an Ogg page gives 0, and two such files would fail a test for different
    // numbers.
    if (bytes.size() < 18 || bytes.compare(0, 4, "OggS") != 0)
        return 0;
    // The number is stored with its lowest byte first: 01 02 00 00 is 513. The cast to uint8_t
    // comes first because a char of 0xFF may be negative and would set all the higher bits too.
    return uint32_t(uint8_t(bytes[14])) | uint32_t(uint8_t(bytes[15])) << 8 |
           uint32_t(uint8_t(bytes[16])) << 16 | uint32_t(uint8_t(bytes[17])) << 24;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Decoder

TEST(OggVorbisInput, LeavesUnopenedQueriesAlone) {
    // Everything here is called without initInput. The calls must leave the caller's variables
    // alone or return a fixed answer, and doneInput must cope with there being nothing to close.
    tvOggVorbisInputModule input;
    EXPECT_TRUE(input.isAvailable());
    EXPECT_FALSE(input.canConfigure());
    // Unlike the description further down, the version text must be overwritten: the decoder
    // answers with an empty string and does not leave the old content.
    std::string version = "stale";
    input.getVersionString(version, 0);
    EXPECT_EQ(version, "");

    EXPECT_TRUE(infoOf(input).allUntouched());
    std::string description = "unchanged";
    input.getDescription(description);
    EXPECT_EQ(description, "unchanged");
    EXPECT_EQ(input.percentDone(), 0.0f);
    tvSampleContainer container;
    // A negative result matters here, since 0 would tell a decode loop that a file ended normally.
    EXPECT_LT(input.decodeSamples(container), 0);
    input.doneInput(false);
}

TEST(OggVorbisInput, DecodesStereoExactlyAsOggdec) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("in.wav");
    const std::string ogg = folder.file("in.ogg");
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 1.5 sine 440 pinknoise vol 0.5"));
    ASSERT_TRUE(oggenc(wav, ogg));

    const Decoded decoded = decodeWithModule(ogg);
    ASSERT_EQ(decoded.opened, 0) << decoded.error;
    EXPECT_EQ(decoded.lastResult, 0) << decoded.error;
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.samplerate, 44100);
    // The length is in whole seconds with the fraction cut off: 1.5 s is reported as 1. The frame
    // count below, 1.5 times 44100, is the exact measure.
    EXPECT_EQ(decoded.length, 1);
    EXPECT_EQ(decoded.bitrate, 128000) << "the nominal rate of quality 4";
    EXPECT_EQ(decoded.description, "Ogg Vorbis, 128 kbps, 2 channels, 44100 Hz");
    EXPECT_EQ(decoded.percentAtEnd, 100.0f);
    EXPECT_EQ(decoded.pcm.frames(), 66150u);
    // The samples can be compared one by one because both sides decode through libvorbisfile; a
    // difference comes from what our module does with its output.
    EXPECT_TRUE(sameSamples(decoded.pcm.samples, oggdecPcm(ogg).samples));
}

// The parameter is the channel count.
class OggVorbisInputChannels : public ::testing::TestWithParam<int> {};

// oggenc takes a wave-order file and stores Vorbis order; we must give wave order back.
TEST_P(OggVorbisInputChannels, OggencFileComesOutInWaveOrder) {
    const int channels = GetParam();
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("in.wav");
    const std::string ogg = folder.file("in.ogg");
    // Each channel carries a tone of its own, so swapped channels show up. For six channels Vorbis
    // stores front left, centre, front right, rear left, rear right, LFE, while a wave file has
    // front left, front right, centre, LFE, rear left, rear right. With one, two or four channels
    // the two orders agree.
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -b 16 -c " + std::to_string(channels),
                            channelToneEffects(channels, 0.4)));
    ASSERT_TRUE(oggenc(wav, ogg));

    const Decoded decoded = decodeWithModule(ogg);
    ASSERT_EQ(decoded.opened, 0) << decoded.error;
    EXPECT_EQ(decoded.lastResult, 0) << decoded.error;
    EXPECT_TRUE(everyToneInItsPlace(decoded.pcm, channels));
}

// The upper end of Range is not included, so the counts are 1 to 6.
INSTANTIATE_TEST_SUITE_P(Rows, OggVorbisInputChannels, ::testing::Range(1, 7),
                         [](const auto& info) { return std::to_string(info.param) + "Channels"; });

// Links of the same format, each decoded as it is; the first link's audio fits one page, which
// libvorbisfile alone would skip.
TEST(OggVorbisInput, ChainedFileDecodesToItsEnd) {
    TestFolder folder(currentTestName());
    const std::string first = folder.file("first.ogg");
    const std::string second = folder.file("second.ogg");
    ASSERT_TRUE(
        soxGenerate(folder.file("first.wav"), "-r 44100 -c 2 -b 16", "synth 0.5 sine 440 vol 0.5"));
    ASSERT_TRUE(soxGenerate(folder.file("second.wav"), "-r 44100 -c 2 -b 16",
                            "synth 0.5 sine 660 vol 0.5"));
    // Each link needs its own serial number, as a reader tells the streams of a chain apart by it.
    ASSERT_TRUE(oggenc(folder.file("first.wav"), first, 1));
    ASSERT_TRUE(oggenc(folder.file("second.wav"), second, 2));
    const std::string chained = folder.file("chained.ogg");
    writeFileBytes(chained, readFileBytes(first) + readFileBytes(second));

    const Decoded decoded = decodeWithModule(chained);
    ASSERT_EQ(decoded.opened, 0) << decoded.error;
    EXPECT_EQ(decoded.lastResult, 0) << decoded.error;
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.samplerate, 44100);
    EXPECT_EQ(decoded.percentAtEnd, 100.0f);
    // The expected audio is put together from oggdec's output for each link alone, so it does not
    // depend on how oggdec treats a chain. Comparing every sample also catches a gap or a repeat
    // at the joint.
    std::vector<int16_t> expected = oggdecPcm(first).samples;
    const std::vector<int16_t> secondLink = oggdecPcm(second).samples;
    expected.insert(expected.end(), secondLink.begin(), secondLink.end());
    EXPECT_EQ(decoded.pcm.frames(), 22050u + 22050u);
    EXPECT_TRUE(sameSamples(decoded.pcm.samples, expected));
}

// A link of another rate would play at the wrong speed in a file of one rate: an error after
// the first link, never success.
TEST(OggVorbisInput, LinkWithAnotherSampleRateIsAnError) {
    TestFolder folder(currentTestName());
    const std::string chained = rateChangingChain(folder);
    ASSERT_FALSE(chained.empty());

    const Decoded decoded = decodeWithModule(chained);
    ASSERT_EQ(decoded.opened, 0) << decoded.error;
    // The format reported on opening is that of the first link; the change shows only when
    // decoding gets to the second.
    EXPECT_EQ(decoded.samplerate, 44100);
    EXPECT_LT(decoded.lastResult, 0);
    EXPECT_EQ(decoded.error, "The sample rate changes between the chained streams of this file.");
    // All of the first link must have come out before the error, and nothing of the second.
    EXPECT_TRUE(sameSamples(decoded.pcm.samples, oggdecPcm(folder.file("link0.ogg")).samples));
}

// The container keeps one channel count per file: a link with another count is an error,
// never frames read with the wrong width.
TEST(OggVorbisInput, LinkWithAnotherChannelCountIsAnError) {
    TestFolder folder(currentTestName());
    ASSERT_TRUE(
        soxGenerate(folder.file("stereo.wav"), "-r 44100 -c 2 -b 16", "synth 0.3 sine 440"));
    ASSERT_TRUE(soxGenerate(folder.file("mono.wav"), "-r 44100 -c 1 -b 16", "synth 0.3 sine 440"));
    ASSERT_TRUE(oggenc(folder.file("stereo.wav"), folder.file("stereo.ogg"), 1));
    ASSERT_TRUE(oggenc(folder.file("mono.wav"), folder.file("mono.ogg"), 2));
    const std::string chained = folder.file("chained.ogg");
    writeFileBytes(chained, readFileBytes(folder.file("stereo.ogg")) +
                                readFileBytes(folder.file("mono.ogg")));

    const Decoded decoded = decodeWithModule(chained);
    ASSERT_EQ(decoded.opened, 0) << decoded.error;
    EXPECT_LT(decoded.lastResult, 0);
    EXPECT_TRUE(contains(decoded.error, "channel count")) << decoded.error;
    // 13230 frames are the 0.3 s of the stereo link. Had the 13230 mono samples been taken as
    // stereo pairs, there would be 6615 frames more.
    EXPECT_EQ(decoded.pcm.frames(), 13230u);
}

// One row for a file that must not open: what is on the disk, and the exact result and text
// expected from initInput.
struct OggOpenFailureCase {
    const char* name;
    // No value and an empty string are different cases: the first gives -1 because nothing can be
    // opened, the second creates an empty file and gives -2.
    std::optional<std::string> content; // none: the file does not exist
    // -1 means that the file could not be opened, -2 that its content is not usable Ogg Vorbis.
    int result;
    const char* error;
};

class OggVorbisInputOpenFailures : public ::testing::TestWithParam<OggOpenFailureCase> {};

TEST_P(OggVorbisInputOpenFailures, GiveTheDescribedCodeAndText) {
    const OggOpenFailureCase& row = GetParam();
    TestFolder folder(currentTestName());
    const std::string path = folder.file("input.ogg");
    if (row.content)
        writeFileBytes(path, *row.content);

    tvOggVorbisInputModule input;
    tvSettingsManager settings;
    tvTrackInfo track;
    tvSampleContainer container;
    EXPECT_EQ(input.initInput(path.c_str(), settings, track, container), row.result);
    EXPECT_STREQ(input.getLastError(), row.error);
    // After a failed opening the module must behave as if it had never been opened: no details are
    // handed out, decoding fails, and doneInput followed by closeInput is still allowed.
    const InputInfo info = infoOf(input);
    EXPECT_EQ(info.channels, untouched);
    EXPECT_EQ(info.length, untouched);
    EXPECT_LT(input.decodeSamples(container), 0);
    input.doneInput(false);
    input.closeInput();
}

// The page in the last row is built with an explicit length of 6 because the literal contains a
// zero byte; without the length the string would end after the four letters. It starts like an Ogg
// page, so checking those letters alone would not reject it.
INSTANTIATE_TEST_SUITE_P(
    Rows, OggVorbisInputOpenFailures,
    ::testing::Values(
        OggOpenFailureCase{"MissingFile", std::nullopt, -1, "could not open input file"},
        OggOpenFailureCase{"EmptyFile", "", -2, "Input does not appear to be an Ogg bitstream."},
        OggOpenFailureCase{"WavNamedOgg", pcm16Wave(2, 8000, std::vector<int16_t>(4000, 5)), -2,
                           "Input does not appear to be an Ogg bitstream."},
        OggOpenFailureCase{"OggPageWithoutVorbis",
                           std::string("OggS\0\2", 6) + std::string(22, '\0') +
                               std::string(500, 'x'),
                           -2, "Input does not appear to be an Ogg bitstream."}),
    [](const auto& info) { return std::string(info.param.name); });

// Cut and garbled files end the loop: a hole is reported once and decoding goes on after it.
TEST(OggVorbisInput, DamagedFilesEndTheLoop) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("in.wav");
    const std::string ogg = folder.file("in.ogg");
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 2 sine 440 pinknoise vol 0.5"));
    ASSERT_TRUE(oggenc(wav, ogg));
    const std::string bytes = readFileBytes(ogg);

    const std::string cut = folder.file("cut.ogg");
    // Six tenths of the file cut the stream somewhere in its audio, well behind the headers, so it
    // still opens.
    writeFileBytes(cut, bytes.substr(0, bytes.size() * 6 / 10));
    const Decoded truncated = decodeWithModule(cut);
    ASSERT_EQ(truncated.opened, 0) << truncated.error;
    // A file that just stops counts as a normal end: the result is 0, with fewer frames than the
    // 88200 of the full 2 s.
    EXPECT_EQ(truncated.lastResult, 0) << truncated.error;
    EXPECT_GT(truncated.pcm.frames(), 0u);
    EXPECT_LT(truncated.pcm.frames(), 88200u);

    std::string garbled = bytes;
    // 3000 bytes from the middle on are overwritten and the size stays the same. At a nominal 128
    // kbps, 2 s are roughly 32000 bytes, so there is intact audio on both sides of the damage.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i)
        garbled[i] = char(i * 7);
    const std::string garbledPath = folder.file("garbled.ogg");
    writeFileBytes(garbledPath, garbled);
    // This part drives the module itself because decodeWithModule stops at the first error, and
    // the point here is what comes after it.
    tvOggVorbisInputModule input;
    tvSettingsManager settings;
    tvTrackInfo track;
    tvSampleContainer container;
    ASSERT_EQ(input.initInput(garbledPath.c_str(), settings, track, container), 0);
    // The output format is set after initInput, which receives the container first, and before the
    // first call that decodes.
    container.setOutputFormat(16, tvSampleContainer::layoutInterleaved);
    int errors = 0, result = 1, calls = 0;
    long frames = 0;
    // Only 0 ends the loop; a negative result is counted and decoding is tried again. The limit on
    // calls keeps a decoder that repeats its error forever from hanging the test run.
    for (; result != 0 && calls < 100000; ++calls) {
        result = input.decodeSamples(container);
        if (result < 0) {
            ++errors;
            EXPECT_STREQ(input.getLastError(), "internal decoding error");
        } else {
            frames += result;
        }
    }
    input.doneInput(false);
    // Running into the limit of calls leaves another value than 0 here, which is how an endless
    // loop is told from a real end.
    EXPECT_EQ(result, 0) << "decoding does not end";
    EXPECT_GE(errors, 1);
    // More than half of the 88200 frames must arrive. The damage begins in the middle of the file,
    // so a decoder that gave up there would be unlikely to get this far.
    EXPECT_GT(frames, 44100);
}

// ---------------------------------------------------------------------------------------------
// Encoder

TEST(OggVorbisOutput, NamesItsLibrary) {
    tvOggVorbisOutputModule output;
    EXPECT_TRUE(output.isAvailable());
    std::string description = "unchanged";
    output.getDescription(description);
    // Until initOutput has succeeded there is no format to describe, so the caller's text stays as
    // it was.
    EXPECT_EQ(description, "unchanged");

    // The vendor text that readers find in our files, in brackets, whatever is asked for.
    TestFolder folder(currentTestName());
    const std::string ogg = folder.file("out.ogg");
    tvSettingsManager settings;
    ASSERT_EQ(encodeWithModule(tonePcm(1, 8000, 0.1), ogg, settings).initResult, 0);
    std::string info;
    // The exit status of ogginfo is not used; if the tool fails, no vendor line is found and the
    // assertion below stops the test.
    runCommand("ogginfo " + shellQuoted(ogg), &info);
    std::string vendor;
    // The prefix is eight characters long, colon and space included, so substr(8) leaves the bare
    // vendor text.
    for (const std::string& line : lines(info))
        if (line.starts_with("Vendor: "))
            vendor = line.substr(8);
    ASSERT_FALSE(vendor.empty()) << info;
    // Every value asked for gives the same text. Comparing it with a file just written, and not
    // with a fixed string, keeps the test valid when the library is updated.
    for (int special : {0, 1, 2}) {
        std::string version;
        output.getVersionString(version, special);
        EXPECT_EQ(version, "(" + vendor + ")");
    }
}

// One row for a bit-rate mode: the settings, the description expected from the encoder, the one
// the decoder gives for the same file, and the limits for the measured rate.
struct OggModeCase {
    const char* name;
    // 0 is quality, 1 variable, 2 average and 3 constant bit rate.
    int mode;
    // In thousandths: 400 is shown as quality 0.40. The rows of the other modes set it as well,
    // and it does not appear in their descriptions.
    int baseQuality;
    int minimum, maximum, nominal; // kbps
    const char* description;
    const char* readBack; // our decoder's description of the file
    // Both limits are included and apply to what audioKbps measures in the packets, not to the
    // nominal rate in the header.
    double lowestKbps, highestKbps;
};

// The noise is generated and read once and shared by all rows, which only read it. Every row
// encodes the same samples, so the measured rates can be compared with each other.
class OggVorbisOutputModes : public ::testing::TestWithParam<OggModeCase> {
protected:
    static void SetUpTestSuite() {
        // The folder has a fixed name because no test is current yet while the suite is being set
        // up.
        folder = new TestFolder("OggVorbisOutputModes");
        const std::string wav = folder->file("noise.wav");
        ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 3 pinknoise vol 0.5"));
        source = new Pcm(soxPcm(wav));
    }
    static void TearDownTestSuite() {
        delete source;
        delete folder;
    }
    static TestFolder* folder;
    static Pcm* source;
};

TestFolder* OggVorbisOutputModes::folder = nullptr;
Pcm* OggVorbisOutputModes::source = nullptr;

TEST_P(OggVorbisOutputModes, DescribeAndKeepTheirBitRate) {
    const OggModeCase& row = GetParam();
    // 3 s at 44100 Hz. This stops the row when sox delivered no audio, and it ensures that
    // subtracting 4096 from the unsigned count further down cannot wrap.
    ASSERT_EQ(source->frames(), 132300u);
    tvSettingsManager settings;
    // All five settings are set in every row, so a mode that picked up a value belonging to
    // another one would show it in its description or its rate.
    settings.setValue(SettingsID::oggBitrateMode, row.mode);
    settings.setValue(SettingsID::oggBaseQuality, row.baseQuality);
    settings.setValue(SettingsID::oggVarMinBitrate, row.minimum);
    settings.setValue(SettingsID::oggVarMaxBitrate, row.maximum);
    settings.setValue(SettingsID::oggVarNominal, row.nominal);
    // The rows share one folder, so the row's name keeps their files apart.
    const std::string ogg = folder->file(std::string(row.name) + ".ogg");
    const Encoded encoded = encodeWithModule(*source, ogg, settings);
    ASSERT_EQ(encoded.initResult, 0) << encoded.error;
    EXPECT_EQ(encoded.description, row.description);
    EXPECT_EQ(encoded.error, "");

    const double kbps = audioKbps(ogg, 3.0);
    EXPECT_GE(kbps, row.lowestKbps);
    EXPECT_LE(kbps, row.highestKbps);
    const Decoded decoded = decodeWithModule(ogg);
    EXPECT_EQ(decoded.description, row.readBack);
    // The frame count must match exactly: the end of the stream has to record where the audio
    // stops, or the decoder would return the padding of the last block as well.
    EXPECT_EQ(decoded.pcm.frames(), source->frames());
    EXPECT_EQ(oggdecPcm(ogg).frames(), source->frames());
    // FFmpeg trims the ends of a stream differently.
    EXPECT_GT(ffmpegPcm(ogg).frames(), source->frames() - 4096);
}

// In quality mode the nominal rate is only a label: Quality400 reads back as 128 kbps while its
// audio may measure 70 to 100. Average mode has to stay within about a tenth of 128, so 115 to
// 141. Constant mode takes its rate from the nominal setting, here 96, and stores it as both
// lowest and highest rate, which is why the decoder shows a range.
INSTANTIATE_TEST_SUITE_P(
    Rows, OggVorbisOutputModes,
    ::testing::Values(OggModeCase{"Quality400", 0, 400, 64, 256, 128,
                                  "Ogg Vorbis, Quality: 0.40, 44100 Hz, 2 channels",
                                  "Ogg Vorbis, 128 kbps, 2 channels, 44100 Hz", 70, 100},
                      OggModeCase{"Quality100", 0, 100, 64, 256, 128,
                                  "Ogg Vorbis, Quality: 0.10, 44100 Hz, 2 channels",
                                  "Ogg Vorbis, 80 kbps, 2 channels, 44100 Hz", 50, 70},
                      OggModeCase{
                          "Variable", 1, 400, 64, 256, 128,
                          "Ogg Vorbis, Variable Bitrate: 64 kbps - 256 kbps, 44100 Hz, 2 channels",
                          "Ogg Vorbis, 64 kbps - 256 kbps, 2 channels, 44100 Hz", 64, 256},
                      OggModeCase{"Average", 2, 400, 64, 256, 128,
                                  "Ogg Vorbis, Average Bitrate: 128 kbps, 44100 Hz, 2 channels",
                                  "Ogg Vorbis, 128 kbps, 2 channels, 44100 Hz", 115, 141},
                      OggModeCase{"Constant", 3, 400, 64, 256, 96,
                                  "Ogg Vorbis, Constant Bitrate: 96 kbps, 44100 Hz, 2 channels",
                                  "Ogg Vorbis, 96 kbps - 96 kbps, 2 channels, 44100 Hz", 90, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the channel count.
class OggVorbisOutputChannels : public ::testing::TestWithParam<int> {};

// A tone per channel in wave order; FFmpeg and our decoder must find each in its place.
TEST_P(OggVorbisOutputChannels, WaveOrderInputSurvivesTheRoundTrip) {
    const int channels = GetParam();
    TestFolder folder(currentTestName());
    const std::string ogg = folder.file("out.ogg");
    tvSettingsManager settings;
    // No setting is changed, so the description expected below also checks the defaults: quality
    // mode at 400.
    const Encoded encoded = encodeWithModule(tonePcm(channels, 44100, 0.4), ogg, settings);
    ASSERT_EQ(encoded.initResult, 0) << encoded.error;
    EXPECT_EQ(encoded.description,
              "Ogg Vorbis, Quality: 0.40, 44100 Hz, " + std::to_string(channels) + " channels");
    // FFmpeg is asked as well as our decoder because an encoder and a decoder that swapped the
    // same channels would cancel each other out and pass a plain round trip.
    EXPECT_TRUE(everyToneInItsPlace(ffmpegPcm(ogg), channels)) << "FFmpeg";
    const Decoded decoded = decodeWithModule(ogg);
    EXPECT_EQ(decoded.lastResult, 0) << decoded.error;
    EXPECT_TRUE(everyToneInItsPlace(decoded.pcm, channels)) << "our decoder";
}

INSTANTIATE_TEST_SUITE_P(Rows, OggVorbisOutputChannels, ::testing::Range(1, 7),
                         [](const auto& info) { return std::to_string(info.param) + "Channels"; });

// One row for a set-up that initOutput must refuse, with the full text it has to give.
struct OggRejectedCase {
    const char* name;
    // Relative to the test's folder; it may name a subfolder that does not exist.
    const char* file;
    int mode;
    int baseQuality;
    int nominal;
    int samplerate;
    const char* error;
};

class OggVorbisOutputRejects : public ::testing::TestWithParam<OggRejectedCase> {};

// A set-up the library refuses must not leave a file that players cannot read.
TEST_P(OggVorbisOutputRejects, FailBeforeWritingAFile) {
    const OggRejectedCase& row = GetParam();
    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    settings.setValue(SettingsID::oggBitrateMode, row.mode);
    settings.setValue(SettingsID::oggBaseQuality, row.baseQuality);
    settings.setValue(SettingsID::oggVarNominal, row.nominal);
    tvOggVorbisOutputModule output;
    const std::string path = folder.file(row.file);
    tvTrackInfo track;
    tvSampleContainer container;
    container.setInputFormat(16, row.samplerate, 2);
    // The result is -1 for every kind of refusal, so the text is the only thing that tells them
    // apart.
    EXPECT_EQ(output.initOutput(path.c_str(), settings, track, container), -1);
    EXPECT_STREQ(output.getLastError(), row.error);
    // The library has to accept the set-up before the file is created. Opened earlier, the file
    // would be left behind empty after the refusal.
    EXPECT_FALSE(fs::exists(path));
    std::string description = "unchanged";
    output.getDescription(description);
    EXPECT_EQ(description, "unchanged");
    // After the refusal the module must act as if it had not been opened: samples are turned down,
    // and doneOutput can still be called.
    EXPECT_LT(output.encodeSamples(container), 0);
    output.doneOutput();
}

// Each row breaks one thing. A quality of -5000 shows as -5.00 because the setting counts
// thousandths, and mode 4 is the first number after the known ones. MissingFolder has a set-up
// that the library accepts, so it is the opening of the file that fails.
INSTANTIATE_TEST_SUITE_P(
    Rows, OggVorbisOutputRejects,
    ::testing::Values(
        OggRejectedCase{
            "AverageRateTooHighFor8000Hz", "out.ogg", 2, 400, 128, 8000,
            "The Ogg Vorbis encoder does not support an average bit rate of 128 kbps at "
            "8000 Hz with 2 channels."},
        OggRejectedCase{
            "ConstantRateAt96000Hz", "out.ogg", 3, 400, 128, 96000,
            "The Ogg Vorbis encoder does not support a constant bit rate of 128 kbps at "
            "96000 Hz with 2 channels."},
        OggRejectedCase{"QualityBelowTheScale", "out.ogg", 0, -5000, 128, 44100,
                        "The Ogg Vorbis encoder does not support quality -5.00 at 44100 Hz with 2 "
                        "channels."},
        OggRejectedCase{"UnknownMode", "out.ogg", 4, 400, 128, 44100,
                        "Unsupported Ogg Vorbis bit-rate mode 4."},
        OggRejectedCase{"MissingFolder", "missing/out.ogg", 0, 400, 128, 44100,
                        "could not open output file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OggVorbisOutput, WritesTheTrackTextsAsComments) {
    TestFolder folder(currentTestName());
    tvTrackInfo track;
    const std::string longTitle(300, 't');
    // 300 letters go in and 255 come out; the limit counts the value alone, without the name and
    // the equals sign in front of it.
    track.setTextInfo(textTitle, longTitle);
    track.setTextInfo(textArtist, "The Artist");
    // An empty text must leave no comment at all, not an ALBUM with nothing after the equals sign.
    track.setTextInfo(textAlbum, "");
    track.setTextInfo(textComment, "Said so");
    track.setTextInfo(textTrack, "7");
    const std::string ogg = folder.file("out.ogg");
    tvSettingsManager settings;
    tvOggVorbisOutputModule output;
    ASSERT_EQ(encodeWithModule(output, tonePcm(1, 8000, 0.1), ogg, settings, track).initResult, 0);
    EXPECT_EQ(vorbisComments(ogg),
              (std::vector<std::string>{"TITLE=" + longTitle.substr(0, 255), "ARTIST=The Artist",
                                        "COMMENT=Said so", "TRACKNUMBER=7"}));
}

// Vorbis comments are UTF-8: the 255-byte cut falls before a character it would split.
TEST(OggVorbisOutput, LongCommentsAreCutBetweenCharacters) {
    TestFolder folder(currentTestName());
    tvTrackInfo track;
    // Each text is 256 bytes long, one too many. A cut at 255 would split the last character of
    // title (254 + 2), artist (253 + 3) and album (252 + 4), so the whole character goes. In the
    // comment (251 + 4 + 1) the character ends exactly at byte 255 and stays; only the exclamation
    // mark is lost.
    track.setTextInfo(textTitle, std::string(254, 't') + "\xC3\xA9");
    track.setTextInfo(textArtist, std::string(253, 'a') + "\xE2\x82\xAC");
    track.setTextInfo(textAlbum, std::string(252, 'l') + "\xF0\x9F\x8E\xB5");
    track.setTextInfo(textComment, std::string(251, 'c') + "\xF0\x9F\x8E\xB5!");
    const std::string ogg = folder.file("out.ogg");
    tvSettingsManager settings;
    tvOggVorbisOutputModule output;
    ASSERT_EQ(encodeWithModule(output, tonePcm(1, 8000, 0.1), ogg, settings, track).initResult, 0);
    EXPECT_EQ(vorbisComments(ogg),
              (std::vector<std::string>{"TITLE=" + std::string(254, 't'),
                                        "ARTIST=" + std::string(253, 'a'),
                                        "ALBUM=" + std::string(252, 'l'),
                                        "COMMENT=" + std::string(251, 'c') + "\xF0\x9F\x8E\xB5"}));
}

// Year and genre go in as text, the genre as its ID3v1 number. The vector holds all the comments
// that the file may contain, so an empty one means none.
struct OggYearGenreCase {
    const char* name;
    const char* year;
    const char* genre;
    std::vector<std::string> comments;
};

class OggVorbisOutputYearAndGenre : public ::testing::TestWithParam<OggYearGenreCase> {};

TEST_P(OggVorbisOutputYearAndGenre, FollowTheirRules) {
    const OggYearGenreCase& row = GetParam();
    TestFolder folder(currentTestName());
    tvTrackInfo track;
    track.setTextInfo(textYear, row.year);
    track.setTextInfo(textGenre, row.genre);
    const std::string ogg = folder.file("out.ogg");
    tvSettingsManager settings;
    tvOggVorbisOutputModule output;
    ASSERT_EQ(encodeWithModule(output, tonePcm(1, 8000, 0.1), ogg, settings, track).initResult, 0);
    EXPECT_EQ(vorbisComments(ogg), row.comments);
}

// A year of 0, an empty one and one that is not a number leave DATE out. Genre numbers beyond the
// list, such as 200 and 255, leave GENRE out, but 0 is a real genre, Blues, and must not be taken
// for a missing value. 125 is the last number with a name.
INSTANTIATE_TEST_SUITE_P(
    Rows, OggVorbisOutputYearAndGenre,
    ::testing::Values(OggYearGenreCase{"YearAndRock", "2004", "17", {"DATE=2004", "GENRE=Rock"}},
                      OggYearGenreCase{"YearZeroAndGenreBeyondTheList", "0", "200", {}},
                      OggYearGenreCase{"NoYearTagValue", "", "255", {}},
                      OggYearGenreCase{"WordForYearAndFirstGenre", "abc", "0", {"GENRE=Blues"}},
                      OggYearGenreCase{
                          "LastGenre",
                          "1999",
                          "125",
                          {"DATE=1999", std::string("GENRE=") + Id3v1Genres::nameOf(125)}}),
    [](const auto& info) { return std::string(info.param.name); });

// One module writes one file after the other, each a stream of its own.
TEST(OggVorbisOutput, FilesInARowGetTheirOwnSerialNumbers) {
    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    tvOggVorbisOutputModule output;
    tvTrackInfo track;
    const Pcm pcm = tonePcm(2, 22050, 0.2);
    std::vector<uint32_t> serials;
    // The same module object is used for all three, so doneOutput must leave it ready for the next
    // initOutput. The files follow so quickly that a serial number taken from the clock's seconds
    // could repeat.
    for (const char* name : {"a.ogg", "b.ogg", "c.ogg"}) {
        const std::string ogg = folder.file(name);
        ASSERT_EQ(encodeWithModule(output, pcm, ogg, settings, track).initResult, 0);
        serials.push_back(streamSerialNumber(ogg));
        EXPECT_EQ(oggdecPcm(ogg).frames(), pcm.frames()) << name;
    }
    // All three pairs are compared, since a number that alternated between two values would pass a
    // check of neighbours only.
    EXPECT_NE(serials[0], serials[1]);
    EXPECT_NE(serials[1], serials[2]);
    EXPECT_NE(serials[0], serials[2]);
}

// The file size limit stands in for a full disk.
TEST(OggVorbisOutput, FailedWritesAreErrors) {
    TestFolder folder(currentTestName());
    tvSettingsManager settings;
    tvTrackInfo track;
    // The noise is made and read before any limit applies, so only the encoder's file can run into
    // one. Inside the lambda an EXPECT is needed because it returns a Pcm.
    const Pcm noise = [&] {
        const std::string wav = folder.file("noise.wav");
        EXPECT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 2 whitenoise vol 0.5"));
        return soxPcm(wav);
    }();

    // Pages of the first seconds no longer fit.
    {
        tvOggVorbisOutputModule output;
        Encoded encoded;
        {
            // The limit exists only in the inner block around the encoding. 2 s of noise at the
            // default quality need more than these 16384 bytes, so a write fails while samples are
            // still coming in.
            FileSizeLimit limit(16384);
            ASSERT_TRUE(limit.isApplied());
            encoded = encodeWithModule(output, noise, folder.file("full.ogg"), settings, track);
        }
        ASSERT_EQ(encoded.initResult, 0);
        // The failure must come out of encodeSamples itself, so that an encode loop can stop early
        // and need not run through the whole file.
        EXPECT_LT(encoded.lastResult, 0);
        EXPECT_EQ(encoded.error, "could not write output file");
    }

    // Only the last pages, written when the stream ends, no longer fit.
    const Pcm shortTone = tonePcm(2, 44100, 0.01);
    const std::string complete = folder.file("complete.ogg");
    ASSERT_EQ(encodeWithModule(shortTone, complete, settings).initResult, 0);
    // The complete file is written first to learn its size. The second run has the same input and
    // settings, so it needs the same number of bytes.
    const size_t completeSize = readFileBytes(complete).size();
    {
        tvOggVorbisOutputModule output;
        Encoded encoded;
        {
            // Ten bytes short of the full size: everything up to the final write fits, and that
            // write does not.
            FileSizeLimit limit(completeSize - 10);
            encoded = encodeWithModule(output, shortTone, folder.file("end.ogg"), settings, track);
        }
        ASSERT_EQ(encoded.initResult, 0);
        // No call of encodeSamples reports the failure here. It shows only in the error text after
        // doneOutput, so a caller that checked just the results would take the cut file for a good
        // one.
        EXPECT_GE(encoded.lastResult, 0);
        EXPECT_EQ(encoded.error, "could not write output file");
    }
}

// ---------------------------------------------------------------------------------------------
// vornic-convert end to end

namespace {

// Exit status and the two output streams of one run of the program. They are kept apart because
// --info answers on standard output and errors go to the other stream.
struct ConvertRun {
    int status = 0;
    std::string out, err;
};

// The arguments go to the shell as they are, so callers quote their paths themselves. The text in
// before is placed ahead of the command in the same shell and must bring its own separator, as in
// "ulimit -f 16;".
ConvertRun runConvert(const TestFolder& folder, const std::string& arguments,
                      const std::string& before = "") {
    ConvertRun run;
    // Each run writes to the same file and replaces the text of the run before, so it is read into
    // the result straight away.
    const std::string errFile = folder.file("convert.err");
    run.status = runCommand(before + " " + shellQuoted(programFolder() + "/vornic-convert") + " " +
                                arguments + " 2>" + shellQuoted(errFile),
                            &run.out);
    run.err = readFileBytes(errFile);
    return run;
}

} // namespace

TEST(OggVorbisConvert, TaggedWavBecomesATaggedOggFile) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("song.wav");
    ASSERT_TRUE(makeTone(wav, "-r 44100 -c 2 -b 16", 1.0));
    // An ID3v1 tag is the last 128 bytes of a file, so it is appended after the wave data. Genre
    // 17 has to come out as Rock.
    writeFileBytes(wav, readFileBytes(wav) +
                            id3v1Tag("Title", "Artist", "Album", "2004", "Comment", 7, 17));

    const ConvertRun convert = runConvert(
        folder, "-q -t ogg -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(wav));
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::string ogg = folder.file("out/song.ogg");
    EXPECT_EQ(vorbisComments(ogg),
              (std::vector<std::string>{"TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "DATE=2004",
                                        "COMMENT=Comment", "TRACKNUMBER=7", "GENRE=Rock"}));
    // Exactly one second. The 128 bytes of the tag would be 32 more stereo frames if they were
    // taken for audio.
    EXPECT_EQ(oggdecPcm(ogg).frames(), 44100u);

    const ConvertRun info = runConvert(folder, "--info " + shellQuoted(ogg));
    EXPECT_EQ(info.status, 0) << info.err;
    // Each part is looked for on its own, so the order of the fields in the output does not
    // matter.
    for (const char* part :
         {"\"ok\":true", "\"length\":1", "\"bitrate\":128000", "\"samplerate\":44100",
          "\"channels\":2", "\"module\":\"Ogg Vorbis Decoder\"",
          "\"description\":\"Ogg Vorbis, 128 kbps, 2 channels, 44100 Hz\""})
        EXPECT_TRUE(contains(info.out, part)) << part << "\n" << info.out;
}

// Without tag copying, WMA tags reach the Ogg file through the 30-byte fields of an ID3v1
// block; a character cut in two there would make the Vorbis comment invalid UTF-8.
TEST(OggVorbisConvert, WmaTitlesKeepWholeCharacters) {
    TestFolder folder(currentTestName());
    const std::string wma = folder.file("song.wma");
    // 29 + 2 bytes for the title and 27 + 4 for the artist are both 31, one more than an ID3v1
    // field holds. A cut at 30 would leave one byte of the first character and three of the
    // second, so the texts must end at 29 and 27.
    const std::string title = std::string(29, 't') + "\xC3\xA9";
    const std::string artist = std::string(27, 'a') + "\xF0\x9F\x8E\xB5";
    ASSERT_EQ(runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -ac 2 "
                         "-c:a wmav2 -metadata title=" +
                         shellQuoted(title) + " -metadata artist=" + shellQuoted(artist) + " " +
                         shellQuoted(wma)),
              0);

    const ConvertRun convert =
        runConvert(folder, "-q -t ogg --set copyTags=0 -o " + shellQuoted(folder.file("out")) +
                               " " + shellQuoted(wma));
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::vector<std::string> comments = vorbisComments(folder.file("out/song.ogg"));
    // Other comments may follow, so only the first two are checked. The assertion also keeps the
    // accesses below within the vector.
    ASSERT_GE(comments.size(), 2u);
    EXPECT_EQ(comments[0], "TITLE=" + std::string(29, 't'));
    EXPECT_EQ(comments[1], "ARTIST=" + std::string(27, 'a'));

    // With the source's tags copied (the default) the full texts arrive.
    const ConvertRun tagged = runConvert(
        folder, "-q -t ogg -o " + shellQuoted(folder.file("tagged")) + " " + shellQuoted(wma));
    ASSERT_EQ(tagged.status, 0) << tagged.err;
    const std::vector<std::string> full = vorbisComments(folder.file("tagged/song.ogg"));
    ASSERT_GE(full.size(), 2u);
    EXPECT_EQ(full[0], "TITLE=" + title);
    EXPECT_EQ(full[1], "ARTIST=" + artist);
}

TEST(OggVorbisConvert, OggBecomesTheWavOfOggdec) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("source.wav");
    // 48000 Hz here, unlike the 44100 Hz of most other tests, so a rate that was assumed and not
    // read from the stream would be noticed.
    ASSERT_TRUE(soxGenerate(wav, "-r 48000 -c 2 -b 16", "synth 1 sine 440 pinknoise vol 0.5"));
    const std::string ogg = folder.file("song.ogg");
    ASSERT_TRUE(oggenc(wav, ogg));

    const ConvertRun convert = runConvert(
        folder, "-q -t wav -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(ogg));
    ASSERT_EQ(convert.status, 0) << convert.err;
    const Pcm ours = soxPcm(folder.file("out/song.wav"));
    EXPECT_EQ(ours.samplerate, 48000);
    // No sample may change on the way through the program: the wave file must hold what oggdec
    // decodes from the same file.
    EXPECT_TRUE(sameSamples(ours.samples, oggdecPcm(ogg).samples));
}

TEST(OggVorbisConvert, RefusedSetUpAndFullDiskSkipTheFile) {
    TestFolder folder(currentTestName());
    const std::string narrow = folder.file("narrow.wav");
    ASSERT_TRUE(makeTone(narrow, "-r 8000 -c 2 -b 16", 0.5));
    // Only the mode is set. The 128 kbps in the expected message come from the default of the
    // nominal rate.
    const ConvertRun refused =
        runConvert(folder, "-q -t ogg --set oggBitrateMode=3 -o " +
                               shellQuoted(folder.file("out")) + " " + shellQuoted(narrow));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, ": Ogg Vorbis Encoder: The Ogg Vorbis encoder does not "
                                      "support a constant bit rate of 128 kbps at 8000 Hz"))
        << refused.err;
    // The program must not leave an empty or partial file under the final name when the encoder
    // refuses the set-up.
    EXPECT_FALSE(fs::exists(folder.file("out/narrow.ogg")));

    // 16 blocks of 512 bytes; the shell hands the ignored SIGXFSZ on to the program.
    const std::string noise = folder.file("noise.wav");
    ASSERT_TRUE(soxGenerate(noise, "-r 44100 -c 2 -b 16", "synth 2 whitenoise vol 0.5"));
    // The limit is 8192 bytes. Ignoring the signal makes the write fail with an error that the
    // program can report; by default the signal would end the process before it could say
    // anything.
    const ConvertRun full = runConvert(
        folder, "-q -t ogg -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(noise),
        "trap '' XFSZ; ulimit -f 16;");
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(contains(full.err, ": Ogg Vorbis Encoder: could not write output file"))
        << full.err;
}

// A chained file whose second link has another rate was once converted at the wrong speed and
// reported as done.
TEST(OggVorbisConvert, RateChangeInAChainedFileFailsTheFile) {
    TestFolder folder(currentTestName());
    const std::string chained = rateChangingChain(folder);
    ASSERT_FALSE(chained.empty());

    // The decoder's error arrives only after the first link has been converted, so this checks
    // that a failure in the middle of a file still reaches the exit status and the message.
    const ConvertRun convert = runConvert(
        folder, "-q -t wav -o " + shellQuoted(folder.file("out")) + " " + shellQuoted(chained));
    EXPECT_NE(convert.status, 0);
    EXPECT_TRUE(contains(convert.err, ": Ogg Vorbis Decoder: The sample rate changes between the "
                                      "chained streams of this file."))
        << convert.err;
}
