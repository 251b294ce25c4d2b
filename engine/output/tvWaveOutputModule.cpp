/*
 * Buffers decoded samples and writes them to an audio file through libsndfile. prepareOutput
 * copies the settings, and initOutput turns those copies into a libsndfile format, opens the file
 * and tells the sample container which sample width to deliver. encodeSamples then gathers blocks
 * in one buffer that writePending empties, and doneOutput writes the remainder and closes.
 * prepareOutput has to run before initOutput, which ignores the settings manager it is given. A
 * failed write is remembered in writeFailed, which outlives the closed file until the next
 * initOutput.
 */
#include "tvWaveOutputModule.h"

#include "SettingsVariable.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr const char* moduleName = "Wave Output";
// Both the smallest buffer allocated and the fill level that triggers a write: 32768 samples of 16
// bits, or 16384 of the wider types.
constexpr size_t pendingBytes = 64 * 1024;

// Indexed by the waveOutFmt value (WaveOutFmt).
constexpr int subtypeByOutputFormat[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32,
                                         SF_FORMAT_FLOAT};

// Indexed by the waveFileFmt value (WaveFileFmt).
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

// doneOutput leaves file null and nothing pending, so running it again here after a normal finish
// does nothing.
tvWaveOutputModule::~tvWaveOutputModule() {
    doneOutput();
}

const char* tvWaveOutputModule::getModuleName() {
    return moduleName;
}

const char* tvWaveOutputModule::getLastError() {
    return lastErrorText();
}

bool tvWaveOutputModule::isAvailable() {
    return tvSndFileLibrary::isUsable();
}

void tvWaveOutputModule::getDescription(std::string& desc) {
    // The format is 0 until an open succeeds, and desc is then left as it was. doneOutput keeps
    // info, so the description remains available after closing.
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
        return fileFormats[WaveFileFmt::wav].extension;
    return fileFormats[fileFormat].extension;
}

// Values are only copied here; initOutput checks the ranges, so the other methods may meet numbers
// outside the tables.
void tvWaveOutputModule::prepareOutput(tvSettingsManager& mgr) {
    raw = mgr.getValue(SettingsID::waveRaw) != 0;
    wavEx = mgr.getValue(SettingsID::waveWavEx) != 0;
    outputFormat = mgr.getValue(SettingsID::waveOutFmt);
    fileFormat = mgr.getValue(SettingsID::waveFileFmt);
}

int tvWaveOutputModule::initOutput(const char* outfilename, tvSettingsManager&, tvTrackInfo&,
                                   tvSampleContainer& samples) {
    // A file still open is finished first, while info still holds its format: the flush picks the
    // sample type from it. Any error this leaves belongs to the old file and is cleared below.
    doneOutput();
    info = SF_INFO{};
    clearLastError();
    writeFailed = false;

    // The settings page offers only these values; the command line can set any number.
    char text[128];
    if (outputFormat < 0 || outputFormat >= int(std::size(subtypeByOutputFormat))) {
        std::snprintf(text, sizeof(text), "Unsupported wave sample format %d.", outputFormat);
        return fail(text);
    }
    if (!raw && (fileFormat < 0 || fileFormat >= int(std::size(fileFormats)))) {
        std::snprintf(text, sizeof(text), "Unsupported wave file format %d.", fileFormat);
        return fail(text);
    }
    if (!outfilename)
        return fail(tvModuleError::noOutputName);
    if (!sndfile.load())
        return fail(tvModuleError::sndfileMissing);

    int majorFormat = SF_FORMAT_RAW;
    // wavEx counts only for plain WAV and is ignored for AIFF, W64 and raw. For example,
    // fileFormat 0 with wavEx and outputFormat 1 gives SF_FORMAT_WAVEX | SF_FORMAT_PCM_24.
    if (!raw)
        majorFormat = fileFormat == WaveFileFmt::wav && wavEx ? SF_FORMAT_WAVEX
                                                              : fileFormats[fileFormat].majorFormat;
    const int subtype = subtypeByOutputFormat[outputFormat];
    SF_INFO wanted{};
    wanted.samplerate = samples.getInputSamplerate();
    wanted.channels = samples.getInputChannels();
    wanted.format = majorFormat | subtype;
    file = sndfile.open(outfilename, SFM_WRITE, &wanted);
    if (!file)
        return fail(sndfile.strerror(nullptr));
    // Set only after a successful open, so a failed one leaves the format at 0 and getDescription
    // silent.
    info = wanted;

    // 24-bit files take 32-bit samples too: the library keeps their top 24 bits.
    samples.setOutputFormat(subtype == SF_FORMAT_PCM_16 ? 16 : 32,
                            tvSampleContainer::layoutInterleaved);
    return 0;
}

int tvWaveOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (!file)
        return fail(tvModuleError::outputNotOpen);
    int numFrames = 0;
    const void* buffer = samples.getSamplesInterleaved(numFrames);
    // Items are single samples over all channels, not frames. A negative frame count is treated as
    // 0 before the cast, which would otherwise make it huge.
    const size_t items = size_t(info.channels) * size_t(std::max(numFrames, 0));
    if (items == 0)
        return 0;

    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // Float and 32-bit integer samples have the same size, so one item size serves both and the
    // offsets into the buffer hold for either.
    const size_t itemBytes = subtype == SF_FORMAT_PCM_16 ? sizeof(short) : sizeof(int);
    static_assert(sizeof(float) == sizeof(int));
    // The buffer grows when a block overshoots the threshold. With 16-bit stereo blocks of 1152
    // frames (4608 bytes), 14 blocks fill 64512 bytes; the 15th needs 69120, so the buffer is
    // enlarged to that and then written out below. Resizing keeps the samples already gathered,
    // but moves them, so target is computed afterwards.
    if (pending.size() < (pendingItems + items) * itemBytes)
        pending.resize(std::max((pendingItems + items) * itemBytes, pendingBytes));
    char* target = pending.data() + pendingItems * itemBytes;
    if (subtype == SF_FORMAT_FLOAT) {
        // s x 2^-31: the full 32-bit range becomes -1.0 up to +1.0.
        const int* source = static_cast<const int*>(buffer);
        float* floats = reinterpret_cast<float*>(target);
        for (size_t i = 0; i < items; ++i)
            floats[i] = static_cast<float>(source[i]) * 0x1p-31f;
    } else {
        std::memcpy(target, buffer, items * itemBytes);
    }
    pendingItems += items;
    if (pendingItems * itemBytes >= pendingBytes && !writePending())
        return -1;
    // Counts the samples accepted, which may still be waiting in the buffer; a disk error can
    // therefore surface in a later call or in doneOutput.
    return int(items);
}

bool tvWaveOutputModule::writePending() {
    if (pendingItems == 0)
        return true;
    const auto items = sf_count_t(pendingItems);
    // Reset before the write, so a failed block is dropped and not tried again. The vector keeps
    // its size for the next blocks.
    pendingItems = 0;
    sf_count_t written = 0;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        written = sndfile.writeShort(file, reinterpret_cast<const short*>(pending.data()), items);
        break;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        written = sndfile.writeInt(file, reinterpret_cast<const int*>(pending.data()), items);
        break;
    case SF_FORMAT_FLOAT:
        written = sndfile.writeFloat(file, reinterpret_cast<const float*>(pending.data()), items);
        break;
    // Leaves written at 0, so an unexpected sample type is reported as a failed write.
    default:
        break;
    }
    // The library answers a failed write (disk full) with a short count, never a negative one.
    if (written != items) {
        setLastError(sndfile.strerror(file));
        writeFailed = true;
        return false;
    }
    return true;
}

// The flush has to precede the close, and is skipped once a write has failed. In the second
// condition close comes before the writeFailed test, so the handle is released even after a
// failure, while the text of the first error is kept.
void tvWaveOutputModule::doneOutput() {
    if (file && !writeFailed)
        writePending();
    pendingItems = 0;
    // Closing writes the final chunk sizes into the header.
    if (file && sndfile.close(file) != 0 && !writeFailed) {
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
    }
    file = nullptr;
}

bool tvWaveOutputModule::finishFailed() {
    return writeFailed;
}

// Follows the copied settings, not the open file. WAVEX counts as WAV here; raw and W64 output get
// no tags.
TagFormat::Kind tvWaveOutputModule::getTagFormat() {
    if (raw)
        return TagFormat::none;
    if (fileFormat == WaveFileFmt::wav)
        return TagFormat::wav;
    return fileFormat == WaveFileFmt::aiff ? TagFormat::aiff : TagFormat::none;
}
