/*
 * Encodes samples to AAC or Apple Lossless through FFmpeg and muxes them into an MPEG-4 file.
 * initOutput checks settings and sample format, opens encoder, muxer and file in that order, and
 * then asks the sample container for per-channel samples. encodeSamples gathers those in one
 * reused frame; each full frame goes through sendFilledFrame to the encoder, and writePackets
 * moves the resulting packets into the muxer. doneOutput sends the partial last frame, drains the
 * encoder, writes the trailer and closes the file. A negative codec means that no format was
 * accepted, while headerWritten tells whether the file can take samples and a trailer.
 */
#include "tvM4aOutputModule.h"

#include "SettingsVariable.h"
#include "tvSampleContainer.h"
#include "tvSettingsManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* moduleName = "M4A Encoder";
constexpr const char* outputExtension = "m4a";
constexpr const char* libraryMissingText =
    "The FFmpeg libraries (libavformat, libavcodec) cannot be loaded.";
// The .m4a flavour of FFmpeg's MPEG-4 muxer: brand "M4A ", AAC and Apple Lossless.
constexpr const char* muxerName = "ipod";
// Both bounds are inclusive and are checked in bit rate mode alone.
constexpr int lowestBitrate = 8; // kbps
constexpr int highestBitrate = 512;
// The AAC output's quantiser quality scale, mapped onto FFmpeg's as the AAC layer maps it.
constexpr int lowestQuality = 10;
constexpr int highestQuality = 500;
// Deeper or floating-point sources are reduced to this depth for Apple Lossless.
constexpr int deepestBits = 24;
// Also the length of both layout tables, which are indexed by channel count minus one.
constexpr int maxChannels = 8;
// By channel count, the layouts FFmpeg's encoders take.
constexpr uint64_t aacLayouts[maxChannels] = {AV_CH_LAYOUT_MONO,
                                              AV_CH_LAYOUT_STEREO,
                                              AV_CH_LAYOUT_SURROUND,
                                              AV_CH_LAYOUT_4POINT0,
                                              AV_CH_LAYOUT_5POINT0_BACK,
                                              AV_CH_LAYOUT_5POINT1_BACK,
                                              0,
                                              AV_CH_LAYOUT_7POINT1};
// Unlike the AAC table, this one has a layout for seven channels, and its eight-channel layout
// differs. A mask must name as many speakers as its position implies, because openEncoder sets the
// channel count beside it.
constexpr uint64_t alacLayouts[maxChannels] = {
    AV_CH_LAYOUT_MONO,         AV_CH_LAYOUT_STEREO,           AV_CH_LAYOUT_SURROUND,
    AV_CH_LAYOUT_4POINT0,      AV_CH_LAYOUT_5POINT0_BACK,     AV_CH_LAYOUT_5POINT1_BACK,
    AV_CH_LAYOUT_6POINT1_BACK, AV_CH_LAYOUT_7POINT1_WIDE_BACK};

// Linear mapping: 10 gives 0.375, 100 gives 0.6 and 500 gives 1.6. openEncoder still has to scale
// the result to FFmpeg's lambda units.
double ffmpegQuality(int quality) {
    return 0.35 + double(quality) / 400.0;
}

} // namespace

tvM4aOutputModule::tvM4aOutputModule() : tvOutputModule(moduleM4aOutput) {}

tvM4aOutputModule::~tvM4aOutputModule() {
    release();
}

const char* tvM4aOutputModule::getModuleName() {
    return moduleName;
}

const char* tvM4aOutputModule::getLastError() {
    return lastErrorText();
}

// Works on a library object and context of its own, so an output in progress is not disturbed.
// Both encoders must be present, even though a single output uses one of them. No file is opened.
bool tvM4aOutputModule::isAvailable() {
    tvFfmpegLibrary probe;
    const AVOutputFormat* muxer = nullptr;
    AVFormatContext* context = nullptr;
    if (!probe.load() || !probe.findEncoder(AV_CODEC_ID_AAC) ||
        !probe.findEncoder(AV_CODEC_ID_ALAC))
        return false;
    // The muxer is there when a context can be made for it.
    if (probe.allocOutput(&context, muxer, muxerName, nullptr) < 0 || !context)
        return false;
    probe.freeFormat(context);
    return true;
}

