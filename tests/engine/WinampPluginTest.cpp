// Winamp input plug-ins through the sample plug-in in_tone, which writes a sawtooth that
// the tests compute sample by sample (in_tone/ToneSignal.h).
#include "ModuleRuns.h"
#include "TestFiles.h"
#include "TestFolder.h"
#include "in_tone/ToneSignal.h"
#include "tvDynamicLibrary.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"
#include "tvWinampPluginInputModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// writeTone puts this rate into the tone file's header and the tests expect it back, so lengths
// follow from it: 20000 frames are 2.5 seconds.
constexpr int toneRate = 8000;
constexpr const char* toneModuleName = "Winamp Input Module \"Vornic Tone Generator 1.0\"";

std::string tonePluginPath() {
    return programFolder() + "/Plugins/in_tone.so";
}

// The result of load is not looked at here; the fixture's SetUp has already asserted that the file
// exists. The caller shares ownership, and the library must stay loaded for as long as a function
// or record taken from it is in use.
std::shared_ptr<tvDynamicLibrary> loadTonePlugin() {
    auto library = std::make_shared<tvDynamicLibrary>();
    library->load(tonePluginPath().c_str());
    return library;
}

// Looks the entry point up by name and calls it; null means that it could not be bound. The record
// lives in the plug-in, so the pointer is good only while the library stays loaded.
In_Module* toneRecord(tvDynamicLibrary& library) {
    winampGetInModule2Function get = nullptr;
    return library.bind({{"winampGetInModule2", get}}) ? get() : nullptr;
}

// A ".tone" file: what in_tone plays (see in_tone.cpp).
std::string writeTone(const TestFolder& folder, const std::string& name, int channels,
                      long long frames, int writeBytes, const std::string& mode = "normal",
                      int bits = 16) {
    const std::string path = folder.file(name);
    // The order of the fields is fixed: rate, channels, bits, frames, bytes per Write call, mode.
    // Stereo with 3000 frames and 4096 bytes becomes "tone 8000 2 16 3000 4096 normal". The file
    // holds this one line and no audio, so its size says nothing about the length of the sound.
    writeFileBytes(path, "tone " + std::to_string(toneRate) + " " + std::to_string(channels) + " " +
                             std::to_string(bits) + " " + std::to_string(frames) + " " +
                             std::to_string(writeBytes) + " " + mode + "\n");
    return path;
}

// Samples are interleaved, frame by frame and channel by channel within a frame: two stereo frames
// give (0,0), (0,1), (1,0), (1,1). The result has frames * channels entries, the layout that
// sameSamples compares with the decoded blocks.
std::vector<int16_t> expectedTone(long long frames, int channels) {
    std::vector<int16_t> samples;
    for (long long f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples.push_back(toneSample(f, c));
    return samples;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One plug-in module with the objects a conversion gives it.
struct TonePlayer : OpenedInput<tvWinampPluginInputModule> {
    // The plug-in must be attached before the file is opened, because a module without one refuses
    // its input.
    TonePlayer() { input.attachPlugin(loadTonePlugin()); }
};

// The plug-in wait limit shortened for one test.
class ShortResponseLimit {
public:
    // The setter is static, so the limit reaches modules created later in the test as well; set it
    // before opening a file.
    explicit ShortResponseLimit(std::chrono::milliseconds limit) {
        tvWinampPluginInputModule::setResponseLimitForTests(limit);
    }
    // Goes back to a fixed 10 seconds, not to the value found before, so two of these objects must
    // not be nested. As a destructor it also runs when an ASSERT leaves the test early.
    ~ShortResponseLimit() {
        tvWinampPluginInputModule::setResponseLimitForTests(std::chrono::seconds(10));
    }
};

class WinampPlugin : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a plug-in that was not built
    // shows up as its missing path and not as a row of decoding errors.
    void SetUp() override { ASSERT_TRUE(fs::exists(tonePluginPath())) << tonePluginPath(); }

    TestFolder folder{currentTestName()};
};

// One row of the hand-over table. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct HandOverCase {
    const char* name;
    int channels;
    long long frames;
    int writeBytes; // per Write call; more than the 16384-byte capture buffer is handed in pieces
};

