// The CD layer over disc images, and the CD readout module with the encode loop's shortcut.
#include "CdTestImage.h"
#include "ChildRun.h"
#include "ModuleRuns.h"
#include "TestFiles.h"
#include "TestFolder.h"

#include "CCDInfo.h"
#include "basscd.h"
#include "tvCDReadoutModule.h"
#include "tvDynamicLibrary.h"
#include "tvEncoderInterface.h"
#include "tvModuleManagerImpl.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <discid/discid.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The layer as the rip dialog reaches it: loaded at run time.
struct CdLayer {
    // The pointer members already hold their nullptr defaults when this body runs, so what load
    // fills in stays. A name that isn't found can then be seen as a null pointer, which the
    // fixture's SetUp checks for streamCreate.
    CdLayer() {
        basscd.load("BASSCD.dll", {{"BASS_CD_GetDriveDescription", description},
                                   {"BASS_CD_GetDriveLetter", letter},
                                   {"BASS_CD_IsReady", isReady},
                                   {"BASS_CD_GetTracks", tracks},
                                   {"BASS_CD_GetTrackLength", trackLength},
                                   {"BASS_CD_GetID", id},
                                   {"BASS_CD_StreamCreate", streamCreate},
                                   {"BASS_CD_SetOffset", setOffset}});
        bass.load("bass.dll", {{"BASS_Init", init},
                               {"BASS_Free", free},
                               {"BASS_ErrorGetCode", error},
                               {"BASS_ChannelIsActive", isActive},
                               {"BASS_ChannelGetData", getData},
                               {"BASS_StreamFree", streamFree}});
    }

    // Members are destroyed in reverse order of declaration, so basscd goes before bass.
    tvDynamicLibrary bass;
    tvDynamicLibrary basscd;
    // decltype takes the signature from the header without using the function itself, so these
    // members need no link against the library.
    decltype(&BASS_CD_GetDriveDescription) description = nullptr;
    decltype(&BASS_CD_GetDriveLetter) letter = nullptr;
    decltype(&BASS_CD_IsReady) isReady = nullptr;
    decltype(&BASS_CD_GetTracks) tracks = nullptr;
    decltype(&BASS_CD_GetTrackLength) trackLength = nullptr;
    decltype(&BASS_CD_GetID) id = nullptr;
    decltype(&BASS_CD_StreamCreate) streamCreate = nullptr;
    decltype(&BASS_CD_SetOffset) setOffset = nullptr;
    decltype(&BASS_Init) init = nullptr;
    decltype(&BASS_Free) free = nullptr;
    decltype(&BASS_ErrorGetCode) error = nullptr;
    decltype(&BASS_ChannelIsActive) isActive = nullptr;
    decltype(&BASS_ChannelGetData) getData = nullptr;
    decltype(&BASS_StreamFree) streamFree = nullptr;
};

// Splits a run of zero-terminated strings that ends with an empty one. Each step jumps over the
// text and its terminator: "TITLE0=x" has 8 characters, so the next entry starts 9 bytes on. A
// null pointer gives an empty list.
std::vector<std::string> entriesOf(const char* texts) {
    std::vector<std::string> entries;
    for (; texts && *texts; texts += std::strlen(texts) + 1)
        entries.emplace_back(texts);
    return entries;
}

// Drives 0 and 1 (no real drive here): the cue sheet and the TOC of one disc.
class CDLayer : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<TestFolder>("cd-layer");
        image = writeCdTestImage(folder->path());
        // The order in this colon-separated list sets the drive numbers: the cue sheet becomes
        // drive 0 and the TOC drive 1. The test parameters and their names rely on it.
        setenv("VORNIC_CD_IMAGES", (image.cue + ":" + image.toc).c_str(), 1);
        layer = std::make_unique<CdLayer>();
    }
    static void TearDownTestSuite() {
        // The layer goes before the folder that holds the images it reads.
        layer.reset();
        folder.reset();
        unsetenv("VORNIC_CD_IMAGES");
    }
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls through a null
        // pointer when the library is absent.
        ASSERT_NE(layer->streamCreate, nullptr) << "libbasscd.so is not beside the tests";
        // A first description call lists the drives afresh.
        ASSERT_NE(layer->description(0), nullptr);
    }
    DWORD drive() const { return DWORD(GetParam()); }

    // One image and one layer serve the whole suite, for both parameters. A test that changes the
    // layer's state has to put it back, as the read offset test does.
    static std::unique_ptr<TestFolder> folder;
    static CdTestImage image;
    static std::unique_ptr<CdLayer> layer;
};

