/*
 * Formats a finished rip as text: the settings, then a block per track, then a summary. The track
 * loop writes its lines and gathers the summary's counters in the same pass, so the totals can
 * follow only after it. The fields are taken as the caller filled them; no checksum or verdict is
 * worked out here.
 */
#include "RipLog.h"

#include <cstdio>

namespace {

std::string hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

} // namespace

std::string RipLog::peakText(unsigned peak) {
    char text[16];
    // Full scale is 32768, the magnitude of the lowest 16-bit sample, so 16384 gives "50.0 %".
    std::snprintf(text, sizeof(text), "%.1f %%", peak * 100.0 / 32768.0);
    return text;
}

std::string RipLog::text() const {
    std::string log = programVersion + " rip log\n\n";
    const auto line = [&log](const std::string& name, const std::string& value) {
        // Values line up at column 22: "Drive:" has 6 characters and gets 16 spaces. A name of 22
        // or more still gets one space, and the test keeps the unsigned subtraction from wrapping.
        log += name + std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') + value + "\n";
    };
    line("Drive:", drive);
    // to_string() writes the minus sign itself, so a plus is added for positive offsets and 0
    // stands without a sign.
    line("Read offset:", (readOffset > 0 ? "+" : "") + std::to_string(readOffset) + " samples");
    line("Paranoia mode:", paranoiaMode);
    line("Disc id:", discId);
    if (!artist.empty() || !album.empty())
        line("Disc:", artist + (artist.empty() || album.empty() ? "" : " / ") + album);
    line("Output format:", outputFormat);
    if (!accurateRipNote.empty())
        line("AccurateRip:", accurateRipNote);

    unsigned accurate = 0, checked = 0, crcMismatches = 0, failed = 0;
    for (const Track& track : tracks) {
        log += "\nTrack " + std::to_string(track.number) + "\n";
        line("  Title:", track.title);
        line("  File:", track.file);
        if (track.ripped) {
            line("  Peak level:", peakText(track.peak));
            // This asks whether a test read exists, not what its CRC is, so a test CRC of 0 is
            // still compared.
            if (track.testCrc) {
                line("  Test CRC:", hex(*track.testCrc));
                line("  Copy CRC:",
                     hex(track.copyCrc) +
                         (*track.testCrc == track.copyCrc ? "" : " (differs from the test)"));
                crcMismatches += *track.testCrc == track.copyCrc ? 0 : 1;
            } else {
                line("  Copy CRC:", hex(track.copyCrc));
            }
            line("  AccurateRip v1:", hex(track.accurateRipV1));
            line("  AccurateRip v2:", hex(track.accurateRipV2));
        }
        // Stands outside the ripped block, as does the error below, so a track that was not ripped
        // can still report either.
        if (track.verdict) {
            line("  AccurateRip:", track.verdict->text());
            ++checked;
            accurate += track.verdict->outcome == AccurateRipRecord::Outcome::Accurate ? 1 : 0;
        }
        if (!track.error.empty()) {
            line("  Error:", track.error);
            ++failed;
        }
    }
    log += "\n";
    if (checked > 0)
        log += std::to_string(accurate) + " of " + std::to_string(checked) +
               " tracks accurately ripped\n";
    if (crcMismatches > 0)
        log += std::to_string(crcMismatches) + " tracks whose test and copy differ\n";
    // A CRC difference is counted apart from the tracks with an error text, yet it too rules out
    // "No errors occurred".
    log += failed == 0 && crcMismatches == 0 ? "No errors occurred\n"
                                             : std::to_string(failed) + " tracks with errors\n";
    return log;
}
