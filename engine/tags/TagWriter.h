#pragma once

#include "TagFormat.h"

#include <string>
#include <utility>
#include <vector>

class TagSet;
struct TagPicture;

// Writes a tag set into a finished file with TagLib, in the tag forms its container holds:
// MPEG and AAC an ID3v2 tag in front (an ID3v1 tag at the end stays as it is), Ogg and FLAC
// the comment header with METADATA_BLOCK_PICTURE or PICTURE blocks, ASF attributes, WAV RIFF
// INFO and an "id3 " chunk, AIFF an ID3 chunk. Fields already in the file that the set does
// not name stay.
class TagWriter {
public:
    struct Options {
        int id3v2Version = 4; // 3 or 4
        bool pictures = true;
        std::vector<std::string> removed; // keys the file's tags lose, unless the set has them
    };

    // True when the file got the tags, or when it is of a kind without tags (nothing is
    // done then); false with error set when writing failed.
    static bool write(const std::string& filename, TagFormat::Kind kind, const TagSet& tags,
                      const Options& options, std::string& error);
    // The set as a whole ID3v2 tag (header, frames, padding), for an encoder that writes it in
    // front of its stream itself; empty for an empty set.
    static std::string renderId3v2(const TagSet& tags, const Options& options);
    // A picture as the value of a METADATA_BLOCK_PICTURE comment: a FLAC picture block in
    // base64, for encoders that write their comment header themselves.
    static std::string vorbisPictureComment(const TagPicture& picture);
    // The comments one field of the set gives in a comment header, as key and value: "3/12"
    // under TRACKNUMBER (or DISCNUMBER) is TRACKNUMBER=3 and TRACKTOTAL=12, unless the set
    // holds a total of its own.
    static std::vector<std::pair<std::string, std::string>>
    vorbisComments(const TagSet& tags, const std::string& key,
                   const std::vector<std::string>& values);
};
