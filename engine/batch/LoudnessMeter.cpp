#include "LoudnessMeter.h"

#include "tvSampleContainer.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int measureModes = EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
constexpr int maxChannels = 64;

// Packed little-endian signed samples of `bytes` bytes as floats in [-1, 1).
void toFloat(const uint8_t* src, int bytes, int srcStride, float* dst, int dstStride, int frames) {
    constexpr float scale = 1.0f / 2147483648.0f;
    for (int f = 0; f < frames; ++f) {
        uint32_t word = 0;
        for (int b = 0; b < bytes; ++b)
            word |= uint32_t(src[b]) << (8 * (4 - bytes + b));
        dst[size_t(f) * size_t(dstStride)] = float(int32_t(word)) * scale;
        src += srcStride;
    }
}

// Wave order beyond 5.1 (side channels of 7.1) counts as surround too; the library's own
// map leaves them out.
void mapChannels(ebur128_state* state, int channels) {
    for (int c = 6; c < channels && c < 8; ++c)
        ebur128_set_channel(state, unsigned(c),
                            c == 6 ? EBUR128_LEFT_SURROUND : EBUR128_RIGHT_SURROUND);
}

} // namespace

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter() {
    if (state)
        ebur128_destroy(&state);
}

bool LoudnessMeter::start(int samplerate, int channelCount) {
    if (state)
        ebur128_destroy(&state);
    if (samplerate < 16 || samplerate > 2822400 || channelCount < 1 || channelCount > maxChannels)
        return false;
    state =
        ebur128_init(unsigned(channelCount), static_cast<unsigned long>(samplerate), measureModes);
    if (!state)
        return false;
    channels = channelCount;
    mapChannels(state, channels);
    return true;
}

void LoudnessMeter::add(tvSampleContainer& samples) {
    if (!state || samples.getOutputChannels() != channels)
        return;
    const int bytes = samples.getOutputBits() / 8;
    if (bytes < 1 || bytes > 4)
        return;
    int frames = 0;
    if (samples.getOutputLayout() == tvSampleContainer::layoutInterleaved) {
        const auto* block = static_cast<const uint8_t*>(samples.getSamplesInterleaved(frames));
        if (!block || frames <= 0)
            return;
        buffer.resize(size_t(frames) * size_t(channels));
        for (int c = 0; c < channels; ++c)
            toFloat(block + size_t(c) * size_t(bytes), bytes, bytes * channels, buffer.data() + c,
                    channels, frames);
    } else {
        void** planes = samples.getSamplesPerChannel(frames);
        if (!planes || frames <= 0)
            return;
        buffer.resize(size_t(frames) * size_t(channels));
        for (int c = 0; c < channels; ++c)
            toFloat(static_cast<const uint8_t*>(planes[c]), bytes, bytes, buffer.data() + c,
                    channels, frames);
    }
    ebur128_add_frames_float(state, buffer.data(), size_t(frames));
}

void LoudnessMeter::addFrames(const float* interleaved, size_t frames) {
    if (state && frames > 0)
        ebur128_add_frames_float(state, interleaved, frames);
}

namespace {

// The largest peak over every channel of every meter.
void addPeaks(ebur128_state* state, int channels, LoudnessMeter::Result& result) {
    for (int c = 0; c < channels; ++c) {
        double peak = 0.0;
        if (ebur128_sample_peak(state, unsigned(c), &peak) == EBUR128_SUCCESS)
            result.samplePeak = std::max(result.samplePeak, peak);
        if (ebur128_true_peak(state, unsigned(c), &peak) == EBUR128_SUCCESS)
            result.truePeak = std::max(result.truePeak, peak);
    }
}

// The library answers -HUGE_VAL when no block is above the gate.
bool isMeasured(int status, double loudness) {
    return status == EBUR128_SUCCESS && std::isfinite(loudness) && loudness > -70.0;
}

} // namespace

LoudnessMeter::Result LoudnessMeter::result() const {
    Result result;
    if (!state)
        return result;
    double loudness = 0.0;
    const int status = ebur128_loudness_global(state, &loudness);
    result.measured = isMeasured(status, loudness);
    result.loudness = result.measured ? loudness : 0.0;
    addPeaks(state, channels, result);
    return result;
}

LoudnessMeter::Result LoudnessMeter::albumResult(const std::vector<const LoudnessMeter*>& meters) {
    Result result;
    std::vector<ebur128_state*> states;
    for (const LoudnessMeter* meter : meters)
        if (meter && meter->state) {
            states.push_back(meter->state);
            addPeaks(meter->state, meter->channels, result);
        }
    if (states.empty())
        return result;
    double loudness = 0.0;
    const int status = ebur128_loudness_global_multiple(states.data(), states.size(), &loudness);
    result.measured = isMeasured(status, loudness);
    result.loudness = result.measured ? loudness : 0.0;
    return result;
}