// Leaves desc untouched until a format has been accepted. Since release keeps codec and the format
// fields, the description remains available after doneOutput.
void tvM4aOutputModule::getDescription(std::string& desc) {
    if (codec < 0)
        return;
    // With a float source, for example: "M4A (Apple Lossless), 24 bit (quantised from 32-bit
    // float), 44100 Hz, 2 channels".
    char text[256];
    if (codec == M4aCodec::alac)
        std::snprintf(text, sizeof(text), "M4A (Apple Lossless), %d bit%s, %d Hz, %d channels",
                      bitsPerSample, quantised.c_str(), samplerate, channels);
    else if (aacMode == M4aAacMode::quality)
        std::snprintf(text, sizeof(text), "M4A (AAC), Quality: %d, %d Hz, %d channels", quality,
                      samplerate, channels);
    else
        std::snprintf(text, sizeof(text), "M4A (AAC), %d kbps, %d Hz, %d channels", bitrate,
                      samplerate, channels);
    desc = text;
}

void tvM4aOutputModule::getVersionString(std::string& version, int) {
    tvFfmpegLibrary library;
    if (library.load())
        version = library.versionInfo();
}

const char* tvM4aOutputModule::getOutputExtension() {
    return outputExtension;
}

TagFormat::Kind tvM4aOutputModule::getTagFormat() {
    return TagFormat::mp4;
}

// Set by doneOutput and cleared by initOutput, so it is meaningful once doneOutput has run.
// encodeSamples reports its own failures through its return value.
bool tvM4aOutputModule::finishFailed() {
    return writeFailed;
}

int tvM4aOutputModule::initOutput(const char* outfilename, tvSettingsManager& mgr, tvTrackInfo&,
                                  tvSampleContainer& samples) {
    // Drops whatever an earlier output left open, so the module can be used for one file after
    // another.
    release();
    clearLastError();
    writeFailed = false;
    // Settings and formats the codec cannot take fail here, before a file exists.
    if (chooseFormat(mgr, samples) < 0)
        return -1;
    // chooseFormat has already set codec, so each failure from here on puts it back to -1;
    // otherwise getDescription would describe an output that was not opened.
    if (!outfilename) {
        codec = -1;
        return fail(tvModuleError::noOutputName);
    }
    if (!ffmpeg.load()) {
        codec = -1;
        return fail(libraryMissingText);
    }
    // openEncoder can fail with some of its objects already created; release frees those that
    // exist.
    if (openEncoder(outfilename) < 0) {
        const std::string text = lastErrorText();
        release();
        codec = -1;
        return fail(text);
    }
    // Asks for containerBits rather than bitsPerSample, since 24-bit audio travels in 32-bit
    // words. encodeSamples relies on this width and on one plane per channel.
    samples.setOutputFormat(containerBits, tvSampleContainer::layoutPerChannel, samplerate,
                            channels);
    return 0;
}

