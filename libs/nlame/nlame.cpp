// The numbered LAME interface: each variable number stands for one LAME setting.
#include "nlame.h"

#include <lame/lame.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <dlfcn.h>
#include <new>
#include <vector>

namespace {

// libswresample and the libavutil calls it needs, loaded the first time an input needs
// resampling: nearly every run encodes at the input's rate, and FFmpeg's libraries bring
// two dozen others with them.
struct ResamplerLibrary {
    decltype(&swr_alloc_set_opts2) allocSetOpts = nullptr;
    decltype(&swr_init) init = nullptr;
    decltype(&swr_free) free = nullptr;
    decltype(&swr_get_out_samples) outSamples = nullptr;
    decltype(&swr_convert) convert = nullptr;
    decltype(&av_channel_layout_default) layoutDefault = nullptr;
    decltype(&av_channel_layout_uninit) layoutUninit = nullptr;
};

template <typename Fn> bool bindSymbol(void* library, const char* name, Fn*& target) {
    target = library ? reinterpret_cast<Fn*>(dlsym(library, name)) : nullptr;
    return target != nullptr;
}

// The library's functions, or null when it cannot be loaded. Loaded once, never unloaded.
const ResamplerLibrary* resamplerLibrary() {
    static const ResamplerLibrary* const loaded = []() -> const ResamplerLibrary* {
        constexpr int flags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
        void* swr = dlopen("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), flags);
        void* avutil = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), flags);
        static ResamplerLibrary library;
        const bool bound = bindSymbol(swr, "swr_alloc_set_opts2", library.allocSetOpts) &&
                           bindSymbol(swr, "swr_init", library.init) &&
                           bindSymbol(swr, "swr_free", library.free) &&
                           bindSymbol(swr, "swr_get_out_samples", library.outSamples) &&
                           bindSymbol(swr, "swr_convert", library.convert) &&
                           bindSymbol(avutil, "av_channel_layout_default", library.layoutDefault) &&
                           bindSymbol(avutil, "av_channel_layout_uninit", library.layoutUninit);
        return bound ? &library : nullptr;
    }();
    return loaded;
}

} // namespace

struct nlame_instance {
    lame_t lame = nullptr;
    // Input above the rates LAME resamples cleanly goes through libswresample to 48 kHz first.
    int inputRate = 0;
    SwrContext* resampler = nullptr; // made only once the library has loaded
    std::vector<int32_t> widened;    // 16-bit input as 32-bit samples
    std::vector<int32_t> resampled;  // interleaved, at 48 kHz

    ~nlame_instance() {
        if (resampler)
            resamplerLibrary()->free(&resampler);
    }
};

namespace {

// The quality values of LAME's command line options -h and -f.
constexpr int qualityHigh = 2;
constexpr int qualityFast = 7;

// LAME's own resampler has a short filter made for ratios up to about 2: a 36 kHz tone comes
// back as a 12 kHz alias at -67 dB from 144 kHz input, -43 dB from 176.4 kHz, -40 dB from
// 192 kHz, -17 dB from 384 kHz. Above twice its highest rate the input is brought to that
// rate first; LAME then treats it as it treats 48 kHz input.
constexpr int highestMp3Rate = 48000;
constexpr int highestDirectRate = 2 * highestMp3Rate;

void discardMessage(const char*, va_list) {}

bool isUsable(nlame_instance_t* instance) {
    return instance && instance->lame;
}

} // namespace

