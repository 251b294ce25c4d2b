/*
 * Opens a file or URL through FFmpeg, decodes its best audio stream and hands it out as
 * interleaved 16-bit samples at one fixed rate and channel count. After open, read copies from
 * pcm, and decodeMore refills that buffer by passing packets to the decoder and its frames through
 * convert. The resampler is rebuilt when the decoded format changes, so the output format stays
 * the same throughout. Decoding errors are parked in failed and errorCode until the samples before
 * them have been handed out.
 */
#include "FfmpegStream.h"

#include "bass.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <strings.h>

namespace {

// FFmpeg guesses a container from any data; a guess this weak (random bytes that happen to
// look like a few MPEG audio frames, say) is no stream, so tracker modules reach their loader.
constexpr int weakestAcceptedProbe = AVPROBE_SCORE_RETRY;
// Bad packets are skipped as players do; this many in a row end the stream with an error.
constexpr int consecutiveFailureLimit = 256;
// Network streams give up when the server stays silent this long (microseconds).
constexpr const char* networkTimeout = "15000000";
constexpr const char* fileProtocols = "file";
constexpr const char* urlProtocols = "file,http,https,tcp,tls,ftp,crypto";

// Common tag keys as FFmpeg names them, and the Windows Media attribute names the tag texts
// use for them whatever the container, so that readers look for one set of names.
struct TagName {
    const char* key;
    const char* attribute;
};
// Several keys share an attribute. collectTags keeps the first value it meets for each, so a file
// with both date and year yields one WM/Year.
constexpr TagName tagNames[] = {
    {"title", "Title"},          {"artist", "Author"},
    {"author", "Author"},        {"album", "WM/AlbumTitle"},
    {"date", "WM/Year"},         {"year", "WM/Year"},
    {"comment", "Description"},  {"description", "Description"},
    {"track", "WM/TrackNumber"}, {"tracknumber", "WM/TrackNumber"},
    {"genre", "WM/Genre"},       {"album_artist", "WM/AlbumArtist"},
    {"composer", "WM/Composer"}, {"copyright", "Copyright"},
};

// A key missing from the table is returned as is, so the result may live only as long as the key
// itself.
const char* attributeName(const char* key) {
    for (const TagName& entry : tagNames)
        if (strcasecmp(entry.key, key) == 0)
            return entry.attribute;
    return key;
}

// The list ends with a null pointer. Whole names are compared, so a demuxer that FFmpeg names with
// a comma-separated list must be listed with that full text.
bool listed(const char* name, const char* const* names) {
    for (; *names; ++names)
        if (std::strcmp(name, *names) == 0)
            return true;
    return false;
}

// A layout FFmpeg can convert from: an unspecified order becomes the default one.
void normalisedLayout(AVChannelLayout& target, const AVChannelLayout& source) {
    // The target must be initialised beforehand, at least zeroed, because its old contents are
    // released first. Where the order is unspecified or the layout invalid, only the channel count
    // is kept: two channels become stereo.
    av_channel_layout_uninit(&target);
    if (source.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&source) == 0)
        av_channel_layout_default(&target, source.nb_channels);
    else
        av_channel_layout_copy(&target, &source);
}

} // namespace

FfmpegStream::FfmpegStream() = default;

// These FFmpeg calls accept null pointers, so a stream whose open stopped halfway is released the
// same way as a complete one.
FfmpegStream::~FfmpegStream() {
    swr_free(&resampler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    av_channel_layout_uninit(&outputLayout);
    av_channel_layout_uninit(&resamplerLayout);
}

void FfmpegStream::silenceMessages() {
    static std::once_flag silenced;
    // The log level is global to FFmpeg, so one call covers all streams in the process.
    std::call_once(silenced, [] { av_log_set_level(AV_LOG_QUIET); });
}

int FfmpegStream::open(const std::string& location, bool isUrl, const char* const* formats) {
    silenceMessages();
    name = location;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", isUrl ? urlProtocols : fileProtocols, 0);
    if (isUrl)
        av_dict_set(&options, "rw_timeout", networkTimeout, 0);
    // The explicit protocol keeps a file name with a colon from being taken for a URL.
    const std::string url = isUrl ? location : "file:" + location;
    // FFmpeg removes the options it used and leaves the rest in the dictionary, which therefore
    // has to be freed on success and failure alike.
    int result = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        if (result == AVERROR(ENOMEM))
            return BASS_ERROR_MEM;
        return result == AVERROR_INVALIDDATA ? BASS_ERROR_FILEFORM : BASS_ERROR_FILEOPEN;
    }
    // The demuxer and its score are known only once the input is open. Returns from here on
    // release nothing themselves; the destructor does.
    if (!listed(format->iformat->name, formats) || format->probe_score < weakestAcceptedProbe)
        return BASS_ERROR_FILEFORM;
    // Reads ahead to fill in parameters that some containers don't state in their header, such as
    // the rate and channel count checked below.
    if (avformat_find_stream_info(format, nullptr) < 0)
        return BASS_ERROR_FILEFORM;

    const AVCodec* codecFound = nullptr;
    streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codecFound, 0);
    if (streamIndex == AVERROR_DECODER_NOT_FOUND)
        return BASS_ERROR_CODEC;
    if (streamIndex < 0)
        return BASS_ERROR_FILEFORM;
    const AVStream* stream = format->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
        return BASS_ERROR_FORMAT;

    decoder = avcodec_alloc_context3(codecFound);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!decoder || !packet || !frame)
        return BASS_ERROR_MEM;
    if (avcodec_parameters_to_context(decoder, parameters) < 0 ||
        avcodec_open2(decoder, codecFound, nullptr) < 0)
        return BASS_ERROR_CODEC;
    // Only the chosen stream is read.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;

    // These values fix the output format. Frames that decode to another rate or layout are
    // converted to it.
    rate = parameters->sample_rate;
    channelCount = parameters->ch_layout.nb_channels;
    codec = parameters->codec_id;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    if (descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
        parameters->bits_per_coded_sample > 0)
        bits = parameters->bits_per_coded_sample;
    normalisedLayout(outputLayout, parameters->ch_layout);

    // The stream's own duration is preferred to the container's. Ten seconds at 44100 Hz in stereo
    // make 441000 frames, or 441000 * 2 * 2 = 1764000 bytes. With neither duration known,
    // lengthBytes is left untouched.
    int64_t frames = -1;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        frames = av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        frames = av_rescale(format->duration, rate, AV_TIME_BASE);
    if (frames >= 0)
        lengthBytes = uint64_t(frames) * uint64_t(channelCount) * 2;
    collectTags();
    return BASS_OK;
}

