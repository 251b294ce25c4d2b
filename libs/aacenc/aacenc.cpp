// The faac-style interface over FFmpeg's native AAC encoder: the configuration record is
// turned into encoder options when the first block arrives, and every packet leaves as an
// ADTS frame (or as a bare raw data block).
#include "aacenc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

namespace {

constexpr int frameLength = 1024; // sample frames per AAC frame
constexpr int adtsHeaderSize = 7;
// FFmpeg's encoder never makes a packet larger than this per channel.
constexpr unsigned long maxPacketBytesPerChannel = 8192;
constexpr const char* layerName = "libaacenc 1.0 (FFmpeg native AAC encoder)";
constexpr const char* layerCopyright = "FFmpeg AAC encoder: the FFmpeg developers, LGPL";

constexpr unsigned sampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

int sampleRateIndex(unsigned long rate) {
    for (unsigned i = 0; i < std::size(sampleRates); ++i)
        if (sampleRates[i] == rate)
            return int(i);
    return -1;
}

// The nearest AAC rate, going down only when that is strictly nearer and keeps at least 98%
// of the bandwidth (a cut of under a third of a semitone at the top of the band, e.g. 22255
// to 22050 Hz); otherwise up, which loses nothing but a few bits.
unsigned long nearestRate(unsigned long rate) {
    if (rate == 0)
        return 0;
    unsigned long below = 0, above = 0;
    for (const unsigned tableRate : sampleRates) {
        if (tableRate == rate)
            return rate;
        if (tableRate < rate)
            below = std::max<unsigned long>(below, tableRate);
        else if (above == 0 || tableRate < above)
            above = tableRate;
    }
    if (above == 0 || below == 0)
        return above ? above : below;
    const bool lowerIsNearer = rate - below < above - rate;
    const bool lowerKeepsBandwidth = uint64_t(below) * 50 >= uint64_t(rate) * 49;
    return lowerIsNearer && lowerKeepsBandwidth ? below : above;
}

// At most this many frames are counted on per block when resampling up; a still lower input
// rate makes the frames wait (aacenc_encoder::waiting) until the caller takes them.
constexpr unsigned long maxFramesPerBlock = 16;

// For each channel count, FFmpeg's channel layout and where FFmpeg's encoder takes each
// AAC element channel from (its own reordering table, for 1 to 6 channels).
struct ChannelSetup {
    uint64_t layout;
    int ffmpegChannel[6];
};

const ChannelSetup channelSetups[] = {
    {AV_CH_LAYOUT_MONO, {0}},
    {AV_CH_LAYOUT_STEREO, {0, 1}},
    {AV_CH_LAYOUT_SURROUND, {2, 0, 1}},
    {AV_CH_LAYOUT_4POINT0, {2, 0, 1, 3}},
    {AV_CH_LAYOUT_5POINT0_BACK, {2, 0, 1, 3, 4}},
    {AV_CH_LAYOUT_5POINT1_BACK, {2, 0, 1, 4, 5, 3}},
};
constexpr unsigned maxChannels = std::size(channelSetups);

// FFmpeg's variable-bit-rate quality (the scale of "ffmpeg -q:a") for a quantiser quality.
double ffmpegQuality(unsigned long quantqual) {
    const unsigned long q =
        std::clamp<unsigned long>(quantqual, AACENC_QUALITY_MIN, AACENC_QUALITY_MAX);
    return 0.35 + double(q) / 400.0;
}

} // namespace

struct aacenc_encoder {
    unsigned long sampleRate = 0; // of the stream
    unsigned int channels = 0;
    // Input at a rate AAC has no table entry for goes through the resampler, and its output
    // waits here (interleaved, in the caller's channel order) until it fills a frame.
    SwrContext* resampler = nullptr;
    std::vector<int16_t> resampled;
    int rateIndex = 0;
    aacEncConfiguration config{};

    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t nextPts = 0;
    bool started = false;  // the configuration is in force: it can no longer change
    bool draining = false; // the end was signalled
    bool failed = false;
    // Encoded frames that did not fit into the caller's buffer.
    std::deque<std::vector<unsigned char>> waiting;