std::unique_ptr<TestFolder> CDLayer::folder;
CdTestImage CDLayer::image;
std::unique_ptr<CdLayer> CDLayer::layer;

TEST_P(CDLayer, ListsTheImagesWithoutLetters) {
    EXPECT_STREQ(layer->description(0), "disc.cue (disc image)");
    EXPECT_STREQ(layer->description(1), "disc.toc (disc image)");
    // A null description marks the end of the drive list, and with two images that is index 2.
    EXPECT_EQ(layer->description(2), nullptr);
    EXPECT_EQ(int(layer->letter(drive())), -1);
}

TEST_P(CDLayer, ReportsTracksLengthsAndTheDataTrack) {
    EXPECT_TRUE(layer->isReady(drive()));
    // The data track is counted here although it has no audio length below.
    EXPECT_EQ(layer->tracks(drive()), 3u);
    // Lengths are in bytes. A sector holds 2352 of them, 1/75 second of 16-bit stereo at 44100 Hz,
    // so the 75 sectors of track 1 make 176400 bytes.
    EXPECT_EQ(layer->trackLength(drive(), 0), DWORD(CdTestImage::track1Sectors * 2352));
    EXPECT_EQ(layer->trackLength(drive(), 1), DWORD(CdTestImage::track2Sectors * 2352));
    // Index 2 is the data track and index 3 lies past the end. Both lengths are -1, so just the
    // error code tells them apart, and it is read right after the call it belongs to.
    EXPECT_EQ(layer->trackLength(drive(), 2), DWORD(-1));
    EXPECT_EQ(layer->error(), BASS_ERROR_NOTAUDIO);
    EXPECT_EQ(layer->trackLength(drive(), 3), DWORD(-1));
    EXPECT_NE(layer->error(), BASS_ERROR_NOTAUDIO);
}

TEST_P(CDLayer, DiscIdIsTheCddbIdOfLibdiscid) {
    // Disc addresses count from 150 sectors, the two seconds before the first track, and libdiscid
    // expects them included.
    const int first = 150;
    // libdiscid wants the lead-out in element 0 and track n in element n. With tracks of 75 and 90
    // sectors, track 2 starts at 225 and the data track at 315.
    int offsets[4] = {first + CdTestImage::track1Sectors + CdTestImage::track2Sectors +
                          CdTestImage::dataSectors,
                      first, first + CdTestImage::track1Sectors,
                      first + CdTestImage::track1Sectors + CdTestImage::track2Sectors};
    DiscId* disc = discid_new();
    ASSERT_TRUE(discid_put(disc, 1, 3, offsets));
    // The returned text belongs to the disc object, so it is copied before discid_free.
    const std::string expected = discid_get_freedb_id(disc);
    discid_free(disc);
    const char* id = layer->id(drive(), BASS_CDID_CDDB);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id, expected);
}

