#pragma once

#include "tvDynamicLibrary.h"
#include "tvInputModule.h"

#include <mad.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// MPEG audio (MPEG-1, 2 and 2.5, Layers I to III) through libmad. Skips the ID3v2 tag at the
// start of the file and ID3 tags met inside the stream, reads the trailing ID3v1 tag, and
// takes the length from a Xing/Info header when there is one (else from the file size).
class tvMadMpegInputModule : public tvInputModule {
public:
    tvMadMpegInputModule();
    ~tvMadMpegInputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    // special: 1 copyright, 2 author, 3 build options, anything else the version.
    void getVersionString(std::string& version, int special) override;
    tvInputModule* cloneModule() override;
    const char* getFilterString() override;
    int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                  tvSampleContainer& samples) override;
    void getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) override;
    int decodeSamples(tvSampleContainer& samples) override;
    float percentDone() override;
    void closeInput() override;

    // One line about a stream header: "MPEG-1 Layer 3, 128 kbps, 44100 Hz, Joint Stereo".
    static std::string describeHeader(const mad_header& header);
    // libmad's fixed-point samples (28 fraction bits) to full-scale 32-bit samples, in place.
    static void convertSamples(mad_fixed_t* samples, int count);

    static constexpr size_t inputBufferSize = 4096;

private:
    // The libmad functions, resolved once per module from "libmad.dll".
    struct MadFunctions {
        decltype(&mad_stream_init) streamInit = nullptr;
        decltype(&mad_stream_buffer) streamBuffer = nullptr;
        decltype(&mad_stream_skip) streamSkip = nullptr;
        decltype(&mad_stream_finish) streamFinish = nullptr;
        decltype(&mad_header_init) headerInit = nullptr;
        decltype(&mad_header_decode) headerDecode = nullptr;
        decltype(&mad_frame_init) frameInit = nullptr;
        decltype(&mad_frame_decode) frameDecode = nullptr;
        decltype(&mad_frame_mute) frameMute = nullptr;
        decltype(&mad_frame_finish) frameFinish = nullptr;
        decltype(&mad_synth_init) synthInit = nullptr;
        decltype(&mad_synth_frame) synthFrame = nullptr;
    };

    bool loadLibrary();
    void readId3v1Tag(tvTrackInfo& trackinfo);
    int64_t findFirstAudioFrame();
    int64_t searchFrame(int64_t position);
    bool holdsMpegFrames(int64_t position);
    bool decodesWithoutErrors(const unsigned char* bytes, size_t length);
    size_t viewChunk(int64_t offset, const unsigned char*& chunk);
    bool decodesAsHeader(const unsigned char* chunk);
    bool refill();
    bool skipTagAtLostSync();

    tvDynamicLibrary library;
    MadFunctions mad;

    std::filebuf file;
    int64_t fileSize = 0;
    bool decoding = false;    // file open and decoder states initialised
    bool streamKnown = false; // streamHeader describes the opened file
    bool endOfFile = false;

    // Frame search: a window over the file that holds the current chunk and lets the search
    // move the chunk forward without reading the same bytes again.
    std::vector<unsigned char> scanWindow;
    int64_t windowOffset = 0;
    size_t windowFilled = 0;
    bool windowAtEnd = false;
    mad_stream scanStream{};

    mad_header streamHeader{};
    mad_stream stream{};
    mad_frame frame{};
    mad_synth synth{};
    std::array<unsigned char, inputBufferSize + MAD_BUFFER_GUARD> inputBuffer{};

    uint64_t samplesDecoded = 0;
    uint64_t totalSamples = 0;
    int declaredChannels = 0;
    int frameChannels = 0;
    const char* lastError = "";
};