// GoogleTest finds this overload by argument type and prints the case's name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const HandOverCase& c, std::ostream* os) {
    *os << c.name;
}

class WinampHandOver : public WinampPlugin, public ::testing::WithParamInterface<HandOverCase> {};

} // namespace

TEST(WinampPluginFilter, BuiltFromTheExtensionList) {
    using namespace std::string_literals;
    // The lists contain null characters, so they are std::string values made with the s suffix; a
    // plain const char* would end at the first one and lose the descriptions.
    const struct {
        std::string list; // pairs of texts; the empty text that ends the list is added below
        const char* filter;
    } cases[] = {
        {"wav;voc\0Sound Files\0"s, "Sound Files|*.wav;*.voc|"},
        {"mp3;mp2\0MPEG Audio\0ogg\0Ogg\0"s, "MPEG Audio|*.mp3;*.mp2|Ogg|*.ogg|"},
        {""s, ""},
        {"tone\0"s, "|*.tone|"}, // no description: nothing is read past the list's end
    };
    for (const auto& c : cases) {
        // Exactly the list's bytes, so that ASan catches a read past them.
        std::vector<char> list(c.list.begin(), c.list.end());
        // This second null in a row ends the list. For "tone\0" the same empty text stands where
        // the description would be, which gives the filter "|*.tone|"; for the empty list it is
        // the only byte.
        list.push_back('\0');
        EXPECT_EQ(tvWinampPluginInputModule::filterStringOf(list.data()), c.filter) << c.filter;
    }
    EXPECT_EQ(tvWinampPluginInputModule::filterStringOf(nullptr), "");
}

// Follows the plug-in from its registration in the manager to a decoded file. The manager hands
// out two kinds of pointers: the registered instance, which the test does not delete, and a clone
// from chooseInputModule, which the test owns.
TEST_F(WinampPlugin, RegisteredFromTheProgramsPluginsFolder) {
    tvModuleManagerImpl manager;
    int index = -1;
    for (int i = 0; i < manager.getInputModuleCount(); ++i)
        if (manager.getInputModuleID(i) == moduleWinampPluginInput)
            index = i;
    // Must be fatal: the index is still -1 when no module matched, and the calls below would use
    // it.
    ASSERT_GE(index, 0);
    EXPECT_STREQ(manager.getInputModuleName(index), toneModuleName);
    EXPECT_STREQ(manager.getInputModuleFilterString(index), "Vornic Test Tones|*.tone|");
    tvInputModule* registered = manager.getInputModuleInstance(index);
    EXPECT_TRUE(registered->canConfigure());
    registered->configure();

    // The path does not exist and its extension is in capitals: the choice depends on the name
    // alone and ignores case.
    std::unique_ptr<tvInputModule> clone(manager.chooseInputModule("/music/Song.TONE"));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone.get(), registered);
    EXPECT_STREQ(clone->getModuleName(), toneModuleName);
    // The clone works on its own: a file decodes through it.
    const std::string tone = writeTone(folder, "a.tone", 2, 3000, 4096);
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer container;
    ASSERT_EQ(clone->initInput(tone.c_str(), settings, trackInfo, container), 0)
        << clone->getLastError();
    EXPECT_TRUE(sameSamples(decodeAll<int16_t>(*clone, container).samples, expectedTone(3000, 2)));
    clone->doneInput(true);
}

// The record is shared through the loaded library, so a change made here is what the manager
// reads. Holding the library for the whole test keeps it from being unloaded and loaded afresh
// with the old value.
TEST_F(WinampPlugin, NotOfferedWhenItDoesNotUseOutputPlugins) {
    const auto library = loadTonePlugin();
    In_Module* record = toneRecord(*library);
    ASSERT_NE(record, nullptr);
    const int usesOutput = record->UsesOutputPlug;
    record->UsesOutputPlug = 0; // the manager loads the same library and sees this record
    {
        tvModuleManagerImpl manager;
        for (int i = 0; i < manager.getInputModuleCount(); ++i)
            EXPECT_NE(manager.getInputModuleID(i), moduleWinampPluginInput);
        std::unique_ptr<tvInputModule> none(manager.chooseInputModule("/music/a.tone"));
        EXPECT_EQ(none, nullptr);
    }
    // Put back for later tests in the same process. The checks after the change are EXPECTs, not
    // ASSERTs, so that a failure still gets here.
    record->UsesOutputPlug = usesOutput;
}

