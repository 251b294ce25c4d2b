// The audio-library layers (libbass, libbasswma) and the modules over them: tracker modules
// made by a small writer here, WAV/AIFF/MP3/MP2/Ogg/WMA files made by sox, lame, oggenc and
// ffmpeg, checked against ffmpeg's and sox's own decoding, ffprobe, and vornic-convert.
#include "HiddenLibraries.h"
#include "ModuleRuns.h"
#include "SettingsVariable.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "TrackerModule.h"
#include "tvBassInputModule.h"
#include "tvBassWmaOutputModule.h"
#include "tvDynamicLibrary.h"
#include "tvEncoderInterface.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvSndFileInputModule.h"
#include "tvTrackInfo.h"

#include "bass.h"
#include "bass_addon.h"
#include "basswma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// Fixtures

bool ffmpeg(const std::string& arguments) {
    // The -y flag overwrites an existing target and -nostdin keeps ffmpeg away from the standard
    // input of the test run, so that neither a prompt nor a read can block it. A command result of
    // 0 counts as success, anything else makes the helper return false.
    return runCommand("ffmpeg -nostdin -loglevel error -y " + arguments + " 2>&1") == 0;
}

// A tone (or noise) encoded by ffmpeg as WMA with the given "-metadata" arguments.
bool makeWma(const std::string& path, const std::string& metadata, double seconds = 2,
             int rate = 44100, int channels = 2, const std::string& bitrate = "128k") {
    // The intermediate WAV lies beside the target under a name derived from it, so that several
    // WMA files can be made in one folder without sharing a source.
    const std::string wav = path + ".source.wav";
    const bool made = soxGenerate(
        wav, "-r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16",
        "synth " + std::to_string(seconds) + " sine 440 sine 660 vol 0.5");
    // The order of the operands matters: ffmpeg runs only if sox made the source, and the source
    // is removed only after ffmpeg has read it. fs::remove returns whether a file was deleted, so
    // a source that has vanished also makes the result false. After a failed encoding the WAV
    // stays in the folder.
    return made &&
           ffmpeg("-i " + shellQuoted(wav) + " -c:a wmav2 -b:a " + bitrate + " " + metadata + " " +
                  shellQuoted(path)) &&
           fs::remove(wav);
}

std::string ffprobe(const std::string& path, const std::string& entries) {
    // The nw=1 option drops ffprobe's section wrappers, which leaves plain key=value lines for
    // probeValue. The exit status is not looked at: a failed probe shows up later as an empty
    // value in the comparison with the expected one.
    std::string out;
    runCommand("ffprobe -v error -of default=nw=1 -show_entries " + entries + " " +
                   shellQuoted(path),
               &out);
    return out;
}

// The value of the last "key=value" line of ffprobe's output, or nothing.
std::string probeValue(const std::string& out, const std::string& key) {
    // With the key "bit_rate" and the line "bit_rate=96000", the first 9 characters are compared
    // with "bit_rate=" and the rest, "96000", is the value. Including the equals sign keeps a key
    // from matching a longer key that begins with it. A key that does not occur gives an empty
    // string, which the genre test relies on.
    std::string value;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // A last line without a line break ends at the end of the text; start then moves past the
        // size and ends the loop.
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(start, end - start);
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            value = line.substr(key.size() + 1);
        start = end + 1;
    }
    return value;
}

double rms(const std::vector<int16_t>& samples) {
    // The squares are summed as doubles because a few full-scale samples already exceed a 32-bit
    // integer: 32768 squared is 1073741824, and two of them do not fit. As a yardstick for the
    // thresholds in the tests, a half-scale sine has an RMS of about 16384 / 1.414 = 11585.
    double sum = 0;
    for (const int16_t sample : samples)
        sum += double(sample) * sample;
    // Silence and an empty decode both give 0, so a lower bound on the result also catches output
    // with no samples at all.
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// The normalised correlation of the first samples of two signals, as many as b has.
double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Level does not matter but alignment does: {1, 2} against {2, 4} gives 10 / sqrt(5 * 20) = 1,
    // while a delay between the signals lowers the result. Interleaved channels are compared as
    // one sequence. Samples of a beyond the end of b are ignored, so padding that an encoder
    // appends has no influence.
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < b.size() && i < a.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    // A signal that is all zeros, or empty, has no energy to divide by. It gives 0 here, which
    // fails the tests' lower bounds.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// The layers, called directly

#define LAYER_FUNCTION(name) decltype(&::name) name = nullptr

// Holds the two libraries and one pointer for each function the tests call. The macro takes each
// pointer's type from the header's own declaration, so a changed signature shows at compile time
// instead of as a call with wrong arguments. Inside the class a name such as BASS_Init means the
// member, not the function declared in the header.
struct Layers {
    Layers() {
        // The add-on is loaded only if the core was bound completely, and bound is true only if
        // both succeeded. This runs in the constructor's body, after the nullptr initialisers of
        // the members, so those cannot wipe out the addresses found here.
        bound = core.load("bass.dll", {{"BASS_GetVersion", BASS_GetVersion},
                                       {"BASS_ErrorGetCode", BASS_ErrorGetCode},
                                       {"BASS_Init", BASS_Init},
                                       {"BASS_Free", BASS_Free},
                                       {"BASS_StreamCreateFile", BASS_StreamCreateFile},
                                       {"BASS_StreamCreateURL", BASS_StreamCreateURL},
                                       {"BASS_StreamFree", BASS_StreamFree},
                                       {"BASS_StreamGetLength", BASS_StreamGetLength},
                                       {"BASS_StreamGetFilePosition", BASS_StreamGetFilePosition},
                                       {"BASS_StreamGetTags", BASS_StreamGetTags},
                                       {"BASS_MusicLoad", BASS_MusicLoad},
                                       {"BASS_MusicFree", BASS_MusicFree},
                                       {"BASS_MusicGetLength", BASS_MusicGetLength},
                                       {"BASS_MusicGetName", BASS_MusicGetName},
                                       {"BASS_ChannelGetInfo", BASS_ChannelGetInfo},
                                       {"BASS_ChannelIsActive", BASS_ChannelIsActive},
                                       {"BASS_ChannelGetData", BASS_ChannelGetData},
                                       {"BASS_ChannelGetPosition", BASS_ChannelGetPosition},
                                       {"BASS_ChannelBytes2Seconds", BASS_ChannelBytes2Seconds},
                                       {"BASS_AddOn_ChannelCreate", BASS_AddOn_ChannelCreate},
                                       {"BASS_AddOn_SetError", BASS_AddOn_SetError}}) &&
                wma.load("basswma.dll", {{"BASS_WMA_StreamCreateFile", BASS_WMA_StreamCreateFile},
                                         {"BASS_WMA_EncodeGetRates", BASS_WMA_EncodeGetRates},
                                         {"BASS_WMA_EncodeGetFreq", BASS_WMA_EncodeGetFreq},
                                         {"BASS_WMA_EncodeOpenFile", BASS_WMA_EncodeOpenFile},
                                         {"BASS_WMA_EncodeSetTag", BASS_WMA_EncodeSetTag},
                                         {"BASS_WMA_EncodeWrite", BASS_WMA_EncodeWrite},
                                         {"BASS_WMA_EncodeClose", BASS_WMA_EncodeClose}});
    }
    bool complete() const { return bound; }

    // Members are destroyed in reverse order, so the add-on goes before the core whose calls serve
    // its channels. Swapping these two declarations would reverse that.
    tvDynamicLibrary core;
    tvDynamicLibrary wma;
    LAYER_FUNCTION(BASS_GetVersion);
    LAYER_FUNCTION(BASS_ErrorGetCode);
    LAYER_FUNCTION(BASS_Init);
    LAYER_FUNCTION(BASS_Free);
    LAYER_FUNCTION(BASS_StreamCreateFile);
    LAYER_FUNCTION(BASS_StreamCreateURL);
    LAYER_FUNCTION(BASS_StreamFree);
    LAYER_FUNCTION(BASS_StreamGetLength);
    LAYER_FUNCTION(BASS_StreamGetFilePosition);
    LAYER_FUNCTION(BASS_StreamGetTags);
    LAYER_FUNCTION(BASS_MusicLoad);
    LAYER_FUNCTION(BASS_MusicFree);
    LAYER_FUNCTION(BASS_MusicGetLength);
    LAYER_FUNCTION(BASS_MusicGetName);
    LAYER_FUNCTION(BASS_ChannelGetInfo);
    LAYER_FUNCTION(BASS_ChannelIsActive);
    LAYER_FUNCTION(BASS_ChannelGetData);
    LAYER_FUNCTION(BASS_ChannelGetPosition);
    LAYER_FUNCTION(BASS_ChannelBytes2Seconds);
    LAYER_FUNCTION(BASS_AddOn_ChannelCreate);
    LAYER_FUNCTION(BASS_AddOn_SetError);
    LAYER_FUNCTION(BASS_WMA_StreamCreateFile);
    LAYER_FUNCTION(BASS_WMA_EncodeGetRates);
    LAYER_FUNCTION(BASS_WMA_EncodeGetFreq);
    LAYER_FUNCTION(BASS_WMA_EncodeOpenFile);
    LAYER_FUNCTION(BASS_WMA_EncodeSetTag);
    LAYER_FUNCTION(BASS_WMA_EncodeWrite);
    LAYER_FUNCTION(BASS_WMA_EncodeClose);

    bool bound = false;
};

// All tests of a suite share one pair of loaded libraries, and with it the library's count of
// users. Each test must therefore balance its BASS_Init calls with BASS_Free, or the tests that
// expect an uninitialised library would fail depending on the order of the run. The parameterised
// suite derived from this class gets its own Layers through the same static functions.
class BassLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { layers = new Layers; }
    static void TearDownTestSuite() {
        delete layers;
        layers = nullptr;
    }
    // A fatal failure in SetUp makes googletest skip the test body, so no test calls through a
    // pointer that was not bound.
    void SetUp() override { ASSERT_TRUE(layers->complete()); }

    // Everything a channel delivers, read in blocks of blockBytes.
    static std::vector<int16_t> drain(DWORD channel, DWORD blockBytes = 4096) {
        // Returns the samples as interleaved 16-bit values. The channel's activity ends the loop,
        // not a short or empty block, so a read may deliver nothing without being taken for the
        // end. On a failure the samples read so far are returned and the test is marked as failed.
        std::vector<int16_t> samples;
        std::vector<char> block(blockBytes);
        for (int calls = 0; layers->BASS_ChannelIsActive(channel); ++calls) {
            // Bounds the loop for a channel that stays active without delivering anything, which
            // would otherwise hang the whole run.
            if (calls > 100000) {
                ADD_FAILURE() << "the channel does not end";
                break;
            }
            const DWORD bytes = layers->BASS_ChannelGetData(channel, block.data(), blockBytes);
            // The failure value is the largest DWORD, so it must be sorted out before it is used
            // as a byte count: the insertion below would otherwise read far past the block.
            if (bytes == DWORD(-1)) {
                ADD_FAILURE() << "BASS_ChannelGetData failed: " << layers->BASS_ErrorGetCode();
                break;
            }
            const auto* data = reinterpret_cast<const int16_t*>(block.data());
            samples.insert(samples.end(), data, data + bytes / 2);
        }
        return samples;
    }

    // A static pointer, because it has to outlive the single fixture objects: googletest
    // constructs a new fixture for each test.
    static Layers* layers;
    TestFolder folder{currentTestName()};
};

