/*
 * Encodes interleaved samples to MP3 through functions bound at run time from a layer over LAME,
 * into a bare MP3 file or one wrapped in a RIFF WAVE header. initOutput obtains an encoder, opens
 * the file and fixes the buffer sizes; encodeSamples cuts what arrives into encoder frames;
 * doneOutput flushes, completes the header or the tag and gives the encoder up. In a gapless
 * sequence the encoder outlives its module object: it waits in a single mutex-guarded slot until
 * the next initOutput takes it over. prepareOutput has to run before initOutput, because it
 * chooses between the two kinds of file.
 */
#include "tvLameOutputModule.h"

#include "Mp3WaveHeader.h"
#include "SettingsVariable.h"
#include "TagWriter.h"
#include "tvDynamicLibrary.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include "nlame.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr const char* moduleName = "LAME mp3 Encoder";
constexpr const char* libraryName = "nlame.dll";
// Bytes of room given to each encode or flush call. initOutput limits the frames per call so that
// the output of one call fits.
constexpr int mp3BufferSize = 16384;

// LAME's bit rates and VBR qualities; it would quietly put any other value in their range.
constexpr int lowestBitrate = 8;
constexpr int highestBitrate = 320;
constexpr int bestVbrQuality = 0;
constexpr int worstVbrQuality = 9;

// Counts successful creations only. An encoder taken over from the slot does not raise it, so the
// count shows whether a gapless sequence really kept its encoder. It is atomic because it is
// changed outside the mutex.
std::atomic<int> instancesCreated{0};
std::mutex savedEncoderMutex;

// Formats the library's message and drops it; failures reach the caller through return values
// instead.
void discardMessage(const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
}

// Keeps the low 16 bits and drops the rest: 0x12345 is stored as 45 23. putLE32 relies on this
// when it passes its whole value for the lower half.
void putLE16(unsigned char* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void putLE32(unsigned char* at, uint32_t value) {
    putLE16(at, value);
    putLE16(at + 2, value >> 16);
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t getLE32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The offset counts from the start of the file, and the stream is left behind the bytes written,
// so a caller that wants to append has to seek to the end again.
bool writeAt(FILE* file, long offset, const unsigned char* data, size_t size) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(data, 1, size, file) == size;
}

} // namespace

// The layer's functions, resolved once per load.
struct tvLameOutputModule::Library {
    bool load() {
        const tvDynamicLibrary::Symbol symbols[] = {
            {"nlame_get_api_version", getApiVersion},
            {"nlame_new", create},
            {"nlame_delete", destroy},
            {"nlame_callback_set", setCallback},
            {"nlame_var_set_int", setInt},
            {"nlame_var_get_int", getInt},
            {"nlame_init_params", initParams},
            {"nlame_encode_buffer_mono", encodeMono},
            {"nlame_encode_buffer_interleaved", encodeInterleaved},
            {"nlame_encode_flush", flush},
            {"nlame_encode_flush_nogap", flushNogap},
            {"nlame_write_vbr_infotag", writeVbrTag},
            {"nlame_lame_version_get", versionText},
            {"nlame_lame_string_get", libraryText}};
        if (!library.load(libraryName, symbols))
            return false;
        // The version can only be asked once the symbols are bound, so a layer that is too old is
        // found after loading and unbound again. Callers see the same false as for a missing
        // library.
        if (getApiVersion() >= 1)
            return true;
        library.unbind(symbols);
        return false;
    }

    tvDynamicLibrary library;
    decltype(&nlame_get_api_version) getApiVersion = nullptr;
    decltype(&nlame_new) create = nullptr;
    decltype(&nlame_delete) destroy = nullptr;
    decltype(&nlame_callback_set) setCallback = nullptr;
    decltype(&nlame_var_set_int) setInt = nullptr;
    decltype(&nlame_var_get_int) getInt = nullptr;
    decltype(&nlame_init_params) initParams = nullptr;
    decltype(&nlame_encode_buffer_mono) encodeMono = nullptr;
    decltype(&nlame_encode_buffer_interleaved) encodeInterleaved = nullptr;
    decltype(&nlame_encode_flush) flush = nullptr;
    decltype(&nlame_encode_flush_nogap) flushNogap = nullptr;
    decltype(&nlame_write_vbr_infotag) writeVbrTag = nullptr;
    decltype(&nlame_lame_version_get) versionText = nullptr;
    decltype(&nlame_lame_string_get) libraryText = nullptr;
};

