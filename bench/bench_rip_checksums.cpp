// What the rip's proofs cost: a track ripped from a disc image through the CD layer to a WAV
// file, without and with the AccurateRip sums, CRC32 and peak summed in the read loop, rounds
// alternating so that the machine's load hits both alike. Reports the extra time in percent,
// of the thread's processor time (which the other programs of a shared machine disturb
// least) and of the wall-clock time.
#include "TrackChecksums.h"
#include "basscd.h"
#include "tvDynamicLibrary.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"
#include "tvWaveOutputModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int trackSeconds = 60;
// An audio CD sector holds 588 stereo frames of 4 bytes.
constexpr int sectorBytes = 2352;

// The disc and stream functions, looked up by name at run time. The libraries are members too, so
// they last as long as the pointers into them.
struct Layer {
    Layer() {
        basscd.load("BASSCD.dll", {{"BASS_CD_GetDriveDescription", description},
                                   {"BASS_CD_StreamCreate", streamCreate},
                                   {"BASS_CD_GetTrackLength", trackLength}});
        bass.load("bass.dll", {{"BASS_Init", init},
                               {"BASS_Free", free},
                               {"BASS_ChannelIsActive", isActive},
                               {"BASS_ChannelGetData", getData},
                               {"BASS_StreamFree", streamFree}});
    }
    tvDynamicLibrary bass, basscd;
    // These initialisers run before the constructor's body, so the nulls cannot overwrite what
    // load fills in.
    decltype(&BASS_CD_GetDriveDescription) description = nullptr;
    decltype(&BASS_CD_StreamCreate) streamCreate = nullptr;
    decltype(&BASS_CD_GetTrackLength) trackLength = nullptr;
    decltype(&BASS_Init) init = nullptr;
    decltype(&BASS_Free) free = nullptr;
    decltype(&BASS_ChannelIsActive) isActive = nullptr;
    decltype(&BASS_ChannelGetData) getData = nullptr;
    decltype(&BASS_StreamFree) streamFree = nullptr;
};

