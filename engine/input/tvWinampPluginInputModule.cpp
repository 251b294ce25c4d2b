#include "tvWinampPluginInputModule.h"

#include "tvDynamicLibrary.h"
#include "tvSampleContainer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace {

constexpr const char* entryPointName = "winampGetInModule2";
constexpr const char* noPluginError = "incorrect input module handle!";
constexpr const char* cannotPlayError = "the plug-in cannot play the file";
constexpr const char* noOpenError = "the plug-in did not open its output in time";
constexpr const char* stalledError = "the plug-in stopped delivering samples";
constexpr const char* formatError = "unsupported sample format";
constexpr int captureBytes = 16384;
constexpr int writableBytes = 8192; // what CanWrite offers the plug-in at a time
constexpr int capturedBits = 16;
constexpr int fakeOutputVersion = 0x10;
constexpr int fakeOutputID = 0x10000;
constexpr size_t descriptionLimit = 255;
constexpr std::chrono::milliseconds defaultResponseLimit{10000};

char fakeOutputDescription[] = "fake Tarvik output module";

std::atomic<std::chrono::milliseconds::rep> responseLimitMs{defaultResponseLimit.count()};

std::chrono::milliseconds responseLimit() {
    return std::chrono::milliseconds(responseLimitMs.load());
}

// What the plug-in's thread and the decoding thread share: the format the plug-in
// announced, the fill state and the capture buffer. Process-wide, because the output
// module's functions carry no context; never destroyed, because a plug-in thread may still
// call in while the process ends.
struct Capture {
    static constexpr int endOfStream = -1;

    std::mutex mutex;
    std::condition_variable changed;
    int samplerate = -1;
    int channels = -1;
    int bits = -1;
    int fill = endOfStream; // frames waiting in the buffer; 0 empty
    unsigned char buffer[captureBytes] = {};
};

Capture& capture() {
    static Capture* state = new Capture;
    return *state;
}

// The fake output module the plug-in plays into.
void outputNothing() {}
void outputWindowNothing(WinampWindow) {}
void outputIntNothing(int) {}
int outputZero() {
    return 0;
}
int outputPause(int) {
    return 0;
}

int outputOpen(int samplerate, int numchannels, int bitspersamp, int, int) {
    Capture& state = capture();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.samplerate = samplerate;
    state.channels = numchannels;
    state.bits = bitspersamp;
    state.changed.notify_all();
    return 0;
}

// Hands the bytes over one capture buffer at a time, each piece waiting until the decoding
// thread has taken the one before; after the end mark they are dropped. A partial frame at
// the end is dropped too.
int outputWrite(char* buf, int len) {
    Capture& state = capture();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!buf || len <= 0 || state.channels <= 0)
        return 0;
    const int frameBytes = state.channels * capturedBits / 8;
    const int pieceFrames = captureBytes / frameBytes;
    int offset = 0;
    while (len - offset >= frameBytes) {
        state.changed.wait(lock, [&state] { return state.fill <= 0; });
        if (state.fill == Capture::endOfStream)
            return 0;
        const int frames = std::min(pieceFrames, (len - offset) / frameBytes);
        std::memcpy(state.buffer, buf + offset, size_t(frames) * size_t(frameBytes));
        state.fill = frames;
        offset += frames * frameBytes;
        state.changed.notify_all();
    }
    return 0;
}

int outputCanWrite() {
    Capture& state = capture();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.fill == 0 ? writableBytes : 0;
}

// The plug-in asks this when it has written everything: the end mark waits until the last
// block was taken.
int outputIsPlaying() {
    Capture& state = capture();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait(lock, [&state] { return state.fill <= 0; });
    state.fill = Capture::endOfStream;
    state.changed.notify_all();
    return 0;
}

// The host callbacks of the plug-in's record: no visualisation, no DSP.
void hostSetInfo(int, int, int, int) {}
void hostVisInit(int, int) {}
void hostVisDeInit() {}
void hostAddPCMData(void*, int, int, int) {}
int hostSpectrumMode() {
    return 1;
}
void hostSpectrumAdd(void*, int, int) {}
int hostVisMode(int* specNch, int* waveNch) {
    if (specNch)
        *specNch = 0;
    if (waveNch)
        *waveNch = 0;
    return 0;
}
void hostVisAdd(void*, int) {}
void hostVisSetInfo(int, int) {}
int hostDspActive() {
    return 0;
}
int hostDspSamples(short int*, int numsamples, int, int, int) {
    return numsamples;
}

} // namespace

