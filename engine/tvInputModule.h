#pragma once

#include "tvModuleBase.h"

class InputFile;
class tvSettingsManager;
class tvTrackInfo;
class tvSampleContainer;

// A decoder. Calling order for one file: initInput, resolveRealFilename, getDescription,
// then decodeSamples/percentDone until decodeSamples returns 0, then doneInput.
class tvInputModule : public tvModuleBase {
public:
    using tvModuleBase::tvModuleBase;

    virtual bool canConfigure();
    virtual void configure();
    // A new, unopened instance of the same class, owned by the caller.
    virtual tvInputModule* cloneModule() = 0;
    // File types as "description|patterns|" pairs; empty when never chosen by extension.
    virtual const char* getFilterString() = 0;
    // Whether the file's first bytes mark it as this module's, whatever its name: such a
    // file goes to this module before any module is chosen by extension.
    virtual bool claimsFile(const char* filename);
    // The same for a file the caller has open already.
    virtual bool claimsFile(const char* filename, InputFile& file);
    // The file the next initInput reads, opened by the caller, who keeps it open until
    // closeInput. A module that can read from it does so instead of opening the name again;
    // the others ignore it.
    void readFrom(InputFile* file) { openedFile = file; }
    // Opens the file, fills the track information and declares the sample format.
    // 0 on success, negative on failure.
    virtual int initInput(const char* infilename, tvSettingsManager& mgr, tvTrackInfo& trackinfo,
                          tvSampleContainer& samples) = 0;
    // Valid after initInput; values the module does not know are left untouched.
    virtual void getInfo(int& numChannels, int& bitrate, int& length, int& samplerate) = 0;
    // Frames put into the container (> 0), 0 at the end, negative on a decoding error.
    virtual int decodeSamples(tvSampleContainer& samples) = 0;
    virtual float percentDone() = 0;
    // completed: the whole input was converted and the job was not stopped.
    virtual void doneInput(bool completed);
    virtual void closeInput() = 0;

protected:
    InputFile* openedFile = nullptr;
};
