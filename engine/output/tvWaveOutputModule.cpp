#include "tvWaveOutputModule.h"

#include "SettingsVariable.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr const char* moduleName = "Wave Output";
constexpr size_t errorTextLimit = 255;

// waveOutFmt 0..3.
constexpr int subtypeByOutputFormat[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32,
                                         SF_FORMAT_FLOAT};

// waveFileFmt 0..2.
struct FileFormat {
    int majorFormat;
    const char* extension;
};
constexpr FileFormat fileFormats[] = {
    {SF_FORMAT_WAV, "wav"}, {SF_FORMAT_AIFF, "aiff"}, {SF_FORMAT_W64, "w64"}};

struct ContainerName {
    int majorFormat;
    const char* name;
};
constexpr ContainerName containerNames[] = {{SF_FORMAT_WAV, "Microsoft WAV"},
                                            {SF_FORMAT_WAVEX, "Microsoft WAV"},
                                            {SF_FORMAT_AIFF, "Apple AIFF"},
                                            {SF_FORMAT_W64, "SoundForge WAVE 64"}};
constexpr const char* otherContainerName = "Raw Audio";
constexpr const char* rawExtension = "raw";

} // namespace

tvWaveOutputModule::tvWaveOutputModule() : tvOutputModule(moduleWaveOutput) {}

tvWaveOutputModule::~tvWaveOutputModule() {
    doneOutput();
}

const char* tvWaveOutputModule::getModuleName() {
    return moduleName;
}

const char* tvWaveOutputModule::getLastError() {
    return errorText.c_str();
}

bool tvWaveOutputModule::isAvailable() {
    return tvSndFileLibrary::isUsable();
}

void tvWaveOutputModule::getDescription(std::string& desc) {
    if (info.format == 0)
        return;
    const char* container = otherContainerName;
    for (const ContainerName& entry : containerNames)
        if (entry.majorFormat == (info.format & SF_FORMAT_TYPEMASK))
            container = entry.name;
    char text[256];
    std::snprintf(text, sizeof(text), "%s, %u Hz, %u channels", container,
                  unsigned(info.samplerate), unsigned(info.channels));
    desc = text;
}

const char* tvWaveOutputModule::getOutputExtension() {
    if (raw)
        return rawExtension;
    // An unknown file format fails in initOutput; until then it is named like the default.
    if (fileFormat < 0 || fileFormat >= int(std::size(fileFormats)))
        return fileFormats[0].extension;
    return fileFormats[fileFormat].extension;
}

void tvWaveOutputModule::prepareOutput(tvSettingsManager& mgr) {
    raw = mgr.getValue(SettingsID::waveRaw) != 0;
    wavEx = mgr.getValue(SettingsID::waveWavEx) != 0;
    outputFormat = mgr.getValue(SettingsID::waveOutFmt);
    fileFormat = mgr.getValue(SettingsID::waveFileFmt);
}

int tvWaveOutputModule::initOutput(const char* outfilename, tvSettingsManager&, tvTrackInfo&,
                                   tvSampleContainer& samples) {
    doneOutput();
    info = SF_INFO{};
    errorText.clear();
    writeFailed = false;

    // The settings page offers only these values; the command line can set any number.
    char text[128];
    if (outputFormat < 0 || outputFormat >= int(std::size(subtypeByOutputFormat))) {
        std::snprintf(text, sizeof(text), "Unsupported wave sample format %d.", outputFormat);
        setError(text);
        return -1;
    }
    if (!raw && (fileFormat < 0 || fileFormat >= int(std::size(fileFormats)))) {
        std::snprintf(text, sizeof(text), "Unsupported wave file format %d.", fileFormat);
        setError(text);
        return -1;
    }
    if (!outfilename) {
        setError("No output file name.");
        return -1;
    }
    if (!sndfile.load()) {
        setError("libsndfile.dll cannot be loaded.");
        return -1;
    }

    int majorFormat = SF_FORMAT_RAW;
    if (!raw)
        majorFormat =
            fileFormat == 0 && wavEx ? SF_FORMAT_WAVEX : fileFormats[fileFormat].majorFormat;
    const int subtype = subtypeByOutputFormat[outputFormat];
    SF_INFO wanted{};
    wanted.samplerate = samples.getInputSamplerate();
    wanted.channels = samples.getInputChannels();
    wanted.format = majorFormat | subtype;
    file = sndfile.open(outfilename, SFM_WRITE, &wanted);
    if (!file) {
        setError(sndfile.strerror(nullptr));
        return -1;
    }
    info = wanted;

    // 24-bit files take 32-bit samples too: the library keeps their top 24 bits.
    samples.setOutputFormat(subtype == SF_FORMAT_PCM_16 ? 16 : 32,
                            tvSampleContainer::layoutInterleaved);
    return 0;
}

int tvWaveOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (!file) {
        setError("No output file is open.");
        return -1;
    }
    int numFrames = 0;
    const void* buffer = samples.getSamplesInterleaved(numFrames);
    const sf_count_t items = sf_count_t(info.channels) * numFrames;
    if (items <= 0)
        return 0;

    sf_count_t written = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        written = sndfile.writeShort(file, static_cast<const short*>(buffer), items);
        break;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        written = sndfile.writeInt(file, static_cast<const int*>(buffer), items);
        break;
    case SF_FORMAT_FLOAT: {
        // s x 2^-31: the full 32-bit range becomes -1.0 up to +1.0.
        if (floatBuffer.size() < size_t(items))
            floatBuffer.resize(size_t(items));
        const int* source = static_cast<const int*>(buffer);
        for (sf_count_t i = 0; i < items; ++i)
            floatBuffer[size_t(i)] = static_cast<float>(source[i]) * 0x1p-31f;
        written = sndfile.writeFloat(file, floatBuffer.data(), items);
        break;
    }
    default:
        setError(sndfile.strerror(file));
        return -1;
    }
    // The library answers a failed write (disk full) with a short count, never a negative one.
    if (written != items) {
        setError(sndfile.strerror(file));
        writeFailed = true;
        return -1;
    }
    return int(written);
}

void tvWaveOutputModule::doneOutput() {
    // Closing writes the final chunk sizes into the header.
    if (file && sndfile.close(file) != 0 && !writeFailed) {
        writeFailed = true;
        setError("could not write output file");
    }
    file = nullptr;
}

bool tvWaveOutputModule::finishFailed() {
    return writeFailed;
}

void tvWaveOutputModule::setError(const char* text) {
    errorText.assign(text ? text : "");
    if (errorText.size() > errorTextLimit)
        errorText.resize(errorTextLimit);
}