// Fills the format fields from settings and source without touching FFmpeg. codec is assigned
// last, so a rejected format leaves it at -1.
int tvM4aOutputModule::chooseFormat(tvSettingsManager& mgr, const tvSampleContainer& samples) {
    codec = -1;
    const int wantedCodec = mgr.getValue(SettingsID::m4aCodec);
    aacMode = mgr.getValue(SettingsID::m4aAacMode);
    bitrate = mgr.getValue(SettingsID::m4aBitrate);
    quality = mgr.getValue(SettingsID::m4aQuality);
    channels = samples.getInputChannels();
    samplerate = samples.getInputSamplerate();
    char text[160];
    if (wantedCodec != M4aCodec::aac && wantedCodec != M4aCodec::alac) {
        std::snprintf(text, sizeof(text), "Unknown M4A codec %d (0 for AAC, 1 for Apple Lossless).",
                      wantedCodec);
        return fail(text);
    }
    // Just the values the chosen codec and mode use are checked: an odd bit rate does no harm in
    // quality mode or with Apple Lossless.
    if (wantedCodec == M4aCodec::aac) {
        if (aacMode != M4aAacMode::bitrate && aacMode != M4aAacMode::quality) {
            std::snprintf(text, sizeof(text),
                          "Unknown M4A AAC mode %d (0 for a bit rate, 1 for a quality).", aacMode);
            return fail(text);
        }
        if (aacMode == M4aAacMode::bitrate &&
            (bitrate < lowestBitrate || bitrate > highestBitrate)) {
            std::snprintf(text, sizeof(text), "Unsupported M4A AAC bit rate %d kbps (%d to %d).",
                          bitrate, lowestBitrate, highestBitrate);
            return fail(text);
        }
        if (aacMode == M4aAacMode::quality &&
            (quality < lowestQuality || quality > highestQuality)) {
            std::snprintf(text, sizeof(text), "Unsupported M4A AAC quality %d (%d to %d).", quality,
                          lowestQuality, highestQuality);
            return fail(text);
        }
    }
    if (channels < 1 || channels > maxChannels) {
        std::snprintf(text, sizeof(text), "M4A takes 1 to %d channels, not %d.", maxChannels,
                      channels);
        return fail(text);
    }
    // A first check only; openEncoder compares AAC rates with the encoder's own list once that
    // encoder is found.
    if (samplerate < 1) {
        std::snprintf(text, sizeof(text), "M4A does not hold a sample rate of %d Hz.", samplerate);
        return fail(text);
    }

    quantised.clear();
    if (wantedCodec == M4aCodec::alac) {
        // The source's depth when the decoder named it, never more than the samples hold.
        const int sourceBits = std::min(samples.getSourceBits(), samples.getInputBits());
        // A 16-bit source stays at 16 and a 20-bit one is stored as 24. A 32-bit integer source
        // becomes 24 with the note " (quantised from 32-bit)", and float input is stored as 24
        // whatever its width.
        if (samples.isSourceFloat() || sourceBits > deepestBits) {
            bitsPerSample = deepestBits;
            std::snprintf(text, sizeof(text), " (quantised from %d-bit%s)",
                          samples.isSourceFloat() ? samples.getSourceBits() : sourceBits,
                          samples.isSourceFloat() ? " float" : "");
            quantised = text;
        } else {
            // Apple Lossless has no 8-bit samples; they are widened.
            bitsPerSample = sourceBits <= 16 ? 16 : deepestBits;
        }
        // 24-bit samples travel at the top of 32-bit words, as FFmpeg's encoder takes them.
        containerBits = bitsPerSample == 16 ? 16 : 32;
    } else {
        // AAC input is fetched as 32-bit integers whatever the source depth; encodeSamples turns
        // them into floats.
        containerBits = 32;
    }
    codec = wantedCodec;
    return 0;
}

// Stores each object in its member as soon as it exists, so an early return can leave the cleanup
// to initOutput. The file is opened last, so an encoder that cannot be set up creates none.
int tvM4aOutputModule::openEncoder(const char* outfilename) {
    const bool alac = codec == M4aCodec::alac;
    const AVCodec* found = ffmpeg.findEncoder(alac ? AV_CODEC_ID_ALAC : AV_CODEC_ID_AAC);
    if (!found)
        return fail(alac ? "FFmpeg has no Apple Lossless encoder." : "FFmpeg has no AAC encoder.");
    char text[160];
    // The list ends with a zero rate; a null list means that the encoder states no restriction.
    if (!alac && found->supported_samplerates) {
        bool supported = false;
        for (const int* rate = found->supported_samplerates; *rate; ++rate)
            supported = supported || *rate == samplerate;
        if (!supported) {
            std::snprintf(text, sizeof(text),
                          "AAC does not take a sample rate of %d Hz (it takes the rates of its "
                          "table, 7350 to 96000 Hz).",
                          samplerate);
            return fail(text);
        }
    }
    // The layout each codec gives a channel count (0: none). FFmpeg's channel order is wave
    // order, so the channels pass through in the order they come.
    const uint64_t layoutMask = (alac ? alacLayouts : aacLayouts)[channels - 1];
    // Seven channels with AAC end here, as that table entry is 0.
    if (layoutMask == 0) {
        std::snprintf(text, sizeof(text), "%s does not take %d channels.",
                      alac ? "Apple Lossless" : "AAC", channels);
        return fail(text);
    }

    // The muxer is picked by name, so the file name's extension does not matter. The file itself
    // is opened later, in writeContainerHeader.
    if (ffmpeg.allocOutput(&format, nullptr, muxerName, outfilename) < 0 || !format)
        return fail("The MPEG-4 muxer cannot be set up.");
    encoder = ffmpeg.allocContext(found);
    frame = ffmpeg.frameAlloc();
    packet = ffmpeg.packetAlloc();
    if (!encoder || !frame || !packet)
        return fail("The encoder ran out of memory.");
    encoder->sample_rate = samplerate;
    // One tick is one sample, which lets sendFilledFrame count timestamps in samples.
    encoder->time_base = AVRational{1, samplerate};
    encoder->ch_layout.order = AV_CHANNEL_ORDER_NATIVE;
    encoder->ch_layout.nb_channels = channels;
    encoder->ch_layout.u.mask = layoutMask;
    // The planar formats match the per-channel layout requested from the sample container. For
    // 24-bit audio, bits_per_raw_sample tells the encoder how much of each 32-bit word is
    // meaningful.
    if (alac) {
        encoder->sample_fmt = bitsPerSample == 16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S32P;
        encoder->bits_per_raw_sample = bitsPerSample;
    } else {
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        if (aacMode == M4aAacMode::quality) {
            encoder->flags |= AV_CODEC_FLAG_QSCALE;
            // The flag selects constant quality, and global_quality is expected in lambda units:
            // quality 100 gives 0.6, times 118 is 70.8, rounded to 71.
            encoder->global_quality = int(std::lround(ffmpegQuality(quality) * FF_QP2LAMBDA));
        } else {
            // FFmpeg counts bits per second, so 128 kbps becomes 128000.
            encoder->bit_rate = int64_t(bitrate) * 1000;
        }
    }
    // The MPEG-4 muxer keeps the codec setup in the sample description, not in the stream.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Must come before the stream parameters are copied and the frame is sized: opening the
    // encoder produces the codec setup data and frame_size.
    int result = ffmpeg.openCodec(encoder, found, nullptr);
    if (result < 0)
        return fail("The encoder cannot be set up: " + ffmpeg.errorText(result) + ".");

    stream = ffmpeg.newStream(format, nullptr);
    if (!stream || ffmpeg.parametersFromContext(stream->codecpar, encoder) < 0)
        return fail("The encoder ran out of memory.");
    // Merely a proposal: the muxer may choose another time base when it writes the header, which
    // is why writePackets rescales.
    stream->time_base = encoder->time_base;

    frame->format = encoder->sample_fmt;
    frame->sample_rate = samplerate;
    // A frame_size of 0 means the encoder accepts any length, and 4096 is used then. Format,
    // layout and sample count must all be set before frameGetBuffer can size the buffers.
    frame->nb_samples = encoder->frame_size > 0 ? encoder->frame_size : 4096;
    if (ffmpeg.channelLayoutCopy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
        ffmpeg.frameGetBuffer(frame, 0) < 0)
        return fail("The encoder ran out of memory.");

    return writeContainerHeader(outfilename);
}

