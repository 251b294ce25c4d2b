/*
 * Finds modules by ID, waits for jobs with a time limit, and drives a whole conversion batch from
 * the calling thread. runBatch joins these pieces: it turns the module ID into a list index,
 * starts the batch and polls it until it reports the end.
 */
#include "ModuleRuns.h"

#include "tvConversionBatch.h"
#include "tvEncoderInterface.h"
#include "tvModuleManagerImpl.h"

#include <thread>

InputInfo infoOf(tvInputModule& input) {
    InputInfo info;
    input.getInfo(info.channels, info.bitrate, info.length, info.samplerate);
    return info;
}

int outputIndexOf(tvModuleManager& manager, int moduleID) {
    for (int i = 0; i < manager.getOutputModuleCount(); ++i)
        if (manager.getOutputModuleID(i) == moduleID)
            return i;
    return -1;
}

bool hasInputModule(tvModuleManager& manager, int moduleID) {
    for (int i = 0; i < manager.getInputModuleCount(); ++i)
        if (manager.getInputModuleID(i) == moduleID)
            return true;
    return false;
}

tvSettingsManager settingsWith(const Settings& values) {
    tvSettingsManager settings;
    for (const auto& [id, value] : values)
        settings.setValue(id, value);
    return settings;
}

// The condition is asked before the clock, so one that already holds succeeds even with a limit of
// zero.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool waitUntilIdle(tvEncoderInterface& job, std::chrono::milliseconds limit) {
    return waitUntil([&job] { return !job.isRunning(); }, limit);
}

BatchRun runBatch(const std::vector<std::string>& files, const std::string& outputDir, int moduleID,
                  tvSettingsManager& settings) {
    tvModuleManagerImpl manager;
    BatchRun run;
    // The options take a position in the manager's list, not the module's ID, so the ID is looked
    // up first.
    const int index = outputIndexOf(manager, moduleID);
    if (index < 0) {
        ADD_FAILURE() << "output module " << moduleID << " is not available";
        return run;
    }
    tvConversionBatch batch(&manager, &settings);
    tvConversionBatch::Options options;
    options.outputPath = outputDir;
    options.outputModuleIndex = index;
    batch.setOptions(options);
    batch.setFiles(files);
    // The callback writes to run and reads batch by reference; both outlive the polling below.
    batch.setFileEndedCallback([&](size_t, int result) {
        run.results.push_back(result);
        run.lastDescription = batch.job().getEncodingDescription();
    });
    batch.startFile();
    // poll() is what this loop calls to keep the batch going, and false from it means the end. A
    // timeout records a failure but still returns the results gathered so far.
    EXPECT_TRUE(waitUntil([&] { return !batch.poll(); }, std::chrono::seconds(120)))
        << "the batch does not end";
    return run;
}