const char* FfmpegStream::containerName() const {
    return format ? format->iformat->name : "";
}

uint64_t FfmpegStream::fileSize() const {
    if (!format || !format->pb)
        return UINT64_MAX;
    const int64_t size = avio_size(format->pb);
    return size < 0 ? UINT64_MAX : uint64_t(size);
}

uint64_t FfmpegStream::fileRead() const {
    if (!format || !format->pb)
        return UINT64_MAX;
    // Counts what the demuxer has consumed, which runs ahead of the samples delivered by read.
    const int64_t position = avio_tell(format->pb);
    return position < 0 ? UINT64_MAX : uint64_t(position);
}

int FfmpegStream::read(void* buffer, uint32_t length) {
    const size_t frameSamples = size_t(channelCount);
    // Only whole sample frames are delivered: for stereo, a length of 4099 gives 4099 / 4 * 2 =
    // 2048 samples, or 4096 bytes. The channel test keeps the division from meeting zero.
    const size_t wanted = channelCount > 0 ? length / (frameSamples * 2) * frameSamples : 0;
    auto* target = static_cast<int16_t*>(buffer);
    size_t written = 0;
    while (written < wanted) {
        if (available() == 0 && !decodeMore())
            break;
        const size_t count = std::min(wanted - written, available());
        std::memcpy(target + written, pcm.data() + pcmStart, count * sizeof(int16_t));
        pcmStart += count;
        written += count;
        if (available() == 0) {
            pcm.clear();
            pcmStart = 0;
        }
    }
    // Looking ahead lets isActive turn false right after the last byte.
    if (available() == 0 && !failed)
        decodeMore();
    // An error is held back until a call has no samples to give, so everything decoded before it
    // still reaches the caller.
    if (written == 0 && failed) {
        // Reported once; afterwards the stream has simply ended.
        failed = false;
        ended = true;
        return -1;
    }
    delivered += written * 2;
    return int(written * 2);
}

// Runs until pcm holds unread samples, the stream ends or decoding fails. The answer depends on
// the samples alone, so the last ones are still reported as true after ended is set.
bool FfmpegStream::decodeMore() {
    if (!decoder)
        return false;
    int failures = 0;
    while (available() == 0 && !ended && !failed) {
        int result = avcodec_receive_frame(decoder, frame);
        if (result == 0) {
            const bool converted = convert(frame);
            av_frame_unref(frame);
            if (!converted)
                return false;
            failures = 0;
            continue;
        }
        if (result == AVERROR_EOF) {
            // The resampler can hold back samples for its filter. Without this step the end of the
            // sound would be cut off.
            drainResampler();
            ended = true;
            break;
        }
        if (result != AVERROR(EAGAIN)) {
            // Failures to send and to receive share this count, and a converted frame resets it.
            // 256 in a row are skipped; the 257th ends the stream.
            if (++failures > consecutiveFailureLimit) {
                fail(BASS_ERROR_DATA);
                return false;
            }
            continue;
        }
        if (draining) {
            // A decoder that wants input after the end has been signalled is done.
            ended = true;
            break;
        }
        result = av_read_frame(format, packet);
        if (result < 0) {
            // End of file, or a read error: both end the stream after what is decoded.
            avcodec_send_packet(decoder, nullptr);
            // The null packet makes the decoder give up the frames it still holds and then answer
            // AVERROR_EOF, which ends the loop above.
            draining = true;
            continue;
        }
        // Discarding is a request to the demuxer, so packets of other streams can still turn up.
        if (packet->stream_index == streamIndex) {
            result = avcodec_send_packet(decoder, packet);
            if (result < 0 && result != AVERROR(EAGAIN) && ++failures > consecutiveFailureLimit) {
                av_packet_unref(packet);
                fail(BASS_ERROR_DATA);
                return false;
            }
        }
        av_packet_unref(packet);
    }
    return available() > 0;
}