int tvM4aOutputModule::writeContainerHeader(const char* outfilename) {
    int result = ffmpeg.ioOpen(&format->pb, outfilename, AVIO_FLAG_WRITE);
    if (result < 0)
        return fail(std::string(errorText(tvModuleError::openOutput)) + " (" +
                    ffmpeg.errorText(result) + ")");
    // The index goes in front of the audio once the file is complete, so that it streams.
    AVDictionary* options = nullptr;
    ffmpeg.dictSet(&options, "movflags", "+faststart", 0);
    result = ffmpeg.writeHeader(format, &options);
    // Freed before the result is checked, so the failure path does not leak the options.
    ffmpeg.dictFree(&options);
    if (result < 0)
        return fail(std::string(errorText(tvModuleError::writeOutput)) + " (" +
                    ffmpeg.errorText(result) + ")");
    // From here on doneOutput has a file to finish; the sample position and fill level start
    // afresh for it.
    headerWritten = true;
    filled = 0;
    nextPts = 0;
    return 0;
}

// Returns the number of frames taken, or -1. Input need not match the encoder's frame size: with
// 1024-sample frames, 1500 samples send one frame and keep 476; another 600 complete the next with
// 548 and leave 52.
int tvM4aOutputModule::encodeSamples(tvSampleContainer& samples) {
    if (codec < 0 || !headerWritten)
        return fail(tvModuleError::outputNotOpen);
    int frames = 0;
    void** planes = samples.getSamplesPerChannel(frames);
    const int frameSize = frame->nb_samples;
    for (int done = 0; done < frames;) {
        // The encoder may still hold a reference to the buffers sent last, so they must not be
        // overwritten in place. A partly filled frame has not been sent yet and needs no such
        // check.
        if (filled == 0 && ffmpeg.frameMakeWritable(frame) < 0)
            return fail("The encoder ran out of memory.");
        const int count = std::min(frameSize - filled, frames - done);
        for (int c = 0; c < channels; ++c) {
            if (codec == M4aCodec::aac) {
                const auto* source = static_cast<const int32_t*>(planes[c]) + done;
                auto* target = reinterpret_cast<float*>(frame->extended_data[c]) + filled;
                // Divides by 2 to the 31st: -2147483648 becomes -1.0 and 1073741824 becomes 0.5.
                constexpr float scale = 1.0f / 2147483648.0f;
                for (int i = 0; i < count; ++i)
                    target[i] = float(source[i]) * scale;
            } else {
                // Apple Lossless samples are copied unchanged, 2 or 4 bytes each.
                const size_t width = size_t(containerBits / 8);
                std::memcpy(frame->extended_data[c] + size_t(filled) * width,
                            static_cast<const uint8_t*>(planes[c]) + size_t(done) * width,
                            size_t(count) * width);
            }
        }
        filled += count;
        done += count;
        if (filled == frameSize && !sendFilledFrame())
            return -1;
    }
    return frames;
}

