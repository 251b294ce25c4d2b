#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A disc's table of contents as the lookups need it: where each track starts, whether it
// holds audio, and where the lead-out begins, in sectors from the start of the program area
// (the first track usually starts at 0; the 150 sectors of the lead-in are not counted).
struct DiscToc {
    struct Track {
        int64_t start = 0;
        bool audio = true;
    };

    int firstTrack = 1;
    std::vector<Track> tracks;
    int64_t leadOut = 0;

    // The CD layer's TOC text: "<first> <last> <lead-out> <offset>..." with the 150 lead-in
    // sectors added to the lead-out and every offset (MusicBrainz's form, every track of the
    // disc), each data track's offset followed by 'd'. False when the text is not such a list.
    static bool parse(const std::string& text, DiscToc& toc);

    int audioTrackCount() const;
    // Index (0-based) of the first and the last audio track; -1 when there is none.
    int firstAudio() const;
    int lastAudio() const;
    // Sectors of track index, up to the next track or the lead-out.
    int64_t sectors(int index) const;
    // The CDDB (freedb, GnuDB) disc id of every track, "%08x".
    std::string cddbId() const;
    // What a CDDB "query" command takes after the id: "<count> <offset>... <seconds>".
    std::string cddbQueryArguments() const;
};
