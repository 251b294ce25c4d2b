/*
 * Builds output paths, either from the input's own name or from a pattern with placeholders such
 * as <artist>/<album>/<track> <title>. fromPattern first fills the whole pattern into one string
 * and only then splits it at the slashes, cleaning and shortening each part. Tag values are
 * cleaned before they go in, so a slash inside a tag cannot make a folder, while those of the
 * pattern and of <folder> do. withExtension comes last, as it makes room for the suffix and
 * extension within the name's byte limit.
 */
#include "OutputNaming.h"

#include "TagSet.h"
#include "Utf8Text.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

bool refusedCharacter(unsigned char c) {
    // The test for control characters must come first: strchr also finds the terminating zero,
    // though that byte is refused either way. Bytes from 0x80 up pass, which keeps UTF-8
    // characters whole.
    return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

std::string trim(const std::string& text, const char* characters) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string baseNameOf(const std::string& input) {
    const size_t slash = input.rfind('/');
    std::string name = input.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    // A dot in first place starts a hidden file's name and no extension, so ".song" stays as it
    // is.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// "3/12" -> "03" for width 2; texts that are no number ("A1" on a record) stay as they are.
std::string numberText(const std::string& value, size_t width) {
    // Without a slash, find answers npos and substr takes the whole value.
    std::string number = trim(value.substr(0, value.find('/')), " ");
    if (!allDigits(number))
        return number;
    const size_t nonZero = number.find_first_not_of('0');
    // Leading zeros go before the width is applied, so "003" and "3" both give "03" for width 2. A
    // number of zeros only keeps one, and so becomes "00".
    number = nonZero == std::string::npos ? "0" : number.substr(nonZero);
    if (number.size() < width)
        number.insert(0, width - number.size(), '0');
    return number;
}

// A date's year when it starts with one ("2001-05-03" -> "2001").
std::string yearText(const std::string& date) {
    return date.size() >= 4 && allDigits(date.substr(0, 4)) ? date.substr(0, 4) : date;
}

struct Placeholder {
    const char* name;
    // A field with a null key must be answered in placeholderText before tagValue is reached,
    // since the key is used there unchecked.
    const char* key; // the tag field it is filled from; null for the file's own names
    // Null where placeholderText has its own way out; a new row with a null here needs a branch
    // there too, because a null pointer cannot become a std::string.
    const char* fallback;
};

constexpr Placeholder placeholders[] = {
    {"artist", "ARTIST", "Unknown Artist"}, {"albumartist", "ALBUMARTIST", nullptr},
    {"album", "ALBUM", "Unknown Album"},    {"title", "TITLE", nullptr},
    {"track", "TRACKNUMBER", "00"},         {"disc", "DISCNUMBER", "1"},
    {"year", "DATE", "Unknown Year"},       {"genre", "GENRE", "Unknown Genre"},
    {"filename", nullptr, nullptr},         {"folder", nullptr, nullptr},
};

const Placeholder* findPlaceholder(std::string_view name) {
    for (const Placeholder& placeholder : placeholders)
        if (name == placeholder.name)
            return &placeholder;
    return nullptr;
}

std::string tagValue(const Placeholder& placeholder, const TagSet& tags) {
    const std::string value = tags.first(placeholder.key);
    // An empty value stays empty through all these forms, which lets the caller see that the tag
    // gave nothing.
    if (std::strcmp(placeholder.name, "track") == 0)
        return numberText(value, 2);
    if (std::strcmp(placeholder.name, "disc") == 0)
        return numberText(value, 1);
    if (std::strcmp(placeholder.name, "year") == 0)
        return yearText(value);
    return value;
}

// The input's base name as a name part; a name of nothing but dots and spaces has none.
std::string fileNameText(const std::string& input) {
    const std::string text = OutputNaming::cleanPart(baseNameOf(input));
    return text.empty() ? "Unknown Title" : text;
}

// A placeholder's text, cleaned, with its fallback when the tags give nothing usable.
// <folder> keeps its '/' so that it makes folders.
std::string placeholderText(const Placeholder& placeholder, const TagSet& tags,
                            const std::string& input, const std::string& relativeFolder) {
    const std::string name = placeholder.name;
    if (name == "folder")
        return relativeFolder;
    if (name == "filename")
        return fileNameText(input);
    std::string text = OutputNaming::cleanPart(tagValue(placeholder, tags));
    if (!text.empty())
        return text;
    // Goes one step deep only, because the artist row has a fallback text of its own.
    if (name == "albumartist")
        return placeholderText(*findPlaceholder("artist"), tags, input, relativeFolder);
    if (name == "title")
        return fileNameText(input);
    return placeholder.fallback;
}

} // namespace

std::string OutputNaming::plainName(const std::string& folder, const std::string& input,
                                    const std::string& extension) {
    // The folder is put in front unchanged, so it has to bring its closing slash. "out/" with
    // "a/song.flac" and "mp3" gives "out/song.mp3".
    const size_t slash = input.rfind('/');
    const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.rfind('.');
    std::string name = folder;
    // A dot before the base name belongs to a folder: for "a.b/song" the whole name is taken and a
    // dot added.
    if (dot != std::string::npos && dot >= baseStart)
        name.append(input, baseStart, dot - baseStart + 1);
    else
        name.append(input, baseStart, std::string::npos).append(".");
    return name + extension;
}

std::string OutputNaming::cleanPart(const std::string& value) {
    std::string text = value;
    // Characters are replaced before the ends are trimmed: "AC/DC" becomes "AC_DC", while ".." is
    // trimmed to nothing and so cannot lead to a parent folder.
    for (char& c : text)
        if (refusedCharacter(static_cast<unsigned char>(c)))
            c = '_';
    return trim(text, ". ");
}

std::string OutputNaming::fromPattern(const std::string& pattern, const TagSet& tags,
                                      const std::string& input, const std::string& relativeFolder) {
    std::string filled;
    for (size_t i = 0; i < pattern.size();) {
        // A '<' that is never closed, or that encloses an unknown name, is copied as plain text.
        // The cleaning below then turns its brackets into underscores, so "<foo>" ends as "_foo_".
        const size_t close = pattern[i] == '<' ? pattern.find('>', i) : std::string::npos;
        const Placeholder* placeholder =
            close == std::string::npos
                ? nullptr
                : findPlaceholder(std::string_view(pattern).substr(i + 1, close - i - 1));
        if (placeholder) {
            filled += placeholderText(*placeholder, tags, input, relativeFolder);
            i = close + 1;
        } else {
            filled += pattern[i++];
        }
    }

    // Every folder name cleaned and cut on its own; empty ones (from "//" or an empty
    // <folder>) go, so the result never climbs out of the output folder.
    std::vector<std::string> parts;
    // The comparison includes the size so that the text after the last slash gets its turn; start
    // then becomes size + 1 and the loop ends.
    for (size_t start = 0; start <= filled.size();) {
        size_t end = filled.find('/', start);
        if (end == std::string::npos)
            end = filled.size();
        std::string part = cleanPart(filled.substr(start, end - start));
        // Trimmed a second time because the cut may leave a dot or space at the new end.
        part = trim(Utf8Text::cut(part, maxNameBytes), ". ");
        if (!part.empty())
            parts.push_back(part);
        start = end + 1;
    }
    std::string path;
    for (const std::string& part : parts)
        path += (path.empty() ? "" : "/") + part;
    // A pattern of nothing but separators still names the file.
    return path.empty() ? fileNameText(input) : path;
}

std::string OutputNaming::withExtension(const std::string& path, const std::string& suffix,
                                        const std::string& extension) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string tail = suffix + "." + extension;
    // The subtraction is guarded, as an overlong tail would wrap round to a huge size; the stem is
    // then dropped altogether.
    const size_t room = tail.size() < maxNameBytes ? maxNameBytes - tail.size() : 0;
    std::string stem = path.substr(nameStart);
    // Only the last name is shortened, and only its stem, so the suffix and extension survive
    // whole. The cut respects UTF-8 characters, and a space left before the tail is removed.
    if (stem.size() > room)
        stem = trim(Utf8Text::cut(stem, room), " ");
    return path.substr(0, nameStart) + stem + tail;
}