// An encoder parked between two files of a gapless sequence. It keeps the library loaded,
// since the instance lives in it. One that is never taken over is finished into its file.
struct tvLameOutputModule::SavedEncoder {
    SavedEncoder() = default;
    // The member defaults have already set instance to null here, so the finish() inside the
    // assignment has nothing to do.
    SavedEncoder(SavedEncoder&& other) noexcept { *this = std::move(other); }
    // The target may itself hold a live encoder, whose last MP3 data would be lost if it were
    // overwritten, so that one is finished first. The source's instance becomes null, which keeps
    // its destructor from flushing and deleting the same encoder again.
    SavedEncoder& operator=(SavedEncoder&& other) noexcept {
        if (this != &other) {
            finish();
            library = std::move(other.library);
            instance = std::exchange(other.instance, nullptr);
            samplerate = other.samplerate;
            channels = other.channels;
            end = std::move(other.end);
        }
        return *this;
    }
    ~SavedEncoder() { finish(); }

    // The normal flush, written where the stream ended (before its ID3v1 tag, or into the
    // data of its wave header), then the instance is deleted.
    void finish() {
        // Makes finish() repeatable: after a move, or after an earlier finish, the destructor's
        // call does nothing.
        if (!instance)
            return;
        // The order matters: the flush needs the live instance, and deleting the instance needs
        // the loaded library. The flushed bytes lie in this local buffer, so they can still be
        // written after both are gone.
        std::vector<unsigned char> buffer(mp3BufferSize);
        const int flushed = library->flush(instance, buffer.data(), mp3BufferSize);
        library->destroy(instance);
        instance = nullptr;
        library.reset();
        if (flushed > 0 && !end.filename.empty())
            appendToFile(buffer.data(), size_t(flushed));
    }

    // The file was closed long ago, so it is opened again for update, which neither creates nor
    // truncates it. If it cannot be opened, the flushed data is dropped without a report.
    void appendToFile(const unsigned char* data, size_t size) {
        FILE* file = std::fopen(end.filename.c_str(), "r+b");
        if (!file)
            return;
        if (end.waveHeader) {
            unsigned char header[Mp3WaveHeader::size];
            if (std::fread(header, 1, sizeof(header), file) == sizeof(header) &&
                std::memcmp(header, "RIFF", 4) == 0) {
                // The new size is the one stored in the file plus the appended bytes: 1000 stored
                // and 200 flushed give 1200, from which the RIFF size is derived as well.
                const uint32_t dataSize =
                    getLE32(header + Mp3WaveHeader::dataSizeOffset) + uint32_t(size);
                unsigned char field[4];
                // This seek finds the end of the data and is also required by C between reading
                // and writing on the same update stream.
                std::fseek(file, 0, SEEK_END);
                std::fwrite(data, 1, size, file);
                putLE32(field, Mp3WaveHeader::riffSizeFor(dataSize));
                writeAt(file, Mp3WaveHeader::riffSizeOffset, field, 4);
                putLE32(field, dataSize);
                writeAt(file, Mp3WaveHeader::dataSizeOffset, field, 4);
            }
        } else if (std::fseek(file, end.hasId3Tag ? -long(end.id3Tag.size()) : 0, SEEK_END) == 0) {
            // The seek went back by the length of the tag, so the MP3 data overwrites the old tag
            // and the tag is written again behind it. An ID3v1 tag is only found at the very end
            // of a file.
            std::fwrite(data, 1, size, file);
            if (end.hasId3Tag)
                std::fwrite(end.id3Tag.data(), 1, end.id3Tag.size(), file);
        }
        std::fclose(file);
    }

    std::unique_ptr<Library> library;
    nlame_instance_t* instance = nullptr;
    int samplerate = 0;
    int channels = 0;
    // The file the stream last went to and what stands at its end, which is all that finish()
    // needs to add the last data there.
    StreamEnd end;
};

// Created on first use and destroyed at program exit, where the destructor finishes an encoder
// nobody took over. Callers hold savedEncoderMutex while they use the reference.
tvLameOutputModule::SavedEncoder& tvLameOutputModule::savedSlot() {
    static SavedEncoder slot;
    return slot;
}

