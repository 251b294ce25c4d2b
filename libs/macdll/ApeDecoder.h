#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

// One open APE stream over FFmpeg's APE demuxer and decoder, handing out whole blocks
// interleaved at the file's own width. Results are MACDll error codes (0 for success).
class ApeDecoder {
public:
    ApeDecoder() = default;
    ~ApeDecoder();
    ApeDecoder(const ApeDecoder&) = delete;
    ApeDecoder& operator=(const ApeDecoder&) = delete;

    int open(const char* filename);
    // Narrows the stream to the file's blocks [first, end): the part an APL link names.
    // Block numbers of read, seek and info count from first afterwards.
    int limitTo(int64_t first, int64_t end);

    int read(char* buffer, int blocks, int& retrieved);
    int seek(int64_t block);
    int info(int field) const;

private:
    int decodeMore();
    void takeFrame();

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;

    int fileVersion = 0;
    int compressionLevel = 0;
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    int bytesPerSample = 0;

    int64_t firstBlock = 0;    // of the file, where this stream begins
    int64_t endBlock = 0;      // of the file, where this stream ends
    int64_t nextBlock = 0;     // of the file, the next block read hands out
    int64_t decodedBlock = 0;  // of the file, the first block of the next decoded frame
    bool positionKnown = true; // false after a seek until a packet tells the position
    bool endOfStream = false;
    int stickyError = 0; // an error met after blocks were already handed out

    std::vector<uint8_t> pending; // decoded, interleaved, not handed out yet
    size_t pendingOffset = 0;
};
