/*
 * Turns blocks of 32-bit samples into an Ogg Opus file with a library loaded at run time.
 * initOutput loads it, checks settings and channel count, creates the encoder and then opens the
 * file. encodeSamples reorders and scales a block and passes it on; the library returns finished
 * bytes through writeCallback, so file errors show up in writeFailed. doneOutput drains and
 * releases the encoder. The encoder keeps a pointer to this object for its callbacks, so the
 * object must stay in place while an encoder exists.
 */
#include "tvOpusOutputModule.h"

#include "OggSerialNumber.h"
#include "SettingsVariable.h"
#include "TagSet.h"
#include "TagWriter.h"
#include "Utf8Text.h"
#include "VorbisChannelOrder.h"
#include "VorbisCommentList.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"

#include <cstdint>
#include <iterator>

namespace {

constexpr const char* moduleName = "Opus Encoder";
constexpr const char* outputExtension = "opus";
constexpr const char* libraryName = "libopusenc.dll";
constexpr size_t textLimit = 255;

constexpr int minBitrate = 6;
constexpr int maxBitrate = 510;
constexpr int maxComplexity = 10;

// By OpusBitrateMode value.
constexpr const char* bitrateModeNames[] = {"Variable Bitrate", "Constrained Variable Bitrate",
                                            "Constant Bitrate"};
constexpr int bitrateModeCount = int(std::size(bitrateModeNames));

} // namespace

bool tvOpusOutputModule::OpusEncFunctions::load() {
    // commentsCreate doubles as the mark that the functions are resolved, so later calls return at
    // once.
    if (commentsCreate)
        return true;
    return library.load(libraryName, {{"ope_comments_create", commentsCreate},
                                      {"ope_comments_destroy", commentsDestroy},
                                      {"ope_comments_add", commentsAdd},
                                      {"ope_comments_add_picture_from_memory", commentsAddPicture},
                                      {"ope_encoder_create_callbacks", encoderCreate},
                                      {"ope_encoder_ctl", encoderCtl},
                                      {"ope_encoder_write_float", writeFloat},
                                      {"ope_encoder_drain", drain},
                                      {"ope_encoder_destroy", encoderDestroy},
                                      {"ope_strerror", errorText},
                                      {"ope_get_version_string", versionString}});
}

tvOpusOutputModule::tvOpusOutputModule() : tvOutputModule(moduleOpusOutput) {}

tvOpusOutputModule::~tvOpusOutputModule() {
    doneOutput();
}

const char* tvOpusOutputModule::getModuleName() {
    return moduleName;
}

const char* tvOpusOutputModule::getLastError() {
    return lastErrorText();
}

bool tvOpusOutputModule::isAvailable() {
    OpusEncFunctions probe;
    return probe.load();
}

void tvOpusOutputModule::getDescription(std::string& desc) {
    // A bit rate other than 0 also means that readSettings accepted bitrateMode, so the index into
    // bitrateModeNames below is in range.
    if (bitrate == 0)
        return;
    char text[textLimit + 1];
    // Opus always runs at 48 kHz; another input rate is resampled.
    char rate[64] = "48000 Hz";
    if (samplerate != 48000)
        std::snprintf(rate, sizeof(rate), "48000 Hz (from %d Hz)", samplerate);
    std::snprintf(text, sizeof(text), "Opus, %s: %d kbps, Complexity: %d, %s, %d channels",
                  bitrateModeNames[bitrateMode], bitrate, complexity, rate, channels);
    desc = text;
}

void tvOpusOutputModule::getVersionString(std::string& version, int) {
    OpusEncFunctions probe;
    if (!probe.load())
        return;
    const char* text = probe.versionString();
    version = text ? text : "";
}

const char* tvOpusOutputModule::getOutputExtension() {
    return outputExtension;
}

int tvOpusOutputModule::initOutput(const char* outfilename, tvSettingsManager& mgr,
                                   tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    // Finishes an earlier file while its encoder is still in place; clearLastError then removes
    // any message from that.
    doneOutput();
    clearLastError();
    bitrate = 0;
    writeFailed = false;
    channels = samples.getInputChannels();
    samplerate = samples.getInputSamplerate();

    if (!opus.load())
        return fail("The Opus encoder library (libopusenc) cannot be loaded.");
    // Settings and formats the encoder refuses fail here, before a file exists.
    if (readSettings(mgr) < 0)
        return -1;
    // encodeSamples uses the count to pick a row of VorbisChannelOrder::fromWave, so a value
    // outside the table must not get past this point.
    if (channels < 1 || channels > VorbisChannelOrder::maxChannels) {
        char text[textLimit + 1];
        std::snprintf(text, sizeof(text), "The Opus encoder takes one to eight channels, not %d.",
                      channels);
        return fail(text);
    }
    if (!outfilename)
        return fail(tvModuleError::noOutputName);
    // The library writes nothing before the first samples, so the file can follow.
    const bool ready = setUpEncoder(trackinfo) == 0;
    // Opened last, so that a refused set-up does not create or empty a file of that name.
    if (ready)
        file = std::fopen(outfilename, "wb");
    // doneOutput left `file` null, so this branch catches a failed set-up as well as a failed
    // open. After a failed set-up the message is already in place.
    if (!file) {
        releaseEncoder();
        bitrate = 0;
        return ready ? fail(tvModuleError::openOutput) : -1;
    }
    samples.setOutputFormat(32, tvSampleContainer::layoutInterleaved, samplerate, channels);
    return 0;
}

