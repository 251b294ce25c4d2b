#pragma once

#include "tvFfmpegLibrary.h"
#include "tvInputModule.h"

#include <cstdint>
#include <string>
#include <vector>

// AAC and Apple Lossless in MPEG-4 files (.m4a, .mp4, .m4b) through FFmpeg's demuxer and
// decoders. The encoder delay and padding the edit list records are trimmed, so the length
// is exact. AAC comes as 16-bit samples, Apple Lossless at its own depth. FFmpeg's channel
// order is wave order, so channels pass through as they come. A file whose index points past
// its end, or whose frames do not decode, is an error, never a shorter file.
class tvM4aInputModule : public tvInputModule {
public:
    tvM4aInputModule();
    ~tvM4aInputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    void getVersionString(std::string& version, int special) override;
    tvInputModule* cloneModule() override;
    const char* getFilterString() override;
    // Files that begin with an MPEG-4 'ftyp' box.
    bool claimsFile(const char* filename) override;
    bool claimsFile(const char* filename, InputFile& file) override;
    int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                  tvSampleContainer& samples) override;
    void getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) override;
    int decodeSamples(tvSampleContainer& samples) override;
    float percentDone() override;
    void closeInput() override;

private:
    // An MPEG-4 file begins with its file type box.
    static bool beginsWithFileType(const unsigned char* start);
    int openStream(const char* infilename);
    // Checks that every frame the index lists lies inside the file; sums the audio bytes.
    int checkIndex(uintmax_t fileSize);
    void readTags(tvTrackInfo& trackinfo);
    // The sample count of iTunes' gapless note, 0 without one.
    long long gaplessLength() const;
    int chooseSampleFormat(tvSampleContainer& samples);
    // The next decoded frame into `frame`: 1, 0 at the end of the stream, negative on error.
    int nextFrame();
    // The frame as interleaved samples of the declared width, in `interleaved`.
    void interleaveFrame();

    tvFfmpegLibrary ffmpeg;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool framePending = false; // `frame` holds samples not yet handed out
    bool flushed = false;      // the demuxer ended and the decoder was told

    bool lossless = false;
    int channels = 0;
    int samplerate = 0;
    int sampleBytes = 2;  // per sample handed to the container
    int sourceBits = 16;  // the stream's own depth
    int frameFormat = -1; // the decoder's sample format, fixed for the file
    int bitrate = 0;      // bits per second
    uint64_t audioBytes = 0;
    long long totalFrames = 0; // per channel, from the track's duration; 0 when unknown
    long long decodedFrames = 0;
    std::vector<uint8_t> interleaved;
};
