#pragma once

#include "tvEncoderInterface.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

private:
    struct Run;
    void workerMain();
    void convertFile(Run& run);
    int askHandler(const std::string& filename, const char* moduleName, int errorNumber,
                   const char* errorText, bool flag);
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
    std::thread worker;
    std::recursive_mutex lock;

    // Bounded wait for the worker's end, and the priority it is to run at.
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool workerDone = true;
    std::atomic<int> workerThreadId{0};
    std::atomic<int> requestedPriority{-1};
};
