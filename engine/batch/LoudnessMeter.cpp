/*
 * Measures loudness and peaks with libebur128 on a worker thread. add and addFrames turn the
 * caller's samples into interleaved float blocks and queue them; measureQueued takes them off in
 * order and feeds the library state. Empty buffers travel back through spare for reuse. One mutex
 * and one condition variable guard the queue, spare and the two flags, while the state itself has
 * no lock: other methods touch it only when the worker is idle, after drain, or gone, after
 * stopWorker. The order is start, any number of blocks, optionally finish, then result or
 * albumResult.
 */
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
// Blocks waiting for the worker: enough to ride out a slow moment, bounded in memory.
constexpr size_t maxQueued = 16;
// The library's lowest rate: a finished meter's state is changed to it to give back memory.
constexpr unsigned long minimalSamplerate = 16;

// Packed little-endian signed samples of `bytes` bytes as floats in [-1, 1).
void toFloat(const uint8_t* src, int bytes, int srcStride, float* dst, int dstStride, int frames) {
    // One over 2 to the power of 31, since samples of each width are first brought to 32 bits.
    constexpr float scale = 1.0f / 2147483648.0f;
    for (int f = 0; f < frames; ++f) {
        uint32_t word = 0;
        // The bytes go to the top of the word, so the sample's sign bit lands in bit 31 whatever
        // its width. With two bytes the shifts are 16 and 24: 00 40 becomes 0x40000000, which is
        // 0.5.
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
    // The worker uses the state, so it has to be gone before the state is destroyed; a thread
    // still joinable would also end the program in its destructor.
    stopWorker();
    if (state)
        ebur128_destroy(&state);
}

void LoudnessMeter::stopWorker() {
    if (!worker.joinable())
        return;
    {
        // The flag is set under the lock so that the worker cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> guard(queueMutex);
        ending = true;
    }
    queueChanged.notify_all();
    worker.join();
    // Reset for the next start, whose worker would otherwise leave as soon as its queue is empty.
    ending = false;
}

void LoudnessMeter::measureQueued() {
    std::unique_lock<std::mutex> guard(queueMutex);
    for (;;) {
        queueChanged.wait(guard, [this] { return ending || !queue.empty(); });
        // Reached with an empty queue only when ending is set. Blocks still queued at that moment
        // are therefore measured before the thread leaves.
        if (queue.empty())
            return;
        std::vector<float> block = std::move(queue.front());
        queue.pop_front();
        // Set under the same lock that removed the block; otherwise drain could find the queue
        // empty while the block is still being measured.
        busy = true;
        // Measuring without the lock lets the caller queue further blocks meanwhile.
        guard.unlock();
        ebur128_add_frames_float(state, block.data(), block.size() / size_t(channels));
        guard.lock();
        busy = false;
        spare.push_back(std::move(block));
        // Wakes everyone, because takeBuffer waiting for room and drain waiting for the end share
        // this condition variable.
        queueChanged.notify_all();
    }
}

void LoudnessMeter::drain() const {
    std::unique_lock<std::mutex> guard(queueMutex);
    queueChanged.wait(guard, [this] { return queue.empty() && !busy; });
}

std::vector<float> LoudnessMeter::takeBuffer() {
    std::unique_lock<std::mutex> guard(queueMutex);
    // Holds the caller back while the queue is full, so a decoder faster than the worker cannot
    // pile up blocks without limit.
    queueChanged.wait(guard, [this] { return queue.size() < maxQueued; });
    // An empty vector serves as well: both callers set the size themselves.
    if (spare.empty())
        return {};
    std::vector<float> buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

void LoudnessMeter::hand(std::vector<float> block) {
    {
        std::lock_guard<std::mutex> guard(queueMutex);
        queue.push_back(std::move(block));
    }
    queueChanged.notify_all();
}

void LoudnessMeter::finish() {
    stopWorker();
    if (!state || finished)
        return;
    // The peaks must be read before finished is set, as peaks would then answer the kept values,
    // and before the state is reduced to one channel, which drops those of the source's channels.
    peaks(keptSamplePeak, keptTruePeak);
    finished = true;
    queue.clear();
    spare.clear();
    spare.shrink_to_fit();
    // The integrated loudness needs only the blocks measured so far, which a change of
    // parameters keeps; the audio window and the true peak's resampler shrink to nothing.
    if (ebur128_change_parameters(state, 1, minimalSamplerate) == EBUR128_ERROR_NOMEM)
        ebur128_destroy(&state);
}

void LoudnessMeter::peaks(double& samplePeak, double& truePeak) const {
    // A finished state has one channel at another rate, so the loop below would no longer describe
    // the source.
    if (finished) {
        samplePeak = keptSamplePeak;
        truePeak = keptTruePeak;
        return;
    }
    samplePeak = truePeak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double peak = 0.0;
        if (ebur128_sample_peak(state, unsigned(c), &peak) == EBUR128_SUCCESS)
            samplePeak = std::max(samplePeak, peak);
        if (ebur128_true_peak(state, unsigned(c), &peak) == EBUR128_SUCCESS)
            truePeak = std::max(truePeak, peak);
    }
}

bool LoudnessMeter::start(int samplerate, int channelCount) {
    // A meter can be started again: the old worker goes first, then its leftover blocks and its
    // state. When the arguments are refused below, no state is left and isStarted answers false.
    stopWorker();
    queue.clear();
    finished = false;
    if (state)
        ebur128_destroy(&state);
    if (samplerate < 16 || samplerate > 2822400 || channelCount < 1 || channelCount > maxChannels)
        return false;
    state =
        ebur128_init(unsigned(channelCount), static_cast<unsigned long>(samplerate), measureModes);
    if (!state)
        return false;
    // Channels and channel map must be set before the thread begins, because the worker divides by
    // the channel count and uses the state without a lock.
    channels = channelCount;
    mapChannels(state, channels);
    worker = std::thread(&LoudnessMeter::measureQueued, this);
    return true;
}

// Blocks that do not match the started channel count, or have a width other than one to four
// bytes, are left out silently. The samples are converted on the caller's thread, which may have
// to wait in takeBuffer.
void LoudnessMeter::add(tvSampleContainer& samples) {
    // After finish nothing more is measured.
    if (!state || finished || !worker.joinable() || samples.getOutputChannels() != channels)
        return;
    const int bytes = samples.getOutputBits() / 8;
    if (bytes < 1 || bytes > 4)
        return;
    int frames = 0;
    std::vector<float> buffer;
    if (samples.getOutputLayout() == tvSampleContainer::layoutInterleaved) {
        const auto* block = static_cast<const uint8_t*>(samples.getSamplesInterleaved(frames));
        if (!block || frames <= 0)
            return;
        buffer = takeBuffer();
        buffer.resize(size_t(frames) * size_t(channels));
        // Channel c begins c samples into the frame and steps over whole frames: in 16-bit stereo
        // the second channel starts at byte 2 and moves on by 4.
        for (int c = 0; c < channels; ++c)
            toFloat(block + size_t(c) * size_t(bytes), bytes, bytes * channels, buffer.data() + c,
                    channels, frames);
    } else {
        void** planes = samples.getSamplesPerChannel(frames);
        if (!planes || frames <= 0)
            return;
        buffer = takeBuffer();
        buffer.resize(size_t(frames) * size_t(channels));
        // Each plane holds one channel, so the source steps by one sample while the target still
        // steps by a whole frame.
        for (int c = 0; c < channels; ++c)
            toFloat(static_cast<const uint8_t*>(planes[c]), bytes, bytes, buffer.data() + c,
                    channels, frames);
    }
    hand(std::move(buffer));
}

void LoudnessMeter::addFrames(const float* interleaved, size_t frames) {
    if (!state || finished || !worker.joinable() || frames == 0)
        return;
    std::vector<float> buffer = takeBuffer();
    // The frames are copied, so the caller may reuse its memory on return.
    buffer.assign(interleaved, interleaved + frames * size_t(channels));
    hand(std::move(buffer));
}

namespace {

// The library answers -HUGE_VAL when no block is above the gate.
bool isMeasured(int status, double loudness) {
    return status == EBUR128_SUCCESS && std::isfinite(loudness) && loudness > -70.0;
}

} // namespace

LoudnessMeter::Result LoudnessMeter::result() const {
    Result result;
    // No state exists before a successful start, nor after a finish that ran out of memory; the
    // result is then unmeasured with zero peaks.
    if (!state)
        return result;
    // The worker must be idle before the state is read here, and no block may be added until this
    // method is through.
    drain();
    double loudness = 0.0;
    const int status = ebur128_loudness_global(state, &loudness);
    result.measured = isMeasured(status, loudness);
    result.loudness = result.measured ? loudness : 0.0;
    peaks(result.samplePeak, result.truePeak);
    return result;
}

LoudnessMeter::Result LoudnessMeter::albumResult(const std::vector<const LoudnessMeter*>& meters) {
    Result result;
    std::vector<ebur128_state*> states;
    // Null meters and those without a state are passed over, so the caller has to decide whether a
    // partial album counts.
    for (const LoudnessMeter* meter : meters)
        if (meter && meter->state) {
            meter->drain();
            states.push_back(meter->state);
            double samplePeak = 0.0, truePeak = 0.0;
            meter->peaks(samplePeak, truePeak);
            result.samplePeak = std::max(result.samplePeak, samplePeak);
            result.truePeak = std::max(result.truePeak, truePeak);
        }
    if (states.empty())
        return result;
    double loudness = 0.0;
    const int status = ebur128_loudness_global_multiple(states.data(), states.size(), &loudness);
    result.measured = isMeasured(status, loudness);
    result.loudness = result.measured ? loudness : 0.0;
    return result;
}
