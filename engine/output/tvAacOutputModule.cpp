/*
 * Turns blocks of 16-bit interleaved samples into an AAC file. initOutput checks the settings,
 * opens the encoder, which dictates the block size, then creates the file and hands the
 * configuration over. encodeSamples collects samples in sampleBuffer until a block is full, and
 * encodeBlock encodes it and passes the bytes to writeBytes. doneOutput flushes the rest and
 * closes both encoder and file; it also runs at the start of initOutput and in the destructor. The
 * sticky writeFailed flag carries a failed write through to finishFailed.
 */
#include "tvAacOutputModule.h"

#include "SettingsVariable.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* moduleName = "AAC (faac) Audio File Encoder";
constexpr const char* libraryName = "libfaac.dll";
constexpr const char* outputExtension = "aac";

constexpr const char* errorEncoder = "Error initializing encoder library.";

// The settings' ranges. AAC carries at most 6144 bits per channel and frame of 1024 samples:
// 576 kbps per channel at 96 kHz, the highest rate. A lowpass above 48000 Hz, half of it, does
// nothing. The quantiser quality is the layer's range.
constexpr int64_t maxKbpsPerChannel = 576;
// Also the upper limit checkSettings puts on a manual bandwidth; it does not depend on the input's
// actual sample rate.
constexpr int maxBandwidth = 48000;

constexpr int sampleBits = 16;
constexpr size_t descriptionSize = 256; // 255 characters and the terminator

// The encoder wants the channels in AAC element order (centre first, LFE last); wave order
// has the front pair first. Output channel i takes input channel map[i].
constexpr int maxMappedChannels = 6;
// Row n - 1 serves n channels. In the six-channel row, output 3 takes input 4 (RL) and output 5
// takes input 3 (LFE).
constexpr int channelMaps[][maxMappedChannels] = {
    {0},
    {0, 1},
    {2, 0, 1},          // L R C becomes C L R
    {2, 0, 1, 3},       //
    {2, 0, 1, 3, 4},    // FL FR C RL RR becomes C FL FR RL RR
    {2, 0, 1, 4, 5, 3}, // FL FR C LFE RL RR becomes C FL FR RL RR LFE
    // More than six: the front three in AAC order, the rest keep their places.
    {2, 0, 1, 3, 4, 5},
};

// Needs channels to be at least 1, which initOutput has checked before configure gets here. Seven
// or more share the last row: 8 channels give min(8, 7) - 1 = row 6.
const int* channelMapFor(int channels) {
    return channelMaps[std::min(channels, 7) - 1];
}

} // namespace

tvAacOutputModule::tvAacOutputModule() : tvOutputModule(moduleAacOutput) {}

// A file still open is flushed and closed here, so dropping the module does not lose the samples
// waiting in sampleBuffer.
tvAacOutputModule::~tvAacOutputModule() {
    doneOutput();
}

const char* tvAacOutputModule::getModuleName() {
    return moduleName;
}

const char* tvAacOutputModule::getLastError() {
    return lastErrorText();
}

// Uses a library object of its own, so the functions this module may already have resolved stay
// untouched. Only the open function is looked up; loadLibrary asks for the full set.
bool tvAacOutputModule::isAvailable() {
    tvDynamicLibrary probe;
    return probe.load(libraryName) && probe.symbol("aacEncOpenResampling") != nullptr;
}

// Works between a successful initOutput and doneOutput; without an encoder handle desc keeps what
// the caller had in it.
void tvAacOutputModule::getDescription(std::string& desc) {
    if (!handle)
        return;
    desc = describeConfiguration(*encoder.getConfiguration(handle), channels, bitrateMode);
    if (streamRate != samplerate)
        desc += ", resampled from " + std::to_string(samplerate) + " Hz";
}

const char* tvAacOutputModule::getOutputExtension() {
    return outputExtension;
}

// The bit rate in the record is per channel and in bit/s. With MPEG-4, 64000 bit/s, 2 channels and
// a lowpass of 16000 Hz, the text is "MPEG-4 AAC, 64 kbps/channel, 2 channels, lowpass 16000 Hz",
// followed by the options that are switched on.
std::string tvAacOutputModule::describeConfiguration(const aacEncConfiguration& config,
                                                     int channels, bool bitrateMode) {
    char text[descriptionSize];
    std::snprintf(text, sizeof(text), "MPEG-%u AAC, %s%u%s, %u channels, lowpass %u Hz%s%s%s",
                  config.mpegVersion == AACENC_MPEG4 ? 4u : 2u, bitrateMode ? "" : "Quality ",
                  unsigned(bitrateMode ? config.bitRate / 1000 : config.quantqual),
                  bitrateMode ? " kbps/channel" : "", unsigned(channels), config.bandWidth,
                  config.allowMidside == 1 ? ", Mid/Side" : "",
                  config.useTns == 1 ? ", Temporal Noise Shaping" : "",
                  config.useLfe == 1 ? ", LFE channel" : "");
    return text;
}

