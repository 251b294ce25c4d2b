#include "FuzzDecoding.h"

#include "FuzzInputFile.h"

#include "tvInputModule.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Keeps the compiler from dropping reads whose only purpose is to be checked by the sanitizers.
volatile unsigned sink = 0;

void readText(const char* text) {
    if (text)
        sink = sink + unsigned(std::strlen(text));
}

void readTrackInfo(tvTrackInfo& trackInfo) {
    std::string text;
    for (int type = textTitle; type <= textGenre; ++type) {
        trackInfo.getTextInfo(TrackTextType(type), text);
        sink = sink + unsigned(text.size());
    }
    if (const unsigned char* block = trackInfo.getId3v1Tag())
        sink = sink + block[tvTrackInfo::id3v1Size - 1];
}

// What an output module reads of a decoded block: every sample of every channel.
void readDeliveredFrames(tvSampleContainer& samples) {
    int frames = 0;
    const auto* bytes = static_cast<const unsigned char*>(samples.getSamplesInterleaved(frames));
    const size_t count =
        size_t(frames) * size_t(samples.getOutputChannels()) * size_t(samples.getOutputBits() / 8);
    unsigned sum = 0;
    for (size_t i = 0; bytes && i < count; ++i)
        sum += bytes[i];
    sink = sink + sum;
}

// A decoder that opens a file has to say what it delivers, and getInfo has to agree: a
// converter would otherwise write a file of 0 Hz, or one whose header and --info tell another
// rate or channel count than its samples have. Reported like a crash.
void checkDeclaredFormat(tvInputModule& module, const tvSampleContainer& samples, int channels,
                         int samplerate) {
    const int bits = samples.getInputBits();
    const bool validBits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool declared =
        validBits && samples.getInputSamplerate() > 0 && samples.getInputChannels() > 0;
    // getInfo leaves what the module does not know untouched (0 here).
    const bool infoAgrees = (channels == 0 || channels == samples.getInputChannels()) &&
                            (samplerate == 0 || samplerate == samples.getInputSamplerate());
    if (declared && infoAgrees)
        return;
    std::fprintf(stderr,
                 "%s opened the file, declaring %d bits, %d Hz, %d channels; getInfo tells "
                 "%d Hz, %d channels\n",
                 module.getModuleName(), bits, samples.getInputSamplerate(),
                 samples.getInputChannels(), samplerate, channels);
    std::abort();
}

// VORNIC_FUZZ_TRACE=1 tells what the module made of an input, to check seeds and reproducers.
bool tracing() {
    static const bool wanted = std::getenv("VORNIC_FUZZ_TRACE") != nullptr;
    return wanted;
}

} // namespace

void decodeFuzzInput(tvInputModule& module, const char* extension, const uint8_t* data,
                     size_t size) {
    // One file per module type and process; each target fuzzes one module.
    static std::map<std::string, std::unique_ptr<FuzzInputFile>> files;
    std::unique_ptr<FuzzInputFile>& file = files[extension];
    if (!file)
        file = std::make_unique<FuzzInputFile>(extension);
    std::string filename = file->write(data, size);

    tvSettingsManager settings;
    tvTrackInfo trackInfo;
    tvSampleContainer samples;
    const int opened = module.initInput(filename.c_str(), settings, trackInfo, samples);
    module.resolveRealFilename(filename);
    if (opened < 0) {
        readText(module.getLastError());
        if (tracing())
            std::fprintf(stderr, "%s: not opened (%d): %s\n", module.getModuleName(), opened,
                         module.getLastError());
        module.doneInput(false);
        return;
    }

    std::string description;
    module.getDescription(description);
    int channels = 0, bitrate = 0, length = 0, samplerate = 0;
    module.getInfo(channels, bitrate, length, samplerate);
    readTrackInfo(trackInfo);
    checkDeclaredFormat(module, samples, channels, samplerate);

    // As the wave writer sets it up: 16-bit interleaved, the input's rate and channels.
    samples.setOutputFormat(16, tvSampleContainer::layoutInterleaved);
    bool completed = false;
    long long frames = 0;
    int errors = 0;
    int errorsInRow = 0;
    for (int call = 0; call < maxDecodeCalls; ++call) {
        const int decoded = module.decodeSamples(samples);
        if (decoded == 0) {
            completed = true;
            break;
        }
        if (decoded < 0) {
            readText(module.getLastError());
            ++errors;
            // A decoder may fail on the same bytes again and again; a user would give up.
            if (++errorsInRow >= maxErrorsInRow)
                break;
            continue;
        }
        errorsInRow = 0;
        frames += decoded;
        // Any float will do, NaN too: the progress display is not what is fuzzed here.
        sink = sink + (module.percentDone() > 50.0f ? 1 : 0);
        readDeliveredFrames(samples);
    }
    if (tracing())
        std::fprintf(stderr,
                     "%s: \"%s\", %d channels, %d Hz, %d bit/s, %d s; %lld frames, %d errors, %s\n",
                     module.getModuleName(), description.c_str(), channels, samplerate, bitrate,
                     length, frames, errors, completed ? "to the end" : "stopped");
    module.doneInput(completed);
}
