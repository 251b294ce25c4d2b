/*
 * Turns an APE file into interleaved little-endian PCM at the file's own sample width, pulling
 * packets through FFmpeg's demuxer and decoder. open has to succeed before anything else is
 * called; limitTo may then narrow the stream to a range. read copies out of the pending buffer
 * and, when that runs dry, calls decodeMore, which feeds the decoder until a frame comes out and
 * lets takeFrame append the wanted part of it. seek empties that buffer and sets the next wanted
 * block, so the following frames are trimmed to it. Positions are kept as block numbers of the
 * whole file; the range's start is added or subtracted only at the interface.
 */
#include "ApeDecoder.h"

#include "MACDll.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

// The demuxer hands the decoder the file version, compression level and format flags.
constexpr int extradataSize = 6;

// A count above 2147483647 is reported as INT_MAX instead of wrapping to a negative number.
int clampToInt(int64_t value) {
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

// FFmpeg's free calls accept pointers that are still null, so this also cleans up after an open
// that failed halfway.
ApeDecoder::~ApeDecoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
}

int ApeDecoder::open(const char* filename) {
    // The library's own messages would land on the program's terminal.
    static std::once_flag silenced;
    std::call_once(silenced, [] { av_log_set_level(AV_LOG_QUIET); });

    // The APE demuxer is asked for by name: a file of another format, misnamed .ape, is not
    // APE, whatever else FFmpeg could make of it.
    const AVInputFormat* apeFormat = av_find_input_format("ape");
    if (!apeFormat)
        return MAC_ERROR_INITIALIZING_UNMAC;
    if (avformat_open_input(&format, filename, apeFormat, nullptr) < 0)
        return MAC_ERROR_INVALID_INPUT_FILE;
    if (format->nb_streams < 1 || format->streams[0]->codecpar->codec_id != AV_CODEC_ID_APE)
        return MAC_ERROR_INVALID_INPUT_FILE;
    streamIndex = 0;
    const AVStream* stream = format->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;

    sampleRate = parameters->sample_rate;
    channels = parameters->ch_layout.nb_channels;
    bits = parameters->bits_per_coded_sample;
    // Both values are little-endian 16-bit words at offsets 0 and 2. With shorter extradata they
    // stay 0 and the file still opens.
    if (parameters->extradata && parameters->extradata_size >= extradataSize) {
        fileVersion = AV_RL16(parameters->extradata);
        compressionLevel = AV_RL16(parameters->extradata + 2);
    }
    // These three checks keep later divisions valid: blocks are counted by dividing by channels x
    // bytes per sample, and the length in ms divides by the sample rate.
    if (bits != 8 && bits != 16 && bits != 24)
        return MAC_ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH;
    if (sampleRate <= 0)
        return MAC_ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE;
    if (channels < 1 || channels > 2)
        return MAC_ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT;
    bytesPerSample = bits / 8;

    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_APE);
    if (!decoder)
        return MAC_ERROR_INITIALIZING_UNMAC;
    codec = avcodec_alloc_context3(decoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!codec || !packet || !frame)
        return MAC_ERROR_INSUFFICIENT_MEMORY;
    if (avcodec_parameters_to_context(codec, parameters) < 0)
        return MAC_ERROR_INVALID_INPUT_FILE;
    // Every frame carries a CRC of its samples. Checking it turns the files this decoder gets
    // wrong (some 24-bit stereo ones at the highest levels) into errors instead of noise.
    codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    if (avcodec_open2(codec, decoder, nullptr) < 0)
        return MAC_ERROR_INVALID_INPUT_FILE;
    // 8-bit comes unsigned, 24-bit in the top of 32-bit words.
    if (av_get_bytes_per_sample(codec->sample_fmt) != (bits == 24 ? 4 : bytesPerSample))
        return MAC_ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH;

    // An unknown duration is negative in FFmpeg and becomes 0, which makes the stream empty:
    // takeFrame keeps nothing at or past endBlock.
    endBlock = stream->duration > 0 ? stream->duration : 0;
    return 0;
}