// Moving out leaves the slot without an instance, so two modules starting at once cannot get the
// same encoder. The result is empty when nothing was parked.
tvLameOutputModule::SavedEncoder tvLameOutputModule::takeSavedEncoder() {
    std::lock_guard<std::mutex> guard(savedEncoderMutex);
    return std::move(savedSlot());
}

// The slot holds one encoder. If another is still parked, the assignment finishes it into its own
// file, with the mutex held; finish() does not take the mutex itself, so this cannot deadlock.
void tvLameOutputModule::parkEncoder(SavedEncoder encoder) {
    std::lock_guard<std::mutex> guard(savedEncoderMutex);
    savedSlot() = std::move(encoder);
}

// The encoder is taken out under the lock but flushed after the lock is released, so the file
// access does not hold up other modules.
void tvLameOutputModule::finishSavedEncoder() {
    takeSavedEncoder().finish();
}

int tvLameOutputModule::createdInstanceCount() {
    return instancesCreated;
}

tvLameOutputModule::tvLameOutputModule() : tvOutputModule(moduleLameOutput) {}

// Closes an output that is still open, and parks or deletes the encoder as usual. With nothing
// open it has no effect.
tvLameOutputModule::~tvLameOutputModule() {
    doneOutput();
}

const char* tvLameOutputModule::getModuleName() {
    return moduleName;
}

const char* tvLameOutputModule::getLastError() {
    return lastErrorText();
}

// Binds only the version query instead of the whole function table. The resampler query is
// optional: a layer without it counts as available.
bool tvLameOutputModule::isAvailable() {
    tvDynamicLibrary probe;
    decltype(&nlame_get_api_version) apiVersion = nullptr;
    if (!probe.load(libraryName, {{"nlame_get_api_version", apiVersion}}) || apiVersion() < 1)
        return false;
    // The layer loads its resampler only when an input needs it; the module works only when
    // it can.
    decltype(&nlame_resampler_available) resamplerAvailable = nullptr;
    probe.bindOptional({{"nlame_resampler_available", resamplerAvailable}});
    return !resamplerAvailable || resamplerAvailable();
}

void tvLameOutputModule::getDescription(std::string& desc) {
    desc = description;
}

// Loads its own copy of the function table, so it works without an open output. When loading
// fails, only special 1 gets a text and the other values leave version as it was. The text is
// copied into version before probe goes out of scope and releases the library.
void tvLameOutputModule::getVersionString(std::string& version, int special) {
    Library probe;
    if (!probe.load()) {
        if (special == 1)
            version = "N/A";
        return;
    }
    const char* text = nullptr;
    switch (special) {
    case 0:
        text = probe.versionText(0);
        break;
    case 1:
        text = probe.libraryText(2);
        break;
    case 2:
        text = probe.libraryText(3);
        break;
    default:
        return;
    }
    version = text ? text : "";
}

// Depends on the choice made in prepareOutput, so ask for the extension only after that call.
const char* tvLameOutputModule::getOutputExtension() {
    return waveHeader ? "wav" : "mp3";
}

void tvLameOutputModule::prepareOutput(tvSettingsManager& mgr) {
    waveHeader = mgr.getValue(SettingsID::writeWaveHeader) != 0;
}

