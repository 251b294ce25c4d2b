// The rip's checksums (AccurateRip v1/v2 against whipper's accuraterip-checksum, CRC32, peak),
// the table of contents and the AccurateRip record's verdicts.
#include "CdTestImage.h"
#include "TestFiles.h"
#include "TestFolder.h"

#include "AccurateRipRecord.h"
#include "Crc32.h"
#include "DiscToc.h"
#include "TrackChecksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the external tool on one WAV and reads its hexadecimal output. The track number counts from
// 1, and the total tells the tool which track is the last. Output that holds no number, such as
// that of a failed run, becomes 0 through strtoul.
uint32_t referenceChecksum(const std::string& wav, int track, int tracks, const char* version) {
    const std::string text =
        commandOutput("accuraterip-checksum " + std::string(version) + " " + shellQuoted(wav) +
                      " " + std::to_string(track) + " " + std::to_string(tracks) + " 2>/dev/null");
    return uint32_t(std::strtoul(text.c_str(), nullptr, 16));
}

// Feeds the PCM in pieces of the given size, the last one clipped to what is left. A frame is four
// bytes, two 16-bit samples, so the length divided by 4 is the frame count the constructor needs
// up front. The block must not be 0, or the loop would never advance.
TrackChecksums checksumsOf(const std::string& pcm, bool first, bool last, size_t block) {
    TrackChecksums sums(pcm.size() / 4, first, last);
    for (size_t at = 0; at < pcm.size(); at += block)
        sums.update(pcm.data() + at, std::min(block, pcm.size() - at));
    return sums;
}

// Lowest byte first whatever the host's byte order: 0x11 becomes 11 00 00 00.
std::string word(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char(value >> shift & 0xFF);
    return bytes;
}

// One dBAR response: header and, per track, confidence, CRC and a frame-450 CRC.
std::string dbarResponse(const DiscToc& toc,
                         const std::vector<std::pair<unsigned, uint32_t>>& entries) {
    // The count is a single byte. With the three ids the header takes 13 bytes, and each track
    // adds 9, so a three-track response is 40 bytes long.
    std::string bytes(1, char(entries.size()));
    bytes += word(AccurateRipRecord::discId1(toc)) + word(AccurateRipRecord::discId2(toc)) +
             word(uint32_t(std::strtoul(toc.cddbId().c_str(), nullptr, 16)));
    for (const auto& [confidence, crc] : entries)
        bytes += char(confidence) + word(crc) + word(0);
    return bytes;
}

} // namespace

TEST(AccurateRipChecksums, EqualAccurateRipChecksumForEveryTrackInAnyBlockSize) {
    TestFolder folder("accuraterip-sums");
    if (runCommand("command -v accuraterip-checksum >/dev/null") != 0)
        GTEST_SKIP() << "accuraterip-checksum (whipper) is not installed";
    const AudioCdImage image = writeAudioCdImage(folder.path(), {80, 13, 150});
    const int count = int(image.tracks.size());
    for (int t = 0; t < count; ++t) {
        const std::string wav = folder.path() + "/track" + std::to_string(t + 1) + ".wav";
        // The tool needs a WAV file, while the class under test gets the same samples as bare PCM.
        writeFileBytes(wav, pcm16Wave(2, 44100, int16Samples(image.tracks[size_t(t)])));
        const uint32_t v1 = referenceChecksum(wav, t + 1, count, "--accuraterip-v1");
        const uint32_t v2 = referenceChecksum(wav, t + 1, count, "--accuraterip-v2");
        // Zero is also what a failed run of the tool yields, so this stops the test before it
        // compares against a meaningless reference.
        ASSERT_NE(v1, 0u) << "track " << t + 1;
        // Blocks of 1 and 4099 bytes cut through the middle of frames, so the sums must carry a
        // partial frame over to the next update. The final size passes the whole track at once.
        for (size_t block :
             {size_t(1), size_t(4099), size_t(131072), image.tracks[size_t(t)].size()}) {
            // The first and last tracks need their flags because AccurateRip leaves out samples at
            // the outer edges of the disc.
            const TrackChecksums sums =
                checksumsOf(image.tracks[size_t(t)], t == 0, t == count - 1, block);
            EXPECT_EQ(sums.accurateRipV1(), v1) << "track " << t + 1 << ", blocks of " << block;
            EXPECT_EQ(sums.accurateRipV2(), v2) << "track " << t + 1 << ", blocks of " << block;
            EXPECT_EQ(sums.framesSeen(), image.tracks[size_t(t)].size() / 4);
        }
    }
}

TEST(AccurateRipChecksums, CrcAndPeakOfKnownBytes) {
    const struct {
        std::string bytes;
        uint32_t crc;
        unsigned peak;
    } cases[] = {
        {"123456789", 0xCBF43926, 14391}, // the CRC-32 check value; 0x3837 is the peak
        {std::string("\x00\x80\xff\x7f", 4), 0x93ef5543, 32768}, // -32768, 32767
        {std::string("\x10\x00\xf0\xff", 4), 0x48e386b3, 16},    // 16, -16
    };
    for (const auto& c : cases) {
        // Nine bytes make only two whole frames, yet the expected CRC covers the ninth byte too,
        // so the CRC runs over bytes and not over frames.
        TrackChecksums sums(c.bytes.size() / 4, false, false);
        sums.update(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(sums.crc32(), c.crc);
        EXPECT_EQ(sums.peak(), c.peak);
    }
}

TEST(AccurateRipChecksums, Crc32IsZlibsForEveryLengthAndStart) {
    std::string bytes(4096 + 64, '\0');
    uint32_t state = 99;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The fixed seed gives the same bytes on every run.
        byte = char(state >> 24);
    }
    const auto zlibCrc = [](uint32_t crc, const std::string& text, size_t start, size_t length) {
        return uint32_t(
            ::crc32(crc, reinterpret_cast<const Bytef*>(text.data() + start), uInt(length)));
    };
    // The odd starts give unaligned data, and the lengths from 0 to 300 cover the empty input and
    // every remainder a block-wise loop could leave.
    for (size_t start : {size_t(0), size_t(1), size_t(13)})
        for (size_t length = 0; length <= 300; ++length)
            ASSERT_EQ(Crc32::update(0, bytes.data() + start, length),
                      zlibCrc(0, bytes, start, length))
                << length << " bytes from " << start;
    // Carried on from an earlier CRC, over a long run.
    const uint32_t head = zlibCrc(0, bytes, 0, 100);
    EXPECT_EQ(Crc32::update(head, bytes.data() + 100, 4000), zlibCrc(head, bytes, 100, 4000));
}

