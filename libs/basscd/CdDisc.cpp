#include "CdDisc.h"

#include <cdio/cdtext.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int framesPerSecond = 75;

bool hasExtension(const fs::path& path, const char* extension) {
    return strcasecmp(path.extension().c_str(), extension) == 0;
}

// The data file named by the cue sheet's first FILE line, relative to the sheet's folder.
fs::path cueDataFile(const fs::path& cue) {
    std::ifstream in(cue);
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || strncasecmp(line.c_str() + start, "FILE", 4) != 0)
            continue;
        size_t begin = line.find_first_not_of(" \t", start + 4);
        if (begin == std::string::npos)
            return {};
        size_t end;
        if (line[begin] == '"') {
            ++begin;
            end = line.find('"', begin);
        } else {
            end = line.find_first_of(" \t\r", begin);
        }
        fs::path name = line.substr(begin, end == std::string::npos ? end : end - begin);
        return name.is_absolute() ? name : cue.parent_path() / name;
    }
    return {};
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// libcdio's cue driver reads "<cue name>.bin" whatever the FILE line says, so a sheet whose
// data file is named otherwise is opened through a folder of links with matching names.
std::string makeLinkFolder(const fs::path& cue, const fs::path& data) {
    std::string pattern = (fs::temp_directory_path() / "vornic-cd-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return {};
    std::error_code ec;
    fs::create_symlink(fs::absolute(cue, ec), fs::path(pattern) / "disc.cue", ec);
    if (!ec)
        fs::create_symlink(fs::absolute(data, ec), fs::path(pattern) / "disc.bin", ec);
    if (ec) {
        fs::remove_all(pattern, ec);
        return {};
    }
    return pattern;
}

// Sectors of a TOC time "mm:ss:ff" or a plain sector count; -1 when it is neither.
long tocSectors(const std::string& field) {
    unsigned minutes = 0, seconds = 0, frames = 0;
    char end = 0;
    if (std::sscanf(field.c_str(), "%u:%u:%u%c", &minutes, &seconds, &frames, &end) == 3)
        return long(minutes * 60 + seconds) * framesPerSecond + long(frames);
    if (!field.empty() && field.find_first_not_of("0123456789") == std::string::npos)
        return std::atol(field.c_str());
    return -1;
}

// libcdio's cdrdao driver opens the data files of a TOC relative to the working folder, and
// takes the length after a DATAFILE's byte offset for the track's start. The TOC is copied
// into a folder of its own with absolute file names and DATAFILE starts in place of lengths.
std::string makeTocCopy(const fs::path& toc) {
    std::ifstream in(toc);
    if (!in)
        return {};
    std::string copy, line;
    long position = 0; // sectors of the tracks so far
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        const size_t open = line.find('"');
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (start == std::string::npos || close == std::string::npos) {
            copy += line + "\n";
            continue;
        }
        const std::string keyword = line.substr(start, line.find_first_of(" \t", start) - start);
        const bool dataFile = keyword == "DATAFILE";
        if (!dataFile && keyword != "FILE" && keyword != "AUDIOFILE") {
            copy += line + "\n";
            continue;
        }
        fs::path name = line.substr(open + 1, close - open - 1);
        if (name.is_relative())
            name = toc.parent_path() / name;
        std::vector<std::string> fields;
        std::istringstream rest(line.substr(close + 1));
        for (std::string field; rest >> field;)
            fields.push_back(field);
        if (dataFile) {
            if (!fields.empty() && fields.front()[0] != '#')
                fields.insert(fields.begin(), "#0");
            if (fields.size() >= 2) {
                const long length = tocSectors(fields[1]);
                char msf[32];
                std::snprintf(msf, sizeof(msf), "%02ld:%02ld:%02ld", (position + 150) / 4500,
                              (position + 150) / framesPerSecond % 60,
                              (position + 150) % framesPerSecond);
                fields[1] = msf;
                position += length > 0 ? length : 0;
            }
        } else if (fields.size() >= 2) {
            const long start = tocSectors(fields[0]), length = tocSectors(fields[1]);
            if (start >= 0 && length >= 0)
                position = start + length;
        }
        std::string rewritten = keyword + " \"" + fs::absolute(name).string() + "\"";
        for (const std::string& field : fields)
            rewritten += " " + field;
        copy += rewritten + "\n";
    }
    std::string folder = (fs::temp_directory_path() / "vornic-cd-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return {};
    std::ofstream out(fs::path(folder) / "disc.toc");
    if (!(out << copy)) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        return {};
    }
    return folder;
}

int utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return lead >= 0xC2 ? 2 : 0;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return lead <= 0xF4 ? 4 : 0;
    return 0;
}

// Decodes UTF-8 into code points; false when the text is not well-formed.
bool decodeUtf8(const std::string& text, std::u32string& points) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = utf8SequenceLength(lead);
        if (length == 0 || i + size_t(length) > text.size())
            return false;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = point << 6 | (next & 0x3F);
        }
        if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
            (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return false;
        points.push_back(point);
        i += size_t(length);
    }
    return true;
}

} // namespace

