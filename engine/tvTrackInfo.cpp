#include "tvTrackInfo.h"

#include "Utf8Text.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Id3v1Field {
    TrackTextType type;
    int offset;
    int width;
};

constexpr Id3v1Field id3v1TextFields[] = {
    {textTitle, 3, 30}, {textArtist, 33, 30},  {textAlbum, 63, 30},
    {textYear, 93, 4},  {textComment, 97, 29},
};

constexpr int trackByte = 126;
constexpr int genreByte = 127;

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

    id3v1Block.fill(0);
    std::memcpy(id3v1Block.data(), "TAG", 3);
    std::string text;
    for (const Id3v1Field& field : id3v1TextFields) {
        getTextInfo(field.type, text);
        text = Utf8Text::cut(text, size_t(field.width));
        std::memcpy(id3v1Block.data() + field.offset, text.data(), text.size());
    }
    getTextInfo(textTrack, text);
    id3v1Block[trackByte] = static_cast<unsigned char>(std::atoi(text.c_str()));
    getTextInfo(textGenre, text);
    id3v1Block[genreByte] = static_cast<unsigned char>(std::atoi(text.c_str()));
    blockCurrent = true;
    return id3v1Block.data();
}

void tvTrackInfo::setId3v1Tag(const void* block) {
    std::memcpy(id3v1Block.data(), block, id3v1Size);
    textFields.clear();
    const char* bytes = reinterpret_cast<const char*>(id3v1Block.data());
    for (const Id3v1Field& field : id3v1TextFields)
        setTextInfo(field.type, std::string(bytes + field.offset,
                                            strnlen(bytes + field.offset, size_t(field.width))));

    // ID3v1.1 keeps the track in byte 126 only when byte 125 ends the comment; a comment
    // that runs through both bytes repeats its character there.
    const unsigned track = id3v1Block[trackByte];
    if (track != 0 && int(track) != int(static_cast<signed char>(id3v1Block[125])))
        setTextInfo(textTrack, std::to_string(track));
    setTextInfo(textGenre, std::to_string(unsigned(id3v1Block[genreByte])));
    blockCurrent = true;
}
