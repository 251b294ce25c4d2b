#include "tvOggVorbisInputModule.h"

#include "tvSampleContainer.h"

#include <cstdint>

namespace {

constexpr const char* moduleName = "Ogg Vorbis Decoder";
constexpr const char* filterString = "Ogg Vorbis Files [*.ogg]|*.ogg|";
constexpr int pcmBlockBytes = 6144;
constexpr size_t descriptionLimit = 255;

// Vorbis order to wave order: output channel j takes input channel map[channels][j].
// Streams of more than six channels keep their order: their layouts have no row here.
constexpr int maxMappedChannels = 6;
constexpr int waveOrder[maxMappedChannels + 1][maxMappedChannels] = {
    {},
    {},
    {},
    {0, 2, 1},          // L C R -> L R C
    {0, 1, 2, 3},       // the same in both
    {0, 2, 1, 3, 4},    // FL C FR RL RR -> FL FR C RL RR
    {0, 2, 1, 5, 3, 4}, // FL C FR RL RR LFE -> FL FR C LFE RL RR
};

} // namespace

tvOggVorbisInputModule::tvOggVorbisInputModule() : tvInputModule(moduleOggVorbisInput) {}

tvOggVorbisInputModule::~tvOggVorbisInputModule() {
    closeInput();
}

const char* tvOggVorbisInputModule::getModuleName() {
    return moduleName;
}

const char* tvOggVorbisInputModule::getLastError() {
    return lastErrorText();
}

bool tvOggVorbisInputModule::isAvailable() {
    return true;
}

void tvOggVorbisInputModule::getDescription(std::string& desc) {
    if (!readerOpen)
        return;
    // Writers that leave a bit rate unset store -1 or 0 in it.
    char text[descriptionLimit + 1];
    if (bitrateUpper > 0 && bitrateLower > 0)
        std::snprintf(text, sizeof(text), "Ogg Vorbis, %u kbps - %u kbps, %u channels, %u Hz",
                      unsigned(bitrateLower / 1000), unsigned(bitrateUpper / 1000),
                      unsigned(channels), unsigned(samplerate));
    else if (bitrateNominal <= 0)
        std::snprintf(text, sizeof(text), "Ogg Vorbis, %u channels, %u Hz", unsigned(channels),
                      unsigned(samplerate));
    else
        std::snprintf(text, sizeof(text), "Ogg Vorbis, %u kbps, %u channels, %u Hz",
                      unsigned(bitrateNominal / 1000), unsigned(channels), unsigned(samplerate));
    desc = text;
}

tvInputModule* tvOggVorbisInputModule::cloneModule() {
    return new tvOggVorbisInputModule;
}

const char* tvOggVorbisInputModule::getFilterString() {
    return filterString;
}

int tvOggVorbisInputModule::initInput(const char* infilename, tvSettingsManager&, tvTrackInfo&,
                                      tvSampleContainer& samples) {
    closeInput();
    clearLastError();
    FILE* file = infilename ? std::fopen(infilename, "rb") : nullptr;
    if (!file)
        return fail(tvModuleError::openInput);
    if (ov_open(file, &reader, nullptr, 0) != 0) {
        refusedFile = file;
        return fail("Input does not appear to be an Ogg bitstream.", -2);
    }
    readerOpen = true;
    // libvorbisfile 1.3.7 opens a chained file whose first link holds a single audio page
    // behind that link, and would skip it; an explicit seek to the start reads it.
    if (ov_seekable(&reader) && ov_streams(&reader) > 1)
        ov_raw_seek(&reader, 0);

    samplesDecoded = 0;
    totalSamples = ov_pcm_total(&reader, -1);
    const vorbis_info* info = ov_info(&reader, -1);
    channels = info->channels;
    samplerate = int(info->rate);
    bitrateUpper = info->bitrate_upper;
    bitrateNominal = info->bitrate_nominal;
    bitrateLower = info->bitrate_lower;
    samples.setInputFormat(16, samplerate, channels);
    return 0;
}

void tvOggVorbisInputModule::getInfo(int& numChannels, int& bitrate, int& length, int& rate) {
    if (!readerOpen)
        return;
    numChannels = channels;
    bitrate = int(bitrateNominal);
    if (totalSamples >= 0 && samplerate > 0)
        length = int(totalSamples / samplerate);
    rate = samplerate;
}

int tvOggVorbisInputModule::decodeSamples(tvSampleContainer& samples) {
    if (!readerOpen)
        return fail(tvModuleError::inputNotOpen);
    alignas(int16_t) char pcm[pcmBlockBytes];
    int link = 0;
    const long bytes = ov_read(&reader, pcm, pcmBlockBytes, 0, 2, 1, &link);
    if (bytes < 0)
        return fail("internal decoding error", int(bytes));
    // The container holds one format for the whole file: a link with another channel count
    // would be read as garbled frames, one with another rate would play at the wrong speed.
    const vorbis_info* linkInfo = ov_info(&reader, link);
    if (bytes > 0 && linkInfo && linkInfo->channels != channels)
        return fail("The channel count changes between the chained streams of this file.",
                    OV_EBADLINK);
    if (bytes > 0 && linkInfo && linkInfo->rate != samplerate)
        return fail("The sample rate changes between the chained streams of this file.",
                    OV_EBADLINK);
    const int frames = int(bytes / (2 * channels));
    if (frames == 0)
        return 0;

    const void* block = pcm;
    alignas(int16_t) char reordered[pcmBlockBytes];
    if (channels > 2 && channels <= maxMappedChannels) {
        const int16_t* source = reinterpret_cast<const int16_t*>(pcm);
        int16_t* target = reinterpret_cast<int16_t*>(reordered);
        const int* map = waveOrder[channels];
        for (int f = 0; f < frames; ++f, source += channels, target += channels)
            for (int j = 0; j < channels; ++j)
                target[j] = source[map[j]];
        block = reordered;
    }
    samples.putSamplesInterleaved(block, frames);
    samplesDecoded += frames;
    return frames;
}

float tvOggVorbisInputModule::percentDone() {
    if (totalSamples <= 0)
        return 0.0f;
    return float(double(samplesDecoded) * 100.0 / double(totalSamples));
}

void tvOggVorbisInputModule::closeInput() {
    if (readerOpen)
        ov_clear(&reader);
    readerOpen = false;
    if (refusedFile)
        std::fclose(refusedFile);
    refusedFile = nullptr;
}