std::string tvAacOutputModule::checkSettings(tvSettingsManager& mgr, int channels) {
    char text[descriptionSize];
    // Every method other than quality counts as a bit rate, the same test configure makes, so the
    // value checked is the one that gets used.
    if (mgr.getValue(SettingsID::BRCmethod) != AacBRCmethod::quality) {
        // 0 would leave the layer in quality mode, described as 0 kbps per channel.
        const int kbps = mgr.getValue(SettingsID::bitrate);
        // The setting is the total of the channels, so the limit grows with them: 576 * 2 = 1152
        // kbps for stereo. A channel count below 1 is counted as one here and refused later in
        // initOutput.
        const int64_t most = maxKbpsPerChannel * std::max(channels, 1);
        if (kbps < 1 || kbps > most) {
            std::snprintf(text, sizeof(text),
                          "the AAC bit rate %d kbps is out of range (1 to %lld kbps for %d %s)",
                          kbps, static_cast<long long>(most), channels,
                          channels == 1 ? "channel" : "channels");
            return text;
        }
    } else {
        const int quality = mgr.getValue(SettingsID::quality);
        if (quality < AACENC_QUALITY_MIN || quality > AACENC_QUALITY_MAX) {
            std::snprintf(text, sizeof(text), "the AAC quality %d is out of range (%d to %d)",
                          quality, AACENC_QUALITY_MIN, AACENC_QUALITY_MAX);
            return text;
        }
    }
    // The manual bandwidth matters only with the automatic choice off; a stale value out of range
    // is no reason to refuse otherwise.
    if (mgr.getValue(SettingsID::autoBandwidth) == 0) {
        const int bandwidth = mgr.getValue(SettingsID::bandwidth);
        if (bandwidth < 0 || bandwidth > maxBandwidth) {
            std::snprintf(text, sizeof(text),
                          "the AAC bandwidth %d Hz is out of range (0 to %d Hz)", bandwidth,
                          maxBandwidth);
            return text;
        }
    }
    return {};
}

// The library stays loaded from one file to the next, so later calls return at once.
bool tvAacOutputModule::loadLibrary() {
    if (library.isLoaded() && encoder.open)
        return true;
    return library.load(libraryName, {{"aacEncOpenResampling", encoder.open},
                                      {"aacEncGetCurrentConfiguration", encoder.getConfiguration},
                                      {"aacEncSetConfiguration", encoder.setConfiguration},
                                      {"aacEncEncode", encoder.encode},
                                      {"aacEncClose", encoder.close},
                                      {"aacEncGetEncodedRate", encoder.encodedRate}});
}

// Returns 0 when the file is ready for encodeSamples and -1 otherwise, with the reason in the last
// error. A failure after the encoder was opened goes through doneOutput, which gives the handle
// back.
int tvAacOutputModule::initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo&,
                                  tvSampleContainer& samples) {
    // Finishes a file still in progress. That can itself set an error or writeFailed, so both are
    // reset only after it.
    doneOutput();
    clearLastError();
    writeFailed = false;
    samplerate = samples.getInputSamplerate();
    channels = samples.getInputChannels();
    // Everything that can fail before the file is made does so first, so that a failed start
    // leaves no empty file behind.
    if (const std::string refusal = checkSettings(mgr, channels); !refusal.empty())
        return fail(refusal);
    // The order matters: the functions must be resolved before open is called, and open fills in
    // blockSamples and maxOutputBytes, which are tested last. A size of 0 would leave
    // encodeSamples unable to make progress.
    if (samplerate <= 0 || channels <= 0 || !loadLibrary() ||
        !(handle = encoder.open(static_cast<unsigned long>(samplerate), unsigned(channels),
                                &blockSamples, &maxOutputBytes)) ||
        blockSamples == 0 || maxOutputBytes == 0) {
        setLastError(errorEncoder);
        doneOutput();
        return -1;
    }
    streamRate = int(encoder.encodedRate(static_cast<unsigned long>(samplerate)));
    file = outfilename ? std::fopen(outfilename, "wb") : nullptr;
    if (!file) {
        setLastError(tvModuleError::openOutput);
        doneOutput();
        return -1;
    }
    // blockSamples counts the samples of the channels together, as fillCount does, so the buffer
    // needs no factor for channels.
    sampleBuffer.assign(blockSamples, 0);
    fillCount = 0;
    outputBuffer.assign(maxOutputBytes, 0);
    configure(mgr);
    // Must agree with AACENC_INPUT_16BIT in configure and with the int16_t reads in encodeSamples.
    samples.setOutputFormat(sampleBits, tvSampleContainer::layoutInterleaved);
    return 0;
}