// A one-track image of a minute of tones and noise.
struct Image {
    // Writes the disc image and its cue sheet, then names the cue sheet in the environment. The
    // benchmark constructs this before Layer, so the variable is set by the time the libraries are
    // loaded.
    Image() {
        folder = fs::temp_directory_path() / ("vornic-bench-rip-" + std::to_string(getpid()));
        fs::create_directories(folder);
        // An audio CD plays 75 sectors a second: 60 seconds make 4500 sectors, or 10,584,000
        // bytes.
        const int sectors = trackSeconds * 75;
        std::string pcm(size_t(sectors) * sectorBytes, '\0');
        // A fixed start value gives the same image on every run.
        uint32_t state = 1;
        for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
            // Unsigned arithmetic wraps by definition. The top 9 bits, 0 to 511, less 256 give
            // noise from -256 to 255, so the sum with the tone stays well inside 16 bits.
            state = state * 1664525u + 1013904223u;
            const auto sample =
                int16_t(8000 * std::sin(double(i) * 0.001) + int(state >> 23) - 256);
            // Low byte first, the order a BINARY cue sheet entry stands for.
            pcm[i] = char(sample & 0xFF);
            pcm[i + 1] = char(sample >> 8);
        }
        // The temporary stream closes at the end of the statement, so the data is written out
        // before anything opens the file.
        std::ofstream(folder / "disc.bin", std::ios::binary) << pcm;
        std::ofstream(folder / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                              "    INDEX 01 00:00:00\n";
        setenv("VORNIC_CD_IMAGES", (folder / "disc.cue").c_str(), 1);
    }
    ~Image() {
        // With an error_code, remove_all reports a failed deletion without throwing a filesystem
        // error out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
};

// Rips the image's track to a WAV file as the rip dialog does; true when it was read whole.
bool ripTrack(Layer& layer, const fs::path& output, bool checksums) {
    // Drive 0 and track 0 are the image's only track. A decoding stream is not played; its data is
    // pulled with getData as fast as it can be read.
    const HSTREAM stream = layer.streamCreate(0, 0, BASS_STREAM_DECODE);
    if (!stream)
        return false;
    tvWaveOutputModule wave;
    tvSettingsManager settings;
    tvTrackInfo info;
    tvSampleContainer samples;
    samples.setInputFormat(16, 44100, 2);
    wave.prepareOutput(settings);
    if (wave.initOutput(output.c_str(), settings, info, samples) < 0) {
        // The stream is a bare handle, so this early exit has to free it as the normal end does.
        layer.streamFree(stream);
        return false;
    }
    // The track length comes in bytes, and 4 bytes make one stereo frame. The object is built in
    // both modes; only the update calls depend on checksums.
    TrackChecksums sums(layer.trackLength(0, 0) / 4, true, true);
    std::vector<char> buffer(131072);
    while (layer.isActive(stream)) {
        const DWORD read = layer.getData(stream, buffer.data(), DWORD(buffer.size()));
        // DWORD is unsigned, so the error value -1 needs its own test; otherwise it would pass for
        // a length of 4,294,967,295 bytes.
        if (read == 0 || read == DWORD(-1))
            break;
        // Apart from this branch both modes do the same work, so the difference in time is the
        // cost of the summing.
        if (checksums)
            sums.update(buffer.data(), read);
        // The container counts frames: a full buffer of 131072 bytes is 32768 of them.
        samples.putSamplesInterleaved(buffer.data(), int(read / 4));
        wave.encodeSamples(samples);
    }
    layer.streamFree(stream);
    wave.doneOutput();
    // Using a result keeps the summing from being optimised away.
    benchmark::DoNotOptimize(sums.accurateRipV2());
    return true;
}

void BM_RipChecksumOverhead(benchmark::State& state) {
    Image image;
    Layer layer;
    // The pointer is tested first because description(0) is already a call into the library.
    if (!layer.streamCreate || !layer.description(0)) {
        state.SkipWithError("libbasscd.so is not beside the benchmark");
        return;
    }
    // Device 0 is the "no sound" device, which is enough for decoding and needs no audio hardware.
    layer.init(0, 44100, 0, nullptr, nullptr);
    const fs::path output = image.folder / "track.wav";
    using Clock = std::chrono::steady_clock;
    // Counts the calling thread only; work done on another thread would show up in the wall-clock
    // time alone.
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    std::vector<double> plain, checked, plainCpu, checkedCpu;
    bool ok = true;
    for (auto _ : state) {
        // Alternate which comes first, so neither always gets the warmer cache.
        for (int order = 0; order < 2; ++order) {
            for (int pass = 0; pass < 2; ++pass) {
                // Gives with, without, without, with. In the second round the first pass compares
                // true with false, so it runs without the sums.
                const bool withSums = (pass == 0) == (order == 0);
                const auto start = Clock::now();
                const double startCpu = threadSeconds();
                // ripTrack stands on the left so that it still runs after a failure, and one
                // failed rip keeps ok false to the end.
                ok = ripTrack(layer, output, withSums) && ok;
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                (withSums ? checked : plain).push_back(seconds);
                (withSums ? checkedCpu : plainCpu).push_back(threadSeconds() - startCpu);
            }
        }
    }
    // Comes before the check of ok, so BASS is released after failed rips too.
    layer.free();
    if (!ok) {
        state.SkipWithError("the track could not be ripped");
        return;
    }
    // Takes a copy because sorting reorders it, and needs at least one value. With 30 values it
    // returns index 15, the upper of the two middle ones. A median keeps a single disturbed rip
    // from shifting the result.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["plain_cpu_s"] = median(plainCpu);
    state.counters["checked_cpu_s"] = median(checkedCpu);
    // Medians of 1.02 s with sums and 1.00 s without give 2 percent. Noise can make the result
    // negative when the true cost is small.
    state.counters["overhead_cpu_pct"] = (median(checkedCpu) / median(plainCpu) - 1) * 100;
    state.counters["overhead_wall_pct"] = (median(checked) / median(plain) - 1) * 100;
    // Seconds of audio ripped per second of wall-clock time, sums included: a median of 0.5 s
    // gives 120.
    state.counters["audio_x_realtime"] = trackSeconds / median(checked);
}

// Two rips per mode in each iteration make 30 values for each median.
BENCHMARK(BM_RipChecksumOverhead)->Iterations(15)->Unit(benchmark::kMillisecond);

// The summing alone, on a minute of audio in memory.
void BM_TrackChecksums(benchmark::State& state) {
    // One second is 44100 frames of 4 bytes, or 176400 bytes.
    std::vector<char> pcm(size_t(trackSeconds) * 176400);
    uint32_t seed = 3;
    for (char& byte : pcm) {
        seed = seed * 1664525u + 1013904223u;
        // The high bits of such a generator vary better than the low ones, so the top byte is
        // used.
        byte = char(seed >> 24);
    }
    for (auto _ : state) {
        // New sums in each iteration, so that each covers the whole minute exactly once.
        TrackChecksums sums(pcm.size() / 4, true, true);
        // Uses the block size of ripTrack's buffer. The minute makes 80 full blocks and a last one
        // of 98,240 bytes, which the min keeps inside the buffer.
        for (size_t at = 0; at < pcm.size(); at += 131072)
            sums.update(pcm.data() + at, std::min<size_t>(131072, pcm.size() - at));
        benchmark::DoNotOptimize(sums.crc32());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
}

BENCHMARK(BM_TrackChecksums)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
