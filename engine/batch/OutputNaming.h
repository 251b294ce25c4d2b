#pragma once

#include <string>

class TagSet;

// Output file names: the plain name beside the input's base name, and names made from a
// pattern of placeholders filled from a file's tags. Pattern names are safe on the usual
// file systems: no character that one of them refuses, no name past 255 bytes.
class OutputNaming {
public:
    // The longest name of one file or folder, in bytes.
    static constexpr size_t maxNameBytes = 255;

    // folder (ending in '/') + the input's base name with its dot + extension. A name without
    // a dot in its last component keeps all of it and gets ".extension".
    static std::string plainName(const std::string& folder, const std::string& input,
                                 const std::string& extension);

    // The pattern filled in: a relative path without extension, '/' between folders.
    // Placeholders: <artist> <albumartist> <album> <title> <track> <disc> <year> <genre>
    // <filename> <folder>. An empty value takes its fallback ("Unknown Artist", the file
    // name for the title ...); relativeFolder is what <folder> stands for.
    static std::string fromPattern(const std::string& pattern, const TagSet& tags,
                                   const std::string& input, const std::string& relativeFolder);

    // One value as part of a name: characters file systems refuse become '_', leading and
    // trailing dots and spaces go.
    static std::string cleanPart(const std::string& value);

    // The last component of path plus suffix and ".extension", its stem cut so that the
    // whole name fits maxNameBytes; the cut never splits a UTF-8 character.
    static std::string withExtension(const std::string& path, const std::string& suffix,
                                     const std::string& extension);
};
