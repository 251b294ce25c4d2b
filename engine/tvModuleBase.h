#pragma once

#include <string>

// Module IDs: the engine tells modules apart by these, never by type.
enum tvModuleID {
    moduleLameOutput = 1,
    moduleOggVorbisOutput = 2,
    moduleWaveOutput = 3,
    moduleAacOutput = 4,
    moduleSndFileInput = 5,
    moduleMadMpegInput = 6,
    moduleOggVorbisInput = 7,
    moduleAacInput = 8,
    moduleWinampPluginInput = 9,
    moduleFlacInput = 10,
    moduleBassInput = 11,
    moduleBassWmaOutput = 12,
    moduleCDReadout = 13,
    moduleMonkeysAudioInput = 14,
};

// Root of every decoder and encoder module. Failures are negative results with a text
// behind getLastError; no exception leaves a module. Texts returned as const char* stay
// owned by the module and valid until its next call.
class tvModuleBase {
public:
    explicit tvModuleBase(int moduleID) : moduleID(moduleID) {}
    tvModuleBase(const tvModuleBase&) = delete;
    tvModuleBase& operator=(const tvModuleBase&) = delete;
    virtual ~tvModuleBase();

    virtual const char* getModuleName() = 0;
    virtual const char* getLastError() = 0;
    // Whether the module can work here: as a rule, whether its codec library loads.
    virtual bool isAvailable() = 0;
    // One line about the open stream or the chosen encoding; the default leaves desc as is.
    virtual void getDescription(std::string& desc);
    // The version text of the module's library (special picks another text of it).
    virtual void getVersionString(std::string& version, int special);
    // Replaces an input name that is not a file on disk by the file really read.
    virtual void resolveRealFilename(std::string& filename);

    int getModuleID() const { return moduleID; }

private:
    int moduleID;
};
