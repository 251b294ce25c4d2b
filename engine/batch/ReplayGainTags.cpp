/*
 * Turns loudness results into gain tags and into a scaling factor for the samples. Track and album
 * values take the same path and differ only in their key names; the container kind decides between
 * the text form and the Opus numbers. Removing keys comes in two forms: directly from a tag set,
 * or as a list for the tag writer.
 */
#include "ReplayGainTags.h"

#include "TagSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

constexpr const char* replayGainKeys[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                          "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK",
                                          "REPLAYGAIN_REFERENCE_LOUDNESS"};

void add(TagSet& tags, TagFormat::Kind kind, const LoudnessMeter::Result& result,
         const char* gainKey, const char* peakKey, const char* r128Key) {
    // An unmeasured result leaves the tags untouched, so no made-up gain is written.
    if (!result.measured)
        return;
    // Returns before the peak and reference keys, so an Opus file gets this one number only.
    if (kind == TagFormat::oggOpus) {
        tags.set(r128Key, {std::to_string(ReplayGainTags::r128Gain(result.loudness))});
        return;
    }
    tags.set(gainKey, {ReplayGainTags::gainText(ReplayGainTags::gainFor(result.loudness))});
    tags.set(peakKey, {ReplayGainTags::peakText(result.truePeak)});
    char reference[32];
    std::snprintf(reference, sizeof reference, "%.2f LUFS", ReplayGainTags::referenceLoudness);
    tags.set("REPLAYGAIN_REFERENCE_LOUDNESS", {reference});
}

} // namespace

std::string ReplayGainTags::gainText(double gain) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", gain);
    // "-0.00 dB" reads as a different value to some players.
    return std::string(text) == "-0.00 dB" ? "0.00 dB" : text;
}

std::string ReplayGainTags::peakText(double peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

int ReplayGainTags::r128Gain(double loudness) {
    // Q7.8 counts in 1/256 dB: a loudness of -14 gives (-23 + 14) * 256 = -2304, which is -9 dB.
    const double q78 = std::round((r128Loudness - loudness) * 256.0);
    return int(std::clamp(q78, -32768.0, 32767.0));
}

double ReplayGainTags::normalizingFactor(const LoudnessMeter::Result& result) {
    if (!result.measured)
        return 1.0;
    // The gain is in dB of amplitude, hence the division by 20. At -24 LUFS it is +6 dB, a factor
    // of about 1.995; with a true peak of 0.8 that would reach about 1.6, so the factor becomes 1
    // / 0.8 = 1.25.
    double factor = std::pow(10.0, gainFor(result.loudness) / 20.0);
    // The first test keeps a zero peak out of the division below.
    if (result.truePeak > 0.0 && result.truePeak * factor > 1.0)
        factor = 1.0 / result.truePeak;
    return factor;
}

void ReplayGainTags::addTrack(TagSet& tags, TagFormat::Kind kind,
                              const LoudnessMeter::Result& track) {
    add(tags, kind, track, "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "R128_TRACK_GAIN");
}

void ReplayGainTags::addAlbum(TagSet& tags, TagFormat::Kind kind,
                              const LoudnessMeter::Result& album) {
    add(tags, kind, album, "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK", "R128_ALBUM_GAIN");
}

void ReplayGainTags::removeAll(TagSet& tags) {
    for (const char* key : replayGainKeys)
        tags.remove(key);
    for (const char* key : {"R128_TRACK_GAIN", "R128_ALBUM_GAIN"})
        tags.remove(key);
}

std::vector<std::string> ReplayGainTags::replacedKeys(TagFormat::Kind kind) {
    // For other kinds the list is empty, as the keys written there are REPLAYGAIN_* themselves.
    if (kind != TagFormat::oggOpus)
        return {};
    return {std::begin(replayGainKeys), std::end(replayGainKeys)};
}