// Makes the resampler fit the given frame, keeping the current one while sample format, rate and
// layout match. The normalised layout is compared because that is the form stored; an unspecified
// order would otherwise differ every time.
bool FfmpegStream::prepareResampler(const AVFrame* source) {
    AVChannelLayout layout{};
    normalisedLayout(layout, source->ch_layout);
    if (resampler && source->format == resamplerFormat && source->sample_rate == resamplerRate &&
        av_channel_layout_compare(&layout, &resamplerLayout) == 0) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    // Samples still held by the old converter belong before the new format's.
    drainResampler();
    swr_free(&resampler);
    // A frame that states no rate is taken to be at the output rate already.
    const int sourceRate = source->sample_rate > 0 ? source->sample_rate : rate;
    const int result =
        swr_alloc_set_opts2(&resampler, &outputLayout, AV_SAMPLE_FMT_S16, rate, &layout,
                            AVSampleFormat(source->format), sourceRate, 0, nullptr);
    if (result < 0 || swr_init(resampler) < 0) {
        swr_free(&resampler);
        av_channel_layout_uninit(&layout);
        return false;
    }
    resamplerFormat = source->format;
    // Stores the frame's own value, even 0, since the test above compares against it. Storing
    // sourceRate would rebuild the resampler for every frame without a rate.
    resamplerRate = source->sample_rate;
    av_channel_layout_uninit(&resamplerLayout);
    // The plain copy hands over whatever the layout owns, so the local one must not be released on
    // this path.
    resamplerLayout = layout;
    return true;
}

bool FfmpegStream::convert(const AVFrame* source) {
    if (source->nb_samples <= 0)
        return true;
    if (!prepareResampler(source)) {
        fail(BASS_ERROR_FORMAT);
        return false;
    }
    const int room = swr_get_out_samples(resampler, source->nb_samples);
    if (room <= 0)
        return true;
    // Taken after prepareResampler, which may have appended the old converter's remaining samples;
    // the new ones go behind them.
    const size_t base = pcm.size();
    pcm.resize(base + size_t(room) * size_t(channelCount));
    auto* out = reinterpret_cast<uint8_t*>(pcm.data() + base);
    const int produced =
        swr_convert(resampler, &out, room, const_cast<const uint8_t**>(source->extended_data),
                    source->nb_samples);
    // The buffer was grown to an upper bound and is now cut to what was produced. With room for
    // 1100 stereo frames and 1024 produced, 2048 of 2200 new samples stay; an error counts as
    // none.
    pcm.resize(base + size_t(std::max(produced, 0)) * size_t(channelCount));
    return true;
}

void FfmpegStream::drainResampler() {
    if (!resampler)
        return;
    const int room = swr_get_out_samples(resampler, 0);
    if (room <= 0)
        return;
    const size_t base = pcm.size();
    pcm.resize(base + size_t(room) * size_t(channelCount));
    auto* out = reinterpret_cast<uint8_t*>(pcm.data() + base);
    // Null input asks the resampler to flush what it holds.
    const int produced = swr_convert(resampler, &out, room, nullptr, 0);
    pcm.resize(base + size_t(std::max(produced, 0)) * size_t(channelCount));
}

// Builds the tag block as "name : value" texts, each closed by a zero character, with one more
// zero ending the list. File tags come before stream tags and win when both give the same
// attribute.
void FfmpegStream::collectTags() {
    std::set<std::string> seen;
    std::string texts;
    auto add = [&](const char* attribute, const char* value) {
        // The value is tested before the name is recorded, so an empty tag doesn't block a later
        // one with text.
        if (!value || !*value || !seen.insert(attribute).second)
            return;
        texts += attribute;
        texts += " : ";
        texts += value;
        texts += '\0';
    };
    // Ogg keeps its comments with the stream, the other containers with the file.
    for (const AVDictionary* dictionary :
         {const_cast<const AVDictionary*>(format->metadata),
          const_cast<const AVDictionary*>(format->streams[streamIndex]->metadata)}) {
        const AVDictionaryEntry* entry = nullptr;
        // An empty key with this flag matches every entry, which walks the whole dictionary.
        while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
            add(attributeName(entry->key), entry->value);
    }
    const int64_t bitRate = format->streams[streamIndex]->codecpar->bit_rate;
    if (bitRate > 0)
        add("Bitrate", std::to_string(bitRate).c_str());
    if (texts.empty())
        return;
    tags.assign(texts.begin(), texts.end());
    tags.push_back('\0');
}

void FfmpegStream::fail(int code) {
    failed = true;
    errorCode = code;
}
