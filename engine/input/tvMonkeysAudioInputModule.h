#pragma once

#include "tvInputModule.h"

#include <MACDll.h>

#include <cstdint>
#include <string>
#include <vector>

class tvTrackInfo;

// Monkey's Audio files (APE, and APL links into an APE image) through "MACDll.dll". The
// library is loaded by the first availability test that finds it compatible and stays
// loaded for the life of the process.
class tvMonkeysAudioInputModule : public tvInputModule {
public:
    tvMonkeysAudioInputModule();
    ~tvMonkeysAudioInputModule() override;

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
    // Reads the file's ID3v1 tag through the library into trackinfo; false without a tag.
    virtual bool getId3Tag(const char* filename, tvTrackInfo& trackinfo);

    // "APE error: <text>(code: <code>)" for one of the library's error codes.
    static std::string errorTextOf(int code);
    // The display name of a compression level as the library reports it (1000 .. 5000).
    static const char* compressionLevelName(int level);

private:
    int info(int field) const;

    APE_DECOMPRESS_HANDLE decompressor = nullptr;
    int64_t blocksDecoded = 0;
    int totalBlocks = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;
    std::vector<char> blockBuffer;
};
