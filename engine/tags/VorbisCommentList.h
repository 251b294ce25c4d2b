#pragma once

#include <string>
#include <utility>
#include <vector>

class TagSet;
class tvTrackInfo;

// The fields of a Vorbis comment header, as Ogg Vorbis and FLAC files carry them: first the
// seven track texts in their order (TITLE, ARTIST, ALBUM, DATE, COMMENT, TRACKNUMBER, GENRE),
// each with the source's full values where its tags have the field, else from the track
// information; then every other field of the source's tags. "3/12" numbers become
// TRACKNUMBER=3 and TRACKTOTAL=12 (DISCNUMBER and DISCTOTAL alike). Pictures are not fields:
// each container stores them in its own way.
class VorbisCommentList {
public:
    using Comment = std::pair<std::string, std::string>; // name, value

    // sourceTags may be null (tags are not copied): then only the track texts.
    static std::vector<Comment> build(const tvTrackInfo& trackinfo, const TagSet* sourceTags);
};