// Returns 0 once the module is ready for encodeSamples. After a failure the file or the encoder
// may still be held; doneOutput, the next initOutput or the destructor releases them.
int tvLameOutputModule::initOutput(const char* outfilename, tvSettingsManager& mgr,
                                   tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    // An output left open is closed first, while gapless, lastFile and the buffers still describe
    // it; the assignments below would overwrite them.
    if (file || instance)
        doneOutput();
    description.clear();
    writeFailed = false;
    clearLastError();
    // Checked before the slot is touched, so refused settings leave a parked encoder where it is.
    if (const std::string refusal = checkSettings(mgr); !refusal.empty())
        return fail(refusal);
    mp3Buffer.assign(mp3BufferSize, 0);
    channels = samples.getInputChannels();
    samplerate = samples.getInputSamplerate();
    gapless = mgr.getValue(SettingsID::noGap) == 1;
    lastFile = mgr.getValue(SettingsID::isLastFile) == 1;

    // A parked encoder goes on only with the stream it was made for; any other is finished
    // into its own file first.
    SavedEncoder saved = takeSavedEncoder();
    // For example, a parked 44100 Hz stereo encoder continues with a 44100 Hz stereo track, while
    // a 48000 Hz track gets a new one. An encoder taken over skips createInstance and keeps the
    // parameters it was initialised with.
    if (gapless && saved.instance && saved.samplerate == samplerate && saved.channels == channels) {
        library = std::move(saved.library);
        instance = std::exchange(saved.instance, nullptr);
        // Until doneOutput replaces it, this still names the previous file. If the new file cannot
        // be opened, the rest of the stream therefore goes where it belongs.
        pendingEnd = std::move(saved.end);
        instanceReady = true;
    } else {
        // Does nothing when the slot was empty. Otherwise the previous file is completed before
        // the new one is opened.
        saved.finish();
        const int created = createInstance(mgr);
        if (created < 0)
            return created;
    }

    buildDescription(mgr);
    outputFilename = outfilename ? outfilename : "";

    hasId3Tag = false;
    // Copied now and held until doneOutput, since the tag has to follow the last MP3 data. A null
    // pointer means the file gets none.
    if (const unsigned char* tag = trackinfo.getId3v1Tag()) {
        std::memcpy(id3Tag.data(), tag, id3Tag.size());
        hasId3Tag = true;
    }

    file = std::fopen(outputFilename.c_str(), "wb");
    if (!file)
        return fail(tvModuleError::openOutput);

    // The tag goes in first: put in front later, it would make the whole file be written
    // again (LAME's info frame is written after it, where the stream starts).
    wroteId3v2 = false;
    if (sourceTags && !waveHeader) {
        TagWriter::Options options;
        // Only the value 3 selects ID3v2.3; every other setting gives version 4.
        options.id3v2Version = mgr.getValue(SettingsID::id3v2Version) == 3 ? 3 : 4;
        options.pictures = sourcePictures;
        const std::string tag = TagWriter::renderId3v2(*sourceTags, options);
        if (!tag.empty() && std::fwrite(tag.data(), 1, tag.size(), file) != tag.size())
            return fail(tvModuleError::writeOutput);
        wroteId3v2 = !tag.empty();
    }

    // Sources of up to 16 bits are fed as 16-bit samples and deeper ones as 32-bit. The flag also
    // sets the sample size of 2 or 4 bytes in all buffer arithmetic, so it has to match the
    // container's output format.
    samples32 = samples.getInputBits() > 16;
    samples.setOutputFormat(samples32 ? 32 : 16, tvSampleContainer::layoutInterleaved);

    frameSize = library->getInt(instance, NLAME_VAR_FRAMESIZE);
    if (frameSize <= 0)
        return -1;
    // One encoder frame of input: 1152 frames of 16-bit stereo take 1152 * 2 * 2 = 4608 bytes.
    frameBuffer.assign(size_t(frameSize) * size_t(channels) * (samples32 ? 4 : 2), 0);
    // LAME resamples a low rate up, and a frame of a few hundred Hz would become more MP3 data
    // than the output buffer holds: such input goes to the encoder in pieces that make at
    // most one MP3 frame each.
    const int outRate = library->getInt(instance, NLAME_VAR_OUT_SAMPLERATE);
    // With 576 frames per MP3 frame and 400 Hz raised to 8000 Hz, a call gets 576 * 400 / 8000 =
    // 28 frames, rounded down. The minimum of 1 keeps the loop in encodeFrames moving when the
    // division gives 0.
    framesPerCall = outRate > samplerate
                        ? int(std::max<int64_t>(1, int64_t(frameSize) * samplerate / outRate))
                        : frameSize;
    fillCount = 0;
    totalFrames = 0;
    totalBytes = 0;

    if (waveHeader && !writeWaveHeader())
        return fail(tvModuleError::writeOutput);
    return 0;
}

// Returns an empty string for acceptable settings, otherwise the text of the refusal. Only the
// value that the chosen mode uses is checked: 321 kbps is refused in bit rate mode but does not
// matter in quality mode, where a quality of 10 is refused.
std::string tvLameOutputModule::checkSettings(tvSettingsManager& mgr) {
    char text[256];
    if (mgr.getValue(SettingsID::lameQualityOrBitrate) == LameQualityOrBitrate::bitrate) {
        const int bitrate = mgr.getValue(SettingsID::lameBitrate);
        if (bitrate >= lowestBitrate && bitrate <= highestBitrate)
            return {};
        std::snprintf(text, sizeof(text),
                      "the MP3 bit rate %d kbps is out of range (%d to %d kbps)", bitrate,
                      lowestBitrate, highestBitrate);
    } else {
        const int quality = mgr.getValue(SettingsID::lameQuality);
        if (quality >= bestVbrQuality && quality <= worstVbrQuality)
            return {};
        std::snprintf(text, sizeof(text), "the MP3 VBR quality %d is out of range (%d to %d)",
                      quality, bestVbrQuality, worstVbrQuality);
    }
    return text;
}

