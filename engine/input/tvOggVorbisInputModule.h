#pragma once

#include "tvInputModule.h"

#include <string>

// Ogg Vorbis through libvorbisfile.
class tvOggVorbisInputModule : public tvInputModule {
public:
    tvOggVorbisInputModule();
    ~tvOggVorbisInputModule() override;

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
