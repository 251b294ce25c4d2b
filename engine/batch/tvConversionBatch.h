#pragma once

#include "OutputPlan.h"
#include "SideFiles.h"
#include "tvEncoderInterface.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AlbumGain;
class SerialErrorHandler;
class tvErrorHandler;
class tvModuleManager;
class tvSettingsManager;

// Runs a batch the way the conversion dialog does: a job restarted for each file, with
// isLastFile set for the last one. A positive result skips the file and the batch goes on; a
// negative result ends the batch. The caller polls (a timer in the dialog, a wait on the
// command line).
//
// Several jobs may run at once (the parallelJobs setting), each with its own modules, each
// taking the next file as one ends. What people see keeps the input order: the file-ended
// callbacks and the playlist lines come in the order of the list, and errors reach the
// handler one at a time. A batch that needs one stream or one device (a gapless MP3
// sequence, CD tracks, input plug-ins) runs one job.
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
        // Files no output of the batch may replace (the window's list): such a file is
        // skipped as an existing output with overwriting off, and its report says why.
        std::vector<std::string> protectedFiles;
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

    // Starts the batch: the first file, or as many as there are jobs. A file the plan skips
    // is not run and ends with resultOutputSkipped.
    void startFile();
    // One look at the jobs: takes in the runs that ended, tells them in the order of the
    // list and starts the next files; answers false once the batch is over.
    bool poll();
    // Stops every run, waits for the workers and starts nothing more.
    void stop();
    // Waits until a run ends or the limit passes; a poll is due after either.
    void waitForChange(int limitMs);
    // Called on a worker thread whenever a run ends, for a caller that polls from an event
    // loop (the dialog posts itself a poll).
    void setWakeCallback(std::function<void()> callback) { wake = std::move(callback); }

    // The first job; with one job, the job of the file being converted.
    tvEncoderInterface& job();
    // The file being converted with one job (with more, the first not yet told); after the
    // end, the number of files that were run.
    size_t fileIndex() const { return nextToTell; }
    size_t fileCount() const { return files.size(); }
    const std::vector<std::string>& fileList() const { return files; }
    // True when the batch was ended by a negative result.
    bool endedEarly() const { return lastResult < 0; }

    // How many jobs this batch runs at once; known from the first startFile on.
    size_t jobCount() const { return workers.size(); }
    // Files started so far, skipped ones included.
    size_t startedCount() const { return nextToStart; }
    struct Running {
        size_t file;
        float percent;
    };
    // The files being converted now, in the order of the list.
    std::vector<Running> runningFiles();
    // The whole batch's progress: 100 for each ended file plus the running files' shares,
    // over the file count, in percent.
    float totalPercent();

    enum class Outcome { pending, converted, skipped, failed, stopped };
    struct FileResult {
        Outcome outcome = Outcome::pending;
        int code = 0;
        std::vector<tvEncoderInterface::ErrorNote> errors;
        // A stopped or failed run's partly written output, if it left one open.
        std::string partialOutput;
        bool partialRemoved = false; // removed by the removePartialFiles setting
    };
    // Each file's result once it has ended; nothing else is kept of a finished file.
    const FileResult& result(size_t index) const { return results[index]; }
    struct Totals {
        size_t converted = 0, failed = 0, skipped = 0, stopped = 0;
    };
    Totals totals() const;

private:
    struct Worker {
        std::unique_ptr<tvEncoderInterface> job;
        size_t file = noFile;  // the file it runs
        bool skipping = false; // the plan skips the file: nothing runs
    };
    static constexpr size_t noFile = size_t(-1);

    static constexpr int maxJobs = 64;

    std::unique_ptr<tvEncoderInterface> newJob();
    // How many jobs the batch may run at once.
    size_t jobsWanted();
    void startOn(Worker& worker, size_t fileIndex);
    // Takes in a run that has ended.
    void endRun(Worker& worker);
    // Calls fileEnded for every ended file whose turn it is.
    void tellEnded();
    void stopRunning();
    // Starts the jobs on the first files.
    void startWorkers();
    // The preparer's work: the albums of the batch from every file's tags (for album gain
    // tags) and every file's album factor (for normalising by album), then a change to poll.
    void prepareAlbums(bool gainTags, bool normalizing);
    void endPreparing();
    // What follows a converted file: its side files, its source to the trash.
    void afterConvertedFile(size_t fileIndex, const std::string& output);
    void addToPlaylist(size_t fileIndex, const std::string& output);
    // The batch's own failures, told as the job tells its own.
    void report(size_t fileIndex, const std::string& filename, const char* what,
                const std::string& text);
    bool isLastToRun(size_t fileIndex);
    // A partial output of a failed or stopped run is dated before its source, so that a
    // later run that skips newer outputs converts it again.
    void markUnfinished(const OutputPlan::Entry& entry);
    // What is left of a run that did not complete: its partial file is removed when the
    // setting asks for it and the run created it, or else kept and marked unfinished.
    void settlePartialOutput(FileResult& result, const tvEncoderInterface::PartialOutput& partial,
                             size_t fileIndex);
    // With album gain on: the file's end counts towards its album (output empty when it was
    // not converted).
    void albumFileEnded(size_t fileIndex, const std::string& output, tvEncoderInterface* job);

    tvModuleManager* moduleManager;
    tvSettingsManager* settingsManager;
    std::vector<std::string> files;
    Options options;
    std::function<void(size_t, int)> fileEnded;
    std::function<void(size_t)> fileStarted;
    std::function<void()> wake;
    bool planned = false;
    std::vector<OutputPlan::Entry> entries;
    int existingOutput = 0; // the rule the plan was made with
    tvErrorHandler* errorHandler = nullptr;
    std::unique_ptr<SerialErrorHandler> serialHandler;
    std::unique_ptr<SideFiles> sideFiles;
    std::unique_ptr<AlbumGain> albumGain;
    std::vector<double> normalizingFactors; // normalising by album: each file's, measured first
    // Album gain reads every file's tags and normalising by album measures every file before
    // the first converts: on a thread of its own, so that the caller's loop (the dialog's)
    // goes on and Stop ends it.
    std::thread albumPreparer;
    std::atomic<bool> cancelPreparing{false};
    bool preparing = false; // the preparer runs: no job has started
    bool prepared = false;  // under changeMutex

    std::vector<FileResult> results;
    std::map<size_t, std::string> pendingOutputs; // finished, waiting for their playlist turn
    size_t nextToStart = 0;
    size_t nextToTell = 0;
    int lastResult = 0;
    bool started = false;
    bool finished = false;
    bool halted = false; // stopped or ended by a negative result: nothing more starts

    // Declared before the workers, so that no job outlives what its end callback touches.
    std::mutex changeMutex;
    std::condition_variable changeCondition;
    bool changed = false;
    std::vector<Worker> workers;
};
