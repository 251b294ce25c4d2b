#include "tvMpegHeaderParser.h"

#include <cstring>

namespace {

constexpr size_t xingTagSize = 4;
constexpr size_t xingFlagsSize = 4;
constexpr size_t xingFrameCountSize = 4;
constexpr uint32_t xingFramesFlag = 0x0001;

// Where the Xing/Info tag stands, counted from the frame header: behind the side
// information, whose size depends on the MPEG version and on mono or not.
constexpr size_t xingOffsetMpeg1 = 36;
constexpr size_t xingOffsetMpeg1Mono = 21;
constexpr size_t xingOffsetLsf = 21;
constexpr size_t xingOffsetLsfMono = 13;

uint32_t bigEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

} // namespace

bool tvMpegHeaderParser::isFrameSync(const unsigned char* bytes) {
    return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

bool tvMpegHeaderParser::beginsWithId3v2(const unsigned char* bytes, size_t length) {
    return length >= 3 && std::memcmp(bytes, "ID3", 3) == 0;
}

uint32_t tvMpegHeaderParser::id3v2TagLength(const unsigned char* header) {
    uint32_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (header[i] & 0x7F);
    return uint32_t(id3v2HeaderSize) + size;
}

tvMpegHeaderParser::XingHeader tvMpegHeaderParser::readXingHeader(const unsigned char* frame,
                                                                  size_t length) {
    XingHeader xing;
    if (length < 4)
        return xing;
    const bool mpeg1 = (frame[1] & 0x08) != 0;
    const bool mono = (frame[3] >> 6) == 3;
    const size_t offset = mpeg1 ? (mono ? xingOffsetMpeg1Mono : xingOffsetMpeg1)
                                : (mono ? xingOffsetLsfMono : xingOffsetLsf);
    if (offset + xingTagSize + xingFlagsSize > length)
        return xing;
    const unsigned char* tag = frame + offset;
    if (std::memcmp(tag, "Xing", xingTagSize) != 0 && std::memcmp(tag, "Info", xingTagSize) != 0)
        return xing;
    xing.found = true;
    const uint32_t flags = bigEndian32(tag + xingTagSize);
    const size_t countOffset = offset + xingTagSize + xingFlagsSize;
    if ((flags & xingFramesFlag) && countOffset + xingFrameCountSize <= length) {
        xing.hasFrameCount = true;
        xing.frameCount = bigEndian32(frame + countOffset);
    }
    return xing;
}

unsigned tvMpegHeaderParser::samplesPerFrame(int layer, bool lowSamplingFrequency) {
    if (layer == 1)
        return 384;
    if (layer == 3 && lowSamplingFrequency)
        return 576;
    return 1152;
}
