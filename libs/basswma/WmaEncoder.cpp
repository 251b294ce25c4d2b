/*
 * Turns 16-bit interleaved samples into a WMA file through FFmpeg. open sets up the encoder, the
 * muxer, the file and, if the rate needs it, a resampler; the header follows at once or, when tags
 * are awaited, at their end, the first write or close. Samples then gather in one block, directly
 * or by way of the resampler, and a full block is encoded and its packets muxed. The first
 * encoding or writing error is kept in failure: later writes return it, and close then only closes
 * the file.
 */
#include "WmaEncoder.h"

#include "FfmpegStream.h"
#include "WmaRateTable.h"
#include "bass.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr uint32_t highestQuality = 100;

// The attributes of the content description object, by the names FFmpeg's ASF muxer looks
// for; the others are written under their own names.
struct ContentName {
    const char* attribute;
    const char* key;
};
constexpr ContentName contentNames[] = {{"Title", "title"},
                                        {"Author", "artist"},
                                        {"Copyright", "copyright"},
                                        {"Description", "comment"},
                                        {"Rating", "rating"}};
constexpr float sampleScale = 1.0f / 32768.0f;

} // namespace

// Also runs after an open that failed half way, as the FFmpeg free calls accept null. The file is
// closed first because pb is reached through format, which also owns stream; without close it gets
// no trailer.
WmaEncoder::~WmaEncoder() {
    if (fileOpen)
        avio_closep(&format->pb);
    swr_free(&resampler);
    av_packet_free(&packet);
    av_frame_free(&block);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
}

int WmaEncoder::open(int inputRate, int channels, bool tagsFirst, bool resample, uint32_t bitrate,
                     const char* filename) {
    FfmpegStream::silenceMessages();
    if (!filename || !*filename || bitrate == 0)
        return BASS_ERROR_ILLPARAM;
    // A rate list starting with 0 means the encoder refuses the format. 96000 Hz stereo is then
    // encoded at 48000 Hz with resample set, and fails without it.
    const int sampleRate =
        resample ? WmaRateTable::encodedRate(inputRate, channels)
                 : (WmaRateTable::offeredRates(inputRate, channels).front() != 0 ? inputRate : 0);
    if (sampleRate == 0)
        return BASS_ERROR_FORMAT;
    if (sampleRate != inputRate) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        const int made = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_S16, sampleRate,
                                             &layout, AV_SAMPLE_FMT_S16, inputRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0 || swr_init(resampler) < 0)
            return BASS_ERROR_FORMAT;
    }
    // Level 50 wants 96000 bit/s at 44100 Hz stereo but 48000 at 22050 Hz stereo, and gets the
    // lowest offered rate reaching that. The encoded rate counts here, not the input's.
    chosenBitRate = bitrate <= highestQuality
                        ? WmaRateTable::bitRateForQuality(bitrate, sampleRate, channels)
                        : bitrate;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec)
        return BASS_ERROR_CODEC;
    // The explicit protocol keeps a file name with a colon from being taken for a URL.
    const std::string url = std::string("file:") + filename;
    if (avformat_alloc_output_context2(&format, nullptr, "asf", url.c_str()) < 0 || !format)
        return BASS_ERROR_NOTAVAIL;
    stream = avformat_new_stream(format, nullptr);
    encoder = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    block = av_frame_alloc();
    if (!stream || !encoder || !packet || !block)
        return BASS_ERROR_MEM;

    encoder->sample_rate = sampleRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->bit_rate = chosenBitRate;
    encoder->time_base = AVRational{1, sampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0)
        return BASS_ERROR_ILLPARAM;
    if (avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return BASS_ERROR_MEM;
    stream->time_base = encoder->time_base;

    channelCount = channels;
    blockFrames = encoder->frame_size;
    block->nb_samples = blockFrames;
    block->format = encoder->sample_fmt;
    if (av_channel_layout_copy(&block->ch_layout, &encoder->ch_layout) < 0 ||
        av_frame_get_buffer(block, 0) < 0)
        return BASS_ERROR_MEM;

    // Opening for writing empties an existing file, so it waits until the encoder setup has
    // succeeded.
    if (avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE) < 0)
        return BASS_ERROR_CREATE;
    fileOpen = true;
    return tagsFirst ? BASS_OK : writeHeader();
}