TEST_P(WinampHandOver, DeliversEveryBlockInOrder) {
    const HandOverCase& c = GetParam();
    const std::string tone =
        writeTone(folder, "hand-over.tone", c.channels, c.frames, c.writeBytes);
    TonePlayer player;
    ASSERT_EQ(player.open(tone), 0) << player.input.getLastError();
    EXPECT_EQ(player.container.getInputBits(), 16);
    EXPECT_EQ(player.container.getInputChannels(), c.channels);
    EXPECT_EQ(player.container.getInputSamplerate(), toneRate);

    std::string description;
    player.input.getDescription(description);
    EXPECT_EQ(description, std::string(toneModuleName) + ", 8000 Hz, " +
                               std::to_string(c.channels) + " channels, 16 bits per sample");
    // The length passes through whole milliseconds, which can drop frames: 12289 frames are 1536
    // ms, and these give a total of 12288. A single frame is 0 ms, so its total is 0, with no
    // bitrate and no final 100 percent.
    const long long lengthMs = c.frames * 1000 / toneRate;
    const long long total = lengthMs * toneRate / 1000;
    // Starting at -1 makes a value that getInfo leaves alone differ from the expected ones.
    int channels = -1, bitrate = -1, length = -1, samplerate = -1;
    player.input.getInfo(channels, bitrate, length, samplerate);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(samplerate, toneRate);
    EXPECT_EQ(length, int(c.frames / toneRate));
    const double fileSize = double(fs::file_size(tone));
    // The bits of the file on disk over its playing time. The stereo_4096 file is a 33-byte line:
    // 264 bits over 2.5 seconds are 105.6, cut to 105.
    EXPECT_EQ(bitrate, total > 0 ? int(fileSize * 8.0 / double(total) * toneRate) : 0);

    // The probe's blocks are dropped and the stream starts again: nothing lost at either end.
    const auto run = decodeAll<int16_t>(player.input, player.container);
    EXPECT_EQ(run.lastResult, 0) << player.input.getLastError();
    EXPECT_TRUE(sameSamples(run.samples, expectedTone(c.frames, c.channels)));
    // A block holds whole frames from at most one capture buffer: 4096 stereo frames, 8192 mono
    // frames, or 1365 frames of six channels, where 4 bytes of the buffer stay unused.
    EXPECT_LE(run.largestBlock(), 16384 / (2 * c.channels));
    // Puts the progress read before the first block in front of the later readings, so one sorted
    // check covers the start too.
    std::vector<float> percents{run.percentBefore};
    percents.insert(percents.end(), run.percents.begin(), run.percents.end());
    EXPECT_EQ(percents.front(), 0.0f);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // In mono_8192 one frame more arrives than the rounded total, and progress must still stop at
    // 100.
    EXPECT_LE(percents.back(), 100.0f);
    if (total > 0) {
        EXPECT_FLOAT_EQ(percents.back(), 100.0f);
    }
    EXPECT_EQ(player.input.decodeSamples(player.container), 0) << "the end stays the end";
    player.input.doneInput(true);
}

// The sizes aim at the edges: mono_8192 has 24578 bytes, three full writes and one last frame;
// 40000 bytes need three buffers (16384, 16384, 7232); 30000 bytes of six channels split into
// 16380 and 13620.
INSTANTIATE_TEST_SUITE_P(
    ToneFiles, WinampHandOver,
    ::testing::Values(HandOverCase{"stereo_4096", 2, 20000, 4096},
                      HandOverCase{"mono_8192", 1, 12289, 8192},
                      HandOverCase{"stereo_beyond_capture_buffer", 2, 30001, 40000},
                      HandOverCase{"six_channels_uneven_pieces", 6, 5000, 30000},
                      HandOverCase{"single_frame", 2, 1, 4096}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return info.param.name; });

