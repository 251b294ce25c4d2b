#pragma once

#include <string>
#include <vector>

// The cue sheet of a ripped disc: one FILE per track file (named as it lies beside the
// sheet), with the disc's and the tracks' titles and performers.
class CueSheet {
public:
    struct Track {
        unsigned number = 0; // 1-based, as on the disc
        std::string title;
        std::string performer;
        std::string file; // path; the sheet names the file alone
    };

    std::string performer;
    std::string title;
    std::string date;
    std::string genre;
    std::string discId; // CDDB
    std::string comment;
    std::vector<Track> tracks;

    std::string text() const;
    // The FILE type a player expects for this file name: MP3, AIFF or WAVE (every other).
    static std::string fileType(const std::string& file);
};