tvWinampPluginInputModule::tvWinampPluginInputModule() : tvInputModule(moduleWinampPluginInput) {
    fakeOutput.version = fakeOutputVersion;
    fakeOutput.description = fakeOutputDescription;
    fakeOutput.id = fakeOutputID;
    fakeOutput.Config = outputWindowNothing;
    fakeOutput.About = outputWindowNothing;
    fakeOutput.Init = outputNothing;
    fakeOutput.Quit = outputNothing;
    fakeOutput.Open = outputOpen;
    fakeOutput.Close = outputNothing;
    fakeOutput.Write = outputWrite;
    fakeOutput.CanWrite = outputCanWrite;
    fakeOutput.IsPlaying = outputIsPlaying;
    fakeOutput.Pause = outputPause;
    fakeOutput.SetVolume = outputIntNothing;
    fakeOutput.SetPan = outputIntNothing;
    fakeOutput.Flush = outputIntNothing;
    fakeOutput.GetOutputTime = outputZero;
    fakeOutput.GetWrittenTime = outputZero;
}

tvWinampPluginInputModule::~tvWinampPluginInputModule() {
    closeInput();
}

void tvWinampPluginInputModule::attachPlugin(std::shared_ptr<tvDynamicLibrary> pluginLibrary) {
    library = std::move(pluginLibrary);
    plugin = nullptr;
    started = false;
    winampGetInModule2Function getInModule = nullptr;
    if (!library || !library->bind({{entryPointName, getInModule}}))
        return;
    plugin = getInModule();
    if (!plugin)
        return;
    plugin->hMainWindow = nullptr;
    // The instance handle of a Windows DLL is its load address; so it is here.
    Dl_info where{};
    plugin->hDllInstance =
        dladdr(reinterpret_cast<void*>(getInModule), &where) != 0 ? where.dli_fbase : nullptr;
    if (plugin->Init)
        plugin->Init();
    moduleName = std::string("Winamp Input Module \"") +
                 (plugin->description ? plugin->description : "") + "\"";
    filterString = filterStringOf(plugin->FileExtensions);
}

const char* tvWinampPluginInputModule::getModuleName() {
    return moduleName.c_str();
}

const char* tvWinampPluginInputModule::getLastError() {
    return lastErrorText();
}

bool tvWinampPluginInputModule::isAvailable() {
    // A record without the playing functions could not decode anything.
    return plugin && plugin->UsesOutputPlug != 0 && plugin->Play && plugin->Stop &&
           plugin->GetLength;
}

void tvWinampPluginInputModule::getDescription(std::string& desc) {
    if (!opened)
        return;
    char text[descriptionLimit + 1];
    std::snprintf(text, sizeof(text), "%s, %u Hz, %u channels, %u bits per sample",
                  moduleName.c_str(), unsigned(samplerate), unsigned(channels),
                  unsigned(bitsPerSample));
    desc = text;
}

bool tvWinampPluginInputModule::canConfigure() {
    return plugin != nullptr;
}

void tvWinampPluginInputModule::configure() {
    if (plugin && plugin->Config)
        plugin->Config(nullptr);
}

tvInputModule* tvWinampPluginInputModule::cloneModule() {
    auto* clone = new tvWinampPluginInputModule;
    clone->attachPlugin(library);
    return clone;
}

const char* tvWinampPluginInputModule::getFilterString() {
    return filterString.c_str();
}

int tvWinampPluginInputModule::initInput(const char* infilename, tvSettingsManager&, tvTrackInfo&,
                                         tvSampleContainer& samples) {
    closeInput();
    if (!isAvailable())
        return fail(noPluginError);
    if (!infilename)
        return fail(cannotPlayError);
    installHostCallbacks();
    fileName = infilename;

    Capture& state = capture();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.samplerate = state.channels = state.bits = -1;
        state.fill = Capture::endOfStream; // the probe's blocks are dropped
    }
    // Probe: the plug-in announces the format once it plays; the stream is started again
    // from its beginning by the first decodeSamples.
    if (plugin->Play(fileName.data()) != 0)
        return fail(cannotPlayError);
    bool announced = false;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        announced = state.changed.wait_for(lock, responseLimit(),
                                           [&state] { return state.samplerate != -1; });
    }
    const int lengthMs = plugin->GetLength();
    plugin->Stop();
    if (!announced)
        return fail(noOpenError);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        samplerate = state.samplerate;
        channels = state.channels;
        bitsPerSample = state.bits;
        state.fill = 0;
    }
    // Blocks are handed over as 16-bit samples: other widths would be misread.
    if (bitsPerSample != capturedBits || channels <= 0 || samplerate <= 0)
        return fail(formatError);
    // A stream of unknown length (GetLength -1000) has no total.
    totalSamples = lengthMs > 0 ? int64_t(double(lengthMs) * 0.001 * double(samplerate)) : 0;
    samplesDecoded = 0;
    opened = true;
    samples.setInputFormat(capturedBits, samplerate, channels);
    return 0;
}