// Without a length there is nothing to divide by: bitrate, length and progress stay 0 although all
// 9000 frames arrive.
TEST_F(WinampPlugin, UnknownLengthHasNoBitrateOrProgress) {
    const std::string tone = writeTone(folder, "stream.tone", 2, 9000, 4096, "unknownlength");
    TonePlayer player;
    ASSERT_EQ(player.open(tone), 0) << player.input.getLastError();
    int channels = -1, bitrate = -1, length = -1, samplerate = -1;
    player.input.getInfo(channels, bitrate, length, samplerate);
    EXPECT_EQ(bitrate, 0);
    EXPECT_EQ(length, 0);
    const auto run = decodeAll<int16_t>(player.input, player.container);
    EXPECT_TRUE(sameSamples(run.samples, expectedTone(9000, 2)));
    EXPECT_EQ(run.percentBefore, 0.0f);
    EXPECT_TRUE(run.percentAlwaysZero());
}

TEST_F(WinampPlugin, FailuresEndWithAnErrorInsteadOfWaiting) {
    // Two of the cases below run into this limit, so it has to be in place before their players
    // open a file.
    const ShortResponseLimit limit(std::chrono::milliseconds(300));
    struct Case {
        std::string path;
        const char* error;
    };
    writeFileBytes(folder.file("garbage.tone"), "not a tone");
    const Case cases[] = {
        {folder.file("missing.tone"), "the plug-in cannot play the file"},
        {folder.file("garbage.tone"), "the plug-in cannot play the file"},
        {writeTone(folder, "eight.tone", 2, 100, 4096, "normal", 8), "unsupported sample format"},
        {writeTone(folder, "wide.tone", 2, 100, 4096, "normal", 24), "unsupported sample format"},
        {writeTone(folder, "silent.tone", 2, 100, 4096, "noopen"),
         "the plug-in did not open its output in time"},
    };
    for (const Case& c : cases) {
        TonePlayer player;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(player.open(c.path), -1) << c.path;
        EXPECT_STREQ(player.input.getLastError(), c.error) << c.path;
        // Five seconds lie between the shortened limit and the usual ten, so a case that waited
        // for the usual one would fail.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
        // One variable stands for all four results, so a write to any of them after a failed open
        // shows.
        int same = untouched;
        player.input.getInfo(same, same, same, same);
        EXPECT_EQ(same, untouched) << c.path;
        player.input.doneInput(false);
    }

    // A plug-in that stops writing without ending its stream is given up as well.
    TonePlayer stalled;
    ASSERT_EQ(stalled.open(writeTone(folder, "stall.tone", 2, 50000, 4096, "stall")), 0);
    const auto run = decodeAll<int16_t>(stalled.input, stalled.container);
    EXPECT_EQ(run.lastResult, -1);
    EXPECT_STREQ(stalled.input.getLastError(), "the plug-in stopped delivering samples");
    // One write of 4096 bytes is 1024 stereo frames. What came before the stall is delivered, and
    // then the error follows.
    EXPECT_TRUE(sameSamples(run.samples, expectedTone(1024, 2)));
    stalled.input.doneInput(false);

    tvWinampPluginInputModule detached;
    EXPECT_FALSE(detached.isAvailable());
    EXPECT_FALSE(detached.canConfigure());
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer container;
    EXPECT_EQ(
        detached.initInput(folder.file("missing.tone").c_str(), settings, trackInfo, container),
        -1);
    EXPECT_STREQ(detached.getLastError(), "incorrect input module handle!");
    // A library without the plug-in entry point gives no plug-in either.
    auto other = std::make_shared<tvDynamicLibrary>();
    // Asserted so that the module is unavailable because the entry point is missing, not because
    // the library failed to load.
    ASSERT_TRUE(other->load("MACDll.dll"));
    detached.attachPlugin(other);
    EXPECT_FALSE(detached.isAvailable());
}

