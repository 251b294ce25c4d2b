#include "CdDisc.h"

#include "CdImageCheck.h"
#include "Utf8Text.h"

#include <cdio/cdtext.h>
#include <discid/discid.h>

#include <algorithm>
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
constexpr int maxTracks = 99;
// libcdio reads TOC lines into a 512-byte buffer; a longer rewritten line would split.
constexpr size_t tocLineLimit = 510;

bool hasExtension(const fs::path& path, const char* extension) {
    return strcasecmp(path.extension().c_str(), extension) == 0;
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

std::string tocTime(long sectors) {
    char text[32];
    std::snprintf(text, sizeof(text), "%02ld:%02ld:%02ld", sectors / (60 * framesPerSecond),
                  sectors / framesPerSecond % 60, sectors % framesPerSecond);
    return text;
}

// libcdio's cdrdao driver opens the data files of a TOC relative to the working folder, and
// takes the length after a DATAFILE's byte offset for the track's start. When the data file
// ends before a DATAFILE's offset it makes up a lead-out before that track, on which paranoia
// cannot open the disc; it turns down a length longer than the whole file, and gives a last
// track without a length the whole file's length. The TOC (which CdImageCheck has passed) is
// copied into a folder of its own with absolute file names, each DATAFILE written as a FILE at
// its place on the disc, a track that runs to the end of the file given the length it has
// there, and lengths the file cannot hold left out (the track then ends where the next
// begins).
std::string makeTocCopy(const fs::path& toc) {
    std::ifstream in(toc);
    if (!in)
        return {};
    std::string copy, line;
    long position = 0;            // sectors of the tracks so far, as the sheet gives them
    uintmax_t sectorBytes = 2352; // of the current track's mode
    while (std::getline(in, line)) {
        line = line.substr(0, line.find("//")); // a comment, as libcdio sees it
        std::istringstream words(line);
        std::string word, mode;
        if (words >> word >> mode && word == "TRACK")
            sectorBytes = uintmax_t(std::max(CdImageCheck::tocSectorBytes(mode), 1));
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
        name = fs::absolute(name).lexically_normal();
        std::vector<std::string> fields;
        std::istringstream rest(line.substr(close + 1));
        for (std::string field; rest >> field;)
            fields.push_back(field);
        uintmax_t byteOffset = 0;
        if (dataFile && !fields.empty() && fields.front()[0] == '#') {
            byteOffset = std::strtoull(fields.front().c_str() + 1, nullptr, 10);
            fields.erase(fields.begin());
        }
        // A DATAFILE gives its length, a FILE its start and then its length.
        const long trackStart = dataFile ? position : fields.empty() ? 0 : tocSectors(fields[0]);
        const size_t lengthField = dataFile ? 0 : 1;
        long length = fields.size() > lengthField ? tocSectors(fields[lengthField]) : 0;
        if (trackStart < 0 || length < 0)
            return {};
        position = trackStart + length;
        std::error_code ec;
        const uintmax_t size = fs::file_size(name, ec);
        if (!dataFile)
            byteOffset = uintmax_t(trackStart) * sectorBytes;
        if (length == 0 && !ec && size > byteOffset)
            length = long((size - byteOffset) / sectorBytes);
        std::string rewritten = "FILE \"" + name.string() + "\" " + tocTime(trackStart);
        if (length > 0 && !ec && uintmax_t(length) * CDIO_CD_FRAMESIZE_RAW <= size)
            rewritten += " " + tocTime(length);
        if (rewritten.size() > tocLineLimit || name.string().find("//") != std::string::npos)
            return {};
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

// Decodes UTF-8 into code points; false when the text is not well-formed.
bool decodeUtf8(const std::string& text, std::u32string& points) {
    for (size_t i = 0; i < text.size();) {
        char32_t point = 0;
        const size_t length = Utf8Text::decode(text, i, &point);
        if (length == 0)
            return false;
        points.push_back(point);
        i += length;
    }
    return true;
}

} // namespace

std::unique_ptr<CdDisc> CdDisc::open(const std::string& location, bool isImage,
                                     std::string* refusal) {
    std::unique_ptr<CdDisc> disc(new CdDisc);
    const auto refuse = [&](const std::string& reason) {
        if (refusal)
            *refusal = reason;
        return nullptr;
    };
    if (!isImage) {
        disc->cdio = cdio_open(location.c_str(), DRIVER_DEVICE);
    } else {
        const CdImageCheck check = CdImageCheck::checkFile(location);
        if (!check.ok())
            return check.missing() ? nullptr : refuse(check.reason());
        const fs::path path = check.sheetFile();
        disc->dataSectors = check.dataBytes() / CDIO_CD_FRAMESIZE_RAW;
        if (check.cutTrack() > 0)
            disc->cutIndex = check.cutTrack() - 1;
        if (hasExtension(path, ".toc")) {
            disc->linkFolder = makeTocCopy(path);
            if (disc->linkFolder.empty())
                return refuse("the TOC cannot be rewritten for libcdio (a path too long?)");
            disc->cdio =
                cdio_open((fs::path(disc->linkFolder) / "disc.toc").c_str(), DRIVER_CDRDAO);
        } else {
            const fs::path data = check.dataFile();
            fs::path expected = path;
            expected.replace_extension(".bin");
            if (sameFile(data, expected)) {
                disc->cdio = cdio_open_cue(path.c_str());
            } else {
                disc->linkFolder = makeLinkFolder(path, data);
                if (disc->linkFolder.empty())
                    return nullptr;
                disc->cdio = cdio_open_cue((fs::path(disc->linkFolder) / "disc.cue").c_str());
            }
        }
        if (!disc->cdio)
            return refuse("libcdio cannot read the sheet");
    }
    if (!disc->cdio)
        return nullptr;
    const track_t count = cdio_get_num_tracks(disc->cdio);
    const track_t first = cdio_get_first_track_num(disc->cdio);
    if (count == CDIO_INVALID_TRACK || first == CDIO_INVALID_TRACK || count == 0 ||
        count > maxTracks)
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

std::string CdDisc::tocText() const {
    std::string text = std::to_string(firstTrack) + " " + std::to_string(firstTrack + tracks - 1) +
                       " " + std::to_string(cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK));
    for (int index = 0; index < tracks; ++index)
        text += " " + std::to_string(cdio_get_track_lba(cdio, trackNumber(index))) +
                (isAudioTrack(index) ? "" : "d");
    return text;
}

std::string CdDisc::musicBrainzId() const {
    int offsets[100] = {};
    int last = firstTrack + tracks - 1;
    offsets[0] = cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK);
    for (int index = 0; index < tracks; ++index)
        offsets[index + 1] = cdio_get_track_lba(cdio, trackNumber(index));
    // An Enhanced CD's data session follows the audio after a gap; the disc id covers the audio.
    constexpr int sessionGap = 11400;
    int lastAudio = tracks - 1;
    while (lastAudio >= 0 && !isAudioTrack(lastAudio))
        --lastAudio;
    if (lastAudio >= 0 && lastAudio < tracks - 1 &&
        offsets[lastAudio + 2] - sessionGap > offsets[lastAudio + 1]) {
        offsets[0] = offsets[lastAudio + 2] - sessionGap;
        last = firstTrack + lastAudio;
    }
    DiscId* disc = discid_new();
    std::string id;
    if (disc && discid_put(disc, firstTrack, last, offsets))
        id = discid_get_id(disc);
    discid_free(disc);
    return id;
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
