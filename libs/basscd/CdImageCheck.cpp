#include "CdImageCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int64_t rawSectorBytes = 2352;
constexpr int framesPerSecond = 75;
constexpr int maxTracks = 99;
// libcdio reads cue lines with fgets into 4096 bytes and TOC lines into 512; the rest of a
// longer line comes back as a line of its own, which could hold a TRACK this check never saw.
constexpr size_t cueLineBuffer = 4096;
constexpr size_t tocLineBuffer = 512;
constexpr uintmax_t sheetSizeLimit = 1 << 20;

struct TrackMode {
    const char* name;
    int sectorBytes; // bytes of one sector in the data file
    bool audio;
};

// The track modes libcdio knows, by sheet format.
constexpr TrackMode cueModes[] = {
    {"AUDIO", 2352, true},       {"MODE1/2048", 2048, false}, {"MODE1/2352", 2352, false},
    {"MODE2/2048", 2048, false}, {"MODE2/2324", 2324, false}, {"MODE2/2336", 2336, false},
    {"MODE2/2352", 2352, false},
};
constexpr TrackMode tocModes[] = {
    {"AUDIO", 2352, true},           {"MODE1", 2048, false},       {"MODE1_RAW", 2352, false},
    {"MODE2", 2336, false},          {"MODE2_FORM1", 2048, false}, {"MODE2_FORM2", 2324, false},
    {"MODE2_FORM_MIX", 2336, false}, {"MODE2_RAW", 2352, false},
};

// TOC keywords that libcdio applies to the current track; before the first TRACK some of them
// write in front of its track table.
constexpr const char* tocTrackKeywords[] = {
    "ISRC",
    "SILENCE",
    "ZERO",
    "FILE",
    "AUDIOFILE",
    "DATAFILE",
    "FIFO",
    "START",
    "PREGAP",
    "INDEX",
    "COPY",
    "NO",
    "PRE_EMPHASIS",
    "TWO_CHANNEL_AUDIO",
    "FOUR_CHANNEL_AUDIO",
};

template <size_t N> const TrackMode* findMode(const TrackMode (&modes)[N], std::string_view name) {
    for (const TrackMode& mode : modes)
        if (name == mode.name)
            return &mode;
    return nullptr;
}

// One track as the sheet places it in the data file.
struct SheetTrack {
    int number = 0;
    const TrackMode* mode = nullptr;
    int64_t sector = 0;    // the first sector, as libcdio numbers it
    int64_t sectors = -1;  // -1: up to the end of the data file
    int64_t byteStart = 0; // where the first sector begins in the data file
    int64_t byteEnd = -1;  // where the track's data ends; -1: at the end of the file
};

struct Sheet {
    std::string error;
    std::string dataFile;
    std::vector<SheetTrack> tracks;
};

std::string lineError(size_t line, const std::string& text) {
    return "line " + std::to_string(line) + ": " + text;
}

// The sheet's lines as libcdio's fgets loop sees them; a line too long for its buffer or a zero
// byte (where libcdio's strtok stops early) makes an error.
bool splitLines(std::string_view text, size_t buffer, std::vector<std::string_view>& lines,
                std::string& error) {
    if (text.find('\0') != std::string_view::npos) {
        error = "the sheet is not text (it holds zero bytes)";
        return false;
    }
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.size() + 2 > buffer) {
            error = lineError(lines.size() + 1, "the line is longer than " +
                                                    std::to_string(buffer - 2) + " characters");
            return false;
        }
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return true;
}

constexpr std::string_view blanks = " \t\r\n";

// The next word of a line, split where libcdio's strtok splits it.
std::string_view nextWord(std::string_view& rest) {
    const size_t start = rest.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    const size_t end = rest.find_first_of(blanks, start);
    const std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

// A file name in double quotes, or (where quotes may be left out) a single word.
bool nextName(std::string_view& rest, std::string& name, bool quotesNeeded) {
    const size_t start = rest.find_first_not_of(blanks);
    if (start == std::string_view::npos || rest[start] != '"') {
        name = std::string(nextWord(rest));
        return !quotesNeeded;
    }
    const size_t close = rest.find('"', start + 1);
    if (close == std::string_view::npos)
        return false;
    name = std::string(rest.substr(start + 1, close - start - 1));
    rest.remove_prefix(close + 1);
    return true;
}

bool parseNumber(std::string_view text, int& value) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    value = std::stoi(std::string(text));
    return true;
}

