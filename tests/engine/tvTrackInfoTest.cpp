/*
 * Checks how track texts become a 128-byte ID3v1 block and how such a block becomes texts again.
 * Texts set one by one are trimmed and, when the block is requested, cut to their field widths; a
 * block that is set is split into texts and handed back unchanged until a text changes. Further
 * tables check the UTF-8 helper used for cutting and the ID3v1 genre list. One test also compares
 * the block with the one the BASS module builds from header tags.
 */
#include "tvTrackInfo.h"
#include "Id3v1Genres.h"
#include "Utf8Text.h"
#include "tvBassInputModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Starts with a marker so that a getter which leaves the string alone is not mistaken for one that
// returns an empty text.
std::string text(const tvTrackInfo& info, TrackTextType type) {
    std::string value = "unset";
    info.getTextInfo(type, value);
    return value;
}

// Lays out an ID3v1 block by hand: title at 3, artist at 33, album at 63, year at 93, comment at
// 97, track at 126 and genre at 127. Unused bytes stay zero. A title may have at most 30 bytes,
// since the artist is written right behind it. Byte 125 is a parameter because it helps decide
// whether byte 126 is a track number.
std::array<unsigned char, 128> makeBlock(const char* title, unsigned char b125, unsigned char b126,
                                         unsigned char genre) {
    std::array<unsigned char, 128> block{};
    std::memcpy(block.data(), "TAG", 3);
    std::memcpy(block.data() + 3, title, std::strlen(title));
    std::memcpy(block.data() + 33, "Artist", 6);
    std::memcpy(block.data() + 63, "Album", 5);
    std::memcpy(block.data() + 93, "1999", 4);
    std::memcpy(block.data() + 97, "Comment", 7);
    block[125] = b125;
    block[126] = b126;
    block[127] = genre;
    return block;
}

} // namespace

TEST(TrackInfo, FreshObjectHasNoTagAndEmptyTexts) {
    tvTrackInfo info;
    // Null, not an empty block, is how a caller learns that there is nothing to write.
    EXPECT_EQ(info.getId3v1Tag(), nullptr);
    EXPECT_EQ(text(info, textTitle), "");
    EXPECT_EQ(text(info, textGenre), "");
}

TEST(TrackInfo, SetTextTrimsBlanksOnly) {
    tvTrackInfo info;
    info.setTextInfo(textTitle, "  Title  ");
    info.setTextInfo(textArtist, "     ");
    // Tabs are kept; only spaces are trimmed, and a text made of spaces alone becomes empty.
    info.setTextInfo(textAlbum, "\tTabbed\t");
    EXPECT_EQ(text(info, textTitle), "Title");
    EXPECT_EQ(text(info, textArtist), "");
    EXPECT_EQ(text(info, textAlbum), "\tTabbed\t");
    info.resetInfo();
    EXPECT_EQ(text(info, textTitle), "");
}

TEST(TrackInfo, BuildsBlockWithCutFields) {
    tvTrackInfo info;
    info.setTextInfo(textTitle, std::string(40, 'T'));
    info.setTextInfo(textYear, "199912");
    // The comment gets 29 bytes and not 30, because byte 125 has to stay zero for byte 126 to be
    // read as the track number.
    info.setTextInfo(textComment, std::string(35, 'C'));
    info.setTextInfo(textTrack, "7");
    info.setTextInfo(textGenre, "17");
    const unsigned char* block = info.getId3v1Tag();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "TAG", 3), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 3), 30), std::string(30, 'T'));
    EXPECT_EQ(block[33], 0); // no artist
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 93), 4), "1999");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 97), 29), std::string(29, 'C'));
    EXPECT_EQ(block[126], 7);
    EXPECT_EQ(block[127], 17);
}

TEST(TrackInfo, BuildsZeroTrackAndGenreWhenAbsent) {
    tvTrackInfo info;
    info.setTextInfo(textTitle, "x");
    const unsigned char* block = info.getId3v1Tag();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[126], 0);
    // A missing genre is written as 0, which is also the number of "Blues", so a reader of the
    // block cannot tell the two apart.
    EXPECT_EQ(block[127], 0);
}

TEST(TrackInfo, SetBlockParsesFieldsAndReturnsSameBytes) {
    const auto block = makeBlock("A Title", 0, 7, 255);
    tvTrackInfo info;
    // Set beforehand to show that parsing a block replaces older texts.
    info.setTextInfo(textAlbum, "old");
    info.setId3v1Tag(block.data());
    EXPECT_EQ(text(info, textTitle), "A Title");
    EXPECT_EQ(text(info, textArtist), "Artist");
    EXPECT_EQ(text(info, textAlbum), "Album");
    EXPECT_EQ(text(info, textYear), "1999");
    EXPECT_EQ(text(info, textComment), "Comment");
    EXPECT_EQ(text(info, textTrack), "7");
    // The genre is passed on as a number even where the list has no name for it, as with 255.
    EXPECT_EQ(text(info, textGenre), "255");
    const unsigned char* again = info.getId3v1Tag();
    ASSERT_NE(again, nullptr);
    // All 128 bytes come back as they were.
    EXPECT_EQ(std::memcmp(again, block.data(), 128), 0);
}

