#pragma once

#include "tvInputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class tvEncoderInterface;
class tvModuleManager;

// What the engine's tests do with modules and jobs again and again: open an input module the
// way a conversion does, decode it to the end, ask what it knows, wait for a job.

// A value no query returns, to see which out-parameters a call leaves alone.
constexpr int untouched = -7;

// What getInfo hands back; every field is `untouched` until the module sets it.
struct InputInfo {
    int channels = untouched;
    int bitrate = untouched;
    int length = untouched;
    int samplerate = untouched;

    bool allUntouched() const {
        return channels == untouched && bitrate == untouched && length == untouched &&
               samplerate == untouched;
    }
};
InputInfo infoOf(tvInputModule& input);

// The index of the output module with this ID in the manager's list, or -1.
int outputIndexOf(tvModuleManager& manager, int moduleID);
// Whether the manager lists an input module with this ID.
bool hasInputModule(tvModuleManager& manager, int moduleID);

// Settings with the given values, the others at their defaults.
using Settings = std::vector<std::pair<unsigned short, int>>;
tvSettingsManager settingsWith(const Settings& values);

// One input module with the objects a conversion gives it.
template <typename Module> struct OpenedInput {
    Module input;
    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer container;

    int open(const std::string& path) {
        return input.initInput(path.c_str(), settings, trackInfo, container);
    }
};

// Everything decodeSamples handed out, interleaved, as 16-bit or as 32-bit samples (each
// sample moved to the top of the word).
template <typename Sample> struct DecodeRun {
    std::vector<Sample> samples;
    std::vector<int> portions;   // every positive result of decodeSamples
    std::vector<float> percents; // percentDone after each portion
    float percentBefore = 0;     // percentDone before the first call
    int lastResult = 0;
    bool ended = false; // decodeSamples returned 0 or an error within the calls allowed

    int largestBlock() const {
        return portions.empty() ? 0 : *std::max_element(portions.begin(), portions.end());
    }
    bool percentAlwaysZero() const {
        return std::all_of(percents.begin(), percents.end(), [](float p) { return p == 0.0f; });
    }
};

// Decodes for at most maxCalls calls, or until the end or an error.
template <typename Sample>
DecodeRun<Sample> decodeSome(tvInputModule& input, tvSampleContainer& container, int maxCalls) {
    static_assert(sizeof(Sample) == 2 || sizeof(Sample) == 4);
    container.setOutputFormat(int(sizeof(Sample) * 8), tvSampleContainer::layoutInterleaved);
    DecodeRun<Sample> run;
    run.percentBefore = input.percentDone();
    for (int calls = 0; calls < maxCalls; ++calls) {
        run.lastResult = input.decodeSamples(container);
        if (run.lastResult <= 0) {
            run.ended = true;
            return run;
        }
        run.portions.push_back(run.lastResult);
        run.percents.push_back(input.percentDone());
        int frames = 0;
        const auto* block = static_cast<const Sample*>(container.getSamplesInterleaved(frames));
        EXPECT_EQ(frames, run.lastResult) << "the portion's size and the container's differ";
        run.samples.insert(run.samples.end(), block,
                           block + size_t(frames) * size_t(container.getOutputChannels()));
    }
    return run;
}

// Decodes until the end or an error; a decoding that does not end fails the test.
template <typename Sample>
DecodeRun<Sample> decodeAll(tvInputModule& input, tvSampleContainer& container) {
    DecodeRun<Sample> run = decodeSome<Sample>(input, container, 200000);
    if (!run.ended)
        ADD_FAILURE() << "decoding does not end";
    return run;
}

// Asks condition every millisecond or two until it holds; false when it still does not hold
// after limit.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Waits until the job's worker has ended; false when it still runs after limit.
bool waitUntilIdle(tvEncoderInterface& job,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

// What a batch reported for each file it ended.
struct BatchRun {
    std::vector<int> results;
    std::string lastDescription; // the job's description when the last file ended
};

// Converts the files one after the other with the output module of this ID, as the
// conversion dialog does.
BatchRun runBatch(const std::vector<std::string>& files, const std::string& outputDir, int moduleID,
                  tvSettingsManager& settings);
