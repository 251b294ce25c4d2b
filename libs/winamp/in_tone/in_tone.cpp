// in_tone: a sample input plug-in. It plays ".tone" files, one line of text
//     tone RATE CHANNELS BITS FRAMES WRITEBYTES MODE
// by writing the 16-bit sawtooth of ToneSignal.h (FRAMES frames, WRITEBYTES per Write) to
// the host's output module from a thread of its own. BITS is only announced. MODE is
// "normal", "unknownlength" (GetLength answers -1000), "noopen" (never opens the output)
// or "stall" (stops writing after the first block and never ends the stream).
#include "ToneSignal.h"
#include "WinampPlugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Tone {
    int rate = 0, channels = 0, bits = 0, writeBytes = 0;
    long long frames = 0;
    char mode[16] = {};
};

char description[] = "Vornic Tone Generator 1.0";
char extensions[] = "tone\0Vornic Test Tones\0";
extern In_Module plugin;
std::thread player;
std::atomic<bool> stopRequested{false};
Tone playing;

bool is(const Tone& tone, const char* mode) {
    return std::strcmp(tone.mode, mode) == 0;
}

void waitForStop() {
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void play(Tone tone) {
    if (is(tone, "noopen") || plugin.outMod->Open(tone.rate, tone.channels, tone.bits, -1, -1) < 0)
        return waitForStop();
    plugin.SetInfo(tone.rate * tone.channels * 16 / 1000, tone.rate / 1000, tone.channels, 1);
    plugin.VSASetInfo(tone.rate, tone.channels);
    const int frameBytes = tone.channels * 2;
    const int framesPerWrite = std::max(1, tone.writeBytes / frameBytes);
    // Room for a DSP that doubles the samples.
    std::vector<int16_t> block(size_t(framesPerWrite) * size_t(tone.channels) * 2);
    for (long long next = 0; next < tone.frames && !stopRequested;) {
        if (plugin.outMod->CanWrite() <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const int count = int(std::min<long long>(framesPerWrite, tone.frames - next));
        for (int f = 0; f < count; ++f)
            for (int c = 0; c < tone.channels; ++c)
                block[size_t(f * tone.channels + c)] = toneSample(next + f, c);
        plugin.SAAddPCMData(block.data(), tone.channels, 16, 0);
        plugin.VSAAddPCMData(block.data(), tone.channels, 16, 0);
        const int written = plugin.dsp_isactive() ? plugin.dsp_dosamples(block.data(), count, 16,
                                                                         tone.channels, tone.rate)
                                                  : count;
        plugin.outMod->Write(reinterpret_cast<char*>(block.data()), written * frameBytes);
        next += count;
        if (is(tone, "stall"))
            return waitForStop();
    }
    // Let the output play out what it holds.
    while (!stopRequested && plugin.outMod->IsPlaying())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void stop() {
    stopRequested = true;
    if (player.joinable())
        player.join();
}

int playFile(char* fn) {
    stop();
    Tone tone;
    FILE* file = fn ? std::fopen(fn, "r") : nullptr;
    if (!file)
        return -1;
    const int fields = std::fscanf(file, "tone %d %d %d %lld %d %15s", &tone.rate, &tone.channels,
                                   &tone.bits, &tone.frames, &tone.writeBytes, tone.mode);
    std::fclose(file);
    if (fields != 6 || tone.rate <= 0 || tone.channels <= 0 || tone.frames < 0)
        return 1;
    playing = tone;
    stopRequested = false;
    player = std::thread(play, tone);
    return 0;
}

void stopFile() {
    stop();
    if (plugin.outMod)
        plugin.outMod->Close();
}

int lengthMs() {
    if (is(playing, "unknownlength") || playing.rate <= 0)
        return -1000;
    return int(playing.frames * 1000 / playing.rate);
}

void nothing() {}
void windowNothing(WinampWindow) {}
void intNothing(int) {}
int zero() {
    return 0;
}
int zeroForFile(char*) {
    return 0;
}

In_Module describePlugin() {
    In_Module record{}; // the host fills in what is left empty
    record.version = IN_VER;
    record.description = description;
    record.FileExtensions = extensions;
    record.UsesOutputPlug = 1;
    record.Config = windowNothing;
    record.About = windowNothing;
    record.Init = nothing;
    record.Quit = stop;
    record.IsOurFile = zeroForFile;
    record.Play = playFile;
    record.Pause = nothing;
    record.UnPause = nothing;
    record.IsPaused = zero;
    record.Stop = stopFile;
    record.GetLength = lengthMs;
    record.GetOutputTime = zero;
    record.SetOutputTime = intNothing;
    record.SetVolume = intNothing;
    record.SetPan = intNothing;
    return record;
}

In_Module plugin = describePlugin();

} // namespace

extern "C" WINAMP_PLUGIN_EXPORT In_Module* winampGetInModule2(void) {
    return &plugin;
}