// Sets all parameters before nlame_init_params fixes them for the stream. On a failure after
// creation the instance stays in place with instanceReady false, which tells releaseInstance to
// delete it without a flush.
int tvLameOutputModule::createInstance(tvSettingsManager& mgr) {
    library = std::make_unique<Library>();
    if (!library->load()) {
        library.reset();
        setLastError("nlame_new() failed");
        return -1;
    }
    instance = library->create();
    if (!instance)
        return fail("nlame_new() failed");
    ++instancesCreated;
    library->setCallback(instance, NLAME_MSG_ERROR, discardMessage);

    // LAME takes one or two channels; it keeps its default for any other count, which
    // would misread the samples.
    bool accepted = samplerate > 0 &&
                    library->setInt(instance, NLAME_VAR_IN_SAMPLERATE, samplerate) == 0 &&
                    library->setInt(instance, NLAME_VAR_NUM_CHANNELS, channels) == 0;
    // Changes only the mode of the MP3 stream. The input keeps its channel count, so the samples
    // are still passed as the container delivers them.
    if (mgr.getValue(SettingsID::lameMono) == 1)
        library->setInt(instance, NLAME_VAR_MODE, 3);
    const int bitrate = mgr.getValue(SettingsID::lameBitrate);
    if (mgr.getValue(SettingsID::lameQualityOrBitrate) == LameQualityOrBitrate::bitrate) {
        // Constant and average bit rate read the same setting but pass it through different
        // variables, because LAME keeps the two values apart.
        if (mgr.getValue(SettingsID::lameCBR) == 1) {
            library->setInt(instance, NLAME_VAR_VBR_MODE, NLAME_VBR_OFF);
            library->setInt(instance, NLAME_VAR_BITRATE, bitrate);
        } else {
            library->setInt(instance, NLAME_VAR_VBR_MODE, NLAME_VBR_ABR);
            library->setInt(instance, NLAME_VAR_ABR_BITRATE, bitrate);
        }
    } else {
        library->setInt(instance, NLAME_VAR_VBR_QUALITY, mgr.getValue(SettingsID::lameQuality));
        library->setInt(instance, NLAME_VAR_VBR_MODE,
                        mgr.getValue(SettingsID::lameVBRMode) == LameVBRMode::standard
                            ? NLAME_VBR_STANDARD
                            : NLAME_VBR_FAST);
    }
    // The numbers for fast and high are asked of the layer itself. Standard sets nothing and
    // leaves the encoder's default.
    const int quality = mgr.getValue(SettingsID::lameEncodeQuality);
    if (quality == LameEncodeQuality::fast)
        library->setInt(instance, NLAME_VAR_QUALITY,
                        library->getInt(instance, NLAME_VAR_QUALITY_FAST));
    else if (quality == LameEncodeQuality::high)
        library->setInt(instance, NLAME_VAR_QUALITY,
                        library->getInt(instance, NLAME_VAR_QUALITY_HIGH));
    library->setInt(instance, NLAME_VAR_NO_LIBRARY_TAGS, 1);
    // LAME reserves the tag's frame when the parameters are initialised; gapless files and
    // wave-wrapped ones never get the tag written, so they must not carry an empty frame.
    library->setInt(instance, NLAME_VAR_WRITE_VBR_TAG, writeVbrTag && !gapless && !waveHeader);

    // A refused rate or channel count skips the initialisation and fails with -1, so an encoder
    // never starts with a layout that differs from the buffers.
    const int initialised = accepted ? library->initParams(instance) : -1;
    if (initialised < 0)
        return fail("nlame_init_params() failed", initialised);
    instanceReady = true;
    return 0;
}