TEST(TrackInfo, TrackByteRule) {
    struct Case {
        unsigned char b125, b126;
        const char* track;
    };
    // A zero in byte 126 means no track. The pair 65, 65 reads as two letters of a comment that
    // fills all 30 bytes, so it gives no track either. The values 3 and 200 do count as track
    // numbers, even though byte 125 is not zero.
    for (const Case c : {Case{0, 7, "7"}, Case{65, 65, ""}, Case{65, 0, ""}, Case{65, 3, "3"},
                         Case{200, 200, "200"}}) {
        const auto block = makeBlock("t", c.b125, c.b126, 0);
        tvTrackInfo info;
        info.setId3v1Tag(block.data());
        EXPECT_EQ(text(info, textTrack), c.track) << int(c.b125) << "/" << int(c.b126);
    }
}

TEST(TrackInfo, FullWidthFieldsEndAtFieldEnd) {
    auto block = makeBlock("", 0, 0, 0);
    // A field filled to its last byte has no terminator. Reading has to stop at the width, or the
    // title would run on into the artist.
    std::memset(block.data() + 3, 'x', 30);
    std::memset(block.data() + 33, 'y', 30);
    tvTrackInfo info;
    info.setId3v1Tag(block.data());
    EXPECT_EQ(text(info, textTitle), std::string(30, 'x'));
    EXPECT_EQ(text(info, textArtist), std::string(30, 'y'));
}

TEST(TrackInfo, TextChangeAfterSetBlockRebuilds) {
    const auto block = makeBlock("Old", 0, 9, 3);
    tvTrackInfo info;
    info.setId3v1Tag(block.data());
    // Changing one text makes the stored block outdated. The new one is built from the texts, so
    // track 9 and genre 3, parsed from the old block, have to survive.
    info.setTextInfo(textTitle, "New");
    const unsigned char* rebuilt = info.getId3v1Tag();
    ASSERT_NE(rebuilt, nullptr);
    // Reading up to the first zero also shows that the rest of the field is filled with zeros.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rebuilt + 3)), "New");
    EXPECT_EQ(rebuilt[125], 0);
    EXPECT_EQ(rebuilt[126], 9);
    EXPECT_EQ(rebuilt[127], 3);
}

struct CutCase {
    const char* name;
    std::string text;
    // A cut goes back only when it would split a complete, valid character. With 29 letters and a
    // three-byte character, byte 30 would be its lead byte alone, so the result has 29 bytes.
    // Where the bytes form no valid character there is nothing to protect, and the cut stays at
    // 30.
    std::string expected; // of a cut to 30 bytes
};

// 30 bytes, the width of the title, artist and album fields.
const CutCase cutCases[] = {
    {"ShortTextStays", "Caf\xC3\xA9", "Caf\xC3\xA9"},
    {"AsciiAtTheByte", std::string(40, 'a'), std::string(30, 'a')},
    {"TwoByteCharacterEndingTheField", std::string(28, 'a') + "\xC3\xA9" + "z",
     std::string(28, 'a') + "\xC3\xA9"},
    {"TwoByteCharacterAcrossTheCut", std::string(29, 'a') + "\xC3\xA9", std::string(29, 'a')},
    {"ThreeByteCharacterOneByteIn", std::string(29, 'a') + "\xE2\x82\xAC", std::string(29, 'a')},
    {"ThreeByteCharacterTwoBytesIn", std::string(28, 'a') + "\xE2\x82\xAC", std::string(28, 'a')},
    {"FourByteCharacterOneByteIn", std::string(29, 'a') + "\xF0\x9F\x8E\xB5", std::string(29, 'a')},
    {"FourByteCharacterThreeBytesIn", std::string(27, 'a') + "\xF0\x9F\x8E\xB5",
     std::string(27, 'a')},
    {"FourByteCharacterEndingTheField", std::string(26, 'a') + "\xF0\x9F\x8E\xB5z",
     std::string(26, 'a') + "\xF0\x9F\x8E\xB5"},
    // Latin-1 bytes are no UTF-8 sequence: cut at the byte, as always.
    {"Latin1AtTheByte", std::string(29, 'a') + "\xE9\xE9", std::string(29, 'a') + "\xE9"},
    {"Latin1LeadByteBeforeAscii", std::string(29, 'a') + "\xC3X", std::string(29, 'a') + "\xC3"},
    {"BrokenSequenceAtTheByte", std::string(28, 'a') + "\xE2\x82X",
     std::string(28, 'a') + "\xE2\x82"},
    {"StrayContinuationBytes", std::string(26, 'a') + "\x82\x82\x82\x82\x82",
     std::string(26, 'a') + "\x82\x82\x82\x82"},
};

