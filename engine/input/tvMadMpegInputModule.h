#pragma once

#include "tvInputModule.h"

#include <string>

// MPEG audio (MP1/MP2/MP3) through libmad.
class tvMadMpegInputModule : public tvInputModule {
public:
    tvMadMpegInputModule();
    ~tvMadMpegInputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    tvInputModule* cloneModule() override;
    const char* getFilterString() override;
    int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                  tvSampleContainer& samples) override;
    void getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) override;
    int decodeSamples(tvSampleContainer& samples) override;
    float percentDone() override;
    void closeInput() override;

private:
    std::string errorText;
};
