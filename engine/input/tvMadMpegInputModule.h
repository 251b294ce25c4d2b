#pragma once

#include "tvDynamicLibrary.h"
#include "tvInputModule.h"
#include "tvMpegHeaderParser.h"

#include <mad.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// MPEG audio (MPEG-1, 2 and 2.5, Layers I to III) through libmad. Skips the ID3v2 tags at the
// start of the file and ID3 tags met inside the stream, reads the trailing ID3v1 tag, and
// takes the length from a Xing/Info header when there is one (else from the file size).
// MPEG data in a RIFF WAVE file is read from its data chunk. With the settings variable
// mpegTrimGapless set, the encoder delay and padding that a LAME tag gives are left out.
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
    int64_t findRiffData();
    int64_t findFirstAudioFrame(int64_t position);
    int64_t searchFrame(int64_t position);
    int64_t confirmingChain(int64_t position, mad_header& chainHeader);
    bool decodesWithoutErrors(const unsigned char* bytes, size_t length, mad_header& first);
    void findLength(int64_t firstFrame, bool trimGapless);
    size_t viewChunk(int64_t offset, const unsigned char*& chunk);
    bool decodesAsHeader(const unsigned char* chunk, mad_header& header);
    int decodeFrame();
    int keepUntrimmed(int count);
    bool refill();
    bool skipTagAtLostSync();

    tvDynamicLibrary library;
    MadFunctions mad;

    std::filebuf file;
    int64_t fileSize = 0;
    bool hasId3v1Tag = false;
    // Where the MPEG data ends: the end of a RIFF data chunk, else unbounded.
    int64_t dataEnd = 0;
    uint32_t riffSampleCount = 0;
    int64_t readPosition = 0;
    int64_t bufferOffset = 0; // of the input buffer's first byte in the file
    int64_t chainStart = 0;   // the first of the frames that confirmed the stream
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
    // What the search saw: the first audio frame's header (when libmad decoded it) and the
    // Xing/Info header before it.
    mad_header firstHeader{};
    bool firstHeaderDecoded = false;
    tvMpegHeaderParser::XingHeader xing;

    mad_header streamHeader{};
    mad_stream stream{};
    mad_frame frame{};
    mad_synth synth{};
    std::array<unsigned char, inputBufferSize + MAD_BUFFER_GUARD> inputBuffer{};

    uint64_t samplesDecoded = 0; // handed out
    uint64_t totalSamples = 0;
    // Gapless trimming, in samples of libmad's output from the first audio frame on: the
    // samples before trimStart and those from trimEndFrom to trimEndTo are left out.
    uint64_t streamPosition = 0;
    bool trimming = false;
    uint64_t trimStart = 0;
    uint64_t trimEndFrom = 0;
    uint64_t trimEndTo = 0;
    int declaredChannels = 0;
    int frameChannels = 0;
};
