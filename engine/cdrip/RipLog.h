#pragma once

#include "AccurateRipRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The plain-text log a rip leaves beside its files: how the disc was read and, per track,
// what was written and what proves it (peak level, test and copy CRCs, AccurateRip sums and
// verdict, errors).
class RipLog {
public:
    struct Track {
        unsigned number = 0; // 1-based
        std::string title;
        std::string file;
        bool ripped = false;
        unsigned peak = 0; // 0 to 32768
        std::optional<uint32_t> testCrc;
        uint32_t copyCrc = 0;
        uint32_t accurateRipV1 = 0;
        uint32_t accurateRipV2 = 0;
        std::optional<AccurateRipRecord::Verdict> verdict;
        std::string error;
    };

    std::string programVersion;
    std::string drive;
    int readOffset = 0;
    std::string paranoiaMode;
    std::string discId;
    std::string artist;
    std::string album;
    std::string outputFormat;
    std::string accurateRipNote; // how the database answered, when it was asked
    std::vector<Track> tracks;

    std::string text() const;
    // "98.5 %" of full scale.
    static std::string peakText(unsigned peak);
};