// A time "mm:ss:ff" (at most 99 minutes, 59 seconds, 74 frames) in sectors.
bool parseTime(std::string_view text, int64_t& sectors) {
    int parts[3];
    for (int k = 0; k < 3; ++k) {
        const size_t colon = k < 2 ? text.find(':') : text.size();
        if (colon == std::string_view::npos)
            return false;
        const std::string_view part = text.substr(0, colon);
        if (part.size() > 2 || !parseNumber(part, parts[k]))
            return false;
        text.remove_prefix(std::min(text.size(), colon + 1));
    }
    if (parts[1] >= 60 || parts[2] >= framesPerSecond)
        return false;
    sectors = (int64_t(parts[0]) * 60 + parts[1]) * framesPerSecond + parts[2];
    return true;
}

bool endsWithWav(const std::string& name) {
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".wav") == 0;
}

// A track being read from a cue sheet.
struct CueTrack {
    int number = 0;
    const TrackMode* mode = nullptr;
    int lastIndex = -1;
    int64_t lastTime = 0;
    int64_t regionStart = -1; // its first index: from here on the file holds its sectors
    int64_t index1 = -1;
};

// A cue sheet read the way libcdio reads it. Each keyword's reader answers what is wrong with
// its line, or an empty text.
struct CueReader {
    Sheet sheet;
    std::vector<CueTrack> tracks;
    bool haveFile = false;

    bool trackDone() {
        if (!tracks.empty() && tracks.back().index1 < 0)
            sheet.error = "track " + std::to_string(tracks.back().number) + " has no INDEX 01";
        return sheet.error.empty();
    }

    std::string readFile(std::string_view rest) {
        if (haveFile)
            return "a second FILE: only images in one data file can be read";
        if (!tracks.empty())
            return "FILE comes after the first TRACK";
        if (!nextName(rest, sheet.dataFile, false))
            return "the file name has no closing quote";
        if (sheet.dataFile.empty())
            return "FILE names no file";
        const std::string_view type = nextWord(rest);
        if (!type.empty() && type != "BINARY")
            return "data files of type " + std::string(type) + " cannot be read, only BINARY";
        haveFile = true;
        return {};
    }

    std::string readTrack(std::string_view rest) {
        const std::string_view numberText = nextWord(rest), modeText = nextWord(rest);
        CueTrack track;
        if (!parseNumber(numberText, track.number) || track.number < 1 || track.number > maxTracks)
            return "the track number " + std::string(numberText) + " is not one of 1 to 99";
        const int expected = tracks.empty() ? 1 : tracks.back().number + 1;
        if (track.number != expected)
            return "track " + std::to_string(track.number) + " where track " +
                   std::to_string(expected) + " should follow";
        track.mode = findMode(cueModes, modeText);
        if (!track.mode)
            return "unknown track mode \"" + std::string(modeText) + "\"";
        if (!haveFile)
            return "TRACK comes before FILE";
        tracks.push_back(track);
        return {};
    }

    std::string readIndex(std::string_view rest) {
        if (tracks.empty())
            return "INDEX comes before the first TRACK";
        const std::string_view numberText = nextWord(rest), timeText = nextWord(rest);
        CueTrack& track = tracks.back();
        int number = 0;
        int64_t time = 0;
        if (!parseNumber(numberText, number) || number > 99)
            return "the index number " + std::string(numberText) + " is not one of 0 to 99";
        if (!parseTime(timeText, time))
            return "INDEX time " + std::string(timeText) + " is not mm:ss:ff";
        if (number <= track.lastIndex || (track.lastIndex < 0 && number > 1))
            return "INDEX " + std::string(numberText) + " out of order";
        if (track.lastIndex >= 0 && time < track.lastTime)
            return "INDEX " + std::string(numberText) + " lies before the one above";
        const CueTrack* previous = tracks.size() > 1 ? &tracks[tracks.size() - 2] : nullptr;
        if (track.lastIndex < 0) {
            if (previous && time < previous->index1)
                return "track " + std::to_string(track.number) + " starts before track " +
                       std::to_string(previous->number);
            track.regionStart = time;
        }
        if (number == 1) {
            if (previous && time <= previous->index1)
                return "track " + std::to_string(track.number) + " starts where track " +
                       std::to_string(previous->number) + " starts";
            track.index1 = time;
        }
        track.lastIndex = number;
        track.lastTime = time;
        return {};
    }