// An end past the file is cut to the file's end, but a start past it is an error. In a file of
// 3000 blocks, the range 1000 to 5000 becomes 1000 to 3000, and info then reports 2000 blocks in
// total.
int ApeDecoder::limitTo(int64_t first, int64_t end) {
    if (first < 0 || end <= first || first >= endBlock)
        return MAC_ERROR_INVALID_INPUT_FILE;
    end = std::min(end, endBlock);
    const int64_t fileEnd = endBlock;
    endBlock = end;
    // seek adds firstBlock to its argument, so it must be 0 while a block number of the whole file
    // is passed. The real start is stored only once the seek has worked.
    firstBlock = 0;
    const int result = seek(first);
    if (result != 0) {
        endBlock = fileEnd;
        return result;
    }
    firstBlock = first;
    return 0;
}

// Returns 0 with fewer blocks than asked for at the end of the stream or just ahead of an error.
// If 1000 are wanted and decoding fails after 600, this call gives 600 and 0; the next gives no
// blocks and the error, which is then cleared.
int ApeDecoder::read(char* buffer, int blocks, int& retrieved) {
    retrieved = 0;
    if (stickyError != 0) {
        const int error = stickyError;
        stickyError = 0;
        return error;
    }
    if (!buffer || blocks < 0)
        return MAC_ERROR_INVALID_FUNCTION_PARAMETER;
    const size_t blockAlign = size_t(channels) * size_t(bytesPerSample);
    while (retrieved < blocks) {
        const size_t available = (pending.size() - pendingOffset) / blockAlign;
        if (available == 0) {
            pending.clear();
            pendingOffset = 0;
            if (endOfStream)
                break;
            const int error = decodeMore();
            if (error != 0) {
                if (retrieved == 0)
                    return error;
                stickyError = error; // the blocks already decoded go out first
                break;
            }
            // A successful decodeMore may have added nothing, as when the frame lies wholly before
            // a seek target or the end was reached, so the buffer is looked at again.
            continue;
        }
        const size_t count = std::min(available, size_t(blocks - retrieved));
        std::memcpy(buffer + size_t(retrieved) * blockAlign, pending.data() + pendingOffset,
                    count * blockAlign);
        pendingOffset += count * blockAlign;
        retrieved += int(count);
        nextBlock += int64_t(count);
    }
    return 0;
}

