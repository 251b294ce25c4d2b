#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// One audio stream of a file or URL, decoded by FFmpeg into 16-bit interleaved PCM at the
// stream's first sample rate and channel count (later changes are resampled to them).
// Shared by libbass (WAV, AIFF, MPEG audio, Ogg) and libbasswma (ASF).
class FfmpegStream {
public:
    FfmpegStream();
    ~FfmpegStream();
    FfmpegStream(const FfmpegStream&) = delete;
    FfmpegStream& operator=(const FfmpegStream&) = delete;

    // FFmpeg reports to standard error by default; the layers report through error codes, so
    // its messages are turned off (for the whole process) before a layer first uses it.
    static void silenceMessages();

    // Opens location (a file name, or a URL with its scheme when isUrl) when FFmpeg recognises
    // its container surely as one of formats (demuxer names, ended by a null). Returns
    // BASS_OK or a BASS_ERROR_ code.
    int open(const std::string& location, bool isUrl, const char* const* formats);

    // Up to length bytes of whole sample frames into buffer: the bytes written (fewer only at
    // the end), or -1 with error() set when decoding failed before anything was written.
    int read(void* buffer, uint32_t length);
    bool isActive() const { return available() > 0 || !ended || failed; }
    int error() const { return errorCode; }

    // Decoded length in bytes, UINT64_MAX when unknown.
    uint64_t length() const { return lengthBytes; }
    uint64_t position() const { return delivered; }
    // The file's size and the bytes of it read so far; UINT64_MAX when unknown.
    uint64_t fileSize() const;
    uint64_t fileRead() const;

    int sampleRate() const { return rate; }
    int channels() const { return channelCount; }
    // Bits per sample of PCM sources, 0 for lossy codecs.
    int sourceBits() const { return bits; }
    const char* containerName() const;
    int codecId() const { return codec; }
    const std::string& location() const { return name; }
    // The BASS_CTYPE_ value the channel reports; set by the layer that opened the stream.
    uint32_t channelType() const { return type; }
    void setChannelType(uint32_t channelType) { type = channelType; }
    // The tags as "Name : value" texts, each ended by a zero byte, then an empty text; null
    // when the file has none.
    const char* tagTexts() const { return tags.empty() ? nullptr : tags.data(); }

private:
    size_t available() const { return pcm.size() - pcmStart; }
    bool decodeMore();
    bool convert(const AVFrame* frame);
    bool prepareResampler(const AVFrame* frame);
    void drainResampler();
    void collectTags();
    void fail(int code);

    std::string name;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;

    int rate = 0;
    int channelCount = 0;
    int bits = 0;
    int codec = 0;
    uint32_t type = 0;
    AVChannelLayout outputLayout{};
    int resamplerFormat = -1;
    int resamplerRate = 0;
    AVChannelLayout resamplerLayout{};

    std::vector<int16_t> pcm; // decoded samples not yet delivered start at pcmStart
    size_t pcmStart = 0;
    uint64_t delivered = 0;
    uint64_t lengthBytes = UINT64_MAX;
    bool draining = false;
    bool ended = false;
    bool failed = false;
    int errorCode = 0;
    std::vector<char> tags;
};
