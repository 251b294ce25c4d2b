#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

// One WMA file being written: 16-bit interleaved samples in, FFmpeg's wmav2 encoder and ASF
// muxer out. Errors are BASS_ERROR_ codes.
class WmaEncoder {
public:
    WmaEncoder() = default;
    ~WmaEncoder();
    WmaEncoder(const WmaEncoder&) = delete;
    WmaEncoder& operator=(const WmaEncoder&) = delete;

    // bitrate: bit/s, or a quality level of 1 to 100. With tagsFirst the header waits for the
    // tags (see BASS_WMA_ENCODE_TAGS); with resample a rate the encoder can't take is
    // resampled (see BASS_WMA_ENCODE_RESAMPLE).
    int open(int sampleRate, int channels, bool tagsFirst, bool resample, uint32_t bitrate,
             const char* filename);
    // A null name and text end the tags.
    int setTag(const char* name, const char* text);
    int write(const void* buffer, uint32_t length);
    // Pads and encodes the last block, then finishes the file.
    int close();

    int bitRate() const { return chosenBitRate; }

private:
    int writeHeader();
    void putFrame(const int16_t* samples);
    int putFrames(const int16_t* samples, size_t frames);
    int writeResampled(const uint8_t* bytes, size_t length);
    int resample(const int16_t* samples, int frames);
    int encodeBlock(bool last);
    int writePackets();

    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* block = nullptr;
    AVPacket* packet = nullptr;
    int channelCount = 0;
    int blockFrames = 0;
    int filled = 0; // sample frames in the block so far
    int64_t framesEncoded = 0;
    uint32_t chosenBitRate = 0;
    bool headerWritten = false;
    bool fileOpen = false;
    int failure = 0;            // the first error of writing: later calls report it again
    std::vector<uint8_t> carry; // bytes of an incomplete sample frame from the last write
    // Input at a rate the encoder can't take: whole frames go through the resampler.
    SwrContext* resampler = nullptr;
    std::vector<int16_t> inputFrames;
    std::vector<int16_t> resampled;
};
