#pragma once

#include "TagFormat.h"
#include "tvEncoderInterface.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoudnessMeter;
class TagSet;

class tvEncoderImpl : public tvEncoderInterface {
public:
    tvEncoderImpl();
    ~tvEncoderImpl() override;
    tvEncoderImpl(const tvEncoderImpl&) = delete;
    tvEncoderImpl& operator=(const tvEncoderImpl&) = delete;

    void lockAccess() override;
    void unlockAccess() override;
    void setInputFilename(const char* filename) override;
    void setOutputPath(const char* path) override;
    void setSettingsManager(tvSettingsManager* mgr) override;
    void setModuleManager(tvModuleManager* mgr) override;
    void setOutputModule(int moduleID) override;
    int setOutputModuleIndex(int index) override;
    void setErrorHandler(tvErrorHandler* handler) override;
    void setOverwriteExisting(bool overwrite) override;
    void setOutputPlaylistFilename(const char* name) override;
    void setThreadPriority(int level) override;
    bool startEncoding() override;
    bool isRunning() override;
    void pauseEncoding() override;
    bool isPaused() override;
    void stopEncoding() override;
    int getError() override;
    float queryPercentDone() override;
    std::string getEncodingDescription() override;
    void setOutputFilename(const char* filename) override;
    std::string getCompletedOutput() override;
    PartialOutput getPartialOutput() override;
    std::vector<ErrorNote> getRunErrors() override;

    // Called on the worker thread as each run ends, after isRunning turned false: a batch
    // waits on this instead of polling.
    void setRunEndedCallback(std::function<void()> callback);
    // Tells the worker to end after the block in progress, without waiting for it: a batch
    // tells every job before it waits for the first.
    void requestStop();
    // The loudness the last converted file measured (with ReplayGain on), once: a batch keeps
    // it for the album's gain.
    std::unique_ptr<LoudnessMeter> takeLoudness();
    // With normalising on: the factor the batch found for the next file (its album's); 0 lets
    // the job measure the file itself first.
    void setNormalizingFactor(double factor) { givenFactor = factor; }

private:
    struct Run;
    void workerMain();
    void convertFile(Run& run);
    // The steps of convertFile; each answers false when the file ends there.
    bool openModules(Run& run, tvSettingsManager& settings);
    // The output name beside the input's base name, never the input file itself.
    bool chooseOutputName(Run& run);
    // A CD track whose temporary file already is the wanted WAV file.
    bool cdTrackIsWanted16BitWav(const Run& run, const tvSettingsManager& settings) const;
    bool moveCDTrackIntoPlace(Run& run);
    // Opens the output, publishes the description and lets go of the job lock.
    bool openOutput(Run& run, tvSettingsManager& settings);
    // The decode and encode loop with progress, pause and stop.
    bool encodeAllBlocks(Run& run);
    // The factor that normalises the file, from a first pass over it.
    double measureNormalizingFactor();
    bool finishOutput(Run& run);
    // The source's tags into the finished file; false when they could not be written.
    bool writeTags(Run& run, tvSettingsManager& settings);
    // The track's gain tags for the output's container into tags, or a note when the file
    // had nothing to measure.
    void addTrackGain(Run& run, TagFormat::Kind container, TagSet& tags);
    void addToPlaylist(const std::string& outputName);

    int askHandler(const std::string& filename, const char* moduleName, int errorNumber,
                   const char* errorText, bool flag);
    // The result of a failed step from the handler's answer: the file is skipped, or the
    // batch ends when the answer is stop.
    void endFile(int skipCode, int answer);
    // A block that failed ends the file only when the answer is skip or stop.
    bool blockEndsFile(int skipCode, int answer);
    void joinWorker();

    std::string inputFilename;
    std::string outputPath;
    tvSettingsManager* settingsManager = nullptr;
    tvModuleManager* moduleManager = nullptr;
    tvErrorHandler* errorHandler = nullptr;
    int outputModuleID = 0;
    bool overwriteExisting = true;
    std::atomic<float> percentDone{0.0f};
    std::atomic<bool> paused{false};
    std::atomic<bool> running{false};
    std::atomic<int> resultCode{0};
    std::string description;
    std::string playlistFilename;
    std::string givenOutputName;
    std::string completedOutput;
    PartialOutput partialOutput;
    std::thread worker;
    std::recursive_mutex lock;

    // Bounded wait for the worker's end, and the priority it is to run at.
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool workerDone = true;
    std::atomic<int> workerThreadId{0};
    std::atomic<int> requestedPriority{-1};

    std::vector<ErrorNote> runErrors;
    std::function<void()> runEnded;
    std::unique_ptr<LoudnessMeter> loudness;
    double givenFactor = 0.0;
};
