#pragma once

#include "tvOutputModule.h"
#include "tvSndFileLibrary.h"

#include <string>
#include <vector>

// Writes WAV (optionally WAVEX), AIFF, W64 or headerless raw files through libsndfile, in
// 16/24/32-bit PCM or 32-bit float, as the wave settings variables say.
class tvWaveOutputModule : public tvOutputModule {
public:
    tvWaveOutputModule();
    ~tvWaveOutputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    const char* getOutputExtension() override;
    void prepareOutput(tvSettingsManager& mgr) override;
    int initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                   tvSampleContainer& samples) override;
    int encodeSamples(tvSampleContainer& samples) override;
    void doneOutput() override;
    bool finishFailed() override;
    TagFormat::Kind getTagFormat() override;

private:
    bool writePending();

    tvSndFileLibrary sndfile;
    SNDFILE* file = nullptr;
    bool writeFailed = false; // in this file: it is incomplete
    SF_INFO info{};
    bool raw = false;
    bool wavEx = false;
    int outputFormat = 0; // 0 16-bit PCM, 1 24-bit PCM, 2 32-bit PCM, 3 float
    int fileFormat = 0;   // 0 WAV, 1 AIFF, 2 W64
    // Samples in the file's sample type, written in large pieces (fewer system calls).
    std::vector<char> pending;
    size_t pendingItems = 0;
};