class TrackInfoCuts : public ::testing::TestWithParam<CutCase> {};

// Runs each case twice: directly through the helper, and through a block that is built and then
// read back.
TEST_P(TrackInfoCuts, NeverSplitAUtf8Character) {
    const CutCase& c = GetParam();
    EXPECT_EQ(Utf8Text::cut(c.text, 30), c.expected);

    // The ID3v1 block cuts its title the same way, and reads it back whole.
    tvTrackInfo info;
    info.setTextInfo(textTitle, c.text);
    const unsigned char* block = info.getId3v1Tag();
    ASSERT_NE(block, nullptr);
    // Takes the full width first, because a filled field has no zero at its end. If none is found,
    // the whole 30 bytes are kept.
    const std::string field(reinterpret_cast<const char*>(block + 3), 30);
    EXPECT_EQ(field.substr(0, field.find('\0')), c.expected);
    tvTrackInfo readBack;
    readBack.setId3v1Tag(block);
    EXPECT_EQ(text(readBack, textTitle), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackInfoCuts, ::testing::ValuesIn(cutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 29-byte comment and the 4-byte year follow the same rule.
TEST(TrackInfo, CommentAndYearAreCutBetweenCharacters) {
    tvTrackInfo info;
    // 27 letters and a three-byte character need 30 bytes, one more than the field has. The
    // character is dropped and two zeros follow the letters.
    info.setTextInfo(textComment, std::string(27, 'c') + "\xE2\x82\xAC");
    // The last character would take bytes 4 and 5 of a 4-byte field, so only "199" remains.
    info.setTextInfo(textYear, "199\xC3\xA9");
    const unsigned char* block = info.getId3v1Tag();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 97), 29),
              std::string(27, 'c') + std::string(2, '\0'));
    // The length is given because the string would otherwise end before the zero that is being
    // checked.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 93), 4), std::string("199\0", 4));
}

// Every text field at its full width, each of its own letter: the block the track information
// builds, the block the BASS module builds from a stream's header tags and the bytes at the
// fixed places of the layout all agree, and reading the block back gives the texts again.
TEST(TrackInfo, Id3v1BlockRoundTrip) {
    struct Field {
        TrackTextType type;
        const char* headerTag;
        size_t offset;
        size_t width;
        char letter;
    };
    const Field fields[] = {
        {textTitle, "Title", 3, 30, 't'},          {textArtist, "Author", 33, 30, 'a'},
        {textAlbum, "WM/AlbumTitle", 63, 30, 'l'}, {textYear, "WM/Year", 93, 4, '1'},
        {textComment, "Description", 97, 29, 'c'},
    };
    tvTrackInfo info;
    std::string headerTags;
    std::string expected(128, '\0');
    expected.replace(0, 3, "TAG");
    for (const Field& f : fields) {
        // Five bytes too many in each text, so both builders have to do the cutting themselves.
        const std::string tooLong(f.width + 5, f.letter);
        info.setTextInfo(f.type, tooLong);
        // Header tags are a run of "name : value" strings, each ended by a zero. The zero is
        // appended as a character, since a "\0" literal would add nothing.
        headerTags += std::string(f.headerTag) + " : " + tooLong + '\0';
        expected.replace(f.offset, f.width, std::string(f.width, f.letter));
    }
    info.setTextInfo(textTrack, "12");
    info.setTextInfo(textGenre, "17");
    // The BASS side gets the genre by name and has to turn "Rock" into 17, the number the track
    // information was given directly. The terminator from c_str() adds the second zero that ends
    // the list.
    headerTags += std::string("WM/TrackNumber : 12") + '\0' + "WM/Genre : Rock" + '\0';
    expected[126] = 12;
    expected[127] = 17;

    const unsigned char* built = info.getId3v1Tag();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(built), 128), expected);
    unsigned char fromTags[128];
    int bitrate = 0;
    tvBassInputModule::tagsToId3v1(headerTags.c_str(), fromTags, bitrate);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fromTags), 128), expected);

    tvTrackInfo readBack;
    // Reads the block made by the BASS module, not the one built here, so the parser is tested
    // against the other builder.
    readBack.setId3v1Tag(fromTags);
    for (const Field& f : fields)
        EXPECT_EQ(text(readBack, f.type), std::string(f.width, f.letter)) << f.headerTag;
    EXPECT_EQ(text(readBack, textTrack), "12");
    EXPECT_EQ(text(readBack, textGenre), "17");
}

