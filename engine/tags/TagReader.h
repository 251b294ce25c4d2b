#pragma once

#include "TagFormat.h"

#include <string>

class InputFile;
namespace TagLib {
class File;
}
class TagSet;
class tvTrackInfo;

// Reads the tags and pictures of a file into a tag set with TagLib. A damaged tag never
// fails the read: whatever TagLib could make of it is kept.
class TagReader {
public:
    // Fills tags from the file (it is cleared first); false when the file holds no tag
    // container that could be read. The set's droppedText says what was left out.
    static bool read(const std::string& filename, TagSet& tags);
    static bool read(const std::string& filename, TagFormat::Kind kind, TagSet& tags);
    // The same from a file already open; it is only read (never opened for writing).
    static bool read(InputFile& file, TagSet& tags);
    static bool read(InputFile& file, TagFormat::Kind kind, TagSet& tags);
    // The seven fields an input module gives (tracker module titles, CD-TEXT, tags TagLib
    // cannot reach), for files whose own tags gave nothing. Texts that are not UTF-8 are
    // taken as Latin-1; the genre number becomes its name.
    static void addTrackInfo(const tvTrackInfo& info, TagSet& tags);

private:
    static bool readFile(TagLib::File& file, TagFormat::Kind kind, TagSet& tags);
};
