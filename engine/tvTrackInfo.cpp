/*
 * Keeps a track's texts in a map and builds the ID3v1 block from them on demand. blockCurrent ties
 * the two together: setting a text marks the block stale, getId3v1Tag rebuilds it, and setId3v1Tag
 * fills both sides. Texts are stored without blanks at either end, and an absent one reads as
 * empty.
 */
#include "tvTrackInfo.h"

#include "Utf8Text.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Id3v1Field {
    TrackTextType type;
    Id3Layout::Field field;
};

// The fields copied as text; track and genre are single bytes and are handled separately.
constexpr Id3v1Field id3v1TextFields[] = {
    {textTitle, Id3Layout::v1Title},     {textArtist, Id3Layout::v1Artist},
    {textAlbum, Id3Layout::v1Album},     {textYear, Id3Layout::v1Year},
    {textComment, Id3Layout::v1Comment},
};

std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

} // namespace

tvTrackInfo::tvTrackInfo() = default;

void tvTrackInfo::setTextInfo(TrackTextType type, std::string text) {
    textFields[type] = trimBlanks(text);
    blockCurrent = false;
}

void tvTrackInfo::getTextInfo(TrackTextType type, std::string& text) const {
    const auto it = textFields.find(type);
    text = it != textFields.end() ? it->second : std::string();
}

void tvTrackInfo::resetInfo() {
    textFields.clear();
}

const unsigned char* tvTrackInfo::getId3v1Tag() {
    if (blockCurrent)
        return id3v1Block.data();
    if (textFields.empty())
        return nullptr;

    Id3Layout::startV1Block(id3v1Block.data());
    std::string text;
    for (const auto& [type, field] : id3v1TextFields) {
        getTextInfo(type, text);
        // Limits the copy below to the field. A shorter text leaves the remaining bytes as
        // startV1Block set them.
        text = Utf8Text::cut(text, field.width);
        std::memcpy(id3v1Block.data() + field.offset, text.data(), text.size());
    }
    getTextInfo(textTrack, text);
    // atoi stops at the first non-digit, so "3/12" gives 3; the cast keeps the low byte, so 300
    // would become 44.
    id3v1Block[Id3Layout::v1Track] = static_cast<unsigned char>(std::atoi(text.c_str()));
    getTextInfo(textGenre, text);
    id3v1Block[Id3Layout::v1Genre] = static_cast<unsigned char>(std::atoi(text.c_str()));
    blockCurrent = true;
    return id3v1Block.data();
}

void tvTrackInfo::setId3v1Tag(const void* block) {
    std::memcpy(id3v1Block.data(), block, id3v1Size);
    textFields.clear();
    const char* bytes = reinterpret_cast<const char*>(id3v1Block.data());
    // A text that fills its field has no terminating zero, so strnlen bounds the read.
    for (const auto& [type, field] : id3v1TextFields)
        setTextInfo(type,
                    std::string(bytes + field.offset, strnlen(bytes + field.offset, field.width)));

    // ID3v1.1 keeps the track in byte 126 only when byte 125 ends the comment; a comment
    // that runs through both bytes repeats its character there.
    const unsigned track = id3v1Block[Id3Layout::v1Track];
    if (track != 0 &&
        int(track) != int(static_cast<signed char>(id3v1Block[Id3Layout::v1CommentEnd])))
        setTextInfo(textTrack, std::to_string(track));
    setTextInfo(textGenre, std::to_string(unsigned(id3v1Block[Id3Layout::v1Genre])));
    // Set last, because setTextInfo clears it. Until a text changes, getId3v1Tag returns the bytes
    // exactly as taken over.
    blockCurrent = true;
}