// `bitrate` is assigned after all checks, so a refused setting leaves it at the 0 from initOutput.
// The limits themselves are allowed: 6 and 510 kbps pass, 5 and 511 do not.
int tvOpusOutputModule::readSettings(tvSettingsManager& mgr) {
    const int wantedBitrate = mgr.getValue(SettingsID::opusBitrate);
    bitrateMode = mgr.getValue(SettingsID::opusBitrateMode);
    complexity = mgr.getValue(SettingsID::opusComplexity);
    char text[textLimit + 1];
    if (wantedBitrate < minBitrate || wantedBitrate > maxBitrate) {
        std::snprintf(text, sizeof(text), "The Opus bit rate must be %d to %d kbps, not %d kbps.",
                      minBitrate, maxBitrate, wantedBitrate);
        return fail(text);
    }
    if (bitrateMode < 0 || bitrateMode >= bitrateModeCount) {
        std::snprintf(text, sizeof(text), "Unsupported Opus bit-rate mode %d.", bitrateMode);
        return fail(text);
    }
    if (complexity < 0 || complexity > maxComplexity) {
        std::snprintf(text, sizeof(text), "The Opus complexity must be 0 to %d, not %d.",
                      maxComplexity, complexity);
        return fail(text);
    }
    bitrate = wantedBitrate;
    return 0;
}

// The comments handle does not outlive this method, whatever the outcome. An encoder whose
// settings were refused is left for initOutput to release.
int tvOpusOutputModule::setUpEncoder(const tvTrackInfo& trackinfo) {
    OggOpusComments* comments = opus.commentsCreate();
    if (!comments)
        return failWith("create the comment header", OPE_ALLOC_FAIL);
    if (addComments(comments, trackinfo) < 0) {
        opus.commentsDestroy(comments);
        return -1;
    }
    const OpusEncCallbacks callbacks = {writeCallback, closeCallback};
    int error = OPE_OK;
    // Mapping family 1 is the Vorbis layouts of up to eight channels; mono and stereo
    // need none.
    encoder = opus.encoderCreate(&callbacks, this, comments, samplerate, channels,
                                 channels > 2 ? 1 : 0, &error);
    // The encoder keeps a copy of the comments.
    opus.commentsDestroy(comments);
    if (!encoder)
        return failWith("set up the encoder", error);

    // Kbps become bits per second, so 96 gives 96000. The two VBR switches express the mode:
    // variable is 1 and 0, constrained 1 and 1, constant 0 and 0. Gain and serial number belong to
    // the header, so they must be set before the first samples fix it.
    const int requests[][2] = {
        {OPUS_SET_BITRATE_REQUEST, bitrate * 1000},
        {OPUS_SET_VBR_REQUEST, bitrateMode != OpusBitrateMode::constant},
        {OPUS_SET_VBR_CONSTRAINT_REQUEST, bitrateMode == OpusBitrateMode::constrained},
        {OPUS_SET_COMPLEXITY_REQUEST, complexity},
        {OPE_SET_HEADER_GAIN_REQUEST, 0},
        {OPE_SET_SERIALNO_REQUEST, OggSerialNumber::next()},
    };
    for (const auto& [request, value] : requests) {
        error = opus.encoderCtl(encoder, request, opus_int32(value));
        if (error != OPE_OK)
            return failWith("apply the settings", error);
    }
    return 0;
}