    ~aacenc_encoder() {
        swr_free(&resampler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }

    bool start();
    bool fillFrame(const int16_t* samples, unsigned numSamples);
    bool sendFrame(const int16_t* samples, unsigned numSamples);
    bool resample(const int16_t* samples, unsigned frames);
    bool sendResampled(bool last);
    int deliver(unsigned char* out, unsigned outSize);
    size_t frameBytes(int payload) const {
        return size_t(payload) + (config.outputFormat == AACENC_OUTPUT_ADTS ? adtsHeaderSize : 0);
    }
    void writeFrame(unsigned char* to, const AVPacket& source) const;
};

bool aacenc_encoder::start() {
    started = true;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    context = codec ? avcodec_alloc_context3(codec) : nullptr;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!context || !frame || !packet)
        return false;

    // A library does not print: FFmpeg's notes and warnings drop below the default log
    // level, its errors stay visible.
    context->log_level_offset = AV_LOG_VERBOSE - AV_LOG_WARNING;
    context->sample_rate = int(sampleRate);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_from_mask(&context->ch_layout, channelSetups[channels - 1].layout);
    context->time_base = AVRational{1, int(sampleRate)};

    const bool mpeg2 = config.mpegVersion == AACENC_MPEG2;
    switch (config.aacObjectType) {
    case AACENC_MAIN:
        context->profile = FF_PROFILE_AAC_MAIN;
        break;
    case AACENC_LTP:
        // FFmpeg marks its LTP coding as experimental.
        context->profile = FF_PROFILE_AAC_LTP;
        context->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        break;
    default:
        context->profile = mpeg2 ? FF_PROFILE_MPEG2_AAC_LOW : FF_PROFILE_AAC_LOW;
        break;
    }
    // Perceptual noise substitution is an MPEG-4 tool; an MPEG-2 stream must not use it.
    av_opt_set_int(context->priv_data, "aac_pns", mpeg2 ? 0 : 1, 0);
    av_opt_set_int(context->priv_data, "aac_tns", config.useTns ? 1 : 0, 0);
    if (!config.allowMidside)
        av_opt_set_int(context->priv_data, "aac_ms", 0, 0);
    context->cutoff = int(std::min<unsigned long>(config.bandWidth, sampleRate / 2));

    if (config.bitRate > 0) {
        context->bit_rate = int64_t(config.bitRate) * channels;
    } else {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = int(std::lround(ffmpegQuality(config.quantqual) * FF_QP2LAMBDA));
    }

    if (avcodec_open2(context, codec, nullptr) < 0 || context->frame_size != frameLength)
        return false;

    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = frameLength;
    frame->sample_rate = int(sampleRate);
    if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0)
        return false;
    return true;
}

bool aacenc_encoder::fillFrame(const int16_t* samples, unsigned numSamples) {
    if (av_frame_make_writable(frame) < 0)
        return false;
    const unsigned frames = numSamples / channels;
    constexpr float scale = 1.0f / 32768.0f;
    for (unsigned element = 0; element < channels; ++element) {
        auto* plane = reinterpret_cast<float*>(
            frame->extended_data[channelSetups[channels - 1].ffmpegChannel[element]]);
        const int16_t* source = samples + config.channel_map[element];
        for (unsigned f = 0; f < frames; ++f)
            plane[f] = float(source[size_t(f) * channels]) * scale;
        // A short block is padded with silence to a whole frame.
        std::fill(plane + frames, plane + frameLength, 0.0f);
    }
    frame->pts = nextPts;
    nextPts += frameLength;
    return true;
}

bool aacenc_encoder::sendFrame(const int16_t* samples, unsigned numSamples) {
    return fillFrame(samples, numSamples) && avcodec_send_frame(context, frame) >= 0;
}

// Runs frames through the resampler (none: drains it) onto the waiting samples.
bool aacenc_encoder::resample(const int16_t* samples, unsigned frames) {
    const int room = swr_get_out_samples(resampler, int(frames));
    if (room < 0)
        return false;
    const size_t held = resampled.size();
    resampled.resize(held + size_t(room) * channels);
    auto* out = reinterpret_cast<uint8_t*>(resampled.data() + held);
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    const int made = swr_convert(resampler, &out, room, samples ? &in : nullptr, int(frames));
    if (made < 0)
        return false;
    resampled.resize(held + size_t(made) * channels);
    return true;
}

