#pragma once

#include "tvInputModule.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <string>

// Ogg Vorbis through libvorbisfile: 16-bit interleaved samples, chained files to their end
// (as long as their links keep channel count and rate), streams of three to six channels put
// into the channel order of wave files.
class tvOggVorbisInputModule : public tvInputModule {
public:
    tvOggVorbisInputModule();
    ~tvOggVorbisInputModule() override;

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

private:
    OggVorbis_File reader{};
    bool readerOpen = false;
    FILE* refusedFile = nullptr; // a file the reader did not take over stays ours to close

    // The first link's stream information; a later link that differs is an error.
    int channels = 0;
    int samplerate = 0;
    long bitrateUpper = -1;
    long bitrateNominal = -1;
    long bitrateLower = -1;

    long long samplesDecoded = 0;
    long long totalSamples = -1;
};
