#pragma once

#include "LoudnessMeter.h"
#include "TagFormat.h"

#include <string>
#include <vector>

class TagSet;

// ReplayGain 2.0 values as tags, in the forms players read: REPLAYGAIN_* texts ("-6.52 dB",
// "0.988525") against -18 LUFS, except in Opus, whose gains are R128_* numbers in 1/256 dB
// against -23 LUFS and whose peaks are not tagged. The tag writer puts each key in its
// container's own place (ID3v2 TXXX, APEv2, MP4 freeform atoms, ASF attributes).
class ReplayGainTags {
public:
    static constexpr double referenceLoudness = -18.0;
    static constexpr double r128Loudness = -23.0;
    // The note for a file without loudness above the gate.
    static constexpr const char* notMeasuredText =
        "no ReplayGain tags: the audio is silent or too short to measure";
    static constexpr const char* notMeasuredAlbumText =
        "no album gain: the album is silent or too short to measure";
    static constexpr const char* partAlbumText =
        "no album gain: not every file of the album was converted and measured";

    static double gainFor(double loudness) { return referenceLoudness - loudness; }
    static std::string gainText(double gain);
    static std::string peakText(double peak);
    // The gain that brings the loudness to -23 LUFS in Q7.8, kept within 16 bits.
    static int r128Gain(double loudness);

    // The factor that brings the result to the reference loudness, lowered so that its true
    // peak stays at full scale at most; 1 for a result that was not measured.
    static double normalizingFactor(const LoudnessMeter::Result& result);

    // The track's (or album's) keys into tags; nothing for a result that was not measured.
    static void addTrack(TagSet& tags, TagFormat::Kind kind, const LoudnessMeter::Result& track);
    static void addAlbum(TagSet& tags, TagFormat::Kind kind, const LoudnessMeter::Result& album);
    // Drops every gain key a source carried: its values describe other audio.
    static void removeAll(TagSet& tags);
    // The gain keys of other tools that the tags written here replace in a file of this kind:
    // in Opus the REPLAYGAIN_* ones, which a player would take over our R128_* gains.
    static std::vector<std::string> replacedKeys(TagFormat::Kind kind);
};