// Tags go into the header, so none are taken once it is out. "title" and "Title" both end up under
// FFmpeg's title key, and setting one again replaces its text.
int WmaEncoder::setTag(const char* name, const char* text) {
    if (headerWritten)
        return BASS_ERROR_ALREADY;
    if (!name && !text)
        return writeHeader();
    if (!name || !*name || !text)
        return BASS_ERROR_ILLPARAM;
    const char* key = name;
    for (const ContentName& entry : contentNames)
        if (strcasecmp(entry.attribute, name) == 0)
            key = entry.key;
    return av_dict_set(&format->metadata, key, text, 0) < 0 ? BASS_ERROR_MEM : BASS_OK;
}

int WmaEncoder::writeHeader() {
    // Set before the attempt, so a header that failed isn't tried again; write returns failure
    // instead.
    headerWritten = true;
    if (avformat_write_header(format, nullptr) < 0)
        return failure = BASS_ERROR_WRITE;
    // Decoders drop the output of the first block, which has no block before it to overlap
    // with; a block of silence in its place keeps the first samples written.
    if (av_frame_make_writable(block) < 0)
        return failure = BASS_ERROR_MEM;
    // With filled at 0 encodeBlock zeroes the whole block, and sends it although it is empty
    // because last is false. The caller's first block therefore gets timestamp blockFrames, not 0.
    filled = 0;
    return encodeBlock(false);
}

// Splits one interleaved frame over the block's channel planes. It checks nothing: filled must be
// below blockFrames and the block writable.
void WmaEncoder::putFrame(const int16_t* samples) {
    for (int channel = 0; channel < channelCount; ++channel)
        reinterpret_cast<float*>(block->extended_data[channel])[filled] =
            float(samples[channel]) * sampleScale;
    ++filled;
}

// length needn't be a multiple of the frame size: 6 bytes of stereo store one frame and leave 2
// bytes in carry for the next call to complete.
int WmaEncoder::write(const void* buffer, uint32_t length) {
    if (!headerWritten && writeHeader() != BASS_OK)
        return failure;
    if (failure)
        return failure;
    if (length > 0 && !buffer)
        return BASS_ERROR_ILLPARAM;
    const size_t frameBytes = size_t(channelCount) * 2;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (resampler)
        return writeResampled(bytes, length);
    size_t remaining = length;
    int16_t frame[64]; // one sample frame, aligned; the encoder takes at most 2 channels
    while (remaining > 0) {
        // The encoder can still hold a reference to the samples sent last, so a new block first
        // gets a buffer of its own. Once begun, the block isn't shared until it is sent.
        if (filled == 0 && av_frame_make_writable(block) < 0)
            return failure = BASS_ERROR_MEM;
        if (!carry.empty() || remaining < frameBytes) {
            const size_t take = std::min(frameBytes - carry.size(), remaining);
            carry.insert(carry.end(), bytes, bytes + take);
            bytes += take;
            remaining -= take;
            if (carry.size() < frameBytes)
                break;
            std::memcpy(frame, carry.data(), frameBytes);
            carry.clear();
        } else {
            std::memcpy(frame, bytes, frameBytes);
            bytes += frameBytes;
            remaining -= frameBytes;
        }
        putFrame(frame);
        if (filled == blockFrames && encodeBlock(false) != BASS_OK)
            return failure;
    }
    return BASS_OK;
}

// Whole frames of the caller's samples, with the bytes carried over from the last call, go
// through the resampler; what it makes is encoded.
int WmaEncoder::writeResampled(const uint8_t* bytes, size_t length) {
    const size_t frameBytes = size_t(channelCount) * 2;
    inputFrames.clear();
    if (!carry.empty()) {
        const size_t take = std::min(frameBytes - carry.size(), length);
        carry.insert(carry.end(), bytes, bytes + take);
        bytes += take;
        length -= take;
        if (carry.size() < frameBytes)
            return BASS_OK;
        inputFrames.resize(size_t(channelCount));
        std::memcpy(inputFrames.data(), carry.data(), frameBytes);
        carry.clear();
    }
    const size_t whole = length / frameBytes;
    // Counts samples, not frames: 0, or one frame's worth from carry. With 2 stereo bytes carried
    // and 13 arriving, 2 complete that frame, 8 follow as two frames and 3 go to carry.
    const size_t held = inputFrames.size();
    inputFrames.resize(held + whole * size_t(channelCount));
    if (whole > 0)
        std::memcpy(inputFrames.data() + held, bytes, whole * frameBytes);
    carry.assign(bytes + whole * frameBytes, bytes + length);
    const size_t frames = inputFrames.size() / size_t(channelCount);
    return frames ? resample(inputFrames.data(), int(frames)) : BASS_OK;
}

