#pragma once

#include <string>

class tvInputModule;

// Knows every available decoder and encoder: filter strings, module lists, the input module
// for a file and a quick look at a file's properties.
class tvModuleManager {
public:
    virtual ~tvModuleManager() = default;

    // "All Supported Audio Files|<every pattern>|" followed by each module's own entries.
    virtual void getCombinedFilterString(std::string& filterstring) = 0;
    // Length (s), bit rate (bit/s) and sample rate of a file; false with errormsg set when
    // the file cannot be opened, false with errormsg unchanged when no module reads it.
    virtual bool getAudioFileInfo(const char* filename, int& length, int& bitrate, int& samplerate,
                                  std::string& errormsg) = 0;
    virtual int getInputModuleCount() = 0;
    virtual const char* getInputModuleName(int index) = 0;
    virtual int getInputModuleID(int index) = 0;
    virtual const char* getInputModuleFilterString(int index) = 0;
    // The registered instance itself, still owned by the manager.
    virtual tvInputModule* getInputModuleInstance(int index) = 0;
    virtual int getOutputModuleCount() = 0;
    virtual const char* getOutputModuleName(int index) = 0;
    virtual int getOutputModuleID(int index) = 0;
    virtual void getModuleVersionString(std::string& version, int moduleID, int special) = 0;
};

// A new module manager, owned by the caller.
tvModuleManager* createModuleManager();
