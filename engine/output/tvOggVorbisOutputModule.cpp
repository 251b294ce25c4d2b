/*
 * Turns blocks of 16-bit samples into an Ogg Vorbis file. initOutput sets up the encoder, opens
 * the file and writes the header packets; encodeSamples hands blocks to the encoder, and drain
 * carries finished packets into Ogg pages for writePage. doneOutput ends the stream, drains once
 * more and releases the encoder. encoderReady tells whether there is library state to clear, and
 * writeFailed, once set, stops further writing until the next initOutput. finishFailed has to be
 * read after doneOutput, because closing the file can still fail.
 */
#include "tvOggVorbisOutputModule.h"

#include "OggSerialNumber.h"
#include "SettingsVariable.h"
#include "TagSet.h"
#include "TagWriter.h"
#include "VorbisCommentList.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"
#include "tvTrackInfo.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr const char* moduleName = "Ogg Vorbis Encoder";
constexpr const char* outputExtension = "ogg";
constexpr size_t textLimit = 255;

// Wave order to Vorbis order: output channel i takes input channel map[channels][i].
// Inputs of more than six channels keep their order: their layouts have no row here.
constexpr int maxMappedChannels = 6;
// The row is the channel count, the column the output channel. With six channels, output 1 (C)
// reads input 2 and output 5 (LFE) reads input 3. Row 0 only keeps the count usable as an index.
constexpr int vorbisOrder[maxMappedChannels + 1][maxMappedChannels] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},          // L R C -> L C R
    {0, 1, 2, 3},       // the same in both
    {0, 2, 1, 3, 4},    // FL FR C RL RR -> FL C FR RL RR
    {0, 2, 1, 4, 5, 3}, // FL FR C LFE RL RR -> FL C FR RL RR LFE
};

// The vendor text of the encoder library, as a decoder reads it from a comment header.
std::string readVendorText() {
    // Sets up a throwaway stereo encoder, lets it produce its headers and parses them back,
    // because the library puts its vendor text into the comment header. The result is empty if
    // set-up or parsing fails.
    std::string vendor;
    vorbis_info encoderInfo;
    vorbis_info_init(&encoderInfo);
    if (vorbis_encode_init(&encoderInfo, 2, 44100, -1, 192000, -1) != 0) {
        vorbis_info_clear(&encoderInfo);
        return vendor;
    }
    vorbis_comment encoderComments;
    vorbis_comment_init(&encoderComments);
    vorbis_dsp_state state;
    vorbis_analysis_init(&state, &encoderInfo);
    // These packets point into memory owned by `state`, so `state` has to stay alive until both
    // headers are parsed.
    ogg_packet identification, commentHeader, codebooks;
    vorbis_analysis_headerout(&state, &encoderComments, &identification, &commentHeader,
                              &codebooks);

    vorbis_info readInfo;
    vorbis_comment readComments;
    vorbis_info_init(&readInfo);
    vorbis_comment_init(&readComments);
    if (vorbis_synthesis_headerin(&readInfo, &readComments, &identification) == 0 &&
        vorbis_synthesis_headerin(&readInfo, &readComments, &commentHeader) == 0 &&
        readComments.vendor)
        vendor = readComments.vendor;
    vorbis_comment_clear(&readComments);
    vorbis_info_clear(&readInfo);
    vorbis_dsp_clear(&state);
    vorbis_comment_clear(&encoderComments);
    vorbis_info_clear(&encoderInfo);
    return vendor;
}

} // namespace

tvOggVorbisOutputModule::tvOggVorbisOutputModule() : tvOutputModule(moduleOggVorbisOutput) {}

tvOggVorbisOutputModule::~tvOggVorbisOutputModule() {
    doneOutput();
}

const char* tvOggVorbisOutputModule::getModuleName() {
    return moduleName;
}

const char* tvOggVorbisOutputModule::getLastError() {
    return lastErrorText();
}

bool tvOggVorbisOutputModule::isAvailable() {
    return true;
}