namespace {

// The two lengths differ on purpose: one asks for a valid character, the other only for a lead
// byte followed by the right number of continuation bytes.
struct Utf8Case {
    const char* name;
    std::string bytes;
    size_t length; // of the well-formed sequence at byte 0, or 0
    char32_t point;
    size_t formLength; // of the bytes in the form of a multi-byte sequence, or 0
};

// Overlong forms, surrogates and values above 0x10FFFF have the right shape but are not valid: C0
// 80 has a form length of 2 and decodes to 0. A lead byte of F5 still has a four-byte shape, while
// F8 has none. ASCII gets a form length of 0 because it is no multi-byte sequence.
const Utf8Case utf8Cases[] = {
    {"Ascii", "A", 1, 0x41, 0},
    {"TwoBytes", "\xC3\xA9", 2, 0xE9, 2},
    {"ThreeBytes", "\xE2\x82\xAC", 3, 0x20AC, 3},
    {"FourBytes", "\xF0\x9F\x8E\xB5", 4, 0x1F3B5, 4},
    {"LastBeforeTheSurrogates", "\xED\x9F\xBF", 3, 0xD7FF, 3},
    {"Highest", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
    {"OverlongTwoBytes", "\xC0\x80", 0, 0, 2},
    {"OverlongThreeBytes", "\xE0\x80\x80", 0, 0, 3},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", 0, 0, 4},
    {"FirstSurrogate", "\xED\xA0\x80", 0, 0, 3},
    {"LastSurrogate", "\xED\xBF\xBF", 0, 0, 3},
    {"PastTheHighest", "\xF4\x90\x80\x80", 0, 0, 4},
    {"LeadPastF4", "\xF5\x80\x80\x80", 0, 0, 4},
    {"LeadF8", "\xF8\x88\x80\x80\x80", 0, 0, 0},
    {"StrayContinuation", "\x80", 0, 0, 0},
    {"Latin1", "\xE9t\xE9", 0, 0, 0},
    {"Truncated", "\xE2\x82", 0, 0, 0},
    {"LeadBeforeAscii", "\xC3X", 0, 0, 0},
};

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

} // namespace

TEST_P(Utf8Decoding, TakesOnlyWellFormedSequences) {
    const Utf8Case& c = GetParam();
    char32_t point = 0;
    EXPECT_EQ(Utf8Text::decode(c.bytes, 0, &point), c.length);
    // The code point is compared only after a success; for a failed decode nothing is expected of
    // it.
    if (c.length > 0) {
        EXPECT_EQ(point, c.point);
    }
    // Unlike decoding, which returns 1 for an ASCII byte, this length is 0 for everything but
    // valid sequences of two to four bytes.
    EXPECT_EQ(Utf8Text::sequenceLength(c.bytes, 0), c.length >= 2 ? c.length : 0);
    EXPECT_EQ(Utf8Text::formLength(c.bytes, 0), c.formLength);
    // Past the end there is nothing to decode.
    EXPECT_EQ(Utf8Text::decode(c.bytes, c.bytes.size()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Decoding, ::testing::ValuesIn(utf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Id3v1Genres, LooksUpByNumberAndName) {
    EXPECT_STREQ(Id3v1Genres::nameOf(0), "Blues");
    EXPECT_STREQ(Id3v1Genres::nameOf(79), "Hard Rock");
    EXPECT_STREQ(Id3v1Genres::nameOf(80), "Folk");
    EXPECT_STREQ(Id3v1Genres::nameOf(125), "Dance Hall");
    // The names end at 125. Numbers outside the list, negative ones included, give null, so a
    // caller has to check before using the name.
    EXPECT_EQ(Id3v1Genres::nameOf(126), nullptr);
    EXPECT_EQ(Id3v1Genres::nameOf(-1), nullptr);
    EXPECT_EQ(Id3v1Genres::nameOf(255), nullptr);
    // Names are compared without regard to case.
    EXPECT_EQ(Id3v1Genres::numberOf("rock & roll"), 78);
    EXPECT_EQ(Id3v1Genres::numberOf("Not A Genre"), -1);
    EXPECT_EQ(Id3v1Genres::numberOf(""), -1);
    // Looking each name up again must lead back to its own number, which also shows that no name
    // occurs twice.
    for (int i = 0; i < Id3v1Genres::count; ++i)
        EXPECT_EQ(Id3v1Genres::numberOf(Id3v1Genres::nameOf(i)), i);
}
