#pragma once

#include "tvDynamicLibrary.h"
#include "tvOutputModule.h"

#include "aacenc.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// AAC (ADTS) through the faac-style encoder layer "libfaac.dll". The AAC settings variables
// become the layer's configuration record; samples go to the layer in blocks of exactly the
// size it asks for, and each encoded frame is written as it comes. Input at a rate AAC has no
// table entry for is resampled by the layer to the nearest AAC rate, and the description says
// so. No tags.
class tvAacOutputModule : public tvOutputModule {
public:
    tvAacOutputModule();
    ~tvAacOutputModule() override;

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    const char* getOutputExtension() override;
    int initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                   tvSampleContainer& samples) override;
    int encodeSamples(tvSampleContainer& samples) override;
    void doneOutput() override;
    bool finishFailed() override;
    TagFormat::Kind getTagFormat() override;

    // One line about a configuration, as getDescription gives it.
    static std::string describeConfiguration(const aacEncConfiguration& config, int channels,
                                             bool bitrateMode);
    // Why the settings can't be encoded for this many channels, or "" when they can.
    static std::string checkSettings(tvSettingsManager& mgr, int channels);

private:
    // The layer's functions, resolved once per module.
    struct EncoderFunctions {
        decltype(&aacEncOpenResampling) open = nullptr;
        decltype(&aacEncGetCurrentConfiguration) getConfiguration = nullptr;
        decltype(&aacEncSetConfiguration) setConfiguration = nullptr;
        decltype(&aacEncEncode) encode = nullptr;
        decltype(&aacEncClose) close = nullptr;
        decltype(&aacEncGetEncodedRate) encodedRate = nullptr;
    };

    bool loadLibrary();
    void configure(tvSettingsManager& mgr);
    int encodeBlock(unsigned numSamples);
    bool writeBytes(const unsigned char* data, size_t size);

    tvDynamicLibrary library;
    EncoderFunctions encoder;

    FILE* file = nullptr;
    aacEncHandle handle = nullptr;
    int channels = 0;
    int samplerate = 0; // of the input
    int streamRate = 0; // of the file
    unsigned long blockSamples = 0;
    unsigned long maxOutputBytes = 0;
    std::vector<int16_t> sampleBuffer;
    unsigned long fillCount = 0;
    std::vector<unsigned char> outputBuffer;
    bool bitrateMode = false;
    bool writeFailed = false;
};
