#pragma once

#include "tvOutputModule.h"

#include <cstdint>
#include <memory>
#include <string>

// Windows Media Audio through the audio-library layer and its WMA add-on ("bass.dll",
// "basswma.dll"): constant bit rate, or a quality level, snapped to what the encoder offers
// for the input's format; the track information becomes WMA tags. Input at a rate the encoder
// can't take is resampled by the add-on, and the description says so.
class tvBassWmaOutputModule : public tvOutputModule {
public:
    tvBassWmaOutputModule();
    ~tvBassWmaOutputModule() override;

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

    // The rate used for a request, walking an offered list ended by 0: an equal rate wins at
    // once; a higher one replaces the candidate; a lower one is taken only while there is no
    // candidate. Without a list, 0.
    static uint32_t chooseRate(const uint32_t* offered, uint32_t requested);

private:
    struct Library;

    // Releases what initOutput took and fails with the error.
    template <typename Error> int closeAndFail(const Error& error) {
        doneOutput();
        return fail(error);
    }

    std::unique_ptr<Library> library;
    int sampleRate = 0; // of the input
    int streamRate = 0; // of the file
    int channels = 0;
    int bitrateMode = 0;
    uint32_t rate = 0;
    std::string settingsError; // why prepareOutput's settings can't be encoded
    uint32_t encoder = 0;
    bool initialised = false; // this module holds a user of the library
    bool writeFailed = false; // in this file: it is incomplete
};
