#pragma once

#include <cstddef>
#include <cstdint>

// Byte-level rules of MPEG audio files that need no decoder: the frame sync word, the ID3v2
// tag header and the Xing/Info header that encoders put into the first frame.
class tvMpegHeaderParser {
public:
    static constexpr size_t id3v2HeaderSize = 10;

    struct XingHeader {
        bool found = false;
        bool hasFrameCount = false;
        uint32_t frameCount = 0;
    };

    // A frame sync candidate: 0xFF followed by a byte whose three top bits are set. Reads 2 bytes.
    static bool isFrameSync(const unsigned char* bytes);
    // Whether the bytes begin with the "ID3" marker of an ID3v2 tag.
    static bool beginsWithId3v2(const unsigned char* bytes, size_t length);
    // The whole length of an ID3v2 tag: its 10-byte header plus the synchsafe size kept in
    // bytes 6 to 9 (7 bits of each, most significant first). Reads 10 bytes.
    static uint32_t id3v2TagLength(const unsigned char* header);
    // The Xing/Info header of the frame that begins at frame, of which length bytes are valid.
    static XingHeader readXingHeader(const unsigned char* frame, size_t length);
    // Samples per channel in one frame: 384 for Layer I, 576 for Layer III of MPEG-2 and 2.5,
    // 1152 otherwise.
    static unsigned samplesPerFrame(int layer, bool lowSamplingFrequency);
};
