#pragma once

#include <cstddef>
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
    moduleFlacOutput = 15,
    moduleOpusOutput = 16,
    moduleOpusInput = 17,
    moduleM4aInput = 18,
    moduleM4aOutput = 19,
};

// Failures that several modules report, each with one text for all of them (see
// tvModuleBase::errorText). A module's other texts stay beside its own code.
enum class tvModuleError {
    inputNotOpen,     // a decoding call without an open input
    outputNotOpen,    // an encoding call without an open output
    openInput,        // the input file cannot be opened
    openOutput,       // the output file cannot be created
    writeOutput,      // the output file cannot be written or closed
    noInputName,      // no input file name was given
    noOutputName,     // no output file name was given
    sndfileMissing,   // libsndfile cannot be loaded
    bassWrongVersion, // the audio library is older than version 2
    bassInit,         // the audio library does not start
    count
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

    // The text every module gives for a shared failure.
    static const char* errorText(tvModuleError code);

protected:
    // The longest text getLastError gives, in bytes (a buffer of 256 with its terminator).
    static constexpr size_t errorTextLimit = 255;

    // Sets the text that getLastError gives, cut to errorTextLimit bytes and never inside a
    // UTF-8 character; null counts as an empty text.
    void setLastError(const char* text);
    void setLastError(const std::string& text) { setLastError(text.c_str()); }
    void setLastError(tvModuleError code);
    void clearLastError() { lastError.clear(); }
    // Sets the text and gives result back, for `return fail(...)` in a failing operation.
    template <typename Error> int fail(const Error& error, int result = -1) {
        setLastError(error);
        return result;
    }
    const char* lastErrorText() const { return lastError.c_str(); }

private:
    int moduleID;
    std::string lastError;
};
