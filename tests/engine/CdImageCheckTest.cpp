// The check of disc image sheets that stands before libcdio: sheets that crash or hang libcdio
// are refused with their reason, short data files are noted, good sheets pass unchanged.
#include "CdImageCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A table of cue and TOC texts is run through CdImageCheck::check, with a callback in place of the
// file system: it takes the name of the data file and answers with a size from the table, so no
// disc image has to be written. Small builders put together the repeated parts of the sheets. A
// row with a reason expects a refusal that contains it, and a row without one expects the sheet to
// pass, with the data size and the cut track reported. A last test compares the track positions
// worked out from a cue sheet and a TOC of the same disc.
constexpr int64_t sector = 2352;

// Puts the one FILE line in front of the tracks. The name must stay disc.bin, since the test
// compares it with the name that the check asks for.
std::string cueTracks(const std::string& tracks) {
    return "FILE \"disc.bin\" BINARY\n" + tracks;
}

// A TOC line per track: FILE "disc.bin" start length, all of one second.
std::string tocTracks(int count) {
    // This first line is six characters long with its newline. Cases that put something else ahead
    // of the first track drop it with substr(6), so a change here has to be made there too.
    std::string toc = "CD_DA\n";
    for (int k = 0; k < count; ++k) {
        char line[96];
        // Track k, counted from 0, starts at second k: k = 61 gives a start of 01:01:00. The
        // tracks therefore lie end to end, and count tracks need count * 75 sectors of data.
        std::snprintf(line, sizeof(line), "TRACK AUDIO\nFILE \"disc.bin\" %02d:%02d:00 00:01:00\n",
                      k / 60, k % 60);
        toc += line;
    }
    return toc;
}

// The rows of the table fill these fields by position, so their order matters. The last one has a
// default, which lets rows that expect no cut leave it out.
struct Case {
    const char* name;
    CdImageCheck::Format format;
    std::string sheet;
    int64_t dataBytes;  // size of disc.bin; -1: no such file
    const char* reason; // a part of the refusal; nullptr when the sheet passes
    // The number of the track in which the data ends, or 0 when no cut is to be reported. It is
    // compared only for sheets that pass.
    int cutTrack = 0;
};

// GoogleTest finds this function by the type of its argument and uses it to print a parameter.
// Without it, a failure would show the raw bytes of the struct.
void PrintTo(const Case& item, std::ostream* out) {
    *out << item.name;
}

// The data layout of the shared test image: tracks of 75 and 90 audio sectors and 75 data
// sectors, as a cue sheet and as a TOC.
const std::string mixedCue = cueTracks("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                       "  TRACK 02 AUDIO\n    INDEX 00 00:00:70\n"
                                       "    INDEX 01 00:01:00\n"
                                       "  TRACK 03 MODE1/2352\n    INDEX 01 00:02:15\n");
// The start of the data track is given in bytes: #388080 is (75 + 90) * 2352, the same place as
// 00:02:15 in the cue sheet, which is 2 * 75 + 15 = sector 165.
const std::string mixedToc = "CD_ROM\n"
                             "TRACK AUDIO\nFILE \"disc.bin\" 0 00:01:00\n"
                             "TRACK AUDIO\nFILE \"disc.bin\" 00:01:00 00:01:15\n"
                             "TRACK MODE1_RAW\nDATAFILE \"disc.bin\" #388080 00:01:00\n";
constexpr int64_t mixedBytes = (75 + 90 + 75) * sector;
const auto cue = CdImageCheck::Format::cue;
const auto toc = CdImageCheck::Format::toc;

std::string hundredCueTracks() {
    std::string tracks;
    for (int k = 1; k <= 99; ++k) {
        char lines[64];
        std::snprintf(lines, sizeof(lines), "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:00\n", k,
                      k / 60, k % 60);
        tracks += lines;
    }
    // The hundredth track repeats the number 99, because a 100 would be refused for its range, as
    // in cue_track_100. It starts at two seconds, before track 99 at 01:39:00, so the expected
    // reason also needs the number to be judged before the order of the starts.
    return cueTracks(tracks + "  TRACK 99 AUDIO\n    INDEX 01 00:02:00\n");
}

