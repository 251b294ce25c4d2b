#include "VorbisCommentList.h"

#include "Id3v1Genres.h"
#include "TagSet.h"
#include "TagWriter.h"
#include "Utf8Text.h"
#include "tvTrackInfo.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace {

// A track text is at most 255 bytes, as the first Ogg encoder wrote it.
constexpr size_t trackTextLimit = 255;

struct TrackField {
    TrackTextType type;
    const char* name;
};
constexpr TrackField trackFields[] = {
    {textTitle, "TITLE"},     {textArtist, "ARTIST"},     {textAlbum, "ALBUM"}, {textYear, "DATE"},
    {textComment, "COMMENT"}, {textTrack, "TRACKNUMBER"}, {textGenre, "GENRE"}};

bool isTrackField(const std::string& key) {
    return std::any_of(std::begin(trackFields), std::end(trackFields),
                       [&](const TrackField& field) { return key == field.name; });
}

// The comment value of a track text; nothing when the field adds no comment.
std::optional<std::string> trackValue(TrackTextType type, std::string text) {
    if (text.empty())
        return std::nullopt;
    if (type == textYear) {
        // A year of 0 is what an empty ID3v1 year field reads as.
        if (text[0] == ' ' || std::strtol(text.c_str(), nullptr, 10) == 0)
            return std::nullopt;
    } else if (type == textGenre) {
        const long number = std::strtol(text.c_str(), nullptr, 10);
        const char* name =
            number >= 0 && number < Id3v1Genres::count ? Id3v1Genres::nameOf(int(number)) : nullptr;
        if (!name)
            return std::nullopt;
        text = name;
    }
    // Never half a UTF-8 character at the cut.
    return Utf8Text::cut(text.substr(0, text.find('\0')), trackTextLimit);
}

// The source's values of one field, "3/12" numbers split as TagWriter splits them.
void addSourceField(std::vector<VorbisCommentList::Comment>& list, const TagSet& tags,
                    const std::string& key, const std::vector<std::string>& values) {
    for (auto& comment : TagWriter::vorbisComments(tags, key, values))
        list.push_back(std::move(comment));
}

} // namespace

std::vector<VorbisCommentList::Comment> VorbisCommentList::build(const tvTrackInfo& trackinfo,
                                                                 const TagSet* sourceTags) {
    std::vector<Comment> list;
    for (const TrackField& field : trackFields) {
        if (sourceTags && sourceTags->find(field.name)) {
            addSourceField(list, *sourceTags, field.name, *sourceTags->find(field.name));
            continue;
        }
        std::string text;
        trackinfo.getTextInfo(field.type, text);
        if (std::optional<std::string> value = trackValue(field.type, std::move(text)))
            list.emplace_back(field.name, std::move(*value));
    }
    if (!sourceTags)
        return list;
    for (const auto& [key, values] : sourceTags->fields())
        if (!isTrackField(key))
            addSourceField(list, *sourceTags, key, values);
    return list;
}
