#include "WmaRateTable.h"

#include "FfmpegStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <map>
#include <mutex>
#include <utility>

namespace {

// The standard WMA rates, highest first; the encoder decides which of them a format gets.
constexpr uint32_t standardRates[] = {320000, 256000, 192000, 160000, 128000, 96000,
                                      80000,  64000,  48000,  40000,  32000,  24000};

// Quality levels and their bit rates at 44100 Hz stereo. The encoder has no quality mode, so
// a level is a constant bit rate; other formats scale it by their share of this one.
struct QualityRate {
    uint32_t quality;
    uint32_t bitRate;
};
constexpr QualityRate qualityRates[] = {{10, 48000},  {25, 64000},  {50, 96000},  {75, 128000},
                                        {90, 192000}, {98, 256000}, {100, 320000}};
constexpr double referenceSamplesPerSecond = 44100.0 * 2;

// FFmpeg's WMA encoder takes rates up to 48000 Hz, the highest WMA has. Input too slow for
// even the lowest bit rate goes up to 8000 Hz, WMA's lowest standard rate, which every
// player knows (a rate in between would do for the encoder, but is no WMA rate).
constexpr int highestRate = 48000;
constexpr int lowestStandardRate = 8000;

bool encoderAccepts(int sampleRate, int channels, uint32_t bitRate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec)
        return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return false;
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->bit_rate = bitRate;
    const bool accepted = avcodec_open2(context, codec, nullptr) == 0;
    avcodec_free_context(&context);
    return accepted;
}

std::vector<uint32_t> askEncoder(int sampleRate, int channels) {
    FfmpegStream::silenceMessages();
    std::vector<uint32_t> rates;
    if (sampleRate > 0 && channels > 0) {
        // More bits than the uncompressed samples have buy nothing.
        const uint64_t uncompressed = uint64_t(sampleRate) * uint64_t(channels) * 16;
        for (const uint32_t rate : standardRates)
            if (rate <= uncompressed && encoderAccepts(sampleRate, channels, rate))
                rates.push_back(rate);
    }
    rates.push_back(0);
    return rates;
}

} // namespace

const std::vector<uint32_t>& WmaRateTable::offeredRates(int sampleRate, int channels) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::vector<uint32_t>> known;
    std::lock_guard<std::mutex> guard(mutex);
    const auto key = std::make_pair(sampleRate, channels);
    auto found = known.find(key);
    if (found == known.end())
        found = known.emplace(key, askEncoder(sampleRate, channels)).first;
    return found->second;
}

int WmaRateTable::encodedRate(int sampleRate, int channels) {
    if (sampleRate <= 0)
        return 0;
    const int rate = offeredRates(sampleRate, channels).front() != 0 ? sampleRate
                     : sampleRate > highestRate                      ? highestRate
                                                                     : lowestStandardRate;
    return offeredRates(rate, channels).front() != 0 ? rate : 0;
}

const std::vector<uint32_t>& WmaRateTable::qualityLevels() {
    static const std::vector<uint32_t> levels = {100, 98, 90, 75, 50, 25, 10, 0};
    return levels;
}

uint32_t WmaRateTable::bitRateForQuality(uint32_t quality, int sampleRate, int channels) {
    const std::vector<uint32_t>& offered = offeredRates(sampleRate, channels);
    if (offered.front() == 0)
        return 0;
    double reference = qualityRates[0].bitRate;
    for (size_t i = 1; i < std::size(qualityRates); ++i) {
        const QualityRate& low = qualityRates[i - 1];
        const QualityRate& high = qualityRates[i];
        if (quality >= high.quality)
            reference = high.bitRate;
        else if (quality > low.quality)
            reference = low.bitRate + double(high.bitRate - low.bitRate) * (quality - low.quality) /
                                          (high.quality - low.quality);
    }
    const double wanted = reference * sampleRate * channels / referenceSamplesPerSecond;
    // The lowest offered rate at or above the wanted one; the list runs highest first.
    uint32_t chosen = offered.front();
    for (const uint32_t rate : offered)
        if (rate != 0 && rate >= wanted)
            chosen = rate;
    return chosen;
}