// Leaves `desc` untouched while bitrateMode is -1, as after a refused set-up. Rates are in bits
// per second, so 192000 prints as 192; an unset limit of -1 prints as 0, because -1 / 1000
// truncates to 0.
void tvOggVorbisOutputModule::getDescription(std::string& desc) {
    char text[textLimit + 1];
    switch (bitrateMode) {
    case OggBitrateMode::quality:
        std::snprintf(text, sizeof(text), "Ogg Vorbis, Quality: %2.2f, %lu Hz, %u channels",
                      double(quality), (unsigned long)samplerate, unsigned(channels));
        break;
    case OggBitrateMode::variable:
        std::snprintf(text, sizeof(text),
                      "Ogg Vorbis, Variable Bitrate: %u kbps - %u kbps, %lu Hz, %u channels",
                      unsigned(bitrateLower / 1000), unsigned(bitrateUpper / 1000),
                      (unsigned long)samplerate, unsigned(channels));
        break;
    case OggBitrateMode::average:
        std::snprintf(
            text, sizeof(text), "Ogg Vorbis, Average Bitrate: %u kbps, %lu Hz, %u channels",
            unsigned(bitrateNominal / 1000), (unsigned long)samplerate, unsigned(channels));
        break;
    case OggBitrateMode::constant:
        std::snprintf(
            text, sizeof(text), "Ogg Vorbis, Constant Bitrate: %u kbps, %lu Hz, %u channels",
            unsigned(bitrateNominal / 1000), (unsigned long)samplerate, unsigned(channels));
        break;
    default:
        return;
    }
    desc = text;
}

void tvOggVorbisOutputModule::getVersionString(std::string& version, int) {
    static const std::string vendor = readVendorText();
    version = "(" + vendor + ")";
}

const char* tvOggVorbisOutputModule::getOutputExtension() {
    return outputExtension;
}

int tvOggVorbisOutputModule::initOutput(const char* outfilename, tvSettingsManager& mgr,
                                        tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    // The previous stream is finished before its fields are overwritten, and before
    // clearLastError, since finishing can set an error.
    doneOutput();
    clearLastError();
    bitrateMode = -1;
    quality = 1.0f;
    endOfStream = false;
    writeFailed = false;
    channels = samples.getInputChannels();
    samplerate = samples.getInputSamplerate();

    // A set-up the library refuses fails here, before a file exists.
    if (setUpEncoder(mgr) < 0)
        return -1;
    // The analysis state is built on `info` and the block on the analysis state, hence this order.
    // encoderReady is set after the last of them, as releaseEncoder clears them all together.
    vorbis_comment_init(&comments);
    addComments(trackinfo);
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&stream, OggSerialNumber::next());
    encoderReady = true;

    file = outfilename ? std::fopen(outfilename, "wb") : nullptr;
    // A null name ends here too. The encoder is released at once, so doneOutput finds nothing to
    // finish.
    if (!file) {
        releaseEncoder();
        bitrateMode = -1;
        return fail(tvModuleError::openOutput);
    }

    ogg_packet identification, commentHeader, codebooks;
    vorbis_analysis_headerout(&dsp, &comments, &identification, &commentHeader, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    // Flushing, unlike ogg_stream_pageout, also hands out pages that are not full. Vorbis requires
    // the first audio packet to start on a new page.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);
    if (writeFailed)
        return -1;

    // Must match encodeSamples, which casts the buffers to int16_t, one buffer per channel.
    samples.setOutputFormat(16, tvSampleContainer::layoutPerChannel, samplerate, channels);
    return 0;
}

// Fills `info` from the settings, turning kbps into bits per second (128 becomes 128000). On
// refusal it clears `info` again and leaves bitrateMode at -1.
int tvOggVorbisOutputModule::setUpEncoder(tvSettingsManager& mgr) {
    bitrateMode = mgr.getValue(SettingsID::oggBitrateMode);
    const long minimum = long(mgr.getValue(SettingsID::oggVarMinBitrate)) * 1000;
    const long maximum = long(mgr.getValue(SettingsID::oggVarMaxBitrate)) * 1000;
    const long nominal = long(mgr.getValue(SettingsID::oggVarNominal)) * 1000;
    char wanted[128];
    vorbis_info_init(&info);
    int result = OV_EINVAL;
    switch (bitrateMode) {
    case OggBitrateMode::quality:
        quality = float(mgr.getValue(SettingsID::oggBaseQuality)) * 0.001f;
        std::snprintf(wanted, sizeof(wanted), "quality %.2f", double(quality));
        result = vorbis_encode_init_vbr(&info, channels, samplerate, quality);
        break;
    case OggBitrateMode::variable:
        std::snprintf(wanted, sizeof(wanted), "a bit rate of %ld kbps to %ld kbps", minimum / 1000,
                      maximum / 1000);
        // The library takes maximum, nominal and minimum in this order, and -1 leaves a value
        // unset. Average mode gives only the nominal rate; constant mode makes all three equal.
        result = vorbis_encode_init(&info, channels, samplerate, maximum, -1, minimum);
        break;
    case OggBitrateMode::average:
        std::snprintf(wanted, sizeof(wanted), "an average bit rate of %ld kbps", nominal / 1000);
        result = vorbis_encode_init(&info, channels, samplerate, -1, nominal, -1);
        break;
    case OggBitrateMode::constant:
        std::snprintf(wanted, sizeof(wanted), "a constant bit rate of %ld kbps", nominal / 1000);
        result = vorbis_encode_init(&info, channels, samplerate, nominal, nominal, nominal);
        break;
    default: {
        vorbis_info_clear(&info);
        char text[96];
        std::snprintf(text, sizeof(text), "Unsupported Ogg Vorbis bit-rate mode %d.", bitrateMode);
        bitrateMode = -1;
        return fail(text);
    }
    }
    if (result != 0) {
        vorbis_info_clear(&info);
        char text[textLimit + 1];
        std::snprintf(text, sizeof(text),
                      "The Ogg Vorbis encoder does not support %s at %d Hz with %d channels.",
                      wanted, samplerate, channels);
        bitrateMode = -1;
        return fail(text);
    }
    bitrateUpper = info.bitrate_upper;
    bitrateNominal = info.bitrate_nominal;
    bitrateLower = info.bitrate_lower;
    return 0;
}

