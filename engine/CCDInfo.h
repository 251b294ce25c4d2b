#pragma once

#include "TagSet.h"

#include <string>
#include <vector>

// The disc to rip, captured by the rip dialog and read by the CD readout module. One record
// per process (getCDInfo); the dialog writes it only while no rip runs.
class CCDInfo {
public:
    struct Track {
        unsigned number = 0; // the track's index on the disc, 0 for the first
        std::string title;
        std::string waveFile; // the extracted file; empty until the ripper names it
    };

    std::string album;
    std::string artist;
    bool variousArtists = false;
    unsigned year = 0; // 0 when unknown
    int drive = -1;
    std::string genre; // a genre name of the ID3v1 list, or empty
    std::string discIdentity;
    std::vector<Track> tracks;
    // Added: what a disc lookup adds: for the disc (album artist, disc number, ids, the front
    // cover) and for each track by its index on the disc (its artist, ids).
    std::string albumArtist;
    TagSet discTags;
    std::vector<TagSet> trackTags;
};

// The process-wide record, created on first use.
CCDInfo& getCDInfo();