Layers* BassLayer::layers = nullptr;

// One user of the library for the life of the object.
class LibraryUser {
public:
    // An ASSERT macro returns from the function it stands in and cannot be used in a constructor,
    // hence EXPECT. Device 0 is the one the layer accepts; the first test shows device 1 being
    // refused.
    explicit LibraryUser(Layers& layers, DWORD rate = 44100) : layers(layers) {
        EXPECT_TRUE(layers.BASS_Init(0, rate, 0, nullptr, nullptr));
    }
    // Gives back exactly the one registration made by the constructor. If this was the last user,
    // channels still open are released with it, so handles must not be used after the object's
    // scope ends.
    ~LibraryUser() { EXPECT_TRUE(layers.BASS_Free()); }
    // A copy would call BASS_Free a second time for a single BASS_Init and take away another
    // user's registration.
    LibraryUser(const LibraryUser&) = delete;
    LibraryUser& operator=(const LibraryUser&) = delete;

private:
    Layers& layers;
};

TEST_F(BassLayer, VersionDeviceAndInitialisationRules) {
    // The major number is in the low 16 bits and the minor one in the high 16 bits: major 2 and
    // minor 4 would give 4 * 65536 + 2 = 262146.
    const DWORD version = layers->BASS_GetVersion();
    EXPECT_GE(version, 2u);
    EXPECT_EQ(version & 0xFFFF, DWORD(BASS_VERSION_MAJOR));
    EXPECT_EQ(version >> 16, DWORD(BASS_VERSION_MINOR));

    // Holds only while nobody is registered, so this also notices a test of the suite that left a
    // user behind.
    EXPECT_FALSE(layers->BASS_Free());
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // The refused call must not count as a user either: opening a stream below still reports that
    // the library is not initialised.
    EXPECT_FALSE(layers->BASS_Init(1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    // The file is valid and exists, so the only thing that can make the open fail is the lack of a
    // user.
    const std::string wav = folder.file("tone.wav");
    ASSERT_TRUE(makeTone(wav, "-r 8000 -c 1 -b 16", 0.1));
    EXPECT_EQ(layers->BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

struct StreamCase {
    // Serves three purposes: file extension of the encoded file, suffix of the test's name and
    // text in failure messages. As part of a test name it may hold only letters, digits and
    // underscores.
    const char* name;
    const char* command; // makes OUT from the WAV file IN
    DWORD type;
    bool exactLength; // the container states the length exactly
};

// Googletest finds this overload through the argument's namespace and prints the short name
// instead of the bytes of the structure.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class BassLayerStreams : public BassLayer, public ::testing::WithParamInterface<StreamCase> {};

// Each format decodes to what ffmpeg itself decodes from it, sample for sample.
TEST_P(BassLayerStreams, DecodeLikeFfmpegAndReportTheirProperties) {
    const StreamCase& c = GetParam();
    const std::string wav = folder.file("in.wav");
    const std::string file = folder.file(std::string("stream.") + c.name);
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 1.5 sine 440 sine 660 vol 0.5"));
    // Only the first "IN" and the first "OUT" are replaced, in this order. No other text before a
    // placeholder may contain it, including the quoted path put in by the first replacement. A
    // command that lacks one of them ends in std::out_of_range, because find then returns npos.
    std::string command = c.command;
    command.replace(command.find("IN"), 2, shellQuoted(wav));
    command.replace(command.find("OUT"), 3, shellQuoted(file));
    ASSERT_EQ(runCommand(command + " >/dev/null 2>&1"), 0) << command;
    // The reference is decoded from the encoded file and not taken from the source WAV, which is
    // what allows an exact comparison for lossy formats too. An empty reference would let an empty
    // decode pass, so it is ruled out first.
    const std::vector<int16_t> expected = ffmpegDecodeInt16(file);
    ASSERT_FALSE(expected.empty());

    LibraryUser user(*layers);
    const HSTREAM stream =
        layers->BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(stream, 0u) << "error " << layers->BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(layers->BASS_ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.ctype, c.type);
    // The flags reported for a channel are the ones it was created with.
    EXPECT_EQ(info.flags, DWORD(BASS_STREAM_DECODE));
    EXPECT_EQ(layers->BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END),
              QWORD(fs::file_size(file)));
    const QWORD length = layers->BASS_StreamGetLength(stream);

    // An odd block size still yields whole sample frames.
    const std::vector<int16_t> decoded = drain(stream, 4094);
    // A stereo frame of 16-bit samples has 4 bytes, so a request for 4094 bytes has room for 1023
    // whole frames and 2 bytes more. Were half a frame delivered or dropped there, the channels
    // would swap or samples go missing, and the comparison would fail.
    EXPECT_TRUE(sameSamples(decoded, expected));
    EXPECT_EQ(layers->BASS_ChannelGetPosition(stream), QWORD(decoded.size() * 2));
    // The 1.5 seconds make 1.5 * 44100 * 4 = 264600 bytes. For formats without an exact length the
    // stated one may be off by 17640 bytes, a tenth of a second, as encoders add padding and a
    // length may be estimated.
    if (c.exactLength)
        EXPECT_EQ(length, QWORD(decoded.size() * 2));
    else
        EXPECT_NEAR(double(length), double(decoded.size() * 2), 44100 * 4 * 0.1);
    EXPECT_NEAR(layers->BASS_ChannelBytes2Seconds(stream, length), 1.5, 0.1);

    // The drain above stopped when the channel became inactive and did not read past the end. One
    // more read shows that the end is reported as an error of its own and not as a block of zero
    // bytes.
    char block[64];
    EXPECT_EQ(layers->BASS_ChannelGetData(stream, block, sizeof(block)), DWORD(-1));
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_TRUE(layers->BASS_StreamFree(stream));
    // The handle is invalid as soon as it is freed; a second free must fail instead of touching a
    // released channel.
    EXPECT_FALSE(layers->BASS_StreamFree(stream));
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Each case gives a command with IN and OUT as placeholders, the expected channel type and whether
// the length is exact. Only WAV and AIFF, which hold uncompressed samples here, claim an exact
// length. The function at the end turns the case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Formats, BassLayerStreams,
    ::testing::Values(StreamCase{"wav", "cp IN OUT", BASS_CTYPE_STREAM_WAV, true},
                      StreamCase{"aiff", "sox IN OUT", BASS_CTYPE_STREAM_AIFF, true},
                      StreamCase{"mp3", "lame --quiet -b 128 IN OUT", BASS_CTYPE_STREAM_MP3, false},
                      StreamCase{"mp2", "ffmpeg -nostdin -y -i IN -c:a mp2 -f mp2 OUT",
                                 BASS_CTYPE_STREAM_MP2, false},
                      StreamCase{"ogg", "oggenc -Q -q 3 -o OUT IN", BASS_CTYPE_STREAM_OGG, false}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST_F(BassLayer, StreamTagsUseTheWindowsMediaNames) {
    const std::string wav = folder.file("in.wav");
    const std::string ogg = folder.file("tagged.ogg");
    ASSERT_TRUE(makeTone(wav, "-r 22050 -c 1 -b 16", 0.3));
    ASSERT_EQ(runCommand("oggenc -Q -t 'Song' -a 'Singer' -l 'Record' -d 1999 -N 4 -G Jazz -c "
                         "'comment=Fine' -o " +
                         shellQuoted(ogg) + " " + shellQuoted(wav)),
              0);
    LibraryUser user(*layers);
    const HSTREAM stream =
        layers->BASS_StreamCreateFile(FALSE, ogg.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(stream, 0u);
    // The tags are a run of zero-terminated strings closed by an empty one, such as "Title :
    // Song", "Author : Singer", "". Each step skips a text and its terminator. A null pointer ends
    // the loop at once, so missing tags fail in the search below and not by a crash.
    std::vector<std::string> texts;
    for (const char* text = layers->BASS_StreamGetTags(stream, BASS_TAG_HEADER); text && *text;
         text += std::strlen(text) + 1)
        texts.emplace_back(text);
    // The names are those of Windows Media although the file holds Vorbis comments, so a reader of
    // tags needs only one set of prefixes. The search ignores the order of the texts and any
    // others between them.
    for (const char* wanted :
         {"Title : Song", "Author : Singer", "WM/AlbumTitle : Record", "WM/Year : 1999",
          "WM/TrackNumber : 4", "WM/Genre : Jazz", "Description : Fine"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
    // A tag type the stream does not have gives a null pointer, not an empty list.
    EXPECT_EQ(layers->BASS_StreamGetTags(stream, 77), nullptr);
    layers->BASS_StreamFree(stream);
}

TEST_F(BassLayer, UrlsOpenStreamsAndPlainNamesAreNoUrls) {
    const std::string wav = folder.file("tone.wav");
    ASSERT_TRUE(makeTone(wav, "-r 8000 -c 1 -b 16", 0.2));
    LibraryUser user(*layers);
    const HSTREAM stream = layers->BASS_StreamCreateURL(("file://" + wav).c_str(), 0,
                                                        BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(stream, 0u) << layers->BASS_ErrorGetCode();
    // 0.2 seconds at 8000 Hz in mono are 1600 samples.
    EXPECT_EQ(drain(stream).size(), 1600u);
    layers->BASS_StreamFree(stream);
    // The same existing file is refused when its name has no scheme, so a caller can tell URLs and
    // file names apart by which call succeeds.
    EXPECT_EQ(layers->BASS_StreamCreateURL(wav.c_str(), 0, BASS_STREAM_DECODE, nullptr, nullptr),
              0u);
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

// Each kind of file reaches exactly one opener: the core does not read WMA or tracker files
// as streams, and the module loader takes nothing but modules.
TEST_F(BassLayer, OpenersRefuseFilesThatAreNotTheirs) {
    const std::string wma = folder.file("song.wma");
    const std::string mod = folder.file("song.mod");
    const std::string wav = folder.file("song.wav");
    const std::string garbage = folder.file("garbage.mod");
    const std::string empty = folder.file("empty.wma");
    ASSERT_TRUE(makeWma(wma, "", 0.5));
    writeFileBytes(mod, protrackerModule("refused", 2));
    ASSERT_TRUE(makeTone(wav, "-r 8000 -c 1 -b 16", 0.2));
    // The bytes come from a formula, so a failure can be repeated. Their number exceeds the 1084
    // bytes of a ProTracker header, so the file is not refused merely for being short.
    std::string noise(3000, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char(i * 7919 % 251);
    writeFileBytes(garbage, noise);
    writeFileBytes(empty, "");

    LibraryUser user(*layers);
    // The three openers are wrapped to take just a path and return the handle, where 0 means
    // refused. Everything else stays the same between the calls, so a difference comes from the
    // opener and the file.
    auto stream = [&](const std::string& path) {
        return layers->BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    };
    auto music = [&](const std::string& path) {
        return layers->BASS_MusicLoad(FALSE, path.c_str(), 0, 0, BASS_MUSIC_DECODE, 0);
    };
    auto wmaStream = [&](const std::string& path) {
        return layers->BASS_WMA_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
    };
    // All the calls happen while the map is being filled, so the thread's error code afterwards
    // belongs to the last of them. The codes are therefore checked below on new calls, right after
    // each one.
    const std::map<std::string, DWORD> refusals = {
        {"stream " + wma, stream(wma)},         {"stream " + mod, stream(mod)},
        {"stream " + garbage, stream(garbage)}, {"stream " + empty, stream(empty)},
        {"music " + wma, music(wma)},           {"music " + wav, music(wav)},
        {"music " + garbage, music(garbage)},   {"music " + empty, music(empty)},
        {"wma " + mod, wmaStream(mod)},         {"wma " + wav, wmaStream(wav)},
        {"wma " + empty, wmaStream(empty)}};
    for (const auto& [what, handle] : refusals)
        EXPECT_EQ(handle, 0u) << what;
    // A file that cannot be opened and one whose format is not recognised give different codes.
    EXPECT_EQ(stream(folder.file("missing.wav")), 0u);
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(stream(wma), 0u);
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);

    // The counterpart to the refusals: the same module and WMA files open with their own loaders,
    // which shows that they were refused above for their kind and not because they were broken.
    const DWORD opened[] = {music(mod), wmaStream(wma)};
    for (const DWORD handle : opened)
        EXPECT_NE(handle, 0u);
    // A music handle is released with BASS_MusicFree and a stream handle with BASS_StreamFree; the
    // add-on test shows that the wrong one of the two is refused.
    layers->BASS_MusicFree(opened[0]);
    layers->BASS_StreamFree(opened[1]);
}

// Two users in one process: the first one's free leaves the second one's channel working.
TEST_F(BassLayer, UsersAreCountedAndTheLastReleasesTheChannels) {
    const std::string wav = folder.file("tone.wav");
    ASSERT_TRUE(makeTone(wav, "-r 8000 -c 1 -b 16", 0.5));
    // The two registrations are made directly, without LibraryUser, because the test has to
    // release them at chosen points around the life of the stream.
    ASSERT_TRUE(layers->BASS_Init(0, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(layers->BASS_Init(0, 44100, 0, nullptr, nullptr));
    const HSTREAM stream =
        layers->BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(stream, 0u);
    // The count goes from two to one, so the stream must still deliver all of its 0.5 * 8000 =
    // 4000 samples.
    EXPECT_TRUE(layers->BASS_Free());
    EXPECT_EQ(drain(stream).size(), 4000u);
    // The stream was not freed by the test. This last release takes it along, after which its
    // handle counts as unknown.
    EXPECT_TRUE(layers->BASS_Free());

    char block[16];
    EXPECT_EQ(layers->BASS_ChannelGetData(stream, block, sizeof(block)), DWORD(-1));
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Two registrations allow exactly two releases; a third one fails instead of making the count
    // negative.
    EXPECT_FALSE(layers->BASS_Free());
}

TEST_F(BassLayer, ErrorCodesBelongToTheCallingThread) {
    LibraryUser user(*layers);
    EXPECT_EQ(layers->BASS_StreamCreateFile(FALSE, folder.file("missing.wav").c_str(), 0, 0, 0),
              0u);
    // Starts with a value other than the code expected below, so the check passes only if the
    // thread really stored one.
    int otherThreadCode = -5;
    std::thread other([&] {
        layers->BASS_GetVersion();
        // Freeing an unknown handle leaves an error in this thread only. The main thread failed
        // before with another code, and the two must not overwrite each other.
        layers->BASS_StreamFree(123456);
        otherThreadCode = layers->BASS_ErrorGetCode();
    });
    // The join must come before the check: it ends the other thread's write to the shared variable
    // and makes the value visible here.
    other.join();
    EXPECT_EQ(otherThreadCode, BASS_ERROR_HANDLE);
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

// A channel of a test add-on: counts down a number of bytes, then ends.
struct CountingChannel {
    // The test fills this structure by position, in the order bytes, failure, counter, layers, so
    // the order of the fields matters.
    DWORD remaining = 0;
    // Zero means normal reading; any other value is the error code that a read reports instead of
    // delivering data.
    int failWith = 0;
    // Points to a counter shared by all channels of a test, which must outlive them, since each
    // channel adds to it when it is freed.
    std::atomic<int>* frees = nullptr;
    Layers* layers = nullptr;
};

BASS_ADDON_CHANNEL countingFunctions() {
    // The braces clear every entry, so callbacks not set below stay null. The lambdas capture
    // nothing, which lets them turn into plain function pointers; whatever belongs to one channel
    // reaches them through the instance pointer.
    BASS_ADDON_CHANNEL functions{};
    functions.read = [](void* instance, void* buffer, DWORD length) {
        auto& channel = *static_cast<CountingChannel*>(instance);
        // A failing read sets the code first and then returns -1. The core hands both on: its data
        // call returns DWORD(-1) and the code can be asked for afterwards.
        if (channel.failWith) {
            channel.layers->BASS_AddOn_SetError(channel.failWith);
            return -1;
        }
        // Rounds the request down to whole 4-byte frames, so 63 bytes become 60, and never gives
        // more than is left. With blocks of 1024, a channel of 4000 bytes delivers 1024 three
        // times, then 928.
        const DWORD bytes = std::min(length / 4 * 4, channel.remaining);
        std::memset(buffer, 0x11, bytes);
        channel.remaining -= bytes;
        return int(bytes);
    };
    // Turns false exactly when the last byte has been delivered, which is what ends the loop in
    // drain.
    functions.isActive = [](void* instance) -> BOOL {
        return static_cast<CountingChannel*>(instance)->remaining > 0;
    };
    functions.length = [](void*) -> QWORD { return 4000; };
    // Counts from the fixed length of 4000, so it fits channels created with that many bytes, like
    // the one whose position the test asks for.
    functions.position = [](void* instance) -> QWORD {
        return 4000 - static_cast<CountingChannel*>(instance)->remaining;
    };
    // 1000 Hz with 2 channels of 16-bit samples are 4000 bytes per second, so the whole channel
    // lasts exactly one second. The flags are not set here; the core reports those given at
    // creation.
    functions.info = [](void*, BASS_CHANNELINFO* info) {
        info->freq = 1000;
        info->chans = 2;
        info->ctype = BASS_CTYPE_STREAM_CD;
    };
    // The instance belongs to the channel once it is registered, so it has to come from new. The
    // counter is raised before the deletion, because the pointer to it lies in the object.
    functions.free = [](void* instance) {
        auto* channel = static_cast<CountingChannel*>(instance);
        ++*channel->frees;
        delete channel;
    };
    return functions;
}

TEST_F(BassLayer, AddOnChannelsAreServedByTheCoreCalls) {
    std::atomic<int> frees{0};
    const BASS_ADDON_CHANNEL functions = countingFunctions();
    auto make = [&](DWORD bytes, int failure = 0) {
        return new CountingChannel{bytes, failure, &frees, layers};
    };

    // Held by a smart pointer because a refused creation leaves the instance with the caller. It
    // is offered twice and refused both times; if the core freed it on failure, it would be
    // deleted twice and the count of frees would be too high.
    std::unique_ptr<CountingChannel> unregistered(make(100));
    EXPECT_EQ(layers->BASS_AddOn_ChannelCreate(&functions, unregistered.get(), 0), 0u);
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_INIT);

    {
        // The inner block ends the only user before the last check, so that the effect of the
        // final BASS_Free on an open channel can be seen.
        LibraryUser user(*layers);
        // A table without a read function is refused as an illegal parameter, even though a user
        // is registered now.
        BASS_ADDON_CHANNEL incomplete = functions;
        incomplete.read = nullptr;
        EXPECT_EQ(layers->BASS_AddOn_ChannelCreate(&incomplete, unregistered.get(), 0), 0u);
        EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

        const HSTREAM counting =
            layers->BASS_AddOn_ChannelCreate(&functions, make(4000), BASS_STREAM_DECODE);
        // The 17 is the error code this channel's read reports; below it comes back as
        // BASS_ERROR_NOTAUDIO.
        const HSTREAM failing = layers->BASS_AddOn_ChannelCreate(&functions, make(4000, 17), 0);
        // This channel is not freed by the test on purpose. Its release is left to the user object
        // at the end of the block.
        const HSTREAM leftOpen = layers->BASS_AddOn_ChannelCreate(&functions, make(8), 0);
        ASSERT_TRUE(counting && failing && leftOpen);

        BASS_CHANNELINFO info{};
        ASSERT_TRUE(layers->BASS_ChannelGetInfo(counting, &info));
        EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_CD));
        EXPECT_EQ(info.flags, DWORD(BASS_STREAM_DECODE));
        EXPECT_EQ(layers->BASS_StreamGetLength(counting), 4000u);
        EXPECT_DOUBLE_EQ(layers->BASS_ChannelBytes2Seconds(counting, 4000), 1.0);
        // The 4000 bytes arrive as 2000 samples of 16 bits, the last block being shorter than the
        // 1024 bytes asked for.
        EXPECT_EQ(drain(counting, 1024).size(), 2000u);
        EXPECT_EQ(layers->BASS_ChannelGetPosition(counting), 4000u);
        // The table offers no tags and no file behind the channel. The core answers such questions
        // with a null pointer and with -1 instead of failing the channel.
        EXPECT_EQ(layers->BASS_StreamGetTags(counting, BASS_TAG_HEADER), nullptr);
        EXPECT_EQ(layers->BASS_StreamGetFilePosition(counting, BASS_FILEPOS_END), QWORD(-1));

        char block[64];
        EXPECT_EQ(layers->BASS_ChannelGetData(failing, block, sizeof(block)), DWORD(-1));
        EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_NOTAUDIO);
        // A channel created by an add-on counts as a stream, so the call for modules refuses it
        // and leaves it open: freeing it as a stream still succeeds below.
        EXPECT_FALSE(layers->BASS_MusicFree(counting));

        EXPECT_TRUE(layers->BASS_StreamFree(counting));
        EXPECT_TRUE(layers->BASS_StreamFree(failing));
        EXPECT_EQ(frees.load(), 2);
    }
    // The third free is that of the channel left open. A fourth would mean that the refused
    // instance had been freed too.
    EXPECT_EQ(frees.load(), 3);
}

TEST_F(BassLayer, WmaStreamsCarryTheirAttributes) {
    const std::string wma = folder.file("song.wma");
    ASSERT_TRUE(makeWma(wma,
                        "-metadata title=Name -metadata artist=Band -metadata WM/Year=1987 "
                        "-metadata track=2",
                        1.0, 22050, 1, "32k"));
    LibraryUser user(*layers);
    const HSTREAM stream =
        layers->BASS_WMA_StreamCreateFile(FALSE, wma.c_str(), 0, 0, BASS_STREAM_DECODE);
    ASSERT_NE(stream, 0u);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(layers->BASS_ChannelGetInfo(stream, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_WMA));
    EXPECT_EQ(info.freq, 22050u);
    EXPECT_EQ(info.chans, 1u);
    std::vector<std::string> texts;
    for (const char* text = layers->BASS_StreamGetTags(stream, BASS_TAG_HEADER); text && *text;
         text += std::strlen(text) + 1)
        texts.emplace_back(text);
    // The short names ffmpeg was given come back as Windows Media attributes, artist as Author and
    // track as WM/TrackNumber. The bit rate was not among the metadata; it comes from the 32k the
    // stream was encoded with.
    for (const char* wanted : {"Title : Name", "Author : Band", "WM/Year : 1987",
                               "WM/TrackNumber : 2", "Bitrate : 32000"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
    EXPECT_TRUE(sameSamples(drain(stream), ffmpegDecodeInt16(wma)));
    EXPECT_TRUE(layers->BASS_StreamFree(stream));
}

TEST_F(BassLayer, WmaEncoderOffersRatesAndQualityLevels) {
    // The list ends with a zero and runs from the highest rate down. A null pointer, in contrast,
    // means that the format is refused, so it is checked before the loop reads through it.
    const DWORD* rates = layers->BASS_WMA_EncodeGetRates(44100, 2, 0);
    ASSERT_NE(rates, nullptr);
    std::vector<DWORD> list;
    for (; *rates; ++rates)
        list.push_back(*rates);
    EXPECT_EQ(list, (std::vector<DWORD>{320000, 256000, 192000, 160000, 128000, 96000, 80000, 64000,
                                        48000, 40000, 32000, 24000}));
    // More bits than 8 kHz mono PCM has are not offered.
    const DWORD* low = layers->BASS_WMA_EncodeGetRates(8000, 1, 0);
    ASSERT_NE(low, nullptr);
    // Mono at 8000 Hz with 16 bits is 8000 * 16 = 128000 bits per second, so the list begins there
    // and the four higher rates of the stereo list are left out.
    EXPECT_EQ(low[0], 128000u);

    // With this flag the same function returns quality levels in percent instead of bits per
    // second, again closed by a zero. A caller must not mix up the two units.
    const DWORD* levels = layers->BASS_WMA_EncodeGetRates(44100, 2, BASS_WMA_ENCODE_RATES_VBR);
    ASSERT_NE(levels, nullptr);
    std::vector<DWORD> levelList;
    for (; *levels; ++levels)
        levelList.push_back(*levels);
    EXPECT_EQ(levelList, (std::vector<DWORD>{100, 98, 90, 75, 50, 25, 10}));

    // One case each for a sample rate that is too high, too many channels and a rate of zero.
    for (const auto& [rate, channels] : {std::pair{96000, 2}, {44100, 3}, {0, 2}}) {
        EXPECT_EQ(layers->BASS_WMA_EncodeGetRates(rate, channels, 0), nullptr) << rate;
        EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    }
}

// Asked to, the encoder resamples what it can't take to the nearest rate it can; without the
// flag such a rate stays refused.
TEST_F(BassLayer, WmaEncoderResamplesRatesItCannotTake) {
    struct Case {
        // The rate the file would be encoded at; 0 means that resampling does not help either.
        DWORD freq, chans, encoded;
    };
    // A supported rate stays as it is, 48001 Hz falls to 48000, and 1000 Hz is raised to 8000 in
    // mono although it is accepted in stereo. Three channels give 0, because only the rate is
    // changed and not the number of channels.
    for (const Case& c :
         {Case{44100, 2, 44100}, Case{22255, 2, 22255}, Case{1000, 2, 1000}, Case{48000, 1, 48000},
          Case{48001, 2, 48000}, Case{96000, 2, 48000}, Case{384000, 1, 48000}, Case{1000, 1, 8000},
          Case{96000, 3, 0}, Case{0, 2, 0}})
        EXPECT_EQ(layers->BASS_WMA_EncodeGetFreq(c.freq, c.chans), c.encoded)
            << c.freq << " Hz, " << c.chans << " channels";

    const std::string path = folder.file("resampled.wma");
    // The refusal must come when the file is opened, before any samples are written, so that a
    // caller can still choose another format.
    EXPECT_EQ(layers->BASS_WMA_EncodeOpenFile(96000, 2, 0, 128000, path.c_str()), 0u);
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    const HWMENCODE encoder =
        layers->BASS_WMA_EncodeOpenFile(96000, 2, BASS_WMA_ENCODE_RESAMPLE, 128000, path.c_str());
    ASSERT_NE(encoder, 0u);
    // One second of a 1 kHz tone, in pieces that split sample frames.
    std::vector<int16_t> samples(96000 * 2);
    // Two neighbouring values form one frame, and i / 2 is an integer division that gives both the
    // same time, so left and right are equal. One period lasts 96000 / 1000 = 96 frames.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(12000 * std::sin(double(i / 2) * 2 * std::numbers::pi * 1000 / 96000));
    const auto* bytes = reinterpret_cast<const char*>(samples.data());
    const size_t size = samples.size() * 2;
    // The piece size is odd, so it cuts through single samples as well as frames. The 384000 bytes
    // take 38 pieces of 9999 and a last one of 4038; the encoder has to keep the odd bytes of each
    // write for the next.
    for (size_t at = 0; at < size; at += 9999)
        EXPECT_TRUE(layers->BASS_WMA_EncodeWrite(encoder, bytes + at,
                                                 DWORD(std::min<size_t>(9999, size - at))));
    EXPECT_TRUE(layers->BASS_WMA_EncodeClose(encoder));
    EXPECT_EQ(probeValue(ffprobe(path, "stream=sample_rate"), "sample_rate"), "48000");
    // The same tone computed directly at the rate of the file: half as many frames for the same
    // second.
    std::vector<int16_t> expected(48000 * 2);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] =
            int16_t(12000 * std::sin(double(i / 2) * 2 * std::numbers::pi * 1000 / 48000));
    const std::vector<int16_t> decoded = ffmpegDecodeInt16(path);
    // All of it, padded to the encoder's block of 2048 frames.
    ASSERT_GE(decoded.size(), expected.size());
    // A block of 2048 stereo frames has 4096 values, so less than one whole block of padding is
    // allowed.
    EXPECT_LT(decoded.size(), expected.size() + 2048 * 2);
    // The encoding is lossy, so the shape is compared and not the single samples. One period has
    // 48 frames here, so a shift of only 12 frames would bring the correlation down to about 0:
    // the bound also checks that the start is not delayed.
    EXPECT_GT(correlation(decoded, expected), 0.98);
}

// Samples handed over in pieces that split sample frames make the same file as one block.
TEST_F(BassLayer, WmaEncoderCarriesPartialSampleFrames) {
    const std::string wav = folder.file("in.wav");
    ASSERT_TRUE(soxGenerate(wav, "-r 22050 -c 2 -b 16", "synth 0.7 sine 300 sine 500 vol 0.6"));
    // The raw samples without the WAV header, 0.7 * 22050 = 15435 frames of 4 bytes, which makes
    // 61740 bytes.
    const std::string bytes = *riffChunkData(readFileBytes(wav), "data");
    auto encode = [&](const std::string& path, size_t piece) {
        const HWMENCODE encoder =
            layers->BASS_WMA_EncodeOpenFile(22050, 2, BASS_WMA_ENCODE_TAGS, 64000, path.c_str());
        EXPECT_NE(encoder, 0u);
        // Tags have to be set before the first samples. The call with two null pointers closes the
        // tags, and from then on a further tag is refused with a code of its own.
        EXPECT_TRUE(layers->BASS_WMA_EncodeSetTag(encoder, "Title", "Pieces"));
        EXPECT_TRUE(layers->BASS_WMA_EncodeSetTag(encoder, nullptr, nullptr));
        EXPECT_FALSE(layers->BASS_WMA_EncodeSetTag(encoder, "Author", "Too late"));
        EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
        // A piece of 4099 bytes holds 1024 frames and 3 bytes, so the cut moves through the frame
        // from write to write: 15 full pieces and a last one of 255 bytes. With the whole size as
        // the piece, the loop runs once.
        for (size_t at = 0; at < bytes.size(); at += piece)
            EXPECT_TRUE(layers->BASS_WMA_EncodeWrite(encoder, bytes.data() + at,
                                                     DWORD(std::min(piece, bytes.size() - at))));
        EXPECT_TRUE(layers->BASS_WMA_EncodeClose(encoder));
    };
    encode(folder.file("whole.wma"), bytes.size());
    encode(folder.file("pieces.wma"), 4099);
    // The comparison covers the whole files, headers and tags included, and so both runs write the
    // same title.
    EXPECT_EQ(readFileBytes(folder.file("whole.wma")), readFileBytes(folder.file("pieces.wma")));

    // Nothing of the input is missing: neither the first block, whose decoded output
    // decoders drop, nor the last one, which is padded.
    const std::vector<int16_t> input = int16Samples(bytes);
    // The decoded signal may be longer by the padding but not shorter. The correlation needs the
    // first sample in its place, so a lost first block fails it even though the length might still
    // be right.
    const std::vector<int16_t> decoded = ffmpegDecodeInt16(folder.file("whole.wma"));
    ASSERT_GE(decoded.size(), input.size());
    EXPECT_GT(correlation(decoded, input), 0.98);
    EXPECT_EQ(probeValue(ffprobe(folder.file("whole.wma"), "format_tags=title"), "TAG:title"),
              "Pieces");
    EXPECT_FALSE(layers->BASS_WMA_EncodeClose(12345));
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // An output file that cannot be created has a different code from a format that is refused,
    // which lets a caller tell a bad path from bad settings.
    EXPECT_EQ(layers->BASS_WMA_EncodeOpenFile(22050, 2, 0, 64000,
                                              folder.file("no/such/folder.wma").c_str()),
              0u);
    EXPECT_EQ(layers->BASS_ErrorGetCode(), BASS_ERROR_CREATE);
}

// ---------------------------------------------------------------------------------------------
// The input module

class BassInput : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so no settings, tags or sample format are
    // carried over from one test to the next.
    TestFolder folder{currentTestName()};
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer container;
};

TEST_F(BassInput, ModuleFileDecodesAcrossItsOrders) {
    const std::string path = folder.file("tune.mod");
    writeFileBytes(path, protrackerModule("VORNIC TUNE", 4));
    tvBassInputModule input;
    ASSERT_TRUE(input.isAvailable());
    ASSERT_EQ(input.initInput(path.c_str(), settings, trackInfo, container), 0)
        << input.getLastError();
    EXPECT_EQ(container.getInputBits(), 16);
    EXPECT_EQ(container.getInputChannels(), 2);
    EXPECT_EQ(container.getInputSamplerate(), 44100);
    int channels = 0, bitrate = 0, length = 0, samplerate = 0;
    input.getInfo(channels, bitrate, length, samplerate);
    // A tracker module has no bit rate of its own, and -1 stands for that. The description
    // accordingly names no kbps.
    EXPECT_EQ(bitrate, -1);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(samplerate, 44100);
    // 4 * 64 * 0.02 seconds are 5.12, reported as 5 whole seconds. The decoded samples are
    // measured more finely below.
    EXPECT_EQ(length, 5); // 4 orders of 64 rows at 20 ms
    std::string description;
    input.getDescription(description);
    EXPECT_EQ(description, "Music Module, \"VORNIC TUNE\", 44100 Hz, 2 channels");
    // The title of a module is shown in the description only; it does not become a tag of the
    // track.
    EXPECT_EQ(trackInfo.getId3v1Tag(), nullptr);

    const auto run = decodeAll<int16_t>(input, container);
    EXPECT_EQ(run.lastResult, 0);
    // The samples are divided by 2 for the channels and by 44100 for the rate; a result near 5.12
    // shows that all four orders were played once and that the module was not looped.
    EXPECT_NEAR(double(run.samples.size()) / 2 / 44100, 5.12, 0.05);
    EXPECT_GT(rms(run.samples), 500.0);
    ASSERT_FALSE(run.percents.empty());
    // Progress has to begin near zero, end at exactly 100 and not fall back in between, for
    // instance when the playing position moves on to the next order.
    EXPECT_LT(run.percents.front(), 1.0f);
    EXPECT_FLOAT_EQ(run.percents.back(), 100.0f);
    EXPECT_TRUE(std::is_sorted(run.percents.begin(), run.percents.end()));
    // Each order shows up on its way: the progress passes through every quarter.
    for (const float quarter : {12.5f, 37.5f, 62.5f, 87.5f})
        EXPECT_NE(std::find_if(run.percents.begin(), run.percents.end(),
                               [&](float p) { return std::abs(p - quarter) < 12.5f; }),
                  run.percents.end())
            << quarter;
    input.doneInput(true);
    // After doneInput the module has no channel any more, so decoding reports an error instead of
    // an end of file, which would be 0.
    EXPECT_EQ(input.decodeSamples(container), -1);
}

TEST_F(BassInput, FilterStringAndVersionFollowTheLibraries) {
    tvBassInputModule input;
    ASSERT_TRUE(input.isAvailable());
    // The clone loads the libraries on its own and must come to the same list of file types as the
    // module it was made from.
    std::unique_ptr<tvInputModule> clone(input.cloneModule());
    EXPECT_STREQ(clone->getFilterString(), input.getFilterString());
    std::string version;
    input.getVersionString(version, 0);
    EXPECT_EQ(version,
              std::to_string(BASS_VERSION_MAJOR) + "." + std::to_string(BASS_VERSION_MINOR));

    // The module is constructed after the library is hidden, so it binds without the add-on. It
    // stays available for tracker modules, and only the WMA entry leaves the filter string.
    HiddenLibraries hidden("basswma.dll");
    tvBassInputModule withoutAddOn;
    ASSERT_TRUE(withoutAddOn.isAvailable());
    std::unique_ptr<tvInputModule> cloneWithout(withoutAddOn.cloneModule());
    EXPECT_STREQ(cloneWithout->getFilterString(),
                 "Module Files [*.mod, *.s3m, *.xm, *.it, *.mtm, *.mo3, *.umx]|"
                 "*.mod;*.s3m;*.xm;*.it;*.mtm;*.mo3;*.umx|");
    // Now the core is hidden as well. Without it the module has nothing to decode with: it is
    // unavailable and gives an empty version text.
    HiddenLibraries allHidden("bass.dll");
    tvBassInputModule absent;
    EXPECT_FALSE(absent.isAvailable());
    std::string noVersion;
    absent.getVersionString(noVersion, 0);
    EXPECT_EQ(noVersion, "");
}

TEST_F(BassInput, WmaFileDecodesLikeFfmpegWithItsTags) {
    const std::string path = folder.file("song.wma");
    ASSERT_TRUE(makeWma(path,
                        "-metadata title='A Title' -metadata artist='An Artist' -metadata "
                        "album='The Album' -metadata date=2003 -metadata comment='Said so' "
                        "-metadata track=7 -metadata genre=rOcK",
                        2.0));
    tvBassInputModule input;
    ASSERT_TRUE(input.isAvailable());
    ASSERT_EQ(input.initInput(path.c_str(), settings, trackInfo, container), 0)
        << input.getLastError();
    // The values are those of an ID3v1 tag after the attributes have been translated: the genre,
    // whose spelling mixes upper and lower case, becomes its number, 17 for Rock.
    const std::map<TrackTextType, std::string> expected = {
        {textTitle, "A Title"}, {textArtist, "An Artist"}, {textAlbum, "The Album"},
        {textYear, "2003"},     {textComment, "Said so"},  {textTrack, "7"},
        {textGenre, "17"}};
    for (const auto& [type, text] : expected) {
        std::string value;
        trackInfo.getTextInfo(type, value);
        EXPECT_EQ(value, text) << type;
    }
    int channels = 0, bitrate = 0, length = 0, samplerate = 0;
    input.getInfo(channels, bitrate, length, samplerate);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(samplerate, 44100);
    EXPECT_EQ(length, 2);
    // The file's bytes over its length: the 128 kbps of audio and the container around it.
    EXPECT_GT(bitrate, 128000);
    // The upper bound notices a mistake in the unit or the length, such as twice the bytes or half
    // the seconds, while leaving room for the container's overhead in so short a file.
    EXPECT_LT(bitrate, 200000);
    std::string description;
    input.getDescription(description);
    EXPECT_EQ(description, "Windows Media Audio, " + std::to_string(bitrate / 1000) +
                               " kbps, 44100 Hz, 2 channels");

    const auto run = decodeAll<int16_t>(input, container);
    EXPECT_EQ(run.lastResult, 0);
    EXPECT_TRUE(sameSamples(run.samples, ffmpegDecodeInt16(path)));
    // The header's duration is the stream's length, which the decoder's output nearly reaches.
    EXPECT_GT(run.percents.back(), 95.0f);
    EXPECT_TRUE(std::is_sorted(run.percents.begin(), run.percents.end()));
}

TEST_F(BassInput, WmaFileWithoutTheAddOnIsNoMusicEither) {
    const std::string path = folder.file("song.wma");
    ASSERT_TRUE(makeWma(path, "-metadata title=x", 0.5));
    // Hidden before the module is constructed, so that the module never binds the add-on. The core
    // refuses WMA both as a stream and as music, so the attempt has to end in the ordinary loading
    // error.
    HiddenLibraries hidden("basswma.dll");
    tvBassInputModule input;
    ASSERT_TRUE(input.isAvailable());
    EXPECT_EQ(input.initInput(path.c_str(), settings, trackInfo, container), -1);
    EXPECT_STREQ(input.getLastError(), "error loading file");
}

struct TagCase {
    const char* name;
    std::vector<std::string> texts;
    // The bit rate goes in and out through one parameter of the call. This is the value before it,
    // with 0 for unknown.
    int bitrateBefore;
    std::string expected; // the block's bytes 3..127
    int bitrateAfter;
};

void PrintTo(const TagCase& c, std::ostream* os) {
    *os << c.name;
}

std::string blockTail(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& year, const std::string& comment, unsigned char track,
                      unsigned char genre) {
    // Leaves out the three letters of the marker, which the test checks separately, so 128 - 3 =
    // 125 bytes remain to be compared.
    return id3v1Tag(title, artist, album, year, comment, track, genre).substr(3);
}

class BassInputTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(BassInputTags, BecomeAnId3v1Block) {
    const TagCase& c = GetParam();
    // Builds the form in which the library hands out tags: a zero after each text and one more at
    // the end. A walk over the texts stops at that empty one; without it the walk would run past
    // the buffer.
    std::string texts;
    for (const std::string& text : c.texts)
        texts += text + '\0';
    texts += '\0';
    // Left uninitialised, so the function has to write all 128 bytes itself. A field it skipped
    // would keep arbitrary content and fail the comparison.
    unsigned char block[128];
    int bitrate = c.bitrateBefore;
    // A case without texts passes a null pointer, as for a stream that has no tags. The result
    // must still be a complete, empty block.
    tvBassInputModule::tagsToId3v1(c.texts.empty() ? nullptr : texts.data(), block, bitrate);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 3), "TAG");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 3, 125), c.expected);
    EXPECT_EQ(bitrate, c.bitrateAfter);
}

// Fields are cut by bytes: 40 letters of title become 30, a date keeps its 4-digit year and "3/12"
// gives track 3. A title of 29 letters and a 2-byte character would need 31 bytes, so it ends
// after 29. Without a known genre the number is 255. "Title:NoBlanks" lacks the blanks around the
// colon and is passed over. A bit rate text counts only if the value given is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BassInputTags,
    ::testing::Values(TagCase{"none", {}, 0, blockTail("", "", "", "", "", 0, 255), 0},
                      TagCase{"all",
                              {"Title : T", "Author : A", "WM/AlbumTitle : L", "WM/Year : 2001",
                               "Description : C", "WM/TrackNumber : 9", "WM/Genre : Jazz"},
                              1,
                              blockTail("T", "A", "L", "2001", "C", 9, 8),
                              1},
                      TagCase{"prefixesInAnyCase",
                              {"TITLE : T", "wm/genre : ROCK", "wm/tracknumber : 3/12"},
                              0,
                              blockTail("T", "", "", "", "", 3, 17),
                              0},
                      TagCase{"cutToTheirFields",
                              {"Title : " + std::string(40, 't'), "WM/Year : 2001-05-06",
                               "Description : " + std::string(35, 'c')},
                              0,
                              blockTail(std::string(30, 't'), "", "", "2001", std::string(29, 'c'),
                                        0, 255),
                              0},
                      // UTF-8 texts are cut before a character that would not fit whole.
                      TagCase{"cutBetweenCharacters",
                              {"Title : " + std::string(29, 't') + "\xC3\xA9",
                               "Author : " + std::string(28, 'a') + "\xE2\x82\xAC",
                               "Description : " + std::string(26, 'c') + "\xF0\x9F\x8E\xB5"},
                              0,
                              blockTail(std::string(29, 't'), std::string(28, 'a'), "", "",
                                        std::string(26, 'c'), 0, 255),
                              0},
                      TagCase{"unknownGenreAndOthersPassedOver",
                              {"WM/Genre : Nonsense", "Copyright : Me", "Title:NoBlanks"},
                              0,
                              blockTail("", "", "", "", "", 0, 255),
                              0},
                      TagCase{"bitrateOnlyWhenUnknown",
                              {"Bitrate : 128000"},
                              0,
                              blockTail("", "", "", "", "", 0, 255),
                              128000},
                      TagCase{"bitrateKeptWhenMeasured",
                              {"Bitrate : 128000"},
                              131000,
                              blockTail("", "", "", "", "", 0, 255),
                              131000}),
    [](const ::testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

// Damaged and misnamed files give a clear error or a clean end, never a crash or a hang.
TEST_F(BassInput, DamagedFilesFailCleanly) {
    const std::string wma = folder.file("whole.wma");
    ASSERT_TRUE(makeWma(wma, "", 1.0));
    const std::string wmaBytes = readFileBytes(wma);
    const std::string modBytes = protrackerModule("cut", 2);
    // The files break off at different depths: inside the WMA header, in the middle of the data,
    // or with the data overwritten. 1084 bytes are exactly a ProTracker header, 20 for the title,
    // 31 * 30 for the samples, 2 + 128 for the orders and 4 for the signature, so no pattern
    // follows. The last one begins like an XM file but has nothing behind it.
    const std::map<std::string, std::string> files = {
        {"header.wma", wmaBytes.substr(0, 200)},
        {"half.wma", wmaBytes.substr(0, wmaBytes.size() / 2)},
        {"scrambled.wma", wmaBytes.substr(0, 1200) + std::string(6000, '\x5a')},
        {"empty.wma", ""},
        {"header.mod", modBytes.substr(0, 1084)},
        {"half.mod", modBytes.substr(0, modBytes.size() / 2)},
        {"text.xm", "Extended Module: not really"},
    };
    // Each file gets its own module, track info and container, so nothing left by a failed load
    // can influence the next one.
    for (const auto& [name, bytes] : files) {
        const std::string path = folder.file(name);
        writeFileBytes(path, bytes);
        tvBassInputModule input;
        ASSERT_TRUE(input.isAvailable());
        tvTrackInfo info;
        tvSampleContainer samples;
        // Both outcomes are accepted, a refusal or a file that can be played in part. After a
        // refusal there is nothing to close, so the loop goes on without doneInput.
        if (input.initInput(path.c_str(), settings, info, samples) != 0) {
            EXPECT_STREQ(input.getLastError(), "error loading file") << name;
            continue;
        }
        // What is left of a module plays to its end, silent patterns included.
        const auto run = decodeAll<int16_t>(input, samples);
        // Twenty seconds of stereo are the limit. The uncut module of two orders plays for 2 * 64
        // * 0.02 = 2.56 seconds, so only output that runs on far beyond the input exceeds it.
        EXPECT_LE(run.samples.size(), size_t(44100 * 2 * 20)) << name;
        input.doneInput(false);
    }
}

// ---------------------------------------------------------------------------------------------
// The output module

TEST(BassWmaOutputRates, WalkTheOfferedList) {
    // The lists end with a zero, like those of the encoder. One runs upwards, because the choice
    // must not depend on the order.
    const uint32_t descending[] = {320000, 192000, 128000, 64000, 32000, 0};
    const uint32_t ascending[] = {32000, 64000, 128000, 0};
    const uint32_t empty[] = {0};
    struct Case {
        const uint32_t* list;
        uint32_t requested;
        uint32_t chosen;
    };
    // The choice is the lowest offered rate that is not below the request, so 129000 gives 192000
    // although 128000 is nearer. A request above all of them gets the highest, 320000 for 500000.
    // An empty list and a null pointer give 0, which is no rate at all.
    for (const Case& c : {Case{descending, 128000, 128000}, Case{descending, 100000, 128000},
                          Case{descending, 500000, 320000}, Case{descending, 8000, 32000},
                          Case{descending, 129000, 192000}, Case{ascending, 100000, 128000},
                          Case{empty, 64000, 0}, Case{nullptr, 64000, 0}})
        EXPECT_EQ(tvBassWmaOutputModule::chooseRate(c.list, c.requested), c.chosen) << c.requested;
}

class BassWmaOutput : public ::testing::Test {
protected:
    // Encodes a WAV file through the module; returns initOutput's result.
    int encode(const std::string& wav, const std::string& wma, std::string* description = nullptr,
               tvTrackInfo* tags = nullptr) {
        // The WAV is read through another input module, so the samples reach the encoder in the
        // same container and block sizes as in a real conversion.
        tvSndFileInputModule source;
        tvTrackInfo own;
        tvTrackInfo& info = tags ? *tags : own;
        tvSampleContainer samples;
        // The source fills its own track info, not the caller's. Otherwise opening the WAV could
        // change the tags that a test wants to see written.
        EXPECT_EQ(source.initInput(wav.c_str(), settings, own, samples), 0);
        tvBassWmaOutputModule output;
        output.prepareOutput(settings);
        // Must follow the opening of the source, which puts the channels and sample rate into the
        // container; the encoder's format is taken from there.
        const int result = output.initOutput(wma.c_str(), settings, info, samples);
        // The text is copied while the module still exists, for success and failure alike. After a
        // failure the function returns early, with no output to finish.
        lastError = output.getLastError();
        if (result != 0)
            return result;
        if (description)
            output.getDescription(*description);
        int frames = 0;
        // One container serves both sides: the source fills it and the output reads it before the
        // next block replaces it. The output reports bytes, so 1000 stereo frames must give 1000 *
        // 2 * 2 = 4000.
        while ((frames = source.decodeSamples(samples)) > 0)
            EXPECT_EQ(output.encodeSamples(samples), frames * samples.getInputChannels() * 2);
        // Finishes the file. The tests probe and decode it only after this function has returned,
        // because until then the last block may still be held back.
        output.doneOutput();
        source.doneInput(true);
        return 0;
    }

    TestFolder folder{currentTestName()};
    tvSettingsManager settings;
    std::string lastError;
};

struct RateCase {
    int samplerate, channels, requestedKbps, chosenKbps;
};

class BassWmaOutputConstant : public BassWmaOutput,
                              public ::testing::WithParamInterface<RateCase> {};

// Files we write decode with ffmpeg at the rate chosen from what the encoder offers.
TEST_P(BassWmaOutputConstant, WritesTheChosenRate) {
    const RateCase& c = GetParam();
    const std::string wav = folder.file("in.wav");
    const std::string wma = folder.file("out.wma");
    ASSERT_TRUE(soxGenerate(
        wav, "-r " + std::to_string(c.samplerate) + " -c " + std::to_string(c.channels) + " -b 16",
        "synth 1 sine 440 vol 0.5"));
    // Mode 0 selects a constant bit rate and mode 1 the quality levels, as the descriptions in
    // these tests show. The rate is set in kbps, while the encoder's list and ffprobe count single
    // bits.
    settings.setValue(SettingsID::wmaBitrateMode, 0);
    settings.setValue(SettingsID::wmaBitrate, c.requestedKbps);
    std::string description;
    ASSERT_EQ(encode(wav, wma, &description), 0) << lastError;
    EXPECT_EQ(description, "Windows Media Audio, " + std::to_string(c.chosenKbps) +
                               " kbps (CBR), " + std::to_string(c.samplerate) + " Hz, " +
                               std::to_string(c.channels) + " channels");
    const std::string probe = ffprobe(wma, "stream=codec_name,sample_rate,channels,bit_rate");
    EXPECT_EQ(probeValue(probe, "codec_name"), "wmav2");
    EXPECT_EQ(probeValue(probe, "sample_rate"), std::to_string(c.samplerate));
    EXPECT_EQ(probeValue(probe, "channels"), std::to_string(c.channels));
    EXPECT_EQ(probeValue(probe, "bit_rate"), std::to_string(c.chosenKbps * 1000));
    const std::vector<int16_t> decoded = ffmpegDecodeInt16(wma);
    // One second has samplerate * channels values. More is allowed because the last block is
    // padded; less would mean that samples were lost at an end.
    EXPECT_GE(decoded.size(), size_t(c.samplerate * c.channels));
    EXPECT_GT(rms(decoded), 5000.0);
}

// Requests between the offered rates go up, 100 to 128, and those outside are brought to the
// nearest end: 500 to 320 and 10 to 24. For 8000 Hz mono the list ends at 128, so the request for
// 320 gets that.
INSTANTIATE_TEST_SUITE_P(Rates, BassWmaOutputConstant,
                         ::testing::Values(RateCase{44100, 2, 128, 128},
                                           RateCase{44100, 2, 100, 128},
                                           RateCase{44100, 2, 500, 320}, RateCase{44100, 1, 10, 24},
                                           RateCase{22050, 1, 64, 64},
                                           RateCase{8000, 1, 320, 128}));

TEST_F(BassWmaOutput, QualityLevelsRiseInBitRate) {
    const std::string wav = folder.file("in.wav");
    // Noise fills the whole spectrum, so a higher quality level has something to spend more bits
    // on. A pure tone might need about the same rate at each level.
    ASSERT_TRUE(soxGenerate(wav, "-r 44100 -c 2 -b 16", "synth 1 pinknoise vol 0.5"));
    settings.setValue(SettingsID::wmaBitrateMode, 1);
    std::map<int, int> bitRates;
    for (const int quality : {25, 50, 75}) {
        settings.setValue(SettingsID::wmaQuality, quality);
        const std::string wma = folder.file("q" + std::to_string(quality) + ".wma");
        std::string description;
        ASSERT_EQ(encode(wav, wma, &description), 0) << lastError;
        EXPECT_EQ(description, "Windows Media Audio, Quality " + std::to_string(quality) +
                                   "% (VBR), 44100 Hz, 2 channels");
        bitRates[quality] =
            std::atoi(probeValue(ffprobe(wma, "stream=bit_rate"), "bit_rate").c_str());
        EXPECT_GT(rms(ffmpegDecodeInt16(wma)), 1000.0);
    }
    // No fixed rates are expected, only that they rise strictly. This would fail if the setting
    // were ignored and all three files came out alike.
    EXPECT_LT(bitRates[25], bitRates[50]);
    EXPECT_LT(bitRates[50], bitRates[75]);

    // A level between the offered ones is raised to the next.
    settings.setValue(SettingsID::wmaQuality, 60);
    // The offered levels include 50 and 75. The rule is the same as for bit rates, so 60 goes up
    // to 75 although 50 is nearer.
    std::string description;
    ASSERT_EQ(encode(wav, folder.file("q60.wma"), &description), 0);
    EXPECT_EQ(description, "Windows Media Audio, Quality 75% (VBR), 44100 Hz, 2 channels");
}

struct GenreCase {
    // Tags hold the genre as a number in text form, and the file gets the name that belongs to it.
    const char* genreText;
    const char* written; // empty: no genre tag
};

class BassWmaOutputTags : public BassWmaOutput, public ::testing::WithParamInterface<GenreCase> {};

TEST_P(BassWmaOutputTags, AreReadBackByFfprobe) {
    const std::string wav = folder.file("in.wav");
    const std::string wma = folder.file("tagged.wma");
    ASSERT_TRUE(makeTone(wav, "-r 22050 -c 1 -b 16", 0.3));
    // These tags go to the encoder in place of those of the source, so the values found in the
    // file can only come from here.
    tvTrackInfo tags;
    tags.setTextInfo(textTitle, "Song Title");
    tags.setTextInfo(textArtist, "Some Artist");
    tags.setTextInfo(textAlbum, "Some Album");
    tags.setTextInfo(textYear, "1999");
    tags.setTextInfo(textComment, "No comment");
    tags.setTextInfo(textTrack, "12");
    tags.setTextInfo(textGenre, GetParam().genreText);
    ASSERT_EQ(encode(wav, wma, nullptr, &tags), 0) << lastError;
    // All tags are read at once. Some attributes appear under ffprobe's own short names, such as
    // artist and track, while WM/Year keeps its full name.
    const std::string probe = ffprobe(wma, "format_tags");
    EXPECT_EQ(probeValue(probe, "TAG:title"), "Song Title");
    EXPECT_EQ(probeValue(probe, "TAG:artist"), "Some Artist");
    EXPECT_EQ(probeValue(probe, "TAG:album"), "Some Album");
    EXPECT_EQ(probeValue(probe, "TAG:WM/Year"), "1999");
    EXPECT_EQ(probeValue(probe, "TAG:comment"), "No comment");
    EXPECT_EQ(probeValue(probe, "TAG:track"), "12");
    // This one is not among the tags set above; the output module adds it by itself.
    EXPECT_EQ(probeValue(probe, "TAG:WM/ToolName"), "Tarvik");
    // A file without a genre gives an empty string from probeValue, which is what the cases with
    // an empty name expect.
    EXPECT_EQ(probeValue(probe, "TAG:genre"), GetParam().written);
}

// 125 is the last number with a name here, so 126, 255 and negative numbers write no tag. A text
// that is no number counts as 0, which is Blues, so "Rock" does not give Rock.
INSTANTIATE_TEST_SUITE_P(Genres, BassWmaOutputTags,
                         ::testing::Values(GenreCase{"17", "Rock"}, GenreCase{"125", "Dance Hall"},
                                           GenreCase{"126", ""}, GenreCase{"255", ""},
                                           GenreCase{"-3", ""}, GenreCase{"Rock", "Blues"}));

TEST_F(BassWmaOutput, FormatsTheEncoderCannotTakeFail) {
    // More than two channels; a rate above 48000 Hz is resampled (EncoderRatesTest.cpp).
    for (const char* format : {"-r 44100 -c 6 -b 16", "-r 96000 -c 3 -b 16"}) {
        // The second format overwrites the file of the first. The case with three channels at
        // 96000 Hz shows that resampling is no way out when the number of channels is the
        // obstacle.
        const std::string wav = folder.file("in.wav");
        ASSERT_TRUE(makeTone(wav, format, 0.1));
        EXPECT_EQ(encode(wav, folder.file("out.wma")), -1) << format;
        EXPECT_EQ(lastError, "error initializing WMA encoding");
    }
    tvBassWmaOutputModule output;
    // The same object is asked before and after the library is hidden, so its availability has to
    // be found out anew at each call.
    EXPECT_TRUE(output.isAvailable());
    HiddenLibraries hidden("basswma.dll");
    EXPECT_FALSE(output.isAvailable());
}

// ---------------------------------------------------------------------------------------------
// A conversion and a file query at the same time

TEST(BassSharedState, SurvivesAQueryDuringAConversion) {
    TestFolder folder(currentTestName());
    const std::string wma = folder.file("long.wma");
    const std::string mod = folder.file("tune.mod");
    ASSERT_TRUE(makeWma(wma, "-metadata title=Long", 4.0));
    writeFileBytes(mod, protrackerModule("query", 2));
    fs::create_directories(folder.file("out"));

    // The job keeps pointers to the manager and the settings. They are declared before it so that
    // they are destroyed after it.
    tvModuleManagerImpl manager;
    tvSettingsManager settings;
    std::unique_ptr<tvEncoderInterface> job(createEncoder());
    job->setModuleManager(&manager);
    job->setSettingsManager(&settings);
    job->setOutputModule(moduleWaveOutput);
    job->setInputFilename(wma.c_str());
    job->setOutputPath((folder.file("out") + "/").c_str());
    ASSERT_TRUE(job->startEncoding());
    // Called right after the start to catch the worker early in the file. The same call later
    // resumes the job, so it must be made exactly twice.
    job->pauseEncoding();
    // Paused after its first block: the worker holds the library and an open channel.
    EXPECT_TRUE(waitUntil([&] { return job->queryPercentDone() > 0 || !job->isRunning(); }, 20s));
    // If the job had already finished, the queries would not overlap with it and the test would
    // prove nothing. The progress limit makes sure for the same reason that most of the file is
    // still to be decoded.
    ASSERT_TRUE(job->isRunning());
    ASSERT_LT(job->queryPercentDone(), 50.0f);

    // Each query opens and closes a file in the library while the job has its own channel open. It
    // is repeated because one release too many might show only after several rounds.
    for (int query = 0; query < 3; ++query) {
        int length = 0, bitrate = 0, samplerate = 0;
        std::string error;
        EXPECT_TRUE(manager.getAudioFileInfo(wma.c_str(), length, bitrate, samplerate, error))
            << error;
        EXPECT_EQ(length, 4);
        EXPECT_EQ(samplerate, 44100);
        EXPECT_TRUE(manager.getAudioFileInfo(mod.c_str(), length, bitrate, samplerate, error))
            << error;
        // The module file goes through the other kind of channel; -1 shows that it was really
        // opened as music.
        EXPECT_EQ(bitrate, -1);
    }

    job->pauseEncoding();
    ASSERT_TRUE(waitUntilIdle(*job));
    EXPECT_EQ(job->getError(), 0);
    // The finished file is compared with a full decode of the source. Had a query released the
    // job's channel or moved its position, samples would be missing or different from the point of
    // the pause on.
    EXPECT_TRUE(sameSamples(
        int16Samples(*riffChunkData(readFileBytes(folder.file("out/long.wav")), "data")),
        ffmpegDecodeInt16(wma)));
}

// ---------------------------------------------------------------------------------------------
// vornic-convert end to end

struct ConvertRun {
    // The exit status and both output streams are kept apart, since the program writes its JSON
    // and lists to one and its error messages to the other.
    int status = 0;
    std::string out, err;
};

ConvertRun runConvert(const TestFolder& folder, const std::string& arguments,
                      const std::string& environment = "") {
    ConvertRun run;
    // The command's captured output is the standard output, so the error stream goes through a
    // file in the test's folder. The next run overwrites that file, which is why its text is
    // copied into the result.
    const std::string errFile = folder.file("convert.err");
    // The environment text stands before the program in the shell command, so an assignment such
    // as NAME=value holds for this one process and leaves the test's own environment alone.
    run.status = runCommand(environment + " " + shellQuoted(programFolder() + "/vornic-convert") +
                                " " + arguments + " 2>" + shellQuoted(errFile),
                            &run.out);
    run.err = readFileBytes(errFile);
    return run;
}

TEST(BassConvert, TaggedWaveBecomesWmaAndReadsBack) {
    TestFolder folder(currentTestName());
    const std::string wav = folder.file("song.wav");
    // One second of stereo with equal channels, kept in memory so that it can be compared with the
    // decoded WMA at the end.
    std::vector<int16_t> samples(44100 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(12000 * std::sin(double(i / 2) * 2 * std::numbers::pi * 440 / 44100));
    // The tag is a 128-byte block appended after the end of the RIFF data. The conversion has to
    // find it there and must not take it for samples.
    writeFileBytes(wav, pcm16Wave(2, 44100, samples) + id3v1Tag("Wave Title", "Wave Artist",
                                                                "Wave Album", "2011",
                                                                "Wave Comment", 3, 17));
    fs::create_directories(folder.file("out"));

    // The bit rate is given through the general settings option, so this also covers the way from
    // the command line to the encoder.
    const ConvertRun convert =
        runConvert(folder, "-q -t wma --set wmaBitrate=96 -o " + shellQuoted(folder.file("out")) +
                               " " + shellQuoted(wav));
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::string wma = folder.file("out/song.wma");
    EXPECT_EQ(probeValue(ffprobe(wma, "stream=bit_rate"), "bit_rate"), "96000");
    const std::vector<int16_t> decoded = ffmpegDecodeInt16(wma);
    EXPECT_GE(decoded.size(), samples.size());
    EXPECT_GT(correlation(decoded, samples), 0.98);

    // The second run reads the file just written, so the tags have passed through both directions:
    // the genre number 17 was written as a name and must come back as 17.
    const ConvertRun info = runConvert(folder, "--info " + shellQuoted(wma));
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "\"module\":\"BASS Audio File Decoder\"")) << info.out;
    EXPECT_TRUE(contains(info.out, "\"description\":\"Windows Media Audio, ")) << info.out;
    // The expected text is one continuous piece, so it checks the order of the keys as well as
    // their values, and that no further tag stands among them.
    EXPECT_TRUE(contains(info.out,
                         "\"tags\":{\"title\":\"Wave Title\",\"artist\":\"Wave "
                         "Artist\",\"album\":\"Wave Album\",\"year\":\"2011\","
                         "\"comment\":\"Wave Comment\",\"track\":\"3\",\"genre\":\"17\"}"))
        << info.out;
}

TEST(BassConvert, WithoutTheAddOnWmaIsNeitherWrittenNorRead) {
    TestFolder folder(currentTestName());
    const std::string wma = folder.file("song.wma");
    ASSERT_TRUE(makeWma(wma, "-metadata title=x", 0.3));
    // The library is hidden from the child process by a variable and by its Linux file name; the
    // objects used in the tests above hide one within their own process.
    const std::string hide = "VORNIC_HIDE_LIBRARIES=libbasswma.so";

    const ConvertRun modules = runConvert(folder, "--modules", hide);
    EXPECT_EQ(modules.status, 0);
    // The input module stays in the list because the core alone still reads tracker modules. The
    // output module is gone entirely, and no filter mentions WMA any more.
    EXPECT_TRUE(contains(modules.out, "input\t11\tBASS Audio File Decoder")) << modules.out;
    EXPECT_FALSE(contains(modules.out, "output\t12")) << modules.out;
    EXPECT_FALSE(contains(modules.out, "*.wma")) << modules.out;

    const ConvertRun info = runConvert(folder, "--info " + shellQuoted(wma), hide);
    EXPECT_NE(info.status, 0);
    // Even when the query fails, the result is JSON on the standard output, so a calling program
    // can parse it in either case.
    EXPECT_TRUE(contains(info.out, "\"ok\":false")) << info.out;
    EXPECT_TRUE(contains(info.out, "no input module reads this type of file")) << info.out;

    const ConvertRun convert = runConvert(folder, "-q -t wma " + shellQuoted(wma), hide);
    // The conversion is refused because of its output format, with a message on the error stream,
    // though its input could not be read either.
    EXPECT_EQ(convert.status, 2);
    EXPECT_TRUE(contains(convert.err, "wma output is not available")) << convert.err;
}

} // namespace
