#pragma once

#include "Id3Layout.h"

#include <array>
#include <map>
#include <string>

enum TrackTextType {
    textTitle = 0,
    textArtist = 1,
    textAlbum = 2,
    textYear = 3,
    textComment = 4,
    textTrack = 5, // decimal text
    textGenre = 6, // ID3v1 genre number, decimal text
};

// Descriptive information of one track, as text fields or as a 128-byte ID3v1 block
// (ID3v1.1: track number in byte 126). Texts are byte strings, never recoded.
class tvTrackInfo {
public:
    static constexpr int id3v1Size = int(Id3Layout::v1Size);

    tvTrackInfo();

    void setTextInfo(TrackTextType type, std::string text);
    void getTextInfo(TrackTextType type, std::string& text) const;
    void resetInfo();

    // The block built from the text fields, or null when there are none. Owned by this object.
    const unsigned char* getId3v1Tag();
    // Takes the 128 bytes over; the caller has checked that they begin with "TAG".
    void setId3v1Tag(const void* block);

private:
    std::map<int, std::string> textFields;
    std::array<unsigned char, id3v1Size> id3v1Block{};
    bool blockCurrent = false;
};
