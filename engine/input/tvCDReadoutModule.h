#pragma once

#include "tvSndFileInputModule.h"

#include <string>

// Extracted audio-CD tracks as encoder input. A track is named "cdrip://n", n being its
// position in the track list of getCDInfo(); its audio is the wave file the ripper wrote,
// read like any wave file, and its tags come from the CD record.
class tvCDReadoutModule : public tvSndFileInputModule {
public:
    tvCDReadoutModule();

    const char* getModuleName() override;
    tvInputModule* cloneModule() override;
    const char* getFilterString() override;
    int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                  tvSampleContainer& samples) override;
    void resolveRealFilename(std::string& filename) override;
    // After a complete conversion the extracted file is deleted: a track converts once.
    void doneInput(bool completed) override;

    static constexpr const char* namePrefix = "cdrip://";
    // Whether the name begins with namePrefix: a CD track, whatever its number.
    static bool isTrackName(const char* filename);

private:
    static constexpr size_t noTrack = size_t(-1);

    size_t trackIndex = noTrack;
};
