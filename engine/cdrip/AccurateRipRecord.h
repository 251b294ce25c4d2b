#pragma once

#include "DiscToc.h"

#include <cstdint>
#include <string>
#include <vector>

// A disc's record in the AccurateRip database (a "dBAR" file) and the verdict it gives on a
// ripped track. The file is one or more responses, one per pressing the database knows: a
// 13-byte header (audio track count, the two AccurateRip disc ids and the CDDB id, 32-bit
// little-endian) and per track its confidence (one byte), CRC and a CRC of frame 450 (4 bytes
// each).
class AccurateRipRecord {
public:
    struct Entry {
        unsigned confidence = 0;
        uint32_t crc = 0;
        uint32_t frame450Crc = 0;
    };
    struct Response {
        uint32_t discId1 = 0;
        uint32_t discId2 = 0;
        uint32_t cddbId = 0;
        std::vector<Entry> tracks;
    };

    enum class Outcome { Accurate, NotInDatabase, NoMatch, NotChecked };
    struct Verdict {
        Outcome outcome = Outcome::NotChecked;
        unsigned confidence = 0;
        std::string reason; // why it was not checked
        // "accurately ripped (confidence N)", "not in the database", "does not match".
        std::string text() const;
    };

    // The disc ids of a table of contents: id 1 sums the audio tracks' offsets and the
    // lead-out, id 2 weighs each by its track number.
    static uint32_t discId1(const DiscToc& toc);
    static uint32_t discId2(const DiscToc& toc);
    // The record's place under the database's address: "a/b/c/dBAR-nnn-id1-id2-cddb.bin".
    static std::string recordPath(const DiscToc& toc);

    // False when the bytes are not whole responses.
    bool parse(const std::string& bytes);
    const std::vector<Response>& responses() const { return list; }

    // The verdict for the audio track at audioIndex (0 for the disc's first audio track) of a
    // disc with these ids: the best confidence among the entries whose CRC is v1 or v2.
    Verdict verdict(const DiscToc& toc, int audioIndex, uint32_t v1, uint32_t v2) const;

private:
    std::vector<Response> list;
};