// Runs frames through the resampler (none: drains it) and encodes what it makes.
int WmaEncoder::resample(const int16_t* samples, int frames) {
    // An upper bound that includes what the resampler has buffered, so a single swr_convert has
    // room for its whole output.
    const int room = swr_get_out_samples(resampler, frames);
    if (room < 0)
        return failure = BASS_ERROR_DATA;
    resampled.resize(size_t(room) * size_t(channelCount));
    auto* out = reinterpret_cast<uint8_t*>(resampled.data());
    const auto* in = reinterpret_cast<const uint8_t*>(samples);
    const int made = swr_convert(resampler, &out, room, samples ? &in : nullptr, frames);
    if (made < 0)
        return failure = BASS_ERROR_DATA;
    return putFrames(resampled.data(), size_t(made));
}

int WmaEncoder::putFrames(const int16_t* samples, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
        if (filled == 0 && av_frame_make_writable(block) < 0)
            return failure = BASS_ERROR_MEM;
        putFrame(samples + f * size_t(channelCount));
        if (filled == blockFrames && encodeBlock(false) != BASS_OK)
            return failure;
    }
    return BASS_OK;
}

// Sends the block, then with last set drains the encoder. If blockFrames is 2048 and the last
// block holds 500 frames, 1548 of silence follow; an empty last block isn't sent.
int WmaEncoder::encodeBlock(bool last) {
    if (!last || filled > 0) {
        // The encoder takes whole blocks only: the last one is padded with silence.
        for (int channel = 0; channel < channelCount; ++channel)
            std::fill(reinterpret_cast<float*>(block->extended_data[channel]) + filled,
                      reinterpret_cast<float*>(block->extended_data[channel]) + blockFrames, 0.0f);
        block->pts = framesEncoded;
        framesEncoded += blockFrames;
        filled = 0;
        if (avcodec_send_frame(encoder, block) < 0)
            return failure = BASS_ERROR_DATA;
        if (writePackets() != BASS_OK)
            return failure;
    }
    if (last) {
        avcodec_send_frame(encoder, nullptr);
        return writePackets();
    }
    return BASS_OK;
}

// One block may yield no packet or several. EAGAIN asks for more input and EOF ends a drain, so
// both count as success.
int WmaEncoder::writePackets() {
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return BASS_OK;
        if (result < 0)
            return failure = BASS_ERROR_DATA;
        // The muxer may have replaced the stream's time base when the header was written.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves it blank for the next round. pb->error
        // also shows failed writes that buffering kept out of the result.
        if (av_interleaved_write_frame(format, packet) < 0 || format->pb->error < 0)
            return failure = BASS_ERROR_WRITE;
    }
}

// The order matters: the resampler's tail goes into the block, the last block drains the encoder,
// then the trailer is written. The trailer needs a header written without error, which failure
// being 0 ensures. A second call returns BASS_ERROR_WRITE.
int WmaEncoder::close() {
    if (!fileOpen)
        return BASS_ERROR_WRITE;
    if (!headerWritten)
        writeHeader();
    // The resampler's last samples, held back for its filter.
    if (!failure && resampler)
        resample(nullptr, 0);
    if (!failure && av_frame_make_writable(block) < 0)
        failure = BASS_ERROR_MEM;
    if (!failure)
        encodeBlock(true);
    if (!failure && (av_write_trailer(format) < 0 || format->pb->error < 0))
        failure = BASS_ERROR_WRITE;
    if (avio_closep(&format->pb) < 0 && !failure)
        failure = BASS_ERROR_WRITE;
    fileOpen = false;
    return failure;
}