std::unique_ptr<CdDisc> CdDisc::open(const std::string& location, bool isImage) {
    std::unique_ptr<CdDisc> disc(new CdDisc);
    if (!isImage) {
        disc->cdio = cdio_open(location.c_str(), DRIVER_DEVICE);
    } else {
        fs::path path = location;
        if (hasExtension(path, ".bin"))
            path.replace_extension(".cue");
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return nullptr;
        if (hasExtension(path, ".toc")) {
            disc->linkFolder = makeTocCopy(path);
            if (disc->linkFolder.empty())
                return nullptr;
            disc->cdio =
                cdio_open((fs::path(disc->linkFolder) / "disc.toc").c_str(), DRIVER_CDRDAO);
        } else {
            const fs::path data = cueDataFile(path);
            fs::path expected = path;
            expected.replace_extension(".bin");
            if (data.empty() || !fs::is_regular_file(data, ec))
                return nullptr;
            if (sameFile(data, expected)) {
                disc->cdio = cdio_open_cue(path.c_str());
            } else {
                disc->linkFolder = makeLinkFolder(path, data);
                if (disc->linkFolder.empty())
                    return nullptr;
                disc->cdio = cdio_open_cue((fs::path(disc->linkFolder) / "disc.cue").c_str());
            }
        }
    }
    if (!disc->cdio)
        return nullptr;
    const track_t count = cdio_get_num_tracks(disc->cdio);
    const track_t first = cdio_get_first_track_num(disc->cdio);
    if (count == CDIO_INVALID_TRACK || first == CDIO_INVALID_TRACK || count == 0)
        return nullptr;
    disc->tracks = count;
    disc->firstTrack = first;
    return disc;
}

CdDisc::~CdDisc() {
    if (cdio)
        cdio_destroy(cdio);
    if (!linkFolder.empty()) {
        std::error_code ec;
        fs::remove_all(linkFolder, ec);
    }
}

bool CdDisc::isAudioTrack(int index) const {
    return index >= 0 && index < tracks &&
           cdio_get_track_format(cdio, trackNumber(index)) == TRACK_FORMAT_AUDIO;
}

lsn_t CdDisc::firstSector(int index) const {
    return index >= 0 && index < tracks ? cdio_get_track_lsn(cdio, trackNumber(index)) : 0;
}

unsigned CdDisc::sectorCount(int index) const {
    if (index < 0 || index >= tracks)
        return 0;
    const lsn_t first = cdio_get_track_lsn(cdio, trackNumber(index));
    const lsn_t last = cdio_get_track_last_lsn(cdio, trackNumber(index));
    if (first == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || last < first)
        return 0;
    return unsigned(last - first + 1);
}

std::string CdDisc::cddbId() const {
    unsigned digitSum = 0;
    for (int index = 0; index < tracks; ++index) {
        for (unsigned seconds =
                 unsigned(cdio_get_track_lba(cdio, trackNumber(index))) / framesPerSecond;
             seconds > 0; seconds /= 10)
            digitSum += seconds % 10;
    }
    const unsigned leadOut =
        unsigned(cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK)) / framesPerSecond;
    const unsigned start = unsigned(cdio_get_track_lba(cdio, trackNumber(0))) / framesPerSecond;
    const unsigned id = (digitSum % 0xFF) << 24 | (leadOut - start) << 8 | unsigned(tracks);
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", id);
    return text;
}

std::string CdDisc::cdTextEntries() const {
    cdtext_t* cdText = cdio_get_cdtext(cdio);
    if (!cdText)
        return {};
    std::string entries;
    const struct {
        cdtext_field_t field;
        const char* name;
    } fields[] = {{CDTEXT_FIELD_TITLE, "TITLE"}, {CDTEXT_FIELD_PERFORMER, "PERFORMER"}};
    for (int number = 0; number <= tracks; ++number) {
        const track_t track = number == 0 ? 0 : trackNumber(number - 1);
        for (const auto& field : fields) {
            const char* text = cdtext_get_const(cdText, field.field, track);
            if (!text)
                continue;
            entries += field.name + std::to_string(number) + "=" + undoDoubleEncoding(text);
            entries += '\0';
        }
    }
    if (entries.empty())
        return {};
    return entries + '\0';
}

std::string CdDisc::undoDoubleEncoding(const std::string& text) {
    std::u32string points;
    if (!decodeUtf8(text, points))
        return text;
    std::string bytes;
    bool wide = false;
    for (char32_t point : points) {
        if (point > 0xFF)
            return text;
        wide = wide || point >= 0x80;
        bytes += char(point);
    }
    std::u32string inner;
    return wide && decodeUtf8(bytes, inner) ? bytes : text;
}