// Mixes the requested settings with what the encoder settled on, such as stereo mode and output
// rate, so it needs an initialised instance. A result might read "LAME mp3, Encoding Quality:
// Standard, CBR mode (192 kbps), Joint Stereo".
void tvLameOutputModule::buildDescription(tvSettingsManager& mgr) {
    const int quality = mgr.getValue(SettingsID::lameEncodeQuality);
    const char* qualityName = quality == LameEncodeQuality::fast       ? "Fast"
                              : quality == LameEncodeQuality::standard ? "Standard"
                                                                       : "High";
    char text[512];
    int length =
        std::snprintf(text, sizeof(text), "LAME mp3, Encoding Quality: %s%s, ", qualityName,
                      mgr.getValue(SettingsID::lameMono) != 0 ? " (mono)" : "");
    // snprintf returns a negative number on an error, which would turn into a huge size without
    // the lower limit of 0.
    description.assign(text, size_t(std::max(length, 0)));
    if (mgr.getValue(SettingsID::lameQualityOrBitrate) == LameQualityOrBitrate::bitrate)
        length = std::snprintf(text, sizeof(text), "%s mode (%u kbps), ",
                               mgr.getValue(SettingsID::lameCBR) != 0 ? "CBR" : "ABR",
                               unsigned(mgr.getValue(SettingsID::lameBitrate)));
    else
        length = std::snprintf(
            text, sizeof(text), "Quality mode (Quality: %u), VBR Mode: %s, ",
            unsigned(mgr.getValue(SettingsID::lameQuality)),
            mgr.getValue(SettingsID::lameVBRMode) != LameVBRMode::standard ? "Fast" : "Standard");
    description.append(text, size_t(std::max(length, 0)));
    const int mode = library->getInt(instance, NLAME_VAR_MODE);
    description += mode == 0 ? "Stereo" : mode == 1 ? "Joint Stereo" : "Mono";
    if (gapless)
        description += ", gapless encoding";
    const int outRate = library->getInt(instance, NLAME_VAR_OUT_SAMPLERATE);
    if (outRate > 0 && outRate != samplerate)
        description += ", resampled from " + std::to_string(samplerate) + " Hz";
}

// Takes any number of frames and hands the encoder whole ones, keeping the remainder for the next
// call or for doneOutput. With a frame size of 1152, 3000 frames give two direct frames and 696
// buffered; the next 1000 add 456 to complete the third and leave 544.
int tvLameOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (!file || !instance || frameBuffer.empty())
        return fail(tvModuleError::outputNotOpen);
    int numFrames = 0;
    const auto* source = static_cast<const uint8_t*>(samples.getSamplesInterleaved(numFrames));
    if (!source)
        numFrames = 0;
    const size_t frameBytes = size_t(channels) * (samples32 ? 4 : 2);
    int result = 0;
    while (numFrames > 0) {
        // The direct path is open only while nothing is buffered; otherwise these samples would
        // overtake the earlier ones.
        if (fillCount == 0 && numFrames >= frameSize) {
            // A whole frame straight from the container: the encoder gets the same frames
            // without the copy.
            result = encodeFrames(source, frameSize);
            source += size_t(frameSize) * frameBytes;
            numFrames -= frameSize;
        } else {
            const int taken = std::min(frameSize - fillCount, numFrames);
            std::memcpy(frameBuffer.data() + size_t(fillCount) * frameBytes, source,
                        size_t(taken) * frameBytes);
            fillCount += taken;
            source += size_t(taken) * frameBytes;
            numFrames -= taken;
            if (fillCount < frameSize)
                break;
            result = encodeFrames(frameBuffer.data(), fillCount);
            fillCount = 0;
        }
        if (result < 0)
            return result;
    }
    // This is the result of the last encoder call, not a sum, and 0 when the samples were only
    // buffered. Callers can rely on the sign alone.
    return result;
}

// Splits a frame when framesPerCall is smaller: 576 frames at 28 per call make 20 full pieces and
// one of 16. Returns the MP3 bytes produced, or the first negative result.
int tvLameOutputModule::encodeFrames(const void* frames, int numFrames) {
    if (numFrames <= framesPerCall)
        return encodePiece(frames, numFrames);
    const size_t frameBytes = size_t(channels) * (samples32 ? 4 : 2);
    const auto* at = static_cast<const uint8_t*>(frames);
    int written = 0;
    for (int done = 0; done < numFrames;) {
        const int count = std::min(framesPerCall, numFrames - done);
        const int result = encodePiece(at + size_t(done) * frameBytes, count);
        if (result < 0)
            return result;
        written += result;
        done += count;
    }
    return written;
}

