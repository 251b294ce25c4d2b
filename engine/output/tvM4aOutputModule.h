#pragma once

#include "tvFfmpegLibrary.h"
#include "tvOutputModule.h"

#include <cstdint>
#include <string>

// MPEG-4 audio files (.m4a) through FFmpeg's encoders and MPEG-4 muxer: AAC from FFmpeg's own
// encoder at a bit rate or a quality (the AAC output's quantiser scale), or Apple Lossless at
// the source's depth (16 or 24 bits; deeper and floating-point sources are quantised to 24).
// The index (moov box) goes in front of the audio so that the file streams, and the edit list
// records the encoder delay so that decoders give back the exact length. The job writes the
// tags with TagLib afterwards.
class tvM4aOutputModule : public tvOutputModule {
public:
    tvM4aOutputModule();
    ~tvM4aOutputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    void getVersionString(std::string& version, int special) override;
    const char* getOutputExtension() override;
    int initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                   tvSampleContainer& samples) override;
    int encodeSamples(tvSampleContainer& samples) override;
    void doneOutput() override;
    bool finishFailed() override;
    TagFormat::Kind getTagFormat() override;

private:
    int chooseFormat(tvSettingsManager& mgr, const tvSampleContainer& samples);
    int openEncoder(const char* outfilename);
    // Opens the file and writes the container's header.
    int writeContainerHeader(const char* outfilename);
    // Encodes the frame filled so far and writes the packets the encoder hands back.
    bool sendFilledFrame();
    // Writes every packet the encoder has ready.
    bool writePackets();
    void release();

    tvFfmpegLibrary ffmpeg;
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    bool writeFailed = false;

    int codec = -1; // M4aCodec; -1 until an encoder was set up
    int aacMode = 0;
    int bitrate = 0; // kbps
    int quality = 0;
    int channels = 0;
    int samplerate = 0;
    int bitsPerSample = 16; // Apple Lossless: written to the file
    int containerBits = 16; // asked of the sample container
    std::string quantised;  // what a deeper source was, when it had to be quantised
    int filled = 0;         // frames in `frame` not yet encoded
    int64_t nextPts = 0;
};