    // One line; a TRACK that follows an unfinished track sets the sheet's error instead.
    std::string readLine(std::string_view rest) {
        const std::string_view keyword = nextWord(rest);
        if (keyword == "FILE")
            return readFile(rest);
        if (keyword == "TRACK")
            return trackDone() ? readTrack(rest) : std::string();
        if (keyword == "INDEX")
            return readIndex(rest);
        if (keyword == "PREGAP") {
            int64_t time = 0;
            const std::string_view timeText = nextWord(rest);
            if (!parseTime(timeText, time))
                return "PREGAP time " + std::string(timeText) + " is not mm:ss:ff";
        }
        // Other lines (REM, CATALOG, FLAGS, ISRC, CD-TEXT) place nothing; libcdio turns down
        // those it does not know.
        return {};
    }

    // Byte positions: each track's sectors run in its own size from its first index on.
    void placeTracks() {
        int64_t regionBytes = tracks.front().regionStart * tracks.front().mode->sectorBytes;
        bool onlyRawSectors = true;
        for (size_t k = 0; k < tracks.size(); ++k) {
            const CueTrack& track = tracks[k];
            if (k > 0)
                regionBytes += (track.regionStart - tracks[k - 1].regionStart) *
                               tracks[k - 1].mode->sectorBytes;
            onlyRawSectors = onlyRawSectors && track.mode->sectorBytes == rawSectorBytes;
            if (track.mode->audio && !onlyRawSectors) {
                sheet.error = "audio track " + std::to_string(track.number) +
                              " follows sectors that are not 2352 bytes long";
                return;
            }
            SheetTrack placed;
            placed.number = track.number;
            placed.mode = track.mode;
            placed.sector = track.index1;
            placed.byteStart =
                regionBytes + (track.index1 - track.regionStart) * track.mode->sectorBytes;
            sheet.tracks.push_back(placed);
        }
        for (size_t k = 0; k + 1 < sheet.tracks.size(); ++k) {
            sheet.tracks[k].byteEnd = sheet.tracks[k + 1].byteStart;
            sheet.tracks[k].sectors = sheet.tracks[k + 1].sector - sheet.tracks[k].sector;
        }
    }
};

// A track being read from a TOC.
struct TocTrack {
    const TrackMode* mode = nullptr;
    bool haveData = false;
    bool dataFile = false; // DATAFILE rather than FILE
    std::string file;
    int64_t start = 0;   // FILE: start in the file, in sectors
    int64_t offset = 0;  // DATAFILE: byte offset
    int64_t length = -1; // sectors; -1 when not given
    int64_t skip = 0;    // START: the pregap within the file's data
};

// A cdrdao TOC read the way libcdio reads it. Each keyword's reader answers what is wrong with
// its line, or an empty text.
struct TocReader {
    Sheet sheet;
    std::vector<TocTrack> tracks;

    bool trackDone() {
        if (!tracks.empty() && !tracks.back().haveData)
            sheet.error = "track " + std::to_string(tracks.size()) + " has no data file";
        return sheet.error.empty();
    }

    // One line; a TRACK that follows an unfinished track sets the sheet's error instead.
    std::string readLine(std::string_view rest) {
        // libcdio cuts a line at its first "//", in quotes or not.
        rest = rest.substr(0, rest.find("//"));
        const std::string_view keyword = nextWord(rest);
        const bool trackKeyword =
            std::find(std::begin(tocTrackKeywords), std::end(tocTrackKeywords), keyword) !=
            std::end(tocTrackKeywords);
        if (trackKeyword && tracks.empty())
            return std::string(keyword) + " comes before the first TRACK";
        if (keyword == "TRACK")
            return trackDone() ? readTrack(rest) : std::string();
        if (keyword == "SILENCE" || keyword == "ZERO" || keyword == "FIFO")
            return std::string(keyword) + " is not supported: tracks must lie in the data file";
        if (keyword == "FILE" || keyword == "AUDIOFILE" || keyword == "DATAFILE")
            return readDataFile(keyword, rest);
        if (keyword == "START")
            return readStart(rest);
        if (keyword == "PREGAP" || keyword == "INDEX") {
            int64_t time = 0;
            const std::string_view field = nextWord(rest);
            if (!parseTime(field, time))
                return std::string(keyword) + " time " + std::string(field) + " is not mm:ss:ff";
        }
        return {};
    }