TEST_P(CDLayer, TocAndMusicBrainzIdAreThoseOfLibdiscid) {
    const int first = 150;
    const int leadOut =
        first + CdTestImage::track1Sectors + CdTestImage::track2Sectors + CdTestImage::dataSectors;
    const int track2 = first + CdTestImage::track1Sectors;
    const int data = track2 + CdTestImage::track2Sectors;
    const char* toc = layer->id(drive(), BASS_CDID_TOC);
    ASSERT_NE(toc, nullptr);
    // The fields are first track, last track, lead-out and then each track's start. A "d" after a
    // start marks a data track, so the starts here read "150 225 315d".
    EXPECT_EQ(std::string(toc), "1 3 " + std::to_string(leadOut) + " 150 " +
                                    std::to_string(track2) + " " + std::to_string(data) + "d");
    // A data track this close to the audio is no second session: it stays in the id.
    int offsets[4] = {leadOut, first, track2, data};
    DiscId* disc = discid_new();
    ASSERT_TRUE(discid_put(disc, 1, 3, offsets));
    const std::string expected = discid_get_id(disc);
    discid_free(disc);
    const char* id = layer->id(drive(), BASS_CDID_MUSICBRAINZ);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id, expected);
}

TEST_P(CDLayer, CdTextEntriesCarryTheOriginalUtf8) {
    // The whole list is compared, so order and absence count too: track 2 has a title but no
    // performer, and no PERFORMER2 entry may turn up in its place.
    const std::vector<std::string> expected = {
        std::string("TITLE0=") + CdTestImage::discTitle,
        std::string("PERFORMER0=") + CdTestImage::discPerformer,
        std::string("TITLE1=") + CdTestImage::title1,
        std::string("PERFORMER1=") + CdTestImage::performer1,
        std::string("TITLE2=") + CdTestImage::title2,
    };
    EXPECT_EQ(entriesOf(layer->id(drive(), BASS_CDID_TEXT)), expected);
}

