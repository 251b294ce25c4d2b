#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The check a disc image passes before libcdio sees it: its sheet (a cue sheet or a cdrdao
// TOC) and the size of the data file the sheet names.
//
// libcdio 2.1 indexes its track table with the track count minus the first track number, so a
// cue sheet whose first track is not 1 makes it read and write outside the table (a cue sheet
// of TRACK 97, 98 or 99 alone crashes cdio_open_cue under AddressSanitizer; other numbers, and
// all of them without it, touch memory quietly); a sheet of more than 99 tracks writes past
// the table's end; a TOC's ISRC or SILENCE before the first TRACK is stored in front of it.
// Paranoia reads a track that begins before the disc (a cue track without INDEX 01, a TOC track
// without a data file) or runs past the end of the data file for ever. libcdio also reads every
// audio sector at 2352 bytes times its sector number from one data file, so sheets whose audio lies
// elsewhere (several files, WAVE files, audio after 2048-byte sectors) would give wrong audio. Such
// sheets are refused with the reason. A data file shorter than its sheet says passes: the tracks it
// holds can be read, and the first one it cuts short is noted.
class CdImageCheck {
public:
    enum class Format { cue, toc };

    struct Track {
        int number = 0; // 1 for the first track
        bool audio = false;
        int64_t start = 0;    // the track's first sector (cue INDEX 01), as libcdio numbers it
        int64_t sectors = -1; // -1: up to the end of the data file
    };

    // The size in bytes of a data file as the sheet names it; -1 when there is no such file.
    using FileSize = std::function<int64_t(const std::string& name)>;

    static CdImageCheck check(std::string_view sheet, Format format, const FileSize& fileSize);
    // Reads the sheet at path: a .toc, a .cue, or a .bin standing for the .cue beside it. Data
    // files are looked for relative to the sheet's folder and must be regular files.
    static CdImageCheck checkFile(const std::string& path);

    // Bytes per sector in the data file for a TOC track mode; 0 for a mode libcdio does not know.
    static int tocSectorBytes(std::string_view mode);

    bool ok() const { return problem.empty(); }
    // Why the image cannot be used; empty when it can.
    const std::string& reason() const { return problem; }
    // The sheet or its data file does not exist: a disc that is not there, not a broken one.
    bool missing() const { return absent; }
    // The sheet that was read (checkFile) and its data file (the name in the sheet for check,
    // the path for checkFile).
    const std::string& sheetFile() const { return sheet; }
    const std::string& dataFile() const { return data; }
    int64_t dataBytes() const { return dataSize; }
    const std::vector<Track>& tracks() const { return trackList; }
    // The number of the first track the data file does not hold to its end; 0 when it holds all.
    int cutTrack() const { return firstCutTrack; }

private:
    std::string problem;
    bool absent = false;
    std::string sheet;
    std::string data;
    int64_t dataSize = -1;
    std::vector<Track> trackList;
    int firstCutTrack = 0;
};