    std::string readTrack(std::string_view rest) {
        if (tracks.size() == maxTracks)
            return "more than 99 tracks";
        const std::string_view modeText = nextWord(rest);
        TocTrack track;
        track.mode = findMode(tocModes, modeText);
        if (!track.mode)
            return "unknown track mode \"" + std::string(modeText) + "\"";
        tracks.push_back(track);
        return {};
    }

    // FILE, AUDIOFILE or DATAFILE: the track's data file and where the track lies in it.
    std::string readDataFile(std::string_view keyword, std::string_view rest) {
        TocTrack& track = tracks.back();
        if (track.haveData)
            return "a second data file line for track " + std::to_string(tracks.size());
        track.haveData = true;
        track.dataFile = keyword == "DATAFILE";
        if (!nextName(rest, track.file, true))
            return "the file name is not in double quotes";
        if (track.file.empty())
            return std::string(keyword) + " names no file";
        if (endsWithWav(track.file))
            return "WAVE files cannot be read, only raw data files";
        if (track.dataFile && track.mode->audio)
            return "audio track " + std::to_string(tracks.size()) + " in a DATAFILE";
        std::string_view field = nextWord(rest);
        std::string problem = track.dataFile ? readByteOffset(track, field, rest)
                                             : readFileStart(track, keyword, field, rest);
        if (!problem.empty())
            return problem;
        if (!field.empty() && !parseTime(field, track.length))
            return "the length " + std::string(field) + " is not mm:ss:ff";
        if (!nextWord(rest).empty())
            return "more fields than " + std::string(keyword) + " takes";
        return {};
    }

    // DATAFILE's optional "#offset"; field moves on to the length when there is one.
    static std::string readByteOffset(TocTrack& track, std::string_view& field,
                                      std::string_view& rest) {
        if (field.empty() || field[0] != '#')
            return {};
        int64_t offset = 0;
        const std::string_view digits = field.substr(1);
        if (digits.empty() || digits.size() > 15 ||
            digits.find_first_not_of("0123456789") != digits.npos)
            return "the byte offset " + std::string(field) + " is not a number";
        for (const char digit : digits)
            offset = offset * 10 + (digit - '0');
        track.offset = offset;
        field = nextWord(rest);
        return {};
    }

    // FILE's start ("0" or a time); field moves on to the length.
    static std::string readFileStart(TocTrack& track, std::string_view keyword,
                                     std::string_view& field, std::string_view& rest) {
        if (field.empty())
            return std::string(keyword) + " gives no start";
        if (field != "0" && !parseTime(field, track.start))
            return "the start " + std::string(field) + " is not mm:ss:ff";
        field = nextWord(rest);
        return {};
    }

    std::string readStart(std::string_view rest) {
        TocTrack& track = tracks.back();
        const std::string_view field = nextWord(rest);
        if (!track.haveData)
            return "START comes before the track's data file";
        if (!parseTime(field, track.skip))
            return "START time " + std::string(field) + " is not mm:ss:ff";
        if (track.length >= 0 && track.skip > track.length)
            return "START lies beyond the track's length";
        return {};
    }

    void placeTracks() {
        sheet.dataFile = tracks.front().file;
        int64_t position = 0; // where libcdio places a DATAFILE: after the track before it
        for (size_t k = 0; k < tracks.size(); ++k) {
            const TocTrack& track = tracks[k];
            const int number = int(k) + 1;
            if (track.file != sheet.dataFile) {
                sheet.error =
                    "track " + std::to_string(number) +
                    " lies in another data file: only images in one data file can be read";
                return;
            }
            SheetTrack placed;
            placed.number = number;
            placed.mode = track.mode;
            const int64_t size = track.mode->sectorBytes;
            if (track.dataFile) {
                placed.sector = position + track.skip;
                placed.byteStart = track.offset + track.skip * size;
                position += std::max<int64_t>(track.length, 0);
            } else {
                placed.sector = track.start + track.skip;
                placed.byteStart = placed.sector * size;
                position = track.start + std::max<int64_t>(track.length, 0);
            }
            if (track.length >= 0) {
                placed.sectors = track.length - track.skip;
                placed.byteEnd = placed.byteStart + placed.sectors * size;
            }
            if (!sheet.tracks.empty() && placed.sector <= sheet.tracks.back().sector) {
                sheet.error = "track " + std::to_string(number) + " starts where track " +
                              std::to_string(number - 1) + " starts or before";
                return;
            }
            sheet.tracks.push_back(placed);
        }
    }
};