// Encodes and writes one piece. A result of 0 is normal, as LAME holds samples back before it puts
// out data.
int tvLameOutputModule::encodePiece(const void* frames, int numFrames) {
    const int result = channels == 1
                           ? library->encodeMono(instance, samples32, frames, numFrames,
                                                 mp3Buffer.data(), mp3BufferSize)
                           : library->encodeInterleaved(instance, samples32, frames, numFrames,
                                                        mp3Buffer.data(), mp3BufferSize);
    // Counts input frames per channel, before any resampling; the total goes into the fact chunk
    // of a wave file.
    totalFrames += uint32_t(numFrames);
    if (result > 0 && !writeBytes(mp3Buffer.data(), size_t(result)))
        return -1;
    return result;
}

// A failure is sticky: later calls write nothing, so no data follows a gap. totalBytes grows only
// by complete writes and later becomes the data size of the wave header.
bool tvLameOutputModule::writeBytes(const void* data, size_t size) {
    // A short write (a full disk) must not pass for a converted file.
    if (writeFailed || std::fwrite(data, 1, size, file) != size) {
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
        return false;
    }
    totalBytes += uint32_t(size);
    return true;
}

// Expects an empty file, as the later corrections use offsets from its start. Rate, bit rate and
// mode are read back from the encoder, which may have chosen other values than the source has.
bool tvLameOutputModule::writeWaveHeader() {
    const int mode = library->getInt(instance, NLAME_VAR_MODE);
    const uint32_t outRate =
        uint32_t(std::max(library->getInt(instance, NLAME_VAR_OUT_SAMPLERATE), 0));
    const uint32_t bitrate = uint32_t(std::max(library->getInt(instance, NLAME_VAR_BITRATE), 0));
    const uint32_t delay =
        uint32_t(std::max(library->getInt(instance, NLAME_VAR_ENCODER_DELAY), 0));

    // RIFF WAVE with the MPEG Layer 3 format record; sizes are completed at the end.
    unsigned char header[Mp3WaveHeader::size] = {};
    std::memcpy(header, "RIFF", 4);
    // This and the other two fields of 0xFFFFFFFF are placeholders until completeWaveHeader knows
    // the totals.
    putLE32(header + Mp3WaveHeader::riffSizeOffset, 0xFFFFFFFF);
    std::memcpy(header + Mp3WaveHeader::waveOffset, "WAVE", 4);
    std::memcpy(header + Mp3WaveHeader::formatChunkOffset, "fmt ", 4);
    putLE32(header + Mp3WaveHeader::formatChunkOffset + 4, Mp3WaveHeader::formatRecordSize);
    unsigned char* format = header + Mp3WaveHeader::formatRecordOffset;
    putLE16(format, Mp3WaveHeader::formatTag);
    putLE16(format + 2, mode == 3 ? 1 : 2);
    putLE32(format + 4, outRate);
    // Average bytes per second: 128 kbps gives 128 * 1000 / 8 = 16000.
    putLE32(format + 8, bitrate * 1000 / 8);
    putLE16(format + 12, 1);  // block align
    putLE16(format + 14, 0);  // bits per sample
    putLE16(format + 16, 12); // size of the MPEG Layer 3 fields that follow
    putLE16(format + 18, 1);  // ID: MPEG
    putLE32(format + 20, 2);  // flags: padding off
    // Bytes per MP3 frame, rounded down: 128 * 144000 / 44100 = 417. A rate of 0 would divide by
    // zero and gives 0 instead.
    putLE16(format + 24, outRate ? bitrate * 144000 / outRate : 0);
    putLE16(format + 26, 1); // frames per block
    putLE16(format + 28, delay);
    std::memcpy(header + Mp3WaveHeader::factChunkOffset, "fact", 4);
    putLE32(header + Mp3WaveHeader::factChunkOffset + 4, 4);
    putLE32(header + Mp3WaveHeader::sampleCountOffset, 0xFFFFFFFF);
    std::memcpy(header + Mp3WaveHeader::dataChunkOffset, "data", 4);
    putLE32(header + Mp3WaveHeader::dataSizeOffset, 0xFFFFFFFF);
    // Flushed at once, so that a file that cannot take it fails the start.
    const bool written =
        std::fwrite(header, 1, sizeof(header), file) == sizeof(header) && std::fflush(file) == 0;
    writeFailed = !written;
    return written;
}