TEST(DiscTocText, ParsesTheLayersFormAndGivesTheDiscIds) {
    DiscToc toc;
    ASSERT_TRUE(DiscToc::parse("1 4 4150 150 1150 2650 3000d", toc));
    ASSERT_EQ(toc.tracks.size(), 4u);
    EXPECT_EQ(toc.leadOut, 4000);
    // The text's offsets include the 150-sector lead-in, which parsing subtracts: 1150 becomes
    // 1000, and the lead-out 4150 becomes 4000.
    EXPECT_EQ(toc.tracks[1].start, 1000);
    // The trailing d on 3000d marks a data track.
    EXPECT_FALSE(toc.tracks[3].audio);
    EXPECT_EQ(toc.audioTrackCount(), 3);
    EXPECT_EQ(toc.lastAudio(), 2);
    // The length runs to the start of the next track, data or not: 2850 - 2500 = 350.
    EXPECT_EQ(toc.sectors(2), 350);
    // By hand: seconds 2, 15, 35, 40 give the digit sum 20; 55 - 2 = 53 seconds; 4 tracks.
    EXPECT_EQ(toc.cddbId(), "14003504");
    // Here the offsets keep their 150, and the last number is the full 4150 / 75 = 55 seconds, not
    // the 53 used in the id.
    EXPECT_EQ(toc.cddbQueryArguments(), "4 150 1150 2650 3000 55");
    // Audio offsets 0 + 1000 + 2500 and the lead-out 4000; weighted 1 + 2000 + 7500 + 4 * 4000.
    EXPECT_EQ(AccurateRipRecord::discId1(toc), 7500u);
    EXPECT_EQ(AccurateRipRecord::discId2(toc), 25501u);
    // The folders are the last three hex digits of the first id, 00001d4c, in reverse order. 003
    // counts the audio tracks only, while the CDDB id still counts all four.
    EXPECT_EQ(AccurateRipRecord::recordPath(toc), "c/4/d/dBAR-003-00001d4c-0000639d-14003504.bin");

    // Among these are a missing offset, a descending one, one too many, a lead-out before the
    // track, a stray letter and a track of zero length.
    for (const char* bad : {"", "1 2 4150 150", "1 2 4150 150 100", "1 1 4150 150 160",
                            "0 1 4150 150", "1 1 100 150", "1 1 4150 15x", "1 1 4150 4150"}) {
        DiscToc unchanged;
        EXPECT_FALSE(DiscToc::parse(bad, unchanged)) << bad;
    }
}

TEST(AccurateRipRecords, GiveAVerdictPerTrack) {
    DiscToc toc;
    ASSERT_TRUE(DiscToc::parse("1 3 4150 150 1150 2650", toc));
    DiscToc other;
    // A lead-out one sector later is enough to change the disc ids, so this stands for another
    // disc.
    ASSERT_TRUE(DiscToc::parse("1 3 4151 150 1150 2650", other));
    // Two pressings: the second knows track 2's v2 sum with a higher confidence.
    const std::string bytes = dbarResponse(toc, {{5, 0x11}, {5, 0x22}, {5, 0x33}}) +
                              dbarResponse(toc, {{2, 0x99}, {9, 0x2222}, {1, 0x98}}) +
                              dbarResponse(other, {{40, 0x33}, {40, 0x33}, {40, 0x33}});
    AccurateRipRecord record;
    ASSERT_TRUE(record.parse(bytes));
    EXPECT_EQ(record.responses().size(), 3u);
    // Tracks count from 0 here. Track 1 matches twice, by v1 with confidence 5 and by v2 with 9,
    // and the higher one is reported. Track 3 lies past the three entries, so even a sum that
    // occurs in the record gives no match.
    const struct {
        int track;
        uint32_t v1, v2;
        const char* text;
    } cases[] = {
        {0, 0x11, 0x1234, "accurately ripped (confidence 5)"},
        {1, 0x22, 0x2222, "accurately ripped (confidence 9)"},
        {2, 0x34, 0x35, "does not match"}, // the other disc's 0x33 does not count either
        {3, 0x11, 0x11, "not in the database"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record.verdict(toc, c.track, c.v1, c.v2).text(), c.text) << c.track;
    // A record that has parsed nothing answers as if the disc were unknown, not as a mismatch.
    EXPECT_EQ(AccurateRipRecord().verdict(toc, 0, 0x11, 0x11).text(), "not in the database");

    // The cuts leave the count alone, a header one byte short of 13, and a last response lacking
    // its final byte. The last shows that two complete responses do not make up for a truncated
    // third.
    for (size_t cut : {size_t(1), size_t(12), bytes.size() - 1}) {
        AccurateRipRecord damaged;
        EXPECT_FALSE(damaged.parse(bytes.substr(0, cut))) << cut;
    }
}
