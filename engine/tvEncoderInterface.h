#pragma once

#include <string>
#include <vector>

class tvSettingsManager;
class tvModuleManager;
class tvErrorHandler;

// One conversion of one file on a worker thread of its own. A batch restarts the same job
// for every file. Setters are called only while no run is active.
//
// Result codes (getError): 0 converted or stopped; positive: this file was skipped
// (1 input, 2 output exists or could not be created, 3 decoding, 4 encoding);
// negative: the batch is to end.
class tvEncoderInterface {
public:
    // A skipped file's code; its negation when the batch is to end.
    enum ResultCode {
        resultConverted = 0, // or stopped
        resultInputSkipped = 1,
        resultOutputSkipped = 2, // also: the output exists and overwriting is off
        resultDecodeSkipped = 3,
        resultEncodeSkipped = 4,
    };

    virtual ~tvEncoderInterface() = default;

    virtual void lockAccess() = 0;
    virtual void unlockAccess() = 0;
    virtual void setInputFilename(const char* filename) = 0;
    virtual void setOutputPath(const char* path) = 0;
    virtual void setSettingsManager(tvSettingsManager* mgr) = 0;
    virtual void setModuleManager(tvModuleManager* mgr) = 0;
    virtual void setOutputModule(int moduleID) = 0;
    // Looks up the ID of the output module at this index of the manager's list; returns it.
    virtual int setOutputModuleIndex(int index) = 0;
    virtual void setErrorHandler(tvErrorHandler* handler) = 0;
    virtual void setOverwriteExisting(bool overwrite) = 0;
    // The playlist is the current output path followed by name.
    virtual void setOutputPlaylistFilename(const char* name) = 0;
    // 0 idle, 1 normal, 2 above normal, 3 highest; acts only on a running worker.
    virtual void setThreadPriority(int level) = 0;
    virtual bool startEncoding() = 0;
    virtual bool isRunning() = 0;
    virtual void pauseEncoding() = 0;
    virtual bool isPaused() = 0;
    // Ends the run after the block in progress; waits up to 5 s for the worker.
    virtual void stopEncoding() = 0;
    virtual int getError() = 0;
    virtual float queryPercentDone() = 0;
    virtual std::string getEncodingDescription() = 0;

    // Added to the described interface.
    // The output file's full name for the next runs; empty: the input's base name in the
    // output path. A given name is still never the input file itself.
    virtual void setOutputFilename(const char* filename) = 0;
    // The output file the last run completed; empty when it ended otherwise (stopped,
    // skipped, failed).
    virtual std::string getCompletedOutput() = 0;

    // One error a run met: the file it concerns, the module that failed and its text.
    struct ErrorNote {
        std::string file;
        std::string module;
        std::string text;
    };
    // Every error of the last run in the order met, whether a handler was told or not.
    virtual std::vector<ErrorNote> getRunErrors() = 0;

    // The output file the last run began writing and did not complete (stopped or failed
    // once the file was open); created: no file of that name was there before the run.
    struct PartialOutput {
        std::string file;
        bool created = false;
    };
    virtual PartialOutput getPartialOutput() = 0;
};

// A new job, owned by the caller.
tvEncoderInterface* createEncoder();
