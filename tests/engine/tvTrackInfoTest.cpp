#include "tvTrackInfo.h"
#include "Id3v1Genres.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

std::string text(const tvTrackInfo& info, TrackTextType type) {
    std::string value = "unset";
    info.getTextInfo(type, value);
    return value;
}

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
    EXPECT_EQ(info.getId3v1Tag(), nullptr);
    EXPECT_EQ(text(info, textTitle), "");
    EXPECT_EQ(text(info, textGenre), "");
}

TEST(TrackInfo, SetTextTrimsBlanksOnly) {
    tvTrackInfo info;
    info.setTextInfo(textTitle, "  Title  ");
    info.setTextInfo(textArtist, "     ");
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
    EXPECT_EQ(block[127], 0);
}

TEST(TrackInfo, SetBlockParsesFieldsAndReturnsSameBytes) {
    const auto block = makeBlock("A Title", 0, 7, 255);
    tvTrackInfo info;
    info.setTextInfo(textAlbum, "old");
    info.setId3v1Tag(block.data());
    EXPECT_EQ(text(info, textTitle), "A Title");
    EXPECT_EQ(text(info, textArtist), "Artist");
    EXPECT_EQ(text(info, textAlbum), "Album");
    EXPECT_EQ(text(info, textYear), "1999");
    EXPECT_EQ(text(info, textComment), "Comment");
    EXPECT_EQ(text(info, textTrack), "7");
    EXPECT_EQ(text(info, textGenre), "255");
    const unsigned char* again = info.getId3v1Tag();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::memcmp(again, block.data(), 128), 0);
}

TEST(TrackInfo, TrackByteRule) {
    struct Case {
        unsigned char b125, b126;
        const char* track;
    };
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
    info.setTextInfo(textTitle, "New");
    const unsigned char* rebuilt = info.getId3v1Tag();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rebuilt + 3)), "New");
    EXPECT_EQ(rebuilt[125], 0);
    EXPECT_EQ(rebuilt[126], 9);
    EXPECT_EQ(rebuilt[127], 3);
}

TEST(Id3v1Genres, LooksUpByNumberAndName) {
    EXPECT_STREQ(Id3v1Genres::nameOf(0), "Blues");
    EXPECT_STREQ(Id3v1Genres::nameOf(79), "Hard Rock");
    EXPECT_STREQ(Id3v1Genres::nameOf(80), "Folk");
    EXPECT_STREQ(Id3v1Genres::nameOf(125), "Dance Hall");
    EXPECT_EQ(Id3v1Genres::nameOf(126), nullptr);
    EXPECT_EQ(Id3v1Genres::nameOf(-1), nullptr);
    EXPECT_EQ(Id3v1Genres::nameOf(255), nullptr);
    EXPECT_EQ(Id3v1Genres::numberOf("rock & roll"), 78);
    EXPECT_EQ(Id3v1Genres::numberOf("Not A Genre"), -1);
    EXPECT_EQ(Id3v1Genres::numberOf(""), -1);
    for (int i = 0; i < Id3v1Genres::count; ++i)
        EXPECT_EQ(Id3v1Genres::numberOf(Id3v1Genres::nameOf(i)), i);
}
