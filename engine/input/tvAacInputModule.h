#pragma once

#include "tvDynamicLibrary.h"
#include "tvInputModule.h"

#include <neaacdec.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// AAC (ADTS, ADIF and raw streams) through faad2. A header reader of its own measures the
// stream (MPEG version, header type, bit rate) before the decoder starts; channels, sample
// rate and object type come from decoding the first frame. Delivers 16-bit samples in wave
// channel order.
class tvAacInputModule : public tvInputModule {
public:
    enum HeaderType { headerRaw = 0, headerAdif = 1, headerAdts = 2 };

    // What the header reader finds in a file.
    struct AacStreamInfo {
        int version = 0; // MPEG version, 2 or 4; 0 when the header does not give it
        int channels = 0;
        int sampleRate = 0;    // Hz
        int bitrate = 0;       // bits per second
        int length = 0;        // milliseconds
        int objectType = 0;    // the decoder's object type minus 1 (0 Main, 1 LC ...)
        int headerType = 0;    // HeaderType
        int64_t dataStart = 0; // bytes of ID3v2 tag before the stream
    };

    tvAacInputModule();
    ~tvAacInputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    tvInputModule* cloneModule() override;
    const char* getFilterString() override;
    int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                  tvSampleContainer& samples) override;
    void getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) override;
    int decodeSamples(tvSampleContainer& samples) override;
    float percentDone() override;
    void closeInput() override;

    // Reads the stream's headers: an ID3v2 tag is skipped, then an ADIF header, up to 430
    // ADTS frame headers, or neither (a raw stream). A file that cannot be read, or whose
    // "ADIF"-like start is something else, leaves the record cleared.
    static AacStreamInfo readAacStreamInfo(const char* filename);
    // One line about a stream, as getDescription gives it.
    static std::string describeStream(const AacStreamInfo& info);
    // The sample rate of an MPEG-4 sampling-frequency index; 0 for the indexes 12 to 15.
    static int sampleRateOfIndex(unsigned index);

    static constexpr size_t inputBufferSize = 16384;

private:
    // The faad2 functions, resolved once per module from "libfaad2.dll".
    struct FaadFunctions {
        decltype(&NeAACDecOpen) open = nullptr;
        decltype(&NeAACDecGetCurrentConfiguration) getConfiguration = nullptr;
        decltype(&NeAACDecSetConfiguration) setConfiguration = nullptr;
        decltype(&NeAACDecInit) init = nullptr;
        decltype(&NeAACDecDecode) decode = nullptr;
        decltype(&NeAACDecClose) close = nullptr;
        decltype(&NeAACDecGetErrorMessage) errorMessage = nullptr;
    };

    bool loadLibrary();
    size_t fillBuffer();
    void consumeInput(size_t bytes);
    int deliverFrame(const int16_t* decoded, size_t count, int frameChannels,
                     tvSampleContainer& samples);
    void setDecoderError(unsigned char code);

    tvDynamicLibrary library;
    FaadFunctions faad;

    FILE* file = nullptr;
    NeAACDecHandle decoder = nullptr;
    std::vector<unsigned char> inputBuffer;
    size_t bufferStart = 0; // the first unread byte
    size_t bufferFill = 0;
    int64_t bytesRead = 0;
    int64_t fileSize = 0;
    AacStreamInfo streamInfo;
    bool streamKnown = false;
    std::vector<int16_t> reorderBuffer;
    std::vector<int16_t> firstFrame; // samples of the probed first frame, not yet delivered
};
