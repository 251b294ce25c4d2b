#pragma once

#include "OutputPlan.h"
#include "SideFiles.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class tvEncoderInterface;
class tvErrorHandler;
class tvModuleManager;
class tvSettingsManager;

// Runs a batch the way the conversion dialog does: one job, restarted for each file in
// turn, with isLastFile set for the last one. A positive result skips the file and the batch
// goes on; a negative result ends the batch. The caller polls (a timer in the dialog, a
// sleep loop on the command line).
class tvConversionBatch {
public:
    struct Options {
        std::string outputPath;
        int outputModuleIndex = 0;
        bool overwriteExisting = true;
        std::string playlistName; // empty: no playlist
        int threadPriority = 0;
        // Added to the described batch; the rules for existing outputs, the mirrored tree,
        // side files and the source's trash are settings variables.
        std::string namePattern; // empty: the input's base name
        std::string treeBase;    // empty: the deepest folder common to the inputs
        std::string sideFilePatterns = SideFiles::defaultPatterns;
    };

    tvConversionBatch(tvModuleManager* moduleManager, tvSettingsManager* settingsManager);
    ~tvConversionBatch();
    tvConversionBatch(const tvConversionBatch&) = delete;
    tvConversionBatch& operator=(const tvConversionBatch&) = delete;

    void setFiles(std::vector<std::string> files) {
        this->files = std::move(files);
        planned = false;
    }
    void setOptions(Options options) {
        this->options = std::move(options);
        planned = false;
    }
    void setErrorHandler(tvErrorHandler* handler);
    // Called on the polling thread after each file's run has ended, with its result code.
    void setFileEndedCallback(std::function<void(size_t index, int result)> callback) {
        fileEnded = std::move(callback);
    }

    // Called on the polling thread right after each file's run was started.
    void setFileStartedCallback(std::function<void(size_t index)> callback) {
        fileStarted = std::move(callback);
    }

    // Where each file goes and which are skipped; made once, before the first file starts.
    const std::vector<OutputPlan::Entry>& plan();

    // Configures the job for the current file and starts it; a file the plan skips is not
    // started and ends with resultOutputSkipped.
    void startFile();
    // One look at the job. Moves on to the next file when the current one has ended;
    // answers false once the batch is over.
    bool poll();
    // Stops the current run and waits for its worker.
    void stop();

    tvEncoderInterface& job() { return *encoder; }
    // The file being converted; after the end, the number of files that were run.
    size_t fileIndex() const { return index; }
    size_t fileCount() const { return files.size(); }
    const std::vector<std::string>& fileList() const { return files; }
    // True when the batch was ended by a negative result.
    bool endedEarly() const { return lastResult < 0; }

private:
    // What follows a converted file: its side files, its source to the trash.
    void afterConvertedFile(const OutputPlan::Entry& entry, const std::string& output);
    // The batch's own failures, told as the job tells its own.
    void report(const std::string& filename, const char* what, const std::string& text);
    bool isLastToRun(size_t fileIndex);
    // A partial output of a failed or stopped run is dated before its source, so that a
    // later run that skips newer outputs converts it again.
    void markUnfinished(const OutputPlan::Entry& entry);

    std::unique_ptr<tvEncoderInterface> encoder;
    tvModuleManager* moduleManager;
    tvSettingsManager* settingsManager;
    std::vector<std::string> files;
    Options options;
    std::function<void(size_t, int)> fileEnded;
    std::function<void(size_t)> fileStarted;
    size_t index = 0;
    int lastResult = 0;
    bool finished = false;
    bool skippingCurrent = false;
    bool planned = false;
    std::vector<OutputPlan::Entry> entries;
    int existingOutput = 0; // the rule the plan was made with
    tvErrorHandler* errorHandler = nullptr;
    std::unique_ptr<SideFiles> sideFiles;
};
