#pragma once

#include <string>
#include <vector>

// A small mixed-mode disc written as a BIN/CUE pair and as a cdrdao TOC over the same data
// file: two audio tracks of tones (75 and 90 sectors) and one MODE1 data track (75 sectors),
// with CD-TEXT for the disc and the audio tracks. The cue sheet's data file is not named
// after the sheet, and the TOC names its data file relative to its own folder.
struct CdTestImage {
    std::string cue;
    std::string toc;
    std::string data;
    std::string track1; // the PCM of each audio track, 16-bit little-endian stereo
    std::string track2;

    static constexpr int track1Sectors = 75;
    static constexpr int track2Sectors = 90;
    static constexpr int dataSectors = 75;
    // CD-TEXT; the second title is not ASCII and carries characters file names cannot.
    static constexpr const char* discTitle = "Test Disc";
    static constexpr const char* discPerformer = "Vornic Band";
    static constexpr const char* title1 = "First Tone";
    static constexpr const char* performer1 = "Ann";
    static constexpr const char* title2 = "Bj\xC3\xB6rk/Song: {Live}";
};

// Writes the image files into folder.
CdTestImage writeCdTestImage(const std::string& folder);

// An audio-only disc as a BIN/CUE pair (disc.cue, disc.bin) of tones under noise, one track
// per entry of trackSectors, and the PCM of each track and of the whole disc.
struct AudioCdImage {
    std::string cue;
    std::string bin;
    std::string disc;                // every track's PCM in disc order
    std::vector<std::string> tracks; // 16-bit little-endian stereo
    std::vector<int> starts;         // each track's first sector
};

AudioCdImage writeAudioCdImage(const std::string& folder, const std::vector<int>& trackSectors);
