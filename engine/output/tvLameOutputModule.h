#pragma once

#include "tvOutputModule.h"

#include <string>

// MP3 through the nlame layer over LAME.
class tvLameOutputModule : public tvOutputModule {
public:
    tvLameOutputModule();
    ~tvLameOutputModule() override;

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
