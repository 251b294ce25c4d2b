#pragma once

#include <ebur128.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class tvSampleContainer;

// Measures one file's loudness as ReplayGain 2.0 wants it (EBU R128 with libebur128): the
// integrated loudness, the sample peak and the true peak of the decoded samples, at the
// source's rate and channels. Meters of one album are kept to measure the album as a whole.
// The measuring runs on a thread of its own, beside the encoder that hands it the blocks: the
// true peak's oversampling would otherwise add a fifth to an MP3 conversion.
class LoudnessMeter {
public:
    // What a file measured. A file that is silent or shorter than one 400 ms block has no
    // loudness above the -70 LUFS gate: measured is false then, and no gain may be derived.
    struct Result {
        bool measured = false;
        double loudness = 0.0;   // LUFS
        double samplePeak = 0.0; // linear, 1.0 = full scale
        double truePeak = 0.0;   // linear
    };

    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // False when the rate or channel count cannot be measured.
    bool start(int samplerate, int channels);
    bool isStarted() const { return state != nullptr; }
    // The block the container holds now, in whatever width and layout its output has.
    void add(tvSampleContainer& samples);
    void addFrames(const float* interleaved, size_t frames);

    // Measures what is still queued and lets the thread go. A meter kept for its album then
    // holds only its peaks and its loudness blocks: no thread, no buffers, no audio window.
    // Nothing more can be added after. result() finishes what it needs by itself.
    void finish();

    Result result() const;
    // The loudness of the meters' audio taken together (not the mean of their loudness);
    // measured is false when none has audio above the gate. Peaks are the largest.
    static Result albumResult(const std::vector<const LoudnessMeter*>& meters);

private:
    void measureQueued();
    // Waits until every block handed over is measured.
    void drain() const;
    void stopWorker();
    std::vector<float> takeBuffer();
    void hand(std::vector<float> block);

    // The largest peaks over every channel: kept once finished, from the state before.
    void peaks(double& samplePeak, double& truePeak) const;

    ebur128_state* state = nullptr;
    int channels = 0;
    bool finished = false;
    double keptSamplePeak = 0.0, keptTruePeak = 0.0;

    std::thread worker;
    mutable std::mutex queueMutex;
    mutable std::condition_variable queueChanged;
    std::deque<std::vector<float>> queue; // blocks as floats, interleaved
    std::vector<std::vector<float>> spare;
    mutable bool busy = false; // the worker measures a block it took
    bool ending = false;
};
