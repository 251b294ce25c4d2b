// Tags and pictures of any file as a conversion reads them: the container found from the first
// bytes, then TagLib's reader for it, every field and picture of the set looked at.
#include "FuzzInputFile.h"
#include "TagFormat.h"
#include "TagReader.h"
#include "TagSet.h"

namespace {
volatile size_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader goes by the bytes, never by the name.
    static FuzzInputFile input("tag");
    const std::string& path = input.write(data, size);
    TagSet tags;
    TagReader::read(path, TagFormat::detect(path), tags);
    for (const auto& [key, values] : tags.fields()) {
        sink = sink + key.size();
        for (const std::string& value : values)
            sink = sink + value.size() + static_cast<unsigned char>(value.back());
    }
    for (const TagPicture& picture : tags.pictures())
        sink = sink + size_t(picture.type) + picture.mime.size() + picture.description.size() +
               picture.data.size() + picture.data.back();
    sink = sink + tags.droppedText().size();
    return 0;
}
