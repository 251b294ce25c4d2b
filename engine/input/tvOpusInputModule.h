#pragma once

#include "tvDynamicLibrary.h"
#include "tvInputModule.h"

#include <opus/opusfile.h>

#include <cstdint>
#include <string>
#include <vector>

// Ogg Opus through libopusfile: 16-bit samples at 48 kHz with the header's output gain
// applied, chained files to their end (as long as their links keep the channel count), the
// exact length from the granule positions (pre-skip and end trimming honoured), streams of
// mapping family 1 put into the channel order of wave files. A file whose last page is cut
// or missing, or with a hole inside, is an error.
class tvOpusInputModule : public tvInputModule {
public:
    tvOpusInputModule();
    ~tvOpusInputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    void getVersionString(std::string& version, int special) override;
    tvInputModule* cloneModule() override;
    const char* getFilterString() override;
    int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                  tvSampleContainer& samples) override;
    void getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) override;
    int decodeSamples(tvSampleContainer& samples) override;
    float percentDone() override;
    void closeInput() override;

private:
    // The libopusfile functions this module calls, resolved once per instance.
    struct OpusFileFunctions {
        bool load();

        tvDynamicLibrary library;
        decltype(&op_open_file) openFile = nullptr;
        decltype(&op_free) free = nullptr;
        decltype(&op_head) head = nullptr;
        decltype(&op_pcm_total) pcmTotal = nullptr;
        decltype(&op_bitrate) bitrate = nullptr;
        decltype(&op_read) read = nullptr;
    };

    OpusFileFunctions opus;
    OggOpusFile* reader = nullptr;
    std::vector<opus_int16> pcm;       // one packet as the library decodes it
    std::vector<opus_int16> reordered; // the same in wave order

    // The first link's stream information; a later link with another channel count is an
    // error.
    int channels = 0;
    int inputSamplerate = 0; // the rate the encoder was given, for the description
    int outputGain = 0;      // in 1/256 dB
    int bitrate = 0;

    long long samplesDecoded = 0;
    long long totalSamples = -1;
};
