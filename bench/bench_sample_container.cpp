// Throughput of the sample container's bit-depth and layout conversions, in samples
// (not frames) per second.
#include "tvSampleContainer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int channels = 2;
constexpr int framesPerBlock = 4096;

// Input layout, then output layout. The value travels as the third benchmark argument, which has
// to be an integer.
enum PutMode { interleavedToInterleaved, perChannelToPerChannel, interleavedToPerChannel };

// Times one put and one get of the same block per iteration. The input is made before the loop, so
// its cost is not counted.
void convert(benchmark::State& state) {
    const int inBits = int(state.range(0));
    const int outBits = int(state.range(1));
    const auto mode = PutMode(state.range(2));

    std::mt19937 random(42);
    // Bits become whole bytes here: a 24-bit block takes 4096 * 2 * 3 = 24576 bytes.
    std::vector<uint8_t> interleaved(size_t(framesPerBlock) * channels * (inBits / 8));
    for (uint8_t& byte : interleaved)
        byte = uint8_t(random());
    std::vector<std::vector<uint8_t>> planes(channels);
    std::vector<void*> planePointers;
    for (auto& plane : planes) {
        plane.resize(size_t(framesPerBlock) * (inBits / 8));
        for (uint8_t& byte : plane)
            byte = uint8_t(random());
        // Taken after the resize, which may move the data; the planes are not resized again, so
        // the pointers stay valid.
        planePointers.push_back(plane.data());
    }

    tvSampleContainer container;
    container.setInputFormat(inBits, 44100, channels);
    // The layout has to match the getter called in the loop: 1 for interleaved output, 0 for one
    // plane per channel.
    container.setOutputFormat(outBits, mode == interleavedToInterleaved ? 1 : 0);
    int frames = 0;
    for (auto _ : state) {
        if (mode == perChannelToPerChannel)
            container.putSamplesPerChannel(planePointers.data(), framesPerBlock);
        else
            container.putSamplesInterleaved(interleaved.data(), framesPerBlock);
        if (mode == interleavedToInterleaved)
            benchmark::DoNotOptimize(container.getSamplesInterleaved(frames));
        else
            benchmark::DoNotOptimize(container.getSamplesPerChannel(frames));
        // Makes the compiler assume that memory was read and changed, so the repeated work on
        // equal input is kept.
        benchmark::ClobberMemory();
    }
    // Counts 8192 samples an iteration whatever the bit depth, so the rates of different depths
    // can be compared.
    state.SetItemsProcessed(int64_t(state.iterations()) * framesPerBlock * channels);
}

// Crosses five bit-depth pairs with the three modes, which makes 15 runs.
void conversions(benchmark::internal::Benchmark* b) {
    b->ArgNames({"in", "out", "mode"});
    const int pairs[][2] = {{16, 16}, {24, 16}, {32, 16}, {16, 32}, {8, 16}};
    for (const auto& pair : pairs)
        for (int mode : {interleavedToInterleaved, perChannelToPerChannel, interleavedToPerChannel})
            b->Args({pair[0], pair[1], mode});
}

} // namespace

BENCHMARK(convert)->Apply(conversions);

BENCHMARK_MAIN();