// Encodes every whole frame of resampled samples; with last, also the rest, padded.
bool aacenc_encoder::sendResampled(bool last) {
    const size_t frameSamples = size_t(frameLength) * channels;
    size_t used = 0;
    for (; resampled.size() - used >= frameSamples; used += frameSamples)
        if (!sendFrame(resampled.data() + used, unsigned(frameSamples)))
            return false;
    if (last && used < resampled.size()) {
        if (!sendFrame(resampled.data() + used, unsigned(resampled.size() - used)))
            return false;
        used = resampled.size();
    }
    resampled.erase(resampled.begin(), resampled.begin() + long(used));
    return true;
}

void aacenc_encoder::writeFrame(unsigned char* to, const AVPacket& source) const {
    const size_t length = frameBytes(source.size);
    if (config.outputFormat == AACENC_OUTPUT_ADTS) {
        const unsigned id = config.mpegVersion == AACENC_MPEG2 ? 1 : 0;
        const unsigned profile = config.aacObjectType - 1;
        const unsigned fullness = 0x7FF; // variable bit rate
        to[0] = 0xFF;
        to[1] = uint8_t(0xF0 | id << 3 | 1); // layer 0, no CRC
        to[2] = uint8_t(profile << 6 | unsigned(rateIndex) << 2 | (channels >> 2 & 1));
        to[3] = uint8_t((channels & 3) << 6 | (length >> 11 & 3));
        to[4] = uint8_t(length >> 3);
        to[5] = uint8_t((length & 7) << 5 | fullness >> 6);
        to[6] = uint8_t((fullness & 0x3F) << 2); // one raw data block
        to += adtsHeaderSize;
    }
    std::memcpy(to, source.data, size_t(source.size));
}

int aacenc_encoder::deliver(unsigned char* out, unsigned outSize) {
    size_t written = 0;
    while (!waiting.empty() && written + waiting.front().size() <= outSize) {
        std::memcpy(out + written, waiting.front().data(), waiting.front().size());
        written += waiting.front().size();
        waiting.pop_front();
    }
    int received;
    while ((received = avcodec_receive_packet(context, packet)) == 0) {
        const size_t length = frameBytes(packet->size);
        if (waiting.empty() && written + length <= outSize) {
            writeFrame(out + written, *packet);
            written += length;
        } else {
            std::vector<unsigned char> held(length);
            writeFrame(held.data(), *packet);
            waiting.push_back(std::move(held));
        }
        av_packet_unref(packet);
    }
    if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
        return -1;
    // A buffer too small for even one frame would never drain.
    if (written == 0 && !waiting.empty())
        return -1;
    return int(written);
}

