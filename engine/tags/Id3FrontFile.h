#pragma once

#include <taglib/id3v2.h>
#include <taglib/tfile.h>

#include <memory>

namespace TagLib::ID3v2 {
class Tag;
}

// A file whose only tag is an ID3v2 tag at its very start, in front of data TagLib does not
// parse (ADTS or ADIF AAC). TagLib's MPEG file looks for a tag anywhere before the first
// MPEG frame, and AAC has none: audio bytes that happen to spell "ID3" would be taken for
// the tag and overwritten. Here only offset 0 is ever read or replaced.
class Id3FrontFile : public TagLib::File {
public:
    explicit Id3FrontFile(TagLib::FileName name);
    // Over a stream the caller keeps until this file is gone.
    explicit Id3FrontFile(TagLib::IOStream* stream);
    ~Id3FrontFile() override;

    TagLib::Tag* tag() const override;
    TagLib::ID3v2::Tag* ID3v2Tag() const;
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }

    bool save() override { return save(TagLib::ID3v2::v4); }
    // Writes the tag in front of the data, in place of the one read; an empty tag removes it.
    bool save(TagLib::ID3v2::Version version);

private:
    void readTag();

    std::unique_ptr<TagLib::ID3v2::Tag> id3v2;
    unsigned long originalSize = 0;
};