// Changes the record the encoder already holds and then passes it back, so fields not set here
// keep the encoder's own values. Needs an open handle and at least one channel.
void tvAacOutputModule::configure(tvSettingsManager& mgr) {
    aacEncConfiguration* config = encoder.getConfiguration(handle);
    config->mpegVersion =
        mgr.getValue(SettingsID::mpegVer) == AacMpegVer::mpeg4 ? AACENC_MPEG4 : AACENC_MPEG2;
    switch (mgr.getValue(SettingsID::objectType)) {
    case AacObjectType::lowComplexity:
        config->aacObjectType = AACENC_LOW;
        break;
    case AacObjectType::ltp:
        config->aacObjectType = AACENC_LTP;
        break;
    default:
        config->aacObjectType = AACENC_MAIN;
        break;
    }
    config->allowMidside = unsigned(mgr.getValue(SettingsID::allowMS));
    config->useLfe = unsigned(mgr.getValue(SettingsID::useLFE));
    config->useTns = unsigned(mgr.getValue(SettingsID::useTNS));
    config->shortctl = AACENC_SHORTCTL_NORMAL;
    config->inputFormat = AACENC_INPUT_16BIT;
    // 0 asks for the automatic lowpass, so a manual bandwidth of 0 has the same effect.
    config->bandWidth = mgr.getValue(SettingsID::autoBandwidth) != 0
                            ? 0
                            : unsigned(mgr.getValue(SettingsID::bandwidth));
    bitrateMode = mgr.getValue(SettingsID::BRCmethod) != AacBRCmethod::quality;
    if (bitrateMode) {
        // The record wants bit/s per channel: 128 kbps in stereo becomes 128 * 1000 / 2 = 64000.
        // The lower bound of 0 keeps a negative number from wrapping to a huge unsigned one.
        config->bitRate =
            static_cast<unsigned long>(std::max(mgr.getValue(SettingsID::bitrate), 0)) * 1000 /
            unsigned(channels);
        config->quantqual = 0;
    } else {
        config->bitRate = 0;
        config->quantqual =
            static_cast<unsigned long>(std::max(mgr.getValue(SettingsID::quality), 0));
    }
    const int* map = channelMapFor(channels);
    // Channels from the seventh on keep the mapping already in the record.
    for (int i = 0; i < std::min(channels, maxMappedChannels); ++i)
        config->channel_map[i] = map[i];
    encoder.setConfiguration(handle, config);
}

bool tvAacOutputModule::writeBytes(const unsigned char* data, size_t size) {
    // A short write (a full disk) must not pass for a converted file.
    if (writeFailed || std::fwrite(data, 1, size, file) != size) {
        // Once set, later calls skip the write, so nothing is appended behind a gap.
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
        return false;
    }
    return true;
}

// Called with 0 samples it passes a null buffer, which asks the encoder for frames it still holds.
// The result is the number of bytes written; 0 means that the encoder only took the samples in,
// and a negative number is a failure.
int tvAacOutputModule::encodeBlock(unsigned numSamples) {
    const int bytes = encoder.encode(handle, numSamples ? sampleBuffer.data() : nullptr, numSamples,
                                     outputBuffer.data(), unsigned(maxOutputBytes));
    if (bytes > 0 && !writeBytes(outputBuffer.data(), size_t(bytes)))
        return -1;
    return bytes;
}

// Cuts blocks of any length into the encoder's size. With blockSamples 2048, 1500 stereo frames
// are 3000 samples: 2048 are encoded and 952 wait in sampleBuffer for the next call. Returns the
// result of the last block encoded, or 0 when none became full.
int tvAacOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (!file || !handle)
        return fail(tvModuleError::outputNotOpen);
    int numFrames = 0;
    const auto* source = static_cast<const int16_t*>(samples.getSamplesInterleaved(numFrames));
    if (!source)
        return 0;
    size_t remaining = size_t(numFrames) * size_t(channels);
    int result = 0;
    while (remaining > 0) {
        const size_t taken = std::min<size_t>(blockSamples - fillCount, remaining);
        std::memcpy(sampleBuffer.data() + fillCount, source, taken * sizeof(int16_t));
        fillCount += taken;
        source += taken;
        remaining -= taken;
        // Here the input is used up, as taken was limited by remaining; the partial block stays
        // for the next call or for doneOutput.
        if (fillCount < blockSamples)
            break;
        result = encodeBlock(unsigned(blockSamples));
        // Cleared before the result is looked at, so that doneOutput does not encode a failed
        // block a second time.
        fillCount = 0;
        if (result < 0)
            return result;
    }
    return result;
}

// May be called repeatedly and after a failed start: each part acts only on what is open. Samples
// are flushed only when there is also a file to take them.
void tvAacOutputModule::doneOutput() {
    if (handle) {
        if (file) {
            // The last, short block; the encoder pads it.
            if (fillCount > 0)
                encodeBlock(unsigned(fillCount));
            // Drains the encoder's delayed frames. It ends at 0, and also at a negative result, so
            // a full disk cannot keep it looping.
            while (encodeBlock(0) > 0) {
            }
        }
        encoder.close(handle);
        handle = nullptr;
    }
    // The last buffered bytes reach the disk only here.
    if (file && std::fclose(file) != 0 && !writeFailed) {
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
    }
    file = nullptr;
    fillCount = 0;
    sampleBuffer = {};
    outputBuffer = {};
}

// Meaningful after doneOutput, since the flush and the closing of the file can fail too. The flag
// lasts until the next initOutput.
bool tvAacOutputModule::finishFailed() {
    return writeFailed;
}

TagFormat::Kind tvAacOutputModule::getTagFormat() {
    return TagFormat::id3Front;
}