TEST_F(WinampPlugin, ClosingMidStreamReleasesTheWaitingPlugin) {
    // The plug-in writes more than one capture buffer at a time, so it is waiting inside
    // Write when the decoder stops reading.
    const std::string tone = writeTone(folder, "long.tone", 2, 400000, 40000);
    {
        TonePlayer player;
        ASSERT_EQ(player.open(tone), 0) << player.input.getLastError();
        // Three blocks are at most 49152 of the stream's 1600000 bytes, so the end is far away
        // when the input is closed.
        const auto run = decodeSome<int16_t>(player.input, player.container, 3);
        EXPECT_GT(run.lastResult, 0);
        player.input.doneInput(false);
    }
    // The shared capture state is ready for the next file.
    TonePlayer next;
    // Mono after stereo, with other sizes: a block left over from the first file would spoil the
    // comparison.
    ASSERT_EQ(next.open(writeTone(folder, "short.tone", 1, 7000, 2048)), 0);
    EXPECT_TRUE(
        sameSamples(decodeAll<int16_t>(next.input, next.container).samples, expectedTone(7000, 1)));
}

// Checks where the command-line program looks for plug-ins, then what it reports about a tone file
// and what it writes when converting it.
TEST_F(WinampPlugin, CommandLineListsConvertsAndIgnoresTheCurrentFolder) {
    // A program folder of its own, with the sample plug-in in its Plugins folder, started
    // from a folder that holds another plug-in file.
    const fs::path program = folder.file("program");
    const fs::path downloads = folder.file("downloads");
    fs::create_directories(program / "Plugins");
    fs::create_directories(downloads);
    // With an error code the call does not throw. A hard link is impossible across file systems,
    // and then the program is copied instead.
    std::error_code linkError;
    fs::create_hard_link(programFolder() + "/vornic-convert", program / "vornic-convert",
                         linkError);
    if (linkError)
        fs::copy_file(programFolder() + "/vornic-convert", program / "vornic-convert");
    fs::copy_file(tonePluginPath(), program / "Plugins" / "in_tone.so");
    // The same plug-in under another name: if the current folder were searched, a second line
    // would be listed.
    fs::copy_file(tonePluginPath(), downloads / "in_stranger.so");

    std::string out;
    ASSERT_EQ(runCommand("cd " + shellQuoted(downloads.string()) + " && " +
                             shellQuoted((program / "vornic-convert").string()) +
                             " --modules 2>/dev/null",
                         &out),
              0);
    std::istringstream lines(out);
    std::vector<std::string> pluginLines;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("input\t9\t", 0) == 0)
            pluginLines.push_back(line);
    ASSERT_EQ(pluginLines.size(), 1u) << out;
    EXPECT_EQ(pluginLines[0], std::string("input\t9\t") + toneModuleName + "\t\t*.tone");

    const std::string tone = writeTone(folder, "song.tone", 2, 20000, 4096);
    const std::string convert = shellQuoted(programFolder() + "/vornic-convert");
    out.clear();
    ASSERT_EQ(runCommand(convert + " --info " + shellQuoted(tone) + " 2>/dev/null", &out), 0);
    // 20000 frames are 2.5 seconds, reported as 2. The comma after a number belongs to the search
    // text, so that 2 does not match 20.
    for (const char* field : {"\"ok\":true", "\"length\":2,", "\"samplerate\":8000,",
                              "\"channels\":2,", "Vornic Tone Generator 1.0"})
        EXPECT_TRUE(contains(out, field)) << field << " in " << out;

    ASSERT_EQ(runCommand(convert + " -q -t wav -o " + shellQuoted(folder.path()) + " " +
                         shellQuoted(tone) + " 2>/dev/null"),
              0);
    std::vector<int32_t> expected;
    for (const int16_t sample : expectedTone(20000, 2))
        expected.push_back(int32_t(sample) * 65536);
    EXPECT_TRUE(sameSamples(soxDecodeInt32(folder.file("song.wav")), expected));
}