void tvOggVorbisOutputModule::addComments(tvTrackInfo& trackinfo) {
    for (const auto& [name, value] : VorbisCommentList::build(trackinfo, sourceTags))
        vorbis_comment_add_tag(&comments, name.c_str(), value.c_str());
    if (!sourceTags || !sourcePictures)
        return;
    for (const TagPicture& picture : sourceTags->pictures())
        vorbis_comment_add_tag(&comments, "METADATA_BLOCK_PICTURE",
                               TagWriter::vorbisPictureComment(picture).c_str());
}

// Returns the frame count, 0 for an empty block or after the end of the stream, and -1 after a
// write error, whose message stays as writePage set it.
int tvOggVorbisOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (writeFailed)
        return -1;
    if (!encoderReady)
        return fail(tvModuleError::outputNotOpen);
    if (endOfStream)
        return 0;
    int numFrames = 0;
    void** buffers = samples.getSamplesPerChannel(numFrames);
    // An empty block must not reach vorbis_analysis_wrote: a count of 0 tells the library that the
    // stream ends.
    if (numFrames > 0 && buffers) {
        float** analysis = vorbis_analysis_buffer(&dsp, numFrames);
        const bool mapped = channels > 2 && channels <= maxMappedChannels;
        for (int i = 0; i < channels; ++i) {
            const auto* source =
                static_cast<const int16_t*>(buffers[mapped ? vorbisOrder[channels][i] : i]);
            float* target = analysis[i];
            // Scales to the range from -1 to just below 1: -32768 gives -1.0 and 16384 gives 0.5.
            for (int f = 0; f < numFrames; ++f)
                target[f] = float(source[f]) * (1.0f / 32768.0f);
        }
        vorbis_analysis_wrote(&dsp, numFrames);
        drain();
    }
    return writeFailed ? -1 : numFrames;
}

// Writes whatever can be finished now. Samples that do not fill a block stay in `dsp`, and packets
// that do not fill a page stay in `stream`, until a later call or the end of the stream.
void tvOggVorbisOutputModule::drain() {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
            ogg_stream_packetin(&stream, &packet);
            while (!endOfStream && ogg_stream_pageout(&stream, &page) != 0) {
                writePage(page);
                // The page with the end mark is the last one; endOfStream keeps doneOutput from
                // ending the stream a second time.
                if (ogg_page_eos(&page))
                    endOfStream = true;
            }
        }
    }
}

void tvOggVorbisOutputModule::writePage(const ogg_page& page) {
    // After a failed write the later pages are dropped, so that nothing is appended behind a gap,
    // and the first error text stays.
    if (writeFailed)
        return;
    if (std::fwrite(page.header, 1, size_t(page.header_len), file) != size_t(page.header_len) ||
        std::fwrite(page.body, 1, size_t(page.body_len), file) != size_t(page.body_len)) {
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
    }
}

void tvOggVorbisOutputModule::doneOutput() {
    if (!encoderReady)
        return;
    if (file && !writeFailed && !endOfStream) {
        // A count of 0 marks the end of the input, so that drain gets the remaining blocks and the
        // page with the end mark.
        vorbis_analysis_wrote(&dsp, 0);
        drain();
    }
    releaseEncoder();
}

bool tvOggVorbisOutputModule::finishFailed() {
    return writeFailed;
}

TagFormat::Kind tvOggVorbisOutputModule::getTagFormat() {
    // The comment header already holds the source's tags (see addComments).
    return TagFormat::none;
}

void tvOggVorbisOutputModule::releaseEncoder() {
    // Cleared in the reverse order of the set-up, since the block refers to `dsp` and `dsp` to
    // `info`.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comments);
    vorbis_info_clear(&info);
    encoderReady = false;
    // The last buffered pages reach the disk only here.
    if (file && std::fclose(file) != 0 && !writeFailed) {
        writeFailed = true;
        setLastError(tvModuleError::writeOutput);
    }
    file = nullptr;
}