// Fills the handle, which stays the caller's to destroy even on failure. A refused text field ends
// the work.
int tvOpusOutputModule::addComments(OggOpusComments* comments, const tvTrackInfo& trackinfo) {
    // Track texts may be Latin-1 bytes; Opus comments are UTF-8.
    for (const auto& [name, value] : VorbisCommentList::build(trackinfo, sourceTags))
        if (const int error =
                opus.commentsAdd(comments, name.c_str(), Utf8Text::toUtf8(value).c_str()))
            return failWith(("write the tag field " + name).c_str(), error);
    if (!sourceTags || !sourcePictures)
        return 0;
    for (const TagPicture& picture : sourceTags->pictures()) {
        // The library gets the raw image bytes and builds the picture field itself;
        // OPE_INVALID_PICTURE leads to a ready-made field instead of a failure.
        const int error =
            opus.commentsAddPicture(comments, reinterpret_cast<const char*>(picture.data.data()),
                                    picture.data.size(), picture.type, picture.description.c_str());
        // The library reads the MIME type and size of PNG, JPEG and GIF only; other images go
        // in as the source gave them.
        if (error == OPE_INVALID_PICTURE)
            opus.commentsAdd(comments, "METADATA_BLOCK_PICTURE",
                             TagWriter::vorbisPictureComment(picture).c_str());
        else if (error != OPE_OK)
            return failWith("write a picture", error);
    }
    return 0;
}

int tvOpusOutputModule::failWith(const char* what, int error) {
    char text[textLimit + 1];
    std::snprintf(text, sizeof(text), "The Opus encoder could not %s: %s.", what,
                  opus.errorText ? opus.errorText(error) : "unknown error");
    return fail(text);
}

int tvOpusOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (writeFailed)
        return -1;
    if (!encoder)
        return fail(tvModuleError::outputNotOpen);
    int numFrames = 0;
    const auto* source = static_cast<const int32_t*>(samples.getSamplesInterleaved(numFrames));
    if (numFrames <= 0 || !source)
        return 0;
    // Total values, not frames: 1024 frames of six channels need 6144. The buffer only grows, so
    // blocks of equal size allocate once.
    const size_t count = size_t(numFrames) * size_t(channels);
    if (pcm.size() < count)
        pcm.resize(count);
    const int* order = VorbisChannelOrder::fromWave[channels];
    // Dividing by 2 to the power of 31 maps -2147483648 to -1.0 and 1073741824 to 0.5. The largest
    // positive value rounds to exactly 1.0 in a float.
    constexpr float scale = 1.0f / 2147483648.0f;
    float* target = pcm.data();
    for (int f = 0; f < numFrames; ++f, source += channels, target += channels)
        for (int i = 0; i < channels; ++i)
            target[i] = float(source[order[i]]) * scale;
    // The count is in frames. writeCallback can run inside this call, so writeFailed is looked at
    // before `error`; otherwise failWith would replace the message about the file.
    const int error = opus.writeFloat(encoder, pcm.data(), numFrames);
    if (writeFailed)
        return -1;
    if (error != OPE_OK)
        return failWith("encode", error);
    return numFrames;
}

// `user` is the `this` given to encoderCreate. A short write counts as a failure, and a result
// other than 0 tells the library that the bytes were not stored.
int tvOpusOutputModule::writeCallback(void* user, const unsigned char* data, opus_int32 length) {
    auto* self = static_cast<tvOpusOutputModule*>(user);
    if (self->writeFailed || !self->file ||
        std::fwrite(data, 1, size_t(length), self->file) != size_t(length)) {
        if (!self->writeFailed)
            self->setLastError(tvModuleError::writeOutput);
        self->writeFailed = true;
        return 1;
    }
    return 0;
}

// Used by the library and directly by releaseEncoder. `file` becomes null before closing, so a
// second call finds nothing to close and just reports writeFailed.
int tvOpusOutputModule::closeCallback(void* user) {
    auto* self = static_cast<tvOpusOutputModule*>(user);
    FILE* file = self->file;
    self->file = nullptr;
    // The last buffered bytes reach the disk only here.
    if (file && std::fclose(file) != 0 && !self->writeFailed) {
        self->writeFailed = true;
        self->setLastError(tvModuleError::writeOutput);
    }
    return self->writeFailed ? 1 : 0;
}

void tvOpusOutputModule::doneOutput() {
    // Draining encodes the samples the library still holds and writes them through writeCallback.
    if (encoder && !writeFailed) {
        const int error = opus.drain(encoder);
        // A callback may have set writeFailed during the drain, and its message is then kept.
        // Otherwise the library's error is recorded for finishFailed.
        if (error != OPE_OK && !writeFailed) {
            writeFailed = true;
            failWith("finish the file", error);
        }
    }
    releaseEncoder();
}

bool tvOpusOutputModule::finishFailed() {
    return writeFailed;
}

TagFormat::Kind tvOpusOutputModule::getTagFormat() {
    // The comment header already holds the source's tags (see addComments).
    return TagFormat::none;
}

void tvOpusOutputModule::releaseEncoder() {
    if (encoder)
        opus.encoderDestroy(encoder);
    encoder = nullptr;
    // Closes the file if the library has not, for example after a write error, when doneOutput
    // skips the drain.
    closeCallback(this);
}