extern "C" {

AACENC_API int aacEncGetVersion(const char** id, const char** copyright) {
    if (id)
        *id = layerName;
    if (copyright)
        *copyright = layerCopyright;
    return AACENC_CFG_VERSION;
}

AACENC_API aacEncHandle aacEncOpen(unsigned long sampleRate, unsigned int numChannels,
                                   unsigned long* inputSamples, unsigned long* maxOutputBytes) {
    const int rateIndex = sampleRateIndex(sampleRate);
    if (rateIndex < 0 || numChannels < 1 || numChannels > maxChannels || !inputSamples ||
        !maxOutputBytes)
        return nullptr;
    auto* encoder = new (std::nothrow) aacenc_encoder;
    if (!encoder)
        return nullptr;
    encoder->sampleRate = sampleRate;
    encoder->channels = numChannels;
    encoder->rateIndex = rateIndex;

    aacEncConfiguration& config = encoder->config;
    config.version = AACENC_CFG_VERSION;
    config.name = layerName;
    config.mpegVersion = AACENC_MPEG4;
    config.aacObjectType = AACENC_LOW;
    config.allowMidside = 1;
    config.useLfe = 1;
    config.useTns = 1;
    config.bitRate = 0;
    config.bandWidth = 0;
    config.quantqual = AACENC_QUALITY_DEFAULT;
    config.outputFormat = AACENC_OUTPUT_ADTS;
    config.inputFormat = AACENC_INPUT_16BIT;
    config.shortctl = AACENC_SHORTCTL_NORMAL;
    for (int i = 0; i < AACENC_MAX_CHANNELS; ++i)
        config.channel_map[i] = i;

    *inputSamples = frameLength * numChannels;
    *maxOutputBytes = maxPacketBytesPerChannel * numChannels + adtsHeaderSize;
    return encoder;
}

AACENC_API unsigned long aacEncGetEncodedRate(unsigned long sampleRate) {
    return nearestRate(sampleRate);
}

AACENC_API aacEncHandle aacEncOpenResampling(unsigned long sampleRate, unsigned int numChannels,
                                             unsigned long* inputSamples,
                                             unsigned long* maxOutputBytes) {
    const unsigned long streamRate = nearestRate(sampleRate);
    aacenc_encoder* encoder = aacEncOpen(streamRate, numChannels, inputSamples, maxOutputBytes);
    if (!encoder || streamRate == sampleRate)
        return encoder;
    if (sampleRate > unsigned(INT32_MAX)) {
        aacEncClose(encoder);
        return nullptr;
    }
    AVChannelLayout layout;
    av_channel_layout_default(&layout, int(numChannels));
    const int made =
        swr_alloc_set_opts2(&encoder->resampler, &layout, AV_SAMPLE_FMT_S16, int(streamRate),
                            &layout, AV_SAMPLE_FMT_S16, int(sampleRate), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (made < 0 || swr_init(encoder->resampler) < 0) {
        aacEncClose(encoder);
        return nullptr;
    }
    // One block of input becomes this many frames, or fewer.
    const unsigned long frames =
        std::min(maxFramesPerBlock, (streamRate + sampleRate - 1) / sampleRate + 1);
    *maxOutputBytes = frames * (maxPacketBytesPerChannel * numChannels + adtsHeaderSize);
    return encoder;
}

AACENC_API aacEncConfigurationPtr aacEncGetCurrentConfiguration(aacEncHandle encoder) {
    return encoder ? &encoder->config : nullptr;
}

AACENC_API int aacEncSetConfiguration(aacEncHandle encoder, aacEncConfigurationPtr config) {
    if (!encoder || !config || encoder->started)
        return 0;
    if (config->mpegVersion != AACENC_MPEG4 && config->mpegVersion != AACENC_MPEG2)
        return 0;
    if (config->aacObjectType != AACENC_MAIN && config->aacObjectType != AACENC_LOW &&
        config->aacObjectType != AACENC_LTP)
        return 0;
    if (config->inputFormat != AACENC_INPUT_16BIT || config->shortctl != AACENC_SHORTCTL_NORMAL)
        return 0;
    if (config->outputFormat != AACENC_OUTPUT_ADTS && config->outputFormat != AACENC_OUTPUT_RAW)
        return 0;
    for (unsigned i = 0; i < encoder->channels; ++i)
        if (config->channel_map[i] < 0 || unsigned(config->channel_map[i]) >= encoder->channels)
            return 0;

    aacEncConfiguration& kept = encoder->config;
    if (config != &kept)
        kept = *config;
    kept.version = AACENC_CFG_VERSION;
    kept.name = layerName;
    if (kept.aacObjectType == AACENC_LTP)
        kept.mpegVersion = AACENC_MPEG4;
    if (kept.bitRate == 0)
        kept.quantqual =
            std::clamp<unsigned long>(kept.quantqual, AACENC_QUALITY_MIN, AACENC_QUALITY_MAX);
    return 1;
}

AACENC_API int aacEncEncode(aacEncHandle encoder, const int16_t* samples, unsigned int numSamples,
                            unsigned char* out, unsigned int outSize) {
    if (!encoder || encoder->failed || (outSize > 0 && !out))
        return -1;
    if (!encoder->started && !encoder->start()) {
        encoder->failed = true;
        return -1;
    }
    if (numSamples > 0) {
        if (!samples || encoder->draining || numSamples > frameLength * encoder->channels)
            return -1;
        const bool sent = encoder->resampler
                              ? encoder->resample(samples, numSamples / encoder->channels) &&
                                    encoder->sendResampled(false)
                              : encoder->sendFrame(samples, numSamples);
        if (!sent) {
            encoder->failed = true;
            return -1;
        }
    } else if (!encoder->draining) {
        encoder->draining = true;
        // The resampler holds the last few samples back for its filter.
        const bool flushed =
            !encoder->resampler || (encoder->resample(nullptr, 0) && encoder->sendResampled(true));
        if (!flushed || avcodec_send_frame(encoder->context, nullptr) < 0) {
            encoder->failed = true;
            return -1;
        }
    }
    const int written = encoder->deliver(out, outSize);
    if (written < 0)
        encoder->failed = true;
    return written;
}

AACENC_API int aacEncClose(aacEncHandle encoder) {
    delete encoder;
    return 0;
}

} // extern "C"
