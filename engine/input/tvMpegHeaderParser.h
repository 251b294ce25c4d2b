#pragma once

#include <cstddef>
#include <cstdint>

// Byte-level rules of MPEG audio files that need no decoder: the frame sync word, the
// Xing/Info header that encoders put into the first frame, and the RIFF WAVE wrapping of MPEG
// data. ID3 tags are Id3Layout's.
class tvMpegHeaderParser {
public:
    // The fields of a frame header that stay the same along a stream, and the frame's length.
    struct FrameHeader {
        int version = 0;         // the header's two version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        int layer = 0;           // 1, 2 or 3
        int samplerateIndex = 0; // 0 to 2
        bool freeFormat = false; // no bit rate given: the length is found from the next frame
        bool padding = false;    // one more slot: a byte, or a word in Layer I
        bool mono = false;
        size_t length = 0;    // bytes, with the padding byte or word; 0 in free format
        size_t minLength = 0; // bytes of a frame at the lowest listed bit rate, without padding
        bool continues(const FrameHeader& first) const {
            return version == first.version && layer == first.layer &&
                   samplerateIndex == first.samplerateIndex && freeFormat == first.freeFormat &&
                   mono == first.mono;
        }
    };

    struct XingHeader {
        bool found = false;
        bool hasFrameCount = false;
        uint32_t frameCount = 0;
        // The LAME extension behind the Xing fields (written by LAME and by FFmpeg's muxer):
        // the samples the encoder put before the audio and after its end.
        bool hasEncoderGap = false;
        unsigned encoderDelay = 0;
        unsigned encoderPadding = 0;
    };

    // Where the MPEG data of a RIFF WAVE file lies (format tag 0x0050 or 0x0055).
    struct RiffMpegData {
        bool found = false;
        uint64_t offset = 0;      // of the first byte of the "data" chunk's content
        uint64_t size = 0;        // as declared, or up to the end of the file when that is unknown
        uint32_t sampleCount = 0; // of the "fact" chunk before the data; 0 when unknown
    };

    // A frame sync candidate: 0xFF followed by a byte whose three top bits are set. Reads 2 bytes.
    static bool isFrameSync(const unsigned char* bytes);
    // The Xing/Info header of the frame that begins at frame, of which length bytes are valid.
    static XingHeader readXingHeader(const unsigned char* frame, size_t length);
    // The MPEG data chunk of a RIFF WAVE file whose first length bytes are given (the chunks
    // before "data" must lie in them); fileSize bounds a data size that is unknown or too large.
    static RiffMpegData findRiffMpegData(const unsigned char* bytes, size_t length,
                                         uint64_t fileSize);
    // The header of a frame beginning at bytes (4 bytes read); false when the bytes are no
    // valid header (no sync, or a reserved version, layer, bit rate or sample rate).
    static bool readFrameHeader(const unsigned char* bytes, FrameHeader& header);
    // Whether the bytes begin with frames of one stream, each header where the last frame
    // ends: at least `frames` of them, or fewer reaching exactly the end of the file or an
    // ID3v1 tag (when dataEndsFile says the bytes end where the file ends). A stray sync word
    // in other data rarely has a valid header, and almost never a second one at the distance
    // its own header gives.
    static bool beginsFrameChain(const unsigned char* bytes, size_t length, int frames,
                                 bool dataEndsFile);
    // Samples per channel in one frame: 384 for Layer I, 576 for Layer III of MPEG-2 and 2.5,
    // 1152 otherwise.
    static unsigned samplesPerFrame(int layer, bool lowSamplingFrequency);
};
