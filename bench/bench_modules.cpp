// Throughput of every encoder module, and of the decoder modules that read their files, on
// the same 20 seconds of 44.1 kHz stereo signal, in samples (not frames) per second.
// Encoders read 16-bit PCM from memory and write a real file; decoders read those files.
#include "tvInputModule.h"
#include "tvModuleBase.h"
#include "tvModuleManagerImpl.h"
#include "tvOutputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int rate = 44100;
constexpr int channels = 2;
constexpr int seconds = 20;
constexpr int framesPerBlock = 4096;

struct Material {
    Material() {
        folder = fs::temp_directory_path() / ("vornic-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        // Three partials and a little noise: enough detail for the lossy encoders to work.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-0.02, 0.02);
        pcm.resize(size_t(rate) * seconds * channels);
        for (size_t frame = 0; frame < pcm.size() / channels; ++frame) {
            const double t = double(frame) / rate;
            const double value = 0.3 * std::sin(2 * M_PI * 220 * t) +
                                 0.2 * std::sin(2 * M_PI * 331 * t) +
                                 0.1 * std::sin(2 * M_PI * 1250 * t) + noise(random);
            for (int c = 0; c < channels; ++c)
                pcm[frame * channels + size_t(c)] =
                    int16_t(std::lround(value * 32767 * (c ? 0.8 : 1)));
        }
    }
    ~Material() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    std::vector<int16_t> pcm;
    std::map<int, std::string> encoded; // output module ID -> its file
};

Material& material() {
    static Material instance;
    return instance;
}

tvModuleManagerImpl& manager() {
    static tvModuleManagerImpl instance;
    return instance;
}

// Encodes the material with a new module of this ID; the file's name, or empty on failure.
std::string encodeOnce(int moduleID, const std::string& baseName, std::string& error) {
    std::unique_ptr<tvOutputModule> output(manager().getOutputModule(moduleID));
    if (!output) {
        error = "module not available";
        return {};
    }
    tvSettingsManager settings;
    tvTrackInfo track;
    tvSampleContainer container;
    container.setInputFormat(16, rate, channels);
    output->prepareOutput(settings);
    const std::string name =
        (material().folder / (baseName + "." + output->getOutputExtension())).string();
    if (output->initOutput(name.c_str(), settings, track, container) < 0) {
        error = output->getLastError();
        output->doneOutput();
        return {};
    }
    const std::vector<int16_t>& pcm = material().pcm;
    for (size_t at = 0; at < pcm.size(); at += size_t(framesPerBlock) * channels) {
        const size_t items = std::min(size_t(framesPerBlock) * channels, pcm.size() - at);
        container.putSamplesInterleaved(pcm.data() + at, int(items / channels));
        if (output->encodeSamples(container) < 0) {
            error = output->getLastError();
            output->doneOutput();
            return {};
        }
    }
    output->doneOutput();
    if (output->finishFailed()) {
        error = output->getLastError();
        return {};
    }
    return name;
}

void encode(benchmark::State& state) {
    const int moduleID = int(state.range(0));
    std::string name, error;
    for (auto _ : state) {
        name = encodeOnce(moduleID, "encoded", error);
        if (name.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    material().encoded[moduleID] = name;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(material().pcm.size()));
}

// Decodes the file that the encoder with this ID wrote (written first when its benchmark
// has not run).
void decode(benchmark::State& state) {
    const int encoderID = int(state.range(0));
    std::string& file = material().encoded[encoderID];
    std::string error;
    if (file.empty())
        file = encodeOnce(encoderID, "for-decoding", error);
    if (file.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    int64_t samples = 0;
    for (auto _ : state) {
        std::unique_ptr<tvInputModule> input(manager().chooseInputModule(file.c_str()));
        tvSettingsManager settings;
        tvTrackInfo track;
        tvSampleContainer container;
        if (!input || input->initInput(file.c_str(), settings, track, container) < 0) {
            state.SkipWithError(input ? input->getLastError() : "no module reads the file");
            return;
        }
        container.setOutputFormat(container.getInputBits() > 16 ? 32 : 16,
                                  tvSampleContainer::layoutInterleaved);
        int frames = 0;
        while ((frames = input->decodeSamples(container)) > 0)
            samples += int64_t(frames) * container.getOutputChannels();
        input->doneInput(true);
        if (frames < 0) {
            state.SkipWithError(input->getLastError());
            return;
        }
    }
    state.SetItemsProcessed(samples);
}

void outputModules(benchmark::internal::Benchmark* benchmark) {
    for (const int id : {moduleWaveOutput, moduleLameOutput, moduleOggVorbisOutput, moduleAacOutput,
                         moduleBassWmaOutput})
        benchmark->Arg(id);
}

} // namespace

// Arguments are output module IDs: 3 wave, 1 MP3, 2 Ogg Vorbis, 4 AAC, 12 WMA.
BENCHMARK(encode)->Apply(outputModules)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decode)->Apply(outputModules)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
