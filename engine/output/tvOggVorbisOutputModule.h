#pragma once

#include "tvOutputModule.h"

#include <string>

// Ogg Vorbis through libvorbisenc.
class tvOggVorbisOutputModule : public tvOutputModule {
public:
    tvOggVorbisOutputModule();
    ~tvOggVorbisOutputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    const char* getOutputExtension() override;
    int initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                   tvSampleContainer& samples) override;
    int encodeSamples(tvSampleContainer& samples) override;
    void doneOutput() override;

private:
    std::string errorText;
};
