#include "tvMpegHeaderParser.h"

#include "Id3Layout.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t xingTagSize = 4;
constexpr size_t xingFlagsSize = 4;
constexpr size_t xingFrameCountSize = 4;
constexpr uint32_t xingFramesFlag = 0x0001;
constexpr uint32_t xingBytesFlag = 0x0002;
constexpr uint32_t xingTocFlag = 0x0004;
constexpr uint32_t xingQualityFlag = 0x0008;
constexpr size_t xingBytesSize = 4;
constexpr size_t xingTocSize = 100;
constexpr size_t xingQualitySize = 4;
// The LAME extension: a 9-byte encoder name, then at byte 21 the encoder delay and padding
// in 12 bits each.
constexpr size_t lameGapOffset = 21;
constexpr size_t lameExtensionSize = lameGapOffset + 3;

constexpr uint16_t riffFormatMpeg = 0x0050;
constexpr uint16_t riffFormatMpegLayer3 = 0x0055;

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

uint32_t littleEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// Encoders whose LAME extension gives the delay and padding (FFmpeg's muxer writes one too);
// other names leave the bytes' meaning open.
bool namesGaplessEncoder(const unsigned char* name) {
    return std::memcmp(name, "LAME", 4) == 0 || std::memcmp(name, "Lavf", 4) == 0 ||
           std::memcmp(name, "Lavc", 4) == 0;
}

} // namespace

bool tvMpegHeaderParser::isFrameSync(const unsigned char* bytes) {
    return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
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
    const size_t lameOffset = countOffset + ((flags & xingFramesFlag) ? xingFrameCountSize : 0) +
                              ((flags & xingBytesFlag) ? xingBytesSize : 0) +
                              ((flags & xingTocFlag) ? xingTocSize : 0) +
                              ((flags & xingQualityFlag) ? xingQualitySize : 0);
    // The extension must lie inside the frame, when the frame's length is known.
    FrameHeader header;
    const size_t frameEnd =
        readFrameHeader(frame, header) && header.length ? header.length : length;
    if (lameOffset + lameExtensionSize <= std::min(length, frameEnd) &&
        namesGaplessEncoder(frame + lameOffset)) {
        const unsigned char* gap = frame + lameOffset + lameGapOffset;
        xing.hasEncoderGap = true;
        xing.encoderDelay = unsigned(gap[0]) << 4 | unsigned(gap[1]) >> 4;
        xing.encoderPadding = unsigned(gap[1] & 0x0F) << 8 | unsigned(gap[2]);
    }
    return xing;
}

tvMpegHeaderParser::RiffMpegData
tvMpegHeaderParser::findRiffMpegData(const unsigned char* bytes, size_t length, uint64_t fileSize) {
    RiffMpegData data;
    if (length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return data;
    int formatTag = -1;
    // 64-bit positions: no chunk size can move the walk backwards or wrap it.
    uint64_t position = 12;
    while (position + 8 <= length) {
        const unsigned char* chunk = bytes + position;
        const uint64_t size = littleEndian32(chunk + 4);
        const uint64_t body = position + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 2 && body + 2 <= length) {
            formatTag = chunk[8] | chunk[9] << 8;
        } else if (std::memcmp(chunk, "fact", 4) == 0 && size >= 4 && body + 4 <= length) {
            // An encoder that writes its header first leaves 0xFFFFFFFF when it fails to end.
            const uint32_t count = littleEndian32(chunk + 8);
            data.sampleCount = count == 0xFFFFFFFF ? 0 : count;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if ((formatTag != riffFormatMpeg && formatTag != riffFormatMpegLayer3) ||
                body > fileSize)
                return data;
            data.found = true;
            data.offset = body;
            data.size = std::min(size, fileSize - body);
            return data;
        }
        position = body + size;
        // RIFF pads odd-sized chunks with a zero byte; some writers leave it out, and no
        // chunk identifier begins with a zero byte.
        if (size % 2 != 0 && position < length && bytes[position] == 0)
            ++position;
    }
    return data;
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
        if (dataEndsFile && (position == length ||
                             (position + 3 <= length && Id3Layout::beginsWithV1(bytes + position))))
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
