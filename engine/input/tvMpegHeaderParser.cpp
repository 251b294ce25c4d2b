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

// Bit rates in kbit/s by bit-rate index (1 to 14): MPEG-1 layers I, II, III, then MPEG-2 and
// 2.5 layer I, then their layers II and III.
constexpr int bitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int mpeg1Samplerates[3] = {44100, 48000, 32000};
// A free-format frame is at most this long (Layer I at 32 kHz and 640 kbit/s, with room).
constexpr size_t freeFormatSearch = 4096;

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

bool tvMpegHeaderParser::readFrameHeader(const unsigned char* bytes, FrameHeader& header) {
    if (!isFrameSync(bytes))
        return false;
    header.version = (bytes[1] >> 3) & 3;
    header.layer = 4 - ((bytes[1] >> 1) & 3);
    const int bitrateIndex = bytes[2] >> 4;
    header.samplerateIndex = (bytes[2] >> 2) & 3;
    const bool padding = (bytes[2] & 0x02) != 0;
    header.padding = padding;
    if (header.version == 1 || header.layer == 4 || bitrateIndex == 15 ||
        header.samplerateIndex == 3)
        return false;
    const bool mpeg1 = header.version == 3;
    const int samplerate = mpeg1Samplerates[header.samplerateIndex] >> (mpeg1                 ? 0
                                                                        : header.version == 2 ? 1
                                                                                              : 2);
    header.freeFormat = bitrateIndex == 0;
    header.mono = (bytes[3] >> 6) == 3;
    const int table = mpeg1 ? header.layer - 1 : (header.layer == 1 ? 3 : 4);
    const auto lengthAt = [&](int index, bool padded) {
        const long bitsPerSecond = long(bitrates[table][index]) * 1000;
        const long extra = padded ? 1 : 0;
        if (header.layer == 1)
            return size_t((12 * bitsPerSecond / samplerate + extra) * 4);
        if (header.layer == 3 && !mpeg1)
            return size_t(72 * bitsPerSecond / samplerate + extra);
        return size_t(144 * bitsPerSecond / samplerate + extra);
    };
    header.minLength = lengthAt(1, false);
    header.length = header.freeFormat ? 0 : lengthAt(bitrateIndex, padding);
    return true;
}

bool tvMpegHeaderParser::beginsFrameChain(const unsigned char* bytes, size_t length, int frames,
                                          bool dataEndsFile) {
    FrameHeader first;
    if (length < 4 || !readFrameHeader(bytes, first))
        return false;
    size_t position = 0;
    FrameHeader current = first;
    size_t freeFormatLength = 0; // without padding; all frames of such a stream have it
    for (int found = 1;; ++found) {
        size_t frameLength = current.length;
        if (current.freeFormat) {
            const size_t slot = current.layer == 1 ? 4 : 1;
            if (freeFormatLength == 0) {
                // The next header of the same stream tells how long the frames are.
                FrameHeader next;
                for (size_t at = position + 4;
                     at + 4 <= length && at <= position + freeFormatSearch; ++at)
                    if (readFrameHeader(bytes + at, next) && next.continues(first) &&
                        at - position >= first.minLength) {
                        freeFormatLength = at - position - (current.padding ? slot : 0);
                        break;
                    }
                if (freeFormatLength == 0)
                    return false;
            }
            frameLength = freeFormatLength + (current.padding ? slot : 0);
        }
        if (found >= frames)
            return true;
        position += frameLength;
        if (dataEndsFile && (position == length || (position + 3 <= length &&
                                                    std::memcmp(bytes + position, "TAG", 3) == 0)))
            return true;
        if (position + 4 > length || !readFrameHeader(bytes + position, current) ||
            !current.continues(first))
            return false;
    }
}

unsigned tvMpegHeaderParser::samplesPerFrame(int layer, bool lowSamplingFrequency) {
    if (layer == 1)
        return 384;
    if (layer == 3 && lowSamplingFrequency)
        return 576;
    return 1152;
}