// The cut rows follow from the layout. With 75 + 45 = 120 sectors the data ends inside track 2,
// which covers sectors 75 to 164. One byte too few cuts track 3 of the TOC, which states its
// length, but gives 0 for the cue sheet, whose last track has no stated end. In the last row track
// 1 runs up to sector 150 and the data stops at 75, so track 1 is the cut one.
const Case cases[] = {
    {"cue_mixed_disc", cue, mixedCue, mixedBytes, nullptr},
    {"toc_mixed_disc", toc, mixedToc, mixedBytes, nullptr},
    {"toc_99_tracks", toc, tocTracks(99), 99 * 75 * sector, nullptr},
    {"cue_unquoted_name_and_comments", cue,
     "REM made by hand\nFILE disc.bin BINARY\n  TRACK 01 AUDIO\n    FLAGS DCP\n"
     "    INDEX 01 00:00:00\n",
     sector, nullptr},
    // libcdio 2.1 crashes on these or writes outside its track table.
    {"cue_track_99_alone", cue, cueTracks("  TRACK 99 AUDIO\n    INDEX 01 00:00:00\n"), mixedBytes,
     "track 99 where track 1 should follow"},
    {"cue_first_track_2", cue,
     cueTracks(
         "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n"),
     mixedBytes, "track 2 where track 1 should follow"},
    {"cue_track_numbers_skip", cue,
     cueTracks(
         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n"),
     mixedBytes, "track 3 where track 2 should follow"},
    {"cue_100_tracks", cue, hundredCueTracks(), mixedBytes, "track 99 where track 100 should"},
    {"cue_track_100", cue, cueTracks("  TRACK 100 AUDIO\n    INDEX 01 00:00:00\n"), mixedBytes,
     "is not one of 1 to 99"},
    {"toc_100_tracks", toc, tocTracks(100), 100 * 75 * sector, "more than 99 tracks"},
    {"toc_isrc_before_first_track", toc, "CD_DA\nISRC \"USRC17607839\"\n" + tocTracks(1).substr(6),
     mixedBytes, "ISRC comes before the first TRACK"},
    // Tracks that would begin before the disc: paranoia loops on them.
    {"cue_track_without_index_01", cue,
     cueTracks("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
               "    INDEX 00 00:01:00\n"),
     mixedBytes, "track 2 has no INDEX 01"},
    {"cue_first_track_without_index", cue,
     cueTracks("  TRACK 01 AUDIO\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n"), mixedBytes,
     "track 1 has no INDEX 01"},
    {"toc_track_of_silence", toc, "CD_DA\nTRACK AUDIO\nSILENCE 00:01:00\n" + tocTracks(1).substr(6),
     mixedBytes, "SILENCE is not supported"},
    {"toc_track_without_file", toc, "CD_DA\nTRACK AUDIO\n" + tocTracks(1).substr(6), mixedBytes,
     "track 1 has no data file"},
    {"toc_file_without_start", toc, "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\"\n", mixedBytes,
     "gives no start"},
    // Times and order.
    {"cue_seconds_out_of_range", cue, cueTracks("  TRACK 01 AUDIO\n    INDEX 01 00:60:00\n"),
     mixedBytes, "INDEX time 00:60:00 is not mm:ss:ff"},
    {"cue_frames_out_of_range", cue, cueTracks("  TRACK 01 AUDIO\n    INDEX 01 00:00:75\n"),
     mixedBytes, "is not mm:ss:ff"},
    {"cue_track_starts_before_the_last", cue,
     cueTracks(
         "  TRACK 01 AUDIO\n    INDEX 01 00:01:00\n  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n"),
     mixedBytes, "track 2 starts before track 1"},
    {"cue_index_out_of_order", cue,
     cueTracks("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    INDEX 01 00:00:10\n"), mixedBytes,
     "INDEX 01 out of order"},
    {"cue_index_before_track", cue, "FILE \"disc.bin\" BINARY\nINDEX 01 00:00:00\n", mixedBytes,
     "INDEX comes before the first TRACK"},
    {"toc_tracks_out_of_order", toc,
     "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 00:01:00 00:01:00\n"
     "TRACK AUDIO\nFILE \"disc.bin\" 0 00:01:00\n",
     mixedBytes, "track 2 starts where track 1 starts or before"},
    // Audio libcdio would look for in the wrong place.
    {"cue_two_files", cue,
     "FILE \"one.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "FILE \"two.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
     mixedBytes, "a second FILE"},
    {"cue_wave_file", cue, "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
     mixedBytes, "type WAVE cannot be read"},
    {"cue_audio_after_2048_byte_sectors", cue,
     cueTracks("  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
               "    INDEX 01 00:01:00\n"),
     mixedBytes, "audio track 2 follows sectors that are not 2352 bytes long"},
    {"toc_two_files", toc,
     "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 0 00:01:00\nTRACK AUDIO\nFILE \"b.bin\" 0 00:01:00\n",
     mixedBytes, "track 2 lies in another data file"},
    {"toc_unquoted_name", toc, "CD_DA\nTRACK AUDIO\nFILE disc.bin 0 00:01:00\n", mixedBytes,
     "not in double quotes"},
    // Text libcdio would read differently.
    {"cue_line_longer_than_libcdio_reads", cue,
     "REM " + std::string(4095, 'x') + "TRACK 99 AUDIO\n" + cueTracks("  TRACK 01 AUDIO\n"),
     mixedBytes, "line 1: the line is longer than 4094 characters"},
    {"cue_zero_byte", cue,
     cueTracks("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n") + std::string(1, '\0') + "TRACK 99",
     mixedBytes, "zero bytes"},
    {"toc_comment_hides_a_quote", toc, "CD_DA\nTRACK AUDIO\nFILE \"a//b.bin\" 0\n", mixedBytes,
     "not in double quotes"},
    {"cue_no_tracks", cue, "FILE \"disc.bin\" BINARY\n", mixedBytes, "has no TRACK"},
    // The data file.
    {"cue_data_file_missing", cue, mixedCue, -1, "the data file \"disc.bin\" does not exist"},
    {"cue_data_file_before_track_1", cue, cueTracks("  TRACK 01 AUDIO\n    INDEX 01 00:01:00\n"),
     75 * sector, "the data file \"disc.bin\" ends before track 1"},
    {"toc_data_file_before_track_1", toc, "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 00:10:00\n",
     mixedBytes, "ends before track 1"},
    {"cue_cut_in_track_2", cue, mixedCue, (75 + 45) * sector, nullptr, 2},
    {"toc_cut_in_track_2", toc, mixedToc, (75 + 45) * sector, nullptr, 2},
    {"cue_cut_in_the_data_track", cue, mixedCue, mixedBytes - 1, nullptr, 0},
    {"toc_cut_in_the_data_track", toc, mixedToc, mixedBytes - 1, nullptr, 3},
    {"cue_last_track_beyond_the_data", cue,
     cueTracks("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
               "    INDEX 01 00:02:00\n"),
     75 * sector, nullptr, 1},
};

class CdImageCheckSheets : public ::testing::TestWithParam<Case> {};

TEST_P(CdImageCheckSheets, RefuseWhatLibcdioCannotTakeAndNoteShortData) {
    const Case& item = GetParam();
    std::string askedFor;
    // The callback writes to askedFor by reference while the check runs, so the name can be
    // compared once the call has returned.
    const CdImageCheck check =
        CdImageCheck::check(item.sheet, item.format, [&](const std::string& name) {
            askedFor = name;
            return item.dataBytes;
        });
    if (item.reason) {
        EXPECT_FALSE(check.ok());
        // Only a part of the text is compared, so the refusal may carry more around it, such as
        // the line number.
        EXPECT_NE(check.reason().find(item.reason), std::string::npos) << check.reason();
        // A refusal counts as missing only when the callback answered with a negative size. A bad
        // sheet whose data file exists must not be reported that way.
        EXPECT_EQ(check.missing(), item.dataBytes < 0);
    } else {
        EXPECT_TRUE(check.ok()) << check.reason();
        // This also covers the row with the unquoted name: the callback must get the bare name,
        // without quotes or the BINARY after it.
        EXPECT_EQ(askedFor, "disc.bin");
        // The size comes back as the callback gave it, even when it is no whole number of sectors,
        // as with mixedBytes - 1.
        EXPECT_EQ(check.dataBytes(), item.dataBytes);
        EXPECT_EQ(check.cutTrack(), item.cutTrack);
    }
}

// The row names become parts of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sheets, CdImageCheckSheets, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the tracks lie is where libcdio will number them.
TEST(CdImageCheck, PlacesTheTracksAsLibcdioNumbersThem) {
    for (const auto& [format, sheet] : {std::pair{cue, mixedCue}, std::pair{toc, mixedToc}}) {
        const CdImageCheck check =
            CdImageCheck::check(sheet, format, [](const std::string&) { return mixedBytes; });
        ASSERT_TRUE(check.ok()) << check.reason();
        // An ASSERT, because the loop below indexes three tracks and would read past the end of a
        // shorter list.
        ASSERT_EQ(check.tracks().size(), 3u);
        // Track 2 starts at its INDEX 01, sector 75, and not at its INDEX 00 at sector 70. Track 3
        // starts at 75 + 90 = 165.
        const int64_t starts[] = {0, 75, 165};
        // Track 1 of the cue sheet reaches to the INDEX 01 of track 2, so sectors 70 to 74 count
        // towards its 75. A cue sheet gives no end for its last track, hence -1, while the TOC
        // states 00:01:00, which is 75 sectors.
        const int64_t lengths[] = {75, 90, format == cue ? -1 : 75};
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(check.tracks()[k].number, int(k) + 1);
            EXPECT_EQ(check.tracks()[k].audio, k < 2);
            EXPECT_EQ(check.tracks()[k].start, starts[k]) << k;
            EXPECT_EQ(check.tracks()[k].sectors, lengths[k]) << k;
        }
    }
}

} // namespace