// Reads a sheet line by line with the reader of its format, then places its tracks.
template <class Reader> Sheet readSheet(std::string_view text, size_t lineBuffer) {
    Reader reader;
    Sheet& sheet = reader.sheet;
    std::vector<std::string_view> lines;
    if (!splitLines(text, lineBuffer, lines, sheet.error))
        return sheet;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string problem = reader.readLine(lines[n]);
        if (!sheet.error.empty())
            return sheet;
        if (!problem.empty()) {
            sheet.error = lineError(n + 1, problem);
            return sheet;
        }
    }
    if (!reader.trackDone())
        return sheet;
    if (reader.tracks.empty()) {
        sheet.error = "the sheet has no TRACK";
        return sheet;
    }
    reader.placeTracks();
    return sheet;
}

} // namespace

CdImageCheck CdImageCheck::check(std::string_view text, Format format, const FileSize& fileSize) {
    CdImageCheck result;
    const Sheet sheet = format == Format::cue ? readSheet<CueReader>(text, cueLineBuffer)
                                              : readSheet<TocReader>(text, tocLineBuffer);
    result.data = sheet.dataFile;
    if (!sheet.error.empty()) {
        result.problem = sheet.error;
        return result;
    }
    const std::string quoted = "the data file \"" + sheet.dataFile + "\"";
    result.dataSize = fileSize(sheet.dataFile);
    if (result.dataSize < 0) {
        result.problem = quoted + " does not exist";
        result.absent = true;
        return result;
    }
    const SheetTrack& first = sheet.tracks.front();
    if (first.byteStart + first.mode->sectorBytes > result.dataSize) {
        result.problem = quoted + " ends before track 1";
        return result;
    }
    for (const SheetTrack& placed : sheet.tracks) {
        Track track;
        track.number = placed.number;
        track.audio = placed.mode->audio;
        track.start = placed.sector;
        track.sectors = placed.sectors;
        result.trackList.push_back(track);
        const int64_t needed =
            placed.byteEnd >= 0 ? placed.byteEnd : placed.byteStart + placed.mode->sectorBytes;
        if (result.firstCutTrack == 0 && needed > result.dataSize)
            result.firstCutTrack = placed.number;
    }
    return result;
}

int CdImageCheck::tocSectorBytes(std::string_view mode) {
    const TrackMode* found = findMode(tocModes, mode);
    return found ? found->sectorBytes : 0;
}

CdImageCheck CdImageCheck::checkFile(const std::string& path) {
    fs::path sheetPath = path;
    if (strcasecmp(sheetPath.extension().c_str(), ".bin") == 0)
        sheetPath.replace_extension(".cue");
    const Format format =
        strcasecmp(sheetPath.extension().c_str(), ".toc") == 0 ? Format::toc : Format::cue;
    CdImageCheck result;
    result.sheet = sheetPath.string();
    std::error_code ec;
    if (!fs::is_regular_file(sheetPath, ec)) {
        result.problem = "the sheet " + result.sheet + " does not exist";
        result.absent = true;
        return result;
    }
    const uintmax_t size = fs::file_size(sheetPath, ec);
    if (ec || size > sheetSizeLimit) {
        result.problem = "the sheet is too large to be one";
        return result;
    }
    std::ifstream in(sheetPath, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const fs::path folder = sheetPath.parent_path();
    const auto resolve = [&](const std::string& name) {
        const fs::path file = name;
        return (file.is_absolute() ? file : folder / file).lexically_normal();
    };
    result = check(text, format, [&](const std::string& name) -> int64_t {
        std::error_code error;
        const fs::path file = resolve(name);
        if (!fs::is_regular_file(file, error))
            return -1;
        const uintmax_t bytes = fs::file_size(file, error);
        return error ? -1 : int64_t(bytes);
    });
    result.sheet = sheetPath.string();
    if (!result.data.empty())
        result.data = resolve(result.data).string();
    return result;
}
