// The byte-level MPEG rules on a plain buffer: frame headers at every offset, the frame chains
// that confirm a stream, the Xing/Info header of each frame, the ID3v2 tag length.
#include "Id3Layout.h"
#include "tvMpegHeaderParser.h"

#include <cstddef>
#include <cstdint>

namespace {
volatile size_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Parser = tvMpegHeaderParser;
    if (size >= Id3Layout::v2HeaderSize && Id3Layout::beginsWithV2(data, size))
        sink = sink + Id3Layout::v2TagLength(data);
    for (size_t i = 0; i + 4 <= size; ++i) {
        Parser::FrameHeader header;
        if (!Parser::readFrameHeader(data + i, header))
            continue;
        sink = sink + header.length + header.minLength +
               Parser::samplesPerFrame(header.layer, header.version != 3);
        const Parser::XingHeader xing = Parser::readXingHeader(data + i, size - i);
        sink = sink + xing.frameCount;
        // As the stream confirmation asks: from the file's start the chain may end the file.
        sink = sink + Parser::beginsFrameChain(data + i, size - i, 8, i == 0);
    }
    return 0;
}
