#pragma once

#include "tvModuleManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class InputFile;
class tvInputModule;
class tvOutputModule;

// Factories: a new module for a registration index, or null for an index out of range or
// a module this build does not have. Owned by the caller.
tvOutputModule* newOutputModule(int index);
tvInputModule* newInputModule(int index);

class tvModuleManagerImpl : public tvModuleManager {
public:
    tvModuleManagerImpl();
    ~tvModuleManagerImpl() override;
    tvModuleManagerImpl(const tvModuleManagerImpl&) = delete;
    tvModuleManagerImpl& operator=(const tvModuleManagerImpl&) = delete;

    void getCombinedFilterString(std::string& filterstring) override;
    bool getAudioFileInfo(const char* filename, int& length, int& bitrate, int& samplerate,
                          std::string& errormsg) override;
    int getInputModuleCount() override;
    const char* getInputModuleName(int index) override;
    int getInputModuleID(int index) override;
    const char* getInputModuleFilterString(int index) override;
    tvInputModule* getInputModuleInstance(int index) override;
    int getOutputModuleCount() override;
    const char* getOutputModuleName(int index) override;
    int getOutputModuleID(int index) override;
    void getModuleVersionString(std::string& version, int moduleID, int special) override;

    // A new input module for the file, chosen by its extension; owned by the caller, or null.
    tvInputModule* chooseInputModule(const char* filename);
    // The same for a file the caller has open: its first bytes are read from there, and the
    // module is told to read from it.
    tvInputModule* chooseInputModule(const char* filename, InputFile& file);
    // A new output module with this ID; owned by the caller, or null.
    tvOutputModule* getOutputModule(int moduleID);
    // Ends what an output module carries from one file to the next (the MP3 encoder's gapless
    // sequence), so that nothing of a batch that ended early runs into the next one.
    void finishOpenSequences();

private:
    tvInputModule* pickInputModule(const char* filename, InputFile* file);
    bool registerFromRecord(const std::string& recordPath);
    void registerByProbing(const std::string& recordPath);
    void registerInput(std::unique_ptr<tvInputModule> module, std::string version,
                       std::string filter);
    void registerOutput(int index, std::unique_ptr<tvOutputModule> module, std::string version);
    void lookupWinampPlugins();

    std::vector<std::unique_ptr<tvOutputModule>> outputModules;
    std::vector<std::unique_ptr<tvInputModule>> inputModules;
    std::map<int, int> outputIndexByID;
    // Beside each registered module: its version text and (inputs) filter string, as found
    // when it was registered, so that listing modules loads no library.
    std::vector<std::string> outputVersions;
    std::vector<std::string> inputVersions;
    std::vector<std::string> inputFilters;
    std::vector<std::string> lowerCaseFilters; // the same, for the choice by extension
};
