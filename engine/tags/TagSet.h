#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A picture carried with the tags: its ID3v2/FLAC picture type (3 = front cover), MIME type,
// description and the image bytes.
struct TagPicture {
    int type = 3;
    std::string mime;
    std::string description;
    std::vector<unsigned char> data;
};

// Everything descriptive one file carries: fields under upper-case keys as TagLib's property
// maps name them (TITLE, ARTIST, ALBUMARTIST, TRACKNUMBER, REPLAYGAIN_TRACK_GAIN, ...), each
// with one or more UTF-8 values, in the order they were added, and the pictures.
class TagSet {
public:
    using Values = std::vector<std::string>;
    using Field = std::pair<std::string, Values>;

    // Pictures above this size are left out: no format carries one safely (a FLAC metadata
    // block ends at 16 MiB), and keeping them would make memory grow with damaged sizes.
    static constexpr size_t maxPictureBytes = 16'000'000;

    bool empty() const { return fieldList.empty() && pictureList.empty(); }
    void clear();

    // Keys are stored upper-case; empty values are not stored.
    void add(const std::string& key, const std::string& value);
    // Replaces the values of key (removes it when values holds no text).
    void set(const std::string& key, const Values& values);
    void remove(const std::string& key);
    // The values of key, or null.
    const Values* find(const std::string& key) const;
    // The first value of key, or an empty text.
    std::string first(const std::string& key) const;

    const std::vector<Field>& fields() const { return fieldList; }

    // False (and the picture not kept) when it has no bytes or is over maxPictureBytes.
    bool addPicture(TagPicture picture);
    // Whether a picture of this many bytes would be kept; one that is too large is noted as
    // dropped. Lets a reader decide before it copies the bytes.
    bool acceptsPicture(size_t bytes);
    const std::vector<TagPicture>& pictures() const { return pictureList; }
    void clearPictures() { pictureList.clear(); }

    // What reading left out (a picture too large, a tag that could not be read), for reports.
    const std::string& droppedText() const { return dropped; }
    void noteDropped(const std::string& what);

private:
    std::vector<Field> fieldList;
    std::vector<TagPicture> pictureList;
    std::string dropped;
};
