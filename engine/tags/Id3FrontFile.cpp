/*
 * Loads an ID3v2 tag only if the file begins with its identifier, and on saving replaces exactly
 * the bytes that tag occupied.
 */
#include "Id3FrontFile.h"

#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>

using namespace TagLib;

Id3FrontFile::Id3FrontFile(FileName name) : File(name) {
    readTag();
}

Id3FrontFile::Id3FrontFile(IOStream* stream) : File(stream) {
    readTag();
}

void Id3FrontFile::readTag() {
    // An unopened file leaves id3v2 null, so tag() returns null and save refuses.
    if (!isOpen())
        return;
    seek(0);
    if (readBlock(3) == ID3v2::Header::fileIdentifier()) {
        id3v2 = std::make_unique<ID3v2::Tag>(this, 0);
        originalSize = id3v2->header()->completeTagSize();
    } else {
        id3v2 = std::make_unique<ID3v2::Tag>();
    }
}

Id3FrontFile::~Id3FrontFile() = default;

Tag* Id3FrontFile::tag() const {
    return id3v2.get();
}

ID3v2::Tag* Id3FrontFile::ID3v2Tag() const {
    return id3v2.get();
}

bool Id3FrontFile::save(ID3v2::Version version) {
    if (readOnly() || !id3v2)
        return false;
    const ByteVector data = id3v2->isEmpty() ? ByteVector() : id3v2->render(version);
    insert(data, 0, originalSize);
    // A further save must replace what this one wrote, not the size first read.
    originalSize = data.size();
    return true;
}