extern "C" {

NLAME_API int nlame_get_api_version(void) {
    return NLAME_API_VERSION;
}

NLAME_API int nlame_resampler_available(void) {
    return resamplerLibrary() != nullptr;
}

NLAME_API nlame_instance_t* nlame_new(void) {
    lame_t lame = lame_init();
    if (!lame)
        return nullptr;
    // LAME prints to stderr by default; messages belong to the caller.
    lame_set_errorf(lame, discardMessage);
    lame_set_debugf(lame, discardMessage);
    lame_set_msgf(lame, discardMessage);
    auto* instance = new (std::nothrow) nlame_instance;
    if (!instance)
        lame_close(lame);
    else
        instance->lame = lame;
    return instance;
}

NLAME_API void nlame_delete(nlame_instance_t* instance) {
    if (!instance)
        return;
    if (instance->lame)
        lame_close(instance->lame);
    delete instance;
}

namespace {

bool startResampler(nlame_instance_t* instance) {
    const ResamplerLibrary* swr = resamplerLibrary();
    if (!swr)
        return false;
    const int channels = lame_get_num_channels(instance->lame);
    AVChannelLayout layout;
    swr->layoutDefault(&layout, channels);
    const int made =
        swr->allocSetOpts(&instance->resampler, &layout, AV_SAMPLE_FMT_S32, highestMp3Rate, &layout,
                          AV_SAMPLE_FMT_S32, instance->inputRate, 0, nullptr);
    swr->layoutUninit(&layout);
    return made >= 0 && swr->init(instance->resampler) >= 0;
}

// Resamples frames (none: drains the resampler) and encodes the result.
int encodeResampled(nlame_instance_t* instance, int is32bit, const void* samples, int numFrames,
                    unsigned char* out, int outSize) {
    const int channels = lame_get_num_channels(instance->lame);
    const auto* in = static_cast<const uint8_t*>(samples);
    if (samples && !is32bit) {
        const auto* narrow = static_cast<const int16_t*>(samples);
        instance->widened.resize(size_t(numFrames) * size_t(channels));
        for (size_t i = 0; i < instance->widened.size(); ++i)
            instance->widened[i] = int32_t(uint32_t(uint16_t(narrow[i])) << 16);
        in = reinterpret_cast<const uint8_t*>(instance->widened.data());
    }
    const ResamplerLibrary& swr = *resamplerLibrary();
    const int room = swr.outSamples(instance->resampler, numFrames);
    if (room < 0)
        return -1;
    instance->resampled.resize(size_t(room) * size_t(channels) + 1);
    auto* resampled = reinterpret_cast<uint8_t*>(instance->resampled.data());
    const int made =
        swr.convert(instance->resampler, &resampled, room, samples ? &in : nullptr, numFrames);
    if (made <= 0)
        return made;
    const int* pcm = instance->resampled.data();
    // For one channel LAME reads only the left buffer; it gets the same one twice.
    return channels == 1
               ? lame_encode_buffer_int(instance->lame, pcm, pcm, made, out, outSize)
               : lame_encode_buffer_interleaved_int(instance->lame, pcm, made, out, outSize);
}

} // namespace

NLAME_API void nlame_callback_set(nlame_instance_t* instance, int type,
                                  nlame_msg_callback callback) {
    if (!isUsable(instance))
        return;
    const lame_report_function function = callback ? callback : discardMessage;
    switch (type) {
    case NLAME_MSG_ERROR:
        lame_set_errorf(instance->lame, function);
        break;
    case NLAME_MSG_DEBUG:
        lame_set_debugf(instance->lame, function);
        break;
    case NLAME_MSG_INFO:
        lame_set_msgf(instance->lame, function);
        break;
    default:
        break;
    }
}

NLAME_API int nlame_var_set_int(nlame_instance_t* instance, int var, int value) {
    if (!isUsable(instance))
        return -1;
    lame_t lame = instance->lame;
    int result = -1;
    switch (var) {
    case NLAME_VAR_BITRATE:
        result = lame_set_brate(lame, value);
        break;
    case NLAME_VAR_QUALITY:
        result = lame_set_quality(lame, value);
        break;
    case NLAME_VAR_OUT_SAMPLERATE:
        result = lame_set_out_samplerate(lame, value);
        break;
    case NLAME_VAR_MODE:
        if (value < STEREO || value >= MAX_INDICATOR || value == NOT_SET)
            return -1;
        result = lame_set_mode(lame, MPEG_mode(value));
        break;
    case NLAME_VAR_NUM_CHANNELS:
        result = lame_set_num_channels(lame, value);
        break;
    case NLAME_VAR_IN_SAMPLERATE:
        result = lame_set_in_samplerate(lame, value);
        instance->inputRate = value;
        break;
    case NLAME_VAR_VBR_MODE:
        if (value < vbr_off || value >= vbr_max_indicator)
            return -1;
        result = lame_set_VBR(lame, vbr_mode(value));
        break;
    case NLAME_VAR_VBR_QUALITY:
        result = lame_set_VBR_q(lame, value);
        break;
    case NLAME_VAR_ABR_BITRATE:
        result = lame_set_VBR_mean_bitrate_kbps(lame, value);
        break;
    case NLAME_VAR_WRITE_VBR_TAG:
        result = lame_set_bWriteVbrTag(lame, value != 0);
        break;
    case NLAME_VAR_NO_LIBRARY_TAGS:
        lame_set_write_id3tag_automatic(lame, value == 0);
        result = 0;
        break;
    default:
        break;
    }
    return result < 0 ? -1 : 0;
}

NLAME_API int nlame_var_get_int(nlame_instance_t* instance, int var) {
    if (!isUsable(instance))
        return -1;
    lame_t lame = instance->lame;
    switch (var) {
    case NLAME_VAR_BITRATE:
        return lame_get_brate(lame);
    case NLAME_VAR_QUALITY:
        return lame_get_quality(lame);
    case NLAME_VAR_OUT_SAMPLERATE:
        return lame_get_out_samplerate(lame);
    case NLAME_VAR_MODE:
        return int(lame_get_mode(lame));
    case NLAME_VAR_NUM_CHANNELS:
        return lame_get_num_channels(lame);
    case NLAME_VAR_IN_SAMPLERATE:
        return instance->resampler ? instance->inputRate : lame_get_in_samplerate(lame);
    case NLAME_VAR_VBR_MODE:
        return int(lame_get_VBR(lame));
    case NLAME_VAR_VBR_QUALITY:
        return lame_get_VBR_q(lame);
    case NLAME_VAR_ABR_BITRATE:
        return lame_get_VBR_mean_bitrate_kbps(lame);
    case NLAME_VAR_WRITE_VBR_TAG:
        return lame_get_bWriteVbrTag(lame);
    case NLAME_VAR_ENCODER_DELAY:
        return lame_get_encoder_delay(lame);
    case NLAME_VAR_QUALITY_HIGH:
        return qualityHigh;
    case NLAME_VAR_QUALITY_FAST:
        return qualityFast;
    case NLAME_VAR_NO_LIBRARY_TAGS:
        return lame_get_write_id3tag_automatic(lame) ? 0 : 1;
    case NLAME_VAR_FRAMESIZE:
        return lame_get_framesize(lame);
    default:
        return -1;
    }
}

NLAME_API int nlame_init_params(nlame_instance_t* instance) {
    if (!isUsable(instance))
        return -1;
    const int channels = lame_get_num_channels(instance->lame);
    if (!instance->resampler && instance->inputRate > highestDirectRate && channels >= 1 &&
        channels <= 2) {
        if (!startResampler(instance))
            return -1;
        lame_set_in_samplerate(instance->lame, highestMp3Rate);
    }
    const int result = lame_init_params(instance->lame);
    return result < 0 ? result : 0;
}

NLAME_API int nlame_encode_buffer_mono(nlame_instance_t* instance, int is32bit, const void* samples,
                                       int numFrames, unsigned char* out, int outSize) {
    if (!isUsable(instance) || numFrames < 0 || !out || outSize < 0 || (!samples && numFrames))
        return -1;
    if (numFrames == 0)
        return 0;
    if (instance->resampler)
        return encodeResampled(instance, is32bit, samples, numFrames, out, outSize);
    // For one channel LAME reads only the left buffer; it gets the same one twice.
    if (is32bit) {
        const int* pcm = static_cast<const int*>(samples);
        return lame_encode_buffer_int(instance->lame, pcm, pcm, numFrames, out, outSize);
    }
    const short* pcm = static_cast<const short*>(samples);
    return lame_encode_buffer(instance->lame, pcm, pcm, numFrames, out, outSize);
}

NLAME_API int nlame_encode_buffer_interleaved(nlame_instance_t* instance, int is32bit,
                                              const void* samples, int numFrames,
                                              unsigned char* out, int outSize) {
    if (!isUsable(instance) || numFrames < 0 || !out || outSize < 0 || (!samples && numFrames))
        return -1;
    if (numFrames == 0)
        return 0;
    if (instance->resampler)
        return encodeResampled(instance, is32bit, samples, numFrames, out, outSize);
    if (is32bit)
        return lame_encode_buffer_interleaved_int(instance->lame, static_cast<const int*>(samples),
                                                  numFrames, out, outSize);
    // LAME's 16-bit interleaved call does not write to the samples despite its signature.
    return lame_encode_buffer_interleaved(
        instance->lame, static_cast<short*>(const_cast<void*>(samples)), numFrames, out, outSize);
}

NLAME_API int nlame_encode_flush(nlame_instance_t* instance, unsigned char* out, int outSize) {
    if (!isUsable(instance) || !out || outSize < 0)
        return -1;
    // The resampler's last samples, held back for its filter, come first.
    const int drained =
        instance->resampler ? encodeResampled(instance, 1, nullptr, 0, out, outSize) : 0;
    if (drained < 0)
        return drained;
    const int flushed = lame_encode_flush(instance->lame, out + drained, outSize - drained);
    return flushed < 0 ? flushed : drained + flushed;
}

NLAME_API int nlame_encode_flush_nogap(nlame_instance_t* instance, unsigned char* out,
                                       int outSize) {
    if (!isUsable(instance) || !out || outSize < 0)
        return -1;
    // Samples held by a resampler stay there: they begin the next file, without a gap.
    const int written = lame_encode_flush_nogap(instance->lame, out, outSize);
    if (written < 0)
        return written;
    // The next file's stream starts afresh: frame counters (and a tag frame, when one is
    // wanted) as at the start.
    const int restarted = lame_init_bitstream(instance->lame);
    return restarted < 0 ? restarted : written;
}

NLAME_API void nlame_write_vbr_infotag(nlame_instance_t* instance, FILE* file) {
    if (!isUsable(instance) || !file)
        return;
    lame_mp3_tags_fid(instance->lame, file);
}

NLAME_API const char* nlame_lame_version_get(int type) {
    switch (type) {
    case 0:
        return get_lame_version();
    case 1:
        return get_lame_short_version();
    case 2:
        return get_lame_very_short_version();
    default:
        return "";
    }
}

NLAME_API const char* nlame_lame_string_get(int type) {
    switch (type) {
    case 1:
        return get_lame_os_bitness();
    case 2:
        return get_psy_version();
    case 3:
        return get_lame_url();
    default:
        return "";
    }
}

} // extern "C"