void tvWinampPluginInputModule::getInfo(int& numChannels, int& bitrate, int& length,
                                        int& samplerateOut) {
    if (!opened)
        return;
    numChannels = channels;
    samplerateOut = samplerate;
    length = int(totalSamples / samplerate);
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(fileName, error);
    bitrate = totalSamples > 0 && !error
                  ? int(double(fileSize) * 8.0 / double(totalSamples) * double(samplerate))
                  : 0;
}

int tvWinampPluginInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!opened)
        return fail(tvModuleError::inputNotOpen);
    if (!started) {
        if (plugin->Play(fileName.data()) != 0)
            return fail(cannotPlayError);
        started = true;
    }
    Capture& state = capture();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!state.changed.wait_for(lock, responseLimit(), [&state] { return state.fill != 0; }))
        return fail(stalledError);
    int frames = 0;
    if (state.fill > 0) {
        frames = state.fill;
        samples.putSamplesInterleaved(state.buffer, frames);
        state.fill = 0;
        state.changed.notify_all();
    }
    samplesDecoded += frames;
    return frames;
}

float tvWinampPluginInputModule::percentDone() {
    if (totalSamples <= 0)
        return 0;
    return float(std::min(100.0, double(samplesDecoded) * 100.0 / double(totalSamples)));
}

void tvWinampPluginInputModule::closeInput() {
    if (plugin && started) {
        // A plug-in waiting to hand over a block, or for its end mark, must not wait for a
        // decoder that has stopped reading.
        Capture& state = capture();
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.fill = Capture::endOfStream;
            state.changed.notify_all();
        }
        plugin->Stop();
        if (plugin->Quit)
            plugin->Quit();
    }
    // The fake output lives in this object; the plug-in must not keep pointing at it.
    if (plugin && plugin->outMod == &fakeOutput)
        plugin->outMod = nullptr;
    started = false;
    opened = false;
}

std::string tvWinampPluginInputModule::filterStringOf(const char* fileExtensions) {
    std::string filter;
    if (!fileExtensions)
        return filter;
    // Pairs of texts, extensions then description, up to an empty text.
    const char* extensions = fileExtensions;
    while (*extensions) {
        const char* description = extensions + std::strlen(extensions) + 1;
        std::string patterns = "*.";
        for (const char* c = extensions; *c; ++c)
            patterns += *c == ';' ? std::string(";*.") : std::string(1, *c);
        filter += std::string(description) + "|" + patterns + "|";
        // An empty description may be the list's end: nothing after it is read.
        if (!*description)
            break;
        extensions = description + std::strlen(description) + 1;
    }
    return filter;
}

void tvWinampPluginInputModule::setResponseLimitForTests(std::chrono::milliseconds limit) {
    responseLimitMs = limit.count();
}

void tvWinampPluginInputModule::installHostCallbacks() {
    plugin->SetInfo = hostSetInfo;
    plugin->SAVSAInit = hostVisInit;
    plugin->SAVSADeInit = hostVisDeInit;
    plugin->SAAddPCMData = hostAddPCMData;
    plugin->SAGetMode = hostSpectrumMode;
    plugin->SAAdd = hostSpectrumAdd;
    plugin->VSAAddPCMData = hostAddPCMData;
    plugin->VSAGetMode = hostVisMode;
    plugin->VSAAdd = hostVisAdd;
    plugin->VSASetInfo = hostVisSetInfo;
    plugin->dsp_isactive = hostDspActive;
    plugin->dsp_dosamples = hostDspSamples;
    fakeOutput.hMainWindow = plugin->hMainWindow;
    plugin->outMod = &fakeOutput;
}