// The block just past the last one is a valid target: reads from there return 0 blocks. A rejected
// number leaves the current position untouched.
int ApeDecoder::seek(int64_t block) {
    if (block < 0 || block > endBlock - firstBlock)
        return MAC_ERROR_INVALID_FUNCTION_PARAMETER;
    const int64_t target = firstBlock + block;
    pending.clear();
    pendingOffset = 0;
    stickyError = 0;
    nextBlock = target;
    endOfStream = target >= endBlock;
    if (endOfStream)
        return 0;
    // The demuxer seeks to the frame that holds the block; the blocks before it in that frame
    // are decoded and dropped.
    if (av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
        return MAC_ERROR_IO_READ;
    // Drops frames still held from the old position, and lets a decoder that was already drained
    // at the end take packets again.
    avcodec_flush_buffers(codec);
    // Only provisional: decodeMore replaces it with the start of the first packet that arrives,
    // which usually lies before the target. It stands if that packet has no timestamp.
    decodedBlock = target;
    positionKnown = false;
    return 0;
}

int ApeDecoder::info(int field) const {
    switch (field) {
    case APE_INFO_FILE_VERSION:
        return fileVersion;
    case APE_INFO_COMPRESSION_LEVEL:
        return compressionLevel;
    case APE_INFO_SAMPLE_RATE:
        return sampleRate;
    case APE_INFO_BITS_PER_SAMPLE:
        return bits;
    case APE_INFO_BYTES_PER_SAMPLE:
        return bytesPerSample;
    case APE_INFO_CHANNELS:
        return channels;
    case APE_INFO_BLOCK_ALIGN:
        return channels * bytesPerSample;
    case APE_DECOMPRESS_CURRENT_BLOCK:
        return clampToInt(nextBlock - firstBlock);
    case APE_DECOMPRESS_TOTAL_BLOCKS:
        return clampToInt(endBlock - firstBlock);
    case APE_DECOMPRESS_LENGTH_MS:
        // In double: a damaged header's block count times 1000 may not fit 64 bits.
        return clampToInt(int64_t(
            std::min(double(endBlock - firstBlock) * 1000.0 / sampleRate, double(INT_MAX))));
    default:
        return 0;
    }
}

// Decodes one more frame into the pending blocks, or marks the end. 0 or an error code.
int ApeDecoder::decodeMore() {
    // The decoder is asked for a frame first and fed only when it answers EAGAIN. One packet can
    // therefore yield several frames, and a packet is never sent while output is still waiting.
    for (;;) {
        int result = avcodec_receive_frame(codec, frame);
        if (result == 0) {
            takeFrame();
            av_frame_unref(frame);
            return 0;
        }
        if (result == AVERROR_EOF) {
            endOfStream = true;
            return 0;
        }
        if (result != AVERROR(EAGAIN))
            return MAC_ERROR_DECOMPRESSING_FRAME;

        result = av_read_frame(format, packet);
        if (result == AVERROR_EOF) {
            // A null packet starts draining: the next receive calls return the frames still
            // inside, then AVERROR_EOF.
            if (avcodec_send_packet(codec, nullptr) < 0)
                endOfStream = true;
            continue;
        }
        if (result < 0)
            return MAC_ERROR_IO_READ;
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        // Only the first packet after a seek sets the position; from then on takeFrame counts it
        // forward by the samples of each frame.
        if (!positionKnown && packet->pts != AV_NOPTS_VALUE)
            decodedBlock = packet->pts;
        positionKnown = true;
        result = avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        if (result < 0)
            return MAC_ERROR_DECOMPRESSING_FRAME;
    }
}

// Appends the frame's blocks from the next wanted one up to the end of the stream,
// interleaved at the file's width.
void ApeDecoder::takeFrame() {
    const int64_t count = frame->nb_samples;
    const size_t blockAlign = size_t(channels) * size_t(bytesPerSample);
    // The first block not yet buffered. With 100000 wanted and a packet starting at 90000, frames
    // of 4608 blocks are skipped whole twice, then 784 blocks of the third are dropped.
    const int64_t wanted = nextBlock + int64_t((pending.size() - pendingOffset) / blockAlign);
    const int64_t skip = std::clamp<int64_t>(wanted - decodedBlock, 0, count);
    const int64_t usable = std::clamp<int64_t>(endBlock - (decodedBlock + skip), 0, count - skip);
    // Advances by the full frame, dropped blocks included, because the next frame starts after all
    // of them.
    decodedBlock += count;
    if (decodedBlock >= endBlock)
        endOfStream = true;
    if (usable == 0)
        return;

    const bool planar = av_sample_fmt_is_planar(codec->sample_fmt) != 0;
    const int sourceWidth = av_get_bytes_per_sample(codec->sample_fmt);
    size_t target = pending.size();
    pending.resize(target + size_t(usable) * blockAlign);
    // Taken after the resize, which may move the buffer.
    uint8_t* out = pending.data() + target;
    for (int64_t i = skip; i < skip + usable; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Planar data has one array per channel, packed data a single one. For block 10 of the
            // second channel in 16-bit stereo that is byte 20 of its own plane, or byte 42 of the
            // shared array.
            const uint8_t* source =
                planar ? frame->extended_data[c] + i * sourceWidth
                       : frame->extended_data[0] + (i * channels + c) * sourceWidth;
            switch (bits) {
            case 8:
                *out++ = *source;
                break;
            case 16: {
                // Read in the machine's byte order and written little-endian, so the output is the
                // same on every platform.
                const uint16_t value = uint16_t(AV_RN16(source));
                AV_WL16(out, value);
                out += 2;
                break;
            }
            default: {
                // The sample sits in the upper three bytes: 0x12345600 becomes 0x123456 and is
                // stored as 56 34 12.
                const int32_t value = int32_t(AV_RN32(source)) >> 8;
                AV_WL24(out, uint32_t(value));
                out += 3;
                break;
            }
            }
        }
    }
}
