#pragma once

#include "tvInputModule.h"

#include <WinampPlugin.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class tvDynamicLibrary;

// A Winamp input plug-in ("in_*.so") as a decoder. The plug-in decodes on a thread of its
// own and "plays" into a fake output module whose Write hands each block over through one
// process-wide capture buffer, so only one plug-in decodes at a time. One registered module
// per plug-in found; files are decoded by clones, which share the plug-in's library.
class tvWinampPluginInputModule : public tvInputModule {
public:
    tvWinampPluginInputModule();
    ~tvWinampPluginInputModule() override;

    // Takes the plug-in's record from a loaded library and calls its Init. Without
    // "winampGetInModule2" the module has no record and is unavailable.
    void attachPlugin(std::shared_ptr<tvDynamicLibrary> library);

    const char* getModuleName() override;
    const char* getLastError() override;
    bool isAvailable() override;
    void getDescription(std::string& desc) override;
    bool canConfigure() override;
    void configure() override;
    tvInputModule* cloneModule() override;
    const char* getFilterString() override;
    int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                  tvSampleContainer& samples) override;
    void getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) override;
    int decodeSamples(tvSampleContainer& samples) override;
    float percentDone() override;
    void closeInput() override;

    // "description|*.ext1;*.ext2|" for each pair of a plug-in's extension list.
    static std::string filterStringOf(const char* fileExtensions);

    // How long the plug-in may take to open its output, and to hand over each block, before
    // it is given up (10 s). For tests only.
    static void setResponseLimitForTests(std::chrono::milliseconds limit);

private:
    void installHostCallbacks();

    std::shared_ptr<tvDynamicLibrary> library;
    In_Module* plugin = nullptr;
    std::string moduleName;
    std::string filterString;
    Out_Module fakeOutput{};

    std::string fileName;
    bool opened = false;
    bool started = false;
    int samplerate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    int64_t totalSamples = 0;
    int64_t samplesDecoded = 0;
};