// Sends the filled part of the frame and writes what the encoder returns. nb_samples is lowered
// for the call and then restored, because encodeSamples reads it as the frame's capacity.
bool tvM4aOutputModule::sendFilledFrame() {
    const int frameSize = frame->nb_samples;
    // The last frame may be shorter; both encoders take that.
    frame->nb_samples = filled;
    frame->pts = nextPts;
    // Timestamps advance by samples actually sent: full 1024-sample frames start at 0, 1024, 2048.
    nextPts += filled;
    const int result = ffmpeg.sendFrame(encoder, frame);
    frame->nb_samples = frameSize;
    // Reset even when sending failed, so doneOutput does not submit the same samples again.
    filled = 0;
    if (result < 0) {
        setLastError("The encoder refuses the samples: " + ffmpeg.errorText(result) + ".");
        return false;
    }
    return writePackets();
}

// Takes packets until the encoder has no more. Running it after each send keeps the encoder's
// output from backing up and blocking the next frame.
bool tvM4aOutputModule::writePackets() {
    for (;;) {
        int result = ffmpeg.receivePacket(encoder, packet);
        // Neither code is a failure: the first means more input is needed, the second that a
        // flushed encoder is empty.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0) {
            setLastError("The encoder fails: " + ffmpeg.errorText(result) + ".");
            return false;
        }
        // The encoder stamps packets in its own time base and knows nothing of the file's streams,
        // so both time and stream index are set before muxing.
        ffmpeg.packetRescaleTs(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        result = ffmpeg.writeFrame(format, packet);
        // Released before the result is checked, so a failed write does not hold on to the
        // packet's data.
        ffmpeg.packetUnref(packet);
        if (result < 0) {
            setLastError(std::string(errorText(tvModuleError::writeOutput)) + " (" +
                         ffmpeg.errorText(result) + ")");
            return false;
        }
    }
}

// Each step runs only if those before it succeeded, but the file is closed and everything released
// in either case. The outcome is left in writeFailed for finishFailed.
void tvM4aOutputModule::doneOutput() {
    // Without a header there is nothing to complete, and writeFailed keeps its value.
    if (!headerWritten) {
        release();
        return;
    }
    bool written = true;
    if (filled > 0)
        written = sendFilledFrame();
    if (written) {
        // The encoder's delayed frames.
        const int result = ffmpeg.sendFrame(encoder, nullptr);
        written = result >= 0 && writePackets();
        if (result < 0)
            setLastError("The encoder fails: " + ffmpeg.errorText(result) + ".");
    }
    if (written) {
        // Writes the index and moves it in front of the audio.
        const int result = ffmpeg.writeTrailer(format);
        if (result < 0) {
            setLastError(std::string(errorText(tvModuleError::writeOutput)) + " (" +
                         ffmpeg.errorText(result) + ")");
            written = false;
        }
    }
    // The close comes first in the condition so that it also runs after an earlier failure, whose
    // message is then kept. Closing can itself fail when buffered data is flushed.
    if (ffmpeg.ioClose(&format->pb) < 0 && written) {
        setLastError(tvModuleError::writeOutput);
        written = false;
    }
    writeFailed = !written;
    release();
}

// Can be called repeatedly and in any state, since the pointers are cleared afterwards. It writes
// no trailer, so a file abandoned before doneOutput stays incomplete.
void tvM4aOutputModule::release() {
    if (ffmpeg.isLoaded()) {
        // Freeing the format context does not close its file, so that has to happen first.
        if (format && format->pb)
            ffmpeg.ioClose(&format->pb);
        ffmpeg.frameFree(&frame);
        ffmpeg.packetFree(&packet);
        ffmpeg.freeContext(&encoder);
        if (format)
            ffmpeg.freeFormat(format);
    }
    format = nullptr;
    // The stream belongs to the format context and went with it; just the pointer is cleared.
    stream = nullptr;
    encoder = nullptr;
    frame = nullptr;
    packet = nullptr;
    headerWritten = false;
}