// Runs after the flush, when both totals are final, and before the file is closed. It leaves the
// position inside the header, so no MP3 data may be written after it.
void tvLameOutputModule::completeWaveHeader() {
    unsigned char field[4];
    bool written = true;
    putLE32(field, Mp3WaveHeader::riffSizeFor(totalBytes));
    // writeAt stands first in the condition, so each field is attempted even after another one
    // failed.
    written = writeAt(file, Mp3WaveHeader::riffSizeOffset, field, 4) && written;
    putLE32(field, totalFrames);
    written = writeAt(file, Mp3WaveHeader::sampleCountOffset, field, 4) && written;
    putLE32(field, totalBytes);
    written = writeAt(file, Mp3WaveHeader::dataSizeOffset, field, 4) && written;
    if (!written) {
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
    }
}

// Ends the file in a fixed order: remaining samples, flush, header or ID3v1 tag, close, info
// frame, then the encoder. It may be called repeatedly; without an open file it only frees the
// buffers and releases an encoder still held.
void tvLameOutputModule::doneOutput() {
    bool streamEnded = false;
    if (file) {
        // What is left in the frame buffer, also when it is empty.
        encodeFrames(frameBuffer.data(), fillCount);
        fillCount = 0;
        // In a gapless sequence of three files, the first two end with the nogap flush, which
        // leaves the encoder usable, and the third with the normal one.
        const bool continues = gapless && !lastFile;
        const int flushed = continues
                                ? library->flushNogap(instance, mp3Buffer.data(), mp3BufferSize)
                                : library->flush(instance, mp3Buffer.data(), mp3BufferSize);
        if (flushed > 0)
            writeBytes(mp3Buffer.data(), size_t(flushed));
        streamEnded = !continues;

        if (waveHeader)
            completeWaveHeader();
        else if (hasId3Tag)
            writeBytes(id3Tag.data(), id3Tag.size());
        // Buffered data may reach the disk only here, so a full disk can show up as late as this
        // call.
        if (std::fclose(file) != 0) {
            writeFailed = true;
            setLastError(tvModuleError::writeOutput);
        }
        file = nullptr;

        // The condition repeats the one in createInstance: without the reserved frame, the tag
        // would overwrite audio. It needs the finished file and the live instance, so it stands
        // between the close and releaseInstance.
        if (writeVbrTag && !gapless && !waveHeader && !writeFailed) {
            if (FILE* tagged = std::fopen(outputFilename.c_str(), "r+b")) {
                library->writeVbrTag(instance, tagged);
                std::fclose(tagged);
            }
        }
        // The stream goes on from here: a later flush belongs to this file.
        pendingEnd.filename = outputFilename;
        pendingEnd.waveHeader = waveHeader;
        pendingEnd.hasId3Tag = hasId3Tag;
        pendingEnd.id3Tag = id3Tag;
    }
    // An empty frameBuffer is also one of the signs by which encodeSamples recognises that no
    // output is open.
    frameBuffer = {};
    mp3Buffer = {};
    fillCount = 0;
    releaseInstance(streamEnded);
}

// Meaningful after doneOutput, which has no return value of its own; the next initOutput clears
// the flag.
bool tvLameOutputModule::finishFailed() {
    return writeFailed;
}

TagFormat::Kind tvLameOutputModule::getTagFormat() {
    // MP3 data in a RIFF header gets no tags beyond its own; tags written in front are done.
    return waveHeader || wroteId3v2 ? TagFormat::none : TagFormat::mpeg;
}

// Moves everything into a local SavedEncoder first, so the module is empty whichever way the
// encoder goes: deleted, parked, or finished by the destructor of the local object.
void tvLameOutputModule::releaseInstance(bool streamEnded) {
    SavedEncoder encoder;
    encoder.library = std::move(library);
    encoder.instance = std::exchange(instance, nullptr);
    encoder.samplerate = samplerate;
    encoder.channels = channels;
    encoder.end = std::exchange(pendingEnd, StreamEnd{});
    const bool ready = std::exchange(instanceReady, false);
    if (!encoder.instance)
        return;
    if (!ready || streamEnded) {
        // Nothing of its stream is left to write.
        encoder.library->destroy(encoder.instance);
        // Cleared so that the destructor does not flush an encoder that no longer exists.
        encoder.instance = nullptr;
    } else if (gapless && !lastFile) {
        parkEncoder(std::move(encoder));
    }
    // Otherwise the stream ends in the file it was last written to, when encoder goes.
}