TEST_P(CDLayer, StreamsDeliverTheTrackPcmByteForByte) {
    // Device 0 is BASS's "no sound" device, so decoding needs no sound card. The matching free at
    // the end matters because the layer outlives this test.
    ASSERT_TRUE(layer->init(0, 44100, 0, nullptr, nullptr));
    for (int track = 0; track < 2; ++track) {
        const HSTREAM stream = layer->streamCreate(drive(), DWORD(track), BASS_STREAM_DECODE);
        ASSERT_NE(stream, 0u) << "error " << layer->error();
        std::string pcm;
        // 131072 bytes are whole 4-byte frames but not whole sectors (about 55.7), so reads end in
        // the middle of a sector. Track 1, with 176400 bytes, needs at least two reads.
        std::vector<char> buffer(131072);
        while (layer->isActive(stream)) {
            const DWORD read = layer->getData(stream, buffer.data(), DWORD(buffer.size()));
            // Checked before the append, since a failed read returns DWORD(-1), which would
            // otherwise be taken as a huge byte count.
            ASSERT_NE(read, DWORD(-1));
            if (read == 0)
                break;
            pcm.append(buffer.data(), read);
        }
        // Comparing inside EXPECT_TRUE keeps the raw PCM out of the failure message, which names
        // the track instead.
        EXPECT_TRUE(pcm == (track == 0 ? image.track1 : image.track2)) << "track " << track;
        layer->streamFree(stream);
    }
    // The data track gives no stream, with the same error code as its length query.
    EXPECT_EQ(layer->streamCreate(drive(), 2, BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(layer->error(), BASS_ERROR_NOTAUDIO);
    layer->free();
}

// A read offset moves each track by that many frames over the disc; outside the run of audio
// tracks (before the disc, over the data track) it reads silence.
TEST_P(CDLayer, AReadOffsetShiftsTheTracksByExactlyThatManyFrames) {
    const std::string audio = image.track1 + image.track2;
    ASSERT_TRUE(layer->init(0, 44100, 0, nullptr, nullptr));
    // A sector is 588 frames. These offsets cover none, a few frames either way, just over one
    // sector (600), five sectors and one frame backwards (-2941), and 51 sectors and 12 frames
    // forwards (30000).
    for (int offset : {0, 7, -13, 600, -2941, 30000}) {
        ASSERT_TRUE(layer->setOffset(drive(), offset));
        for (int track = 0; track < 2; ++track) {
            const size_t length = (track == 0 ? image.track1 : image.track2).size();
            // A byte position in the joined audio, at 4 bytes a frame. It is signed because it can
            // fall before the disc: offset -13 starts track 1 at -52 and track 2 at 176400 - 52 =
            // 176348.
            const int64_t start = (track == 0 ? 0 : int64_t(image.track1.size())) + offset * 4;
            std::string expected;
            // Positions beyond either end of the audio count as zero bytes. At offset 30000 track
            // 2 runs 120000 bytes past the end, so that much of its tail is silence, while track 1
            // runs on into track 2.
            for (int64_t at = start; at < start + int64_t(length); ++at)
                expected += at >= 0 && at < int64_t(audio.size()) ? audio[size_t(at)] : '\0';
            const HSTREAM stream = layer->streamCreate(drive(), DWORD(track), BASS_STREAM_DECODE);
            ASSERT_NE(stream, 0u) << "error " << layer->error();
            std::string pcm;
            // 50000 bytes are 12500 whole frames but no whole number of sectors, so the shift is
            // also tested across reads that split a sector.
            std::vector<char> buffer(50000);
            while (layer->isActive(stream)) {
                const DWORD read = layer->getData(stream, buffer.data(), 50000);
                ASSERT_NE(read, DWORD(-1)) << "offset " << offset << ", track " << track;
                if (read == 0)
                    break;
                pcm.append(buffer.data(), read);
            }
            EXPECT_TRUE(pcm == expected) << "offset " << offset << ", track " << track;
            layer->streamFree(stream);
        }
    }
    // The offset stays with the drive in the shared layer. Left at 30000, it would shift the audio
    // for the tests that follow.
    layer->setOffset(drive(), 0);
    layer->free();
}

// The parameter is the drive number, and the lambda turns it into a readable test name suffix that
// matches the image order set in SetUpTestSuite.
INSTANTIATE_TEST_SUITE_P(CueAndToc, CDLayer, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "cue" : "toc"; });

TEST(CDLayerImages, AnImageThatDisappearsIsNotReady) {
    TestFolder folder("cd-layer-gone");
    const CdTestImage image = writeCdTestImage(folder.path());
    setenv("VORNIC_CD_IMAGES", image.cue.c_str(), 1);
    CdLayer layer;
    ASSERT_NE(layer.description(0), nullptr);
    EXPECT_TRUE(layer.isReady(0));
    // The data file goes while the cue sheet stays. No description call follows, so isReady itself
    // has to notice the loss.
    fs::remove(image.data);
    EXPECT_FALSE(layer.isReady(0));
    EXPECT_EQ(layer.tracks(0), DWORD(-1));
    EXPECT_EQ(layer.id(0, BASS_CDID_CDDB), nullptr);
    unsetenv("VORNIC_CD_IMAGES");
}

// Damaged images once crashed libcdio or left paranoia reading for ever. Whatever could hang
// or crash runs in a child process with a time limit, so that the test fails instead.
constexpr auto childLimit = 60s;
constexpr DWORD sectorBytes = 2352;

// Reads a track's stream to its end: sectors delivered, how it ended, and whether the audio is
// the expected start of the track.
std::string readTrack(CdLayer& layer, DWORD drive, DWORD track, const std::string& expected) {
    // Each call sets up and frees BASS for itself, so it can run in a child process without
    // preparation by the caller.
    layer.init(0, 44100, 0, nullptr, nullptr);
    const HSTREAM stream = layer.streamCreate(drive, track, BASS_STREAM_DECODE);
    if (!stream)
        return "no stream, error " + std::to_string(layer.error());
    // The word "end" stands unless a read fails, so it covers both an inactive channel and a read
    // of zero bytes.
    std::string pcm, end = "end";
    std::vector<char> buffer(131072);
    while (layer.isActive(stream)) {
        const DWORD read = layer.getData(stream, buffer.data(), DWORD(buffer.size()));
        if (read == DWORD(-1)) {
            // The code is fetched before streamFree and free, which could replace it.
            end = "error " + std::to_string(layer.error());
            break;
        }
        if (read == 0)
            break;
        pcm.append(buffer.data(), read);
    }
    layer.streamFree(stream);
    layer.free();
    // The division drops an incomplete last sector from the count. The audio matches when it is a
    // prefix of the expected track, so a track cut short still passes, and so does one with no
    // bytes, while audio longer than expected does not.
    return std::to_string(pcm.size() / sectorBytes) + " sectors, " + end +
           (expected.compare(0, pcm.size(), pcm) == 0 ? ", its audio" : ", other audio");
}

TEST(CDLayerDamagedImages, ADataFileCutInTrack2EndsThatTrackWithAnError) {
    TestFolder folder("cd-layer-cut");
    const CdTestImage image = writeCdTestImage(folder.path());
    // The file keeps 75 + 45 = 120 sectors, or 282240 bytes, which leaves track 2 with half of its
    // 90 sectors.
    fs::resize_file(image.data, (CdTestImage::track1Sectors + 45) * sectorBytes);
    setenv("VORNIC_CD_IMAGES", (image.cue + ":" + image.toc).c_str(), 1);
    CdLayer layer;
    ASSERT_NE(layer.description(0), nullptr);
    for (DWORD drive : {0u, 1u}) {
        SCOPED_TRACE(drive == 0 ? "cue" : "toc");
        // The damage shows in the description, yet the drive stays ready and keeps the track count
        // and lengths of its sheet. The loss itself appears as a read error after the last sector
        // present.
        EXPECT_NE(std::string(layer.description(drive)).find("its data ends in track 2"),
                  std::string::npos)
            << layer.description(drive);
        EXPECT_TRUE(layer.isReady(drive));
        EXPECT_EQ(layer.tracks(drive), 3u);
        EXPECT_EQ(layer.trackLength(drive, 1), DWORD(CdTestImage::track2Sectors * sectorBytes));
        const auto first =
            runInChild([&] { return readTrack(layer, drive, 0, image.track1); }, childLimit);
        ASSERT_TRUE(first) << "reading track 1 hung or crashed";
        EXPECT_EQ(*first, "75 sectors, end, its audio");
        const auto second =
            runInChild([&] { return readTrack(layer, drive, 1, image.track2); }, childLimit);
        ASSERT_TRUE(second) << "reading track 2 hung or crashed";
        EXPECT_EQ(*second, "45 sectors, error " + std::to_string(BASS_ERROR_DATA) + ", its audio");
    }
    // A data file that ends before track 2 gives that track no stream at all.
    fs::resize_file(image.data, CdTestImage::track1Sectors * sectorBytes);
    EXPECT_TRUE(layer.isReady(1));
    const auto none = runInChild([&] { return readTrack(layer, 1, 1, image.track2); }, childLimit);
    ASSERT_TRUE(none) << "reading track 2 hung or crashed";
    EXPECT_EQ(*none, "no stream, error " + std::to_string(BASS_ERROR_DATA));
    unsetenv("VORNIC_CD_IMAGES");
}

// cdrdao's format lets the last track run to the end of its file; libcdio gave it the whole
// file's length on top of its start.
TEST(CDLayerDamagedImages, ATocTrackWithoutLengthEndsWithItsFile) {
    TestFolder folder("cd-layer-toc-rest");
    const CdTestImage image = writeCdTestImage(folder.path());
    writeFileBytes(folder.file("audio.bin"), image.track1 + image.track2);
    // 00:01:00 is one second or 75 sectors, exactly track 1. Track 2 gives a start but no length,
    // so it must get the rest of the file: 165 - 75 = 90 sectors.
    writeFileBytes(folder.file("rest.toc"), "CD_DA\nTRACK AUDIO\nFILE \"audio.bin\" 0 00:01:00\n"
                                            "TRACK AUDIO\nFILE \"audio.bin\" 00:01:00\n");
    setenv("VORNIC_CD_IMAGES", folder.file("rest.toc").c_str(), 1);
    CdLayer layer;
    ASSERT_STREQ(layer.description(0), "rest.toc (disc image)");
    EXPECT_EQ(layer.tracks(0), 2u);
    EXPECT_EQ(layer.trackLength(0, 1), DWORD(CdTestImage::track2Sectors * sectorBytes));
    const auto read = runInChild([&] { return readTrack(layer, 0, 1, image.track2); }, childLimit);
    ASSERT_TRUE(read) << "reading track 2 hung or crashed";
    EXPECT_EQ(*read, "90 sectors, end, its audio");
    unsetenv("VORNIC_CD_IMAGES");
}

struct RefusedSheet {
    const char* name;
    const char* extension;
    const char* sheet;
    const char* reason;
};

const RefusedSheet refusedSheets[] = {
    {"track99", "cue", "FILE \"track99.bin\" BINARY\n  TRACK 99 AUDIO\n    INDEX 01 00:00:00\n",
     "line 2: track 99 where track 1 should follow"},
    {"noindex", "cue",
     "FILE \"noindex.bin\" BINARY\n  TRACK 01 AUDIO\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n",
     "track 1 has no INDEX 01"},
    {"silence", "toc",
     "CD_DA\nTRACK AUDIO\nSILENCE 00:01:00\nTRACK AUDIO\nFILE \"silence.bin\" 0 00:01:00\n",
     "line 3: SILENCE is not supported: tracks must lie in the data file"},
};

// What the rip dialog sees of a refused image: a drive without a disc that says why, with the
// reason once on stderr however often it asks.
TEST(CDLayerDamagedImages, RefusedSheetsAreDrivesWithoutADiscThatSayWhy) {
    TestFolder folder("cd-layer-refused");
    for (const RefusedSheet& item : refusedSheets) {
        SCOPED_TRACE(item.name);
        const std::string sheet = folder.file(std::string(item.name) + "." + item.extension);
        writeFileBytes(sheet, item.sheet);
        // 200 sectors are more than these sheets address, so a refusal comes from the sheet and
        // not from a short data file.
        writeFileBytes(folder.file(std::string(item.name) + ".bin"),
                       std::string(200 * sectorBytes, '\0'));
        const std::string told = folder.file(std::string(item.name) + ".stderr");
        const auto seen = runInChild(
            [&] {
                // The redirection happens inside the child, so the test process keeps its own
                // stderr.
                std::freopen(told.c_str(), "w", stderr);
                setenv("VORNIC_CD_IMAGES", sheet.c_str(), 1);
                CdLayer layer;
                const char* description = layer.description(0);
                std::string text = description ? description : "(none)";
                // Repeated polling must give the same answer each time, while the stderr file
                // checked below must still hold a single line.
                for (int poll = 0; poll < 3; ++poll) {
                    const bool ready = layer.isReady(0);
                    text += std::string(" | ready ") + (ready ? "yes" : "no") + ", error " +
                            std::to_string(layer.error());
                }
                // The cast to int turns DWORD(-1) into a readable -1.
                text += " | tracks " + std::to_string(int(layer.tracks(0)));
                text += " | " + readTrack(layer, 0, 0, "");
                // Flushed before the child ends, since the parent reads this file afterwards.
                std::fflush(stderr);
                return text;
            },
            childLimit);
        ASSERT_TRUE(seen) << "the layer hung or crashed";
        const std::string notReady = " | ready no, error " + std::to_string(BASS_ERROR_FILEFORM);
        EXPECT_EQ(*seen, std::string(item.name) + "." + item.extension +
                             " (disc image not readable: " + item.reason + ")" + notReady +
                             notReady + notReady + " | tracks -1 | no stream, error " +
                             std::to_string(BASS_ERROR_FILEFORM));
        EXPECT_EQ(readFileBytes(told), "libbasscd: " + sheet + ": " + item.reason + "\n");
    }
}

// The CD readout module over a record filled by hand.
class CDReadout : public ::testing::Test {
protected:
    void SetUp() override {
        // 4410 stereo frames, a tenth of a second at 44100 Hz.
        samples.assign(2 * 4410, 0);
        // A varied pattern between -10000 and 9999: sample 0 is -10000, sample 1 is -9963, and it
        // wraps at sample 541, which gives -9983.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(i * 37 % 20000 - 10000);
        // The part in braces belongs to the extracted file alone. The shortcut tests expect an
        // output name without it.
        wave = folder.file("(01) Album - Song{0000abcd-00001234}.wav");
        writeFileBytes(wave, pcm16Wave(2, 44100, samples));
        CCDInfo& cd = getCDInfo();
        // The record is global, so it is reset before filling and again in TearDown. Otherwise
        // fields set by one test would reach the next.
        cd = CCDInfo();
        cd.album = "Album";
        cd.artist = "Artist";
        cd.year = 1999;
        cd.genre = "Rock";
        cd.tracks = {{4, "Song", wave}, {5, "Other", ""}};
    }
    void TearDown() override { getCDInfo() = CCDInfo(); }

    std::string text(TrackTextType type) const {
        std::string value;
        trackInfo.getTextInfo(type, value);
        return value;
    }

    // Declared first and so destroyed last, after the members that may work with files in it.
    TestFolder folder{"cd-readout"};
    std::vector<int16_t> samples;
    std::string wave;
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer container;
};

TEST_F(CDReadout, ReadsTheEntrysWaveFileWithTheRecordsTags) {
    tvCDReadoutModule module;
    ASSERT_EQ(module.initInput("cdrip://0", settings, trackInfo, container), 0);
    EXPECT_EQ(text(textTitle), "Song");
    EXPECT_EQ(text(textArtist), "Artist");
    EXPECT_EQ(text(textAlbum), "Album");
    EXPECT_EQ(text(textYear), "1999");
    EXPECT_EQ(text(textTrack), "5");
    // The genre is delivered as its index in the ID3 genre list, where Rock is 17.
    EXPECT_EQ(text(textGenre), "17");
    std::string name = "cdrip://0";
    module.resolveRealFilename(name);
    EXPECT_EQ(name, wave);
    int frames = 0, total = 0;
    while ((frames = module.decodeSamples(container)) > 0)
        total += frames;
    // The loop also stops on a negative result, so this check tells a normal end from a failed
    // read.
    EXPECT_EQ(frames, 0);
    // The sum counts frames, not single samples, of which the file has 8820.
    EXPECT_EQ(total, 4410);
    module.doneInput(false);
    EXPECT_TRUE(fs::exists(wave)) << "an unfinished conversion keeps the extracted file";
}

TEST_F(CDReadout, VariousArtistsAndGenresThatAreNotListedExactly) {
    // "rock" differs from the listed name in case alone and still gives no genre. A year of 0
    // likewise leaves the year text empty.
    for (const char* genre : {"rock", "Not A Genre"}) {
        getCDInfo().variousArtists = true;
        getCDInfo().genre = genre;
        getCDInfo().year = 0;
        // A new info object for each pass, so no tag from the pass before can hide a missing one.
        tvTrackInfo info;
        tvCDReadoutModule module;
        ASSERT_EQ(module.initInput("cdrip://0", settings, info, container), 0);
        std::string value;
        info.getTextInfo(textArtist, value);
        EXPECT_EQ(value, "Various");
        info.getTextInfo(textGenre, value);
        EXPECT_EQ(value, "") << genre;
        info.getTextInfo(textYear, value);
        EXPECT_EQ(value, "");
    }
}

TEST_F(CDReadout, NamesOutsideTheTrackListFailCleanly) {
    // With two entries, index 2 is just past the end. The others are a negative index, no number,
    // a number with a trailing letter, and one too large for 64 bits.
    for (const char* name :
         {"cdrip://2", "cdrip://-1", "cdrip://", "cdrip://1x", "cdrip://99999999999999999999"}) {
        tvCDReadoutModule module;
        EXPECT_LT(module.initInput(name, settings, trackInfo, container), 0) << name;
        EXPECT_STRNE(module.getLastError(), "") << name;
        // Even a call that reports a complete conversion must not delete the extracted file after
        // a failed init. The check at the end of this test confirms it.
        module.doneInput(true);
    }
    // An entry without a wave file fails in the wave reader, with the tags filled anyway.
    tvCDReadoutModule module;
    EXPECT_LT(module.initInput("cdrip://1", settings, trackInfo, container), 0);
    EXPECT_EQ(text(textTitle), "Other");
    EXPECT_TRUE(fs::exists(wave));
}

TEST_F(CDReadout, ACompleteConversionDeletesTheExtractedFile) {
    tvCDReadoutModule module;
    ASSERT_EQ(module.initInput("cdrip://0", settings, trackInfo, container), 0);
    while (module.decodeSamples(container) > 0) {
    }
    module.doneInput(true);
    EXPECT_FALSE(fs::exists(wave));
    // The entry drops its path along with the file, so the record no longer points to a file that
    // is gone.
    EXPECT_EQ(getCDInfo().tracks[0].waveFile, "");
}

// Runs whole conversions of entry 0 through the encoder, where the extracted file is either moved
// into place or encoded anew, depending on the settings.
class CDShortcut : public CDReadout {
protected:
    int convert(const std::string& outputPath) {
        job.reset(createEncoder());
        job->setModuleManager(&manager);
        job->setSettingsManager(&settings);
        job->setOutputModule(3);
        job->setOverwriteExisting(true);
        job->setInputFilename("cdrip://0");
        job->setOutputPath(outputPath.c_str());
        job->setOutputPlaylistFilename("list.m3u");
        job->startEncoding();
        // startEncoding returns while the job may still be running, so the error code is read
        // after the wait. 0 means success.
        EXPECT_TRUE(waitUntilIdle(*job));
        return job->getError();
    }
    // Declared before job and therefore destroyed after it, as the job holds a pointer to the
    // manager. The settings live in the base class and outlast both.
    tvModuleManagerImpl manager;
    std::unique_ptr<tvEncoderInterface> job;
};

TEST_F(CDShortcut, ADefaultWavTargetMovesTheExtractedFileIntoPlace) {
    fs::create_directories(folder.file("out"));
    // Copied tags would be written into the moved file; here it must stay as extracted.
    settings.setValue(SettingsID::copyTags, 0);
    // Read before the conversion, because the file is gone from this path afterwards.
    const std::string original = readFileBytes(wave);
    EXPECT_EQ(convert(folder.file("out")), 0);
    const std::string output = folder.file("out/(01) Album - Song.wav");
    EXPECT_FALSE(fs::exists(wave));
    EXPECT_EQ(readFileBytes(output), original) << "moved, not written anew";
    std::ifstream playlist(folder.file("out/list.m3u"));
    std::string line;
    EXPECT_TRUE(std::getline(playlist, line));
    // The playlist names the file relative to its own folder and without the part in braces.
    EXPECT_EQ(line, "(01) Album - Song.wav");
}

TEST_F(CDShortcut, OtherWavSettingsAreEncoded) {
    fs::create_directories(folder.file("out"));
    settings.setValue(18, 1); // 24-bit
    EXPECT_EQ(convert(folder.file("out")), 0);
    const std::string output = folder.file("out/(01) Album - Song.wav");
    // The extracted file is 16-bit, so a depth of 24 proves that it was encoded and not just
    // moved.
    EXPECT_EQ(soxInfo(output, "-b"), "24");
    EXPECT_FALSE(fs::exists(wave)) << "a complete conversion deletes the extracted file";
}

TEST_F(CDShortcut, AFailedMoveEndsTheRunWithoutPlaylistLine) {
    // A folder in the way of the output name: overwriting cannot replace it.
    fs::create_directories(folder.file("out/(01) Album - Song.wav/inside"));
    // The failed move must reach the caller as an error code, with neither the extracted file lost
    // nor a playlist left behind that names an output that was not written.
    EXPECT_EQ(convert(folder.file("out")), 2);
    EXPECT_TRUE(fs::exists(wave)) << "the extracted file stays where it was";
    EXPECT_FALSE(fs::exists(folder.file("out/list.m3u")));
}

} // namespace
