// Fuzzes the check of disc image sheets, and the CD layer's disc and stream over sheets that
// pass it: a sheet the check lets through must neither crash libcdio nor leave paranoia
// reading for ever.
//
// Input: byte 0 bit 0 chooses a cue sheet (0) or a cdrdao TOC (1), bit 1 adds half a sector to
// the data file; bytes 1 and 2 give the data file's size in sectors (little-endian, 12 bits);
// the rest is the sheet. A data file named "missing.bin" does not exist.
//
// Needs: libs/basscd/CdImageCheck.cpp, CdDisc.cpp, CdTrackStream.cpp (include folders
// libs/basscd and libs/bass) and libcdio, libcdio_cdda, libcdio_paranoia.
#include "CdDisc.h"
#include "CdImageCheck.h"
#include "CdTrackStream.h"

#include <cdio/logging.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int64_t sectorBytes = 2352;

void quiet(cdio_log_level_t, const char*) {} // libcdio's own handler exits on errors

const std::string& scratchFolder() {
    static const std::string folder = [] {
        cdio_log_set_handler(quiet);
        std::string pattern = (fs::temp_directory_path() / "fuzz-cd-image-XXXXXX").string();
        return mkdtemp(pattern.data()) ? pattern : std::string();
    }();
    return folder;
}

// Data file names the target may create in its own folder.
bool plainName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.' || name == "disc.cue" ||
        name == "disc.toc")
        return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// Opens the image through the layer's classes and reads a little of each audio track.
void openAndRead(const std::string& sheetPath) {
    std::unique_ptr<CdDisc> disc = CdDisc::open(sheetPath, true);
    if (!disc)
        return;
    const int tracks = disc->trackCount();
    (void)disc->cddbId();
    (void)disc->cdTextEntries();
    disc.reset();
    std::vector<char> buffer(8 * sectorBytes);
    for (int track = 0, audio = 0; track < tracks && audio < 3; ++track) {
        std::unique_ptr<CdDisc> own = CdDisc::open(sheetPath, true);
        if (!own || !own->isAudioTrack(track))
            continue;
        ++audio;
        int error = 0;
        std::unique_ptr<CdTrackStream> stream =
            CdTrackStream::open(std::move(own), track, true, error);
        for (int reads = 0; stream && reads < 4; ++reads)
            if (stream->read(buffer.data(), uint32_t(buffer.size())) <= 0)
                break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const bool toc = data[0] & 1;
    const int64_t dataBytes = int64_t(data[1] | (data[2] & 0x0F) << 8) * sectorBytes +
                              (data[0] & 2 ? sectorBytes / 2 : 0);
    const std::string sheet(reinterpret_cast<const char*>(data) + 3, size - 3);
    const CdImageCheck check = CdImageCheck::check(
        sheet, toc ? CdImageCheck::Format::toc : CdImageCheck::Format::cue,
        [&](const std::string& name) -> int64_t { return name == "missing.bin" ? -1 : dataBytes; });

    // What a passing sheet promises libcdio.
    if (check.ok() != check.reason().empty())
        std::abort();
    if (!check.ok())
        return 0;
    const auto& tracks = check.tracks();
    if (tracks.empty() || tracks.size() > 99 || check.dataBytes() != dataBytes ||
        check.cutTrack() < 0 || check.cutTrack() > int(tracks.size()))
        std::abort();
    for (size_t k = 0; k < tracks.size(); ++k)
        if (tracks[k].number != int(k) + 1 || tracks[k].start < 0 ||
            (k > 0 && tracks[k].start <= tracks[k - 1].start))
            std::abort();

    const std::string& folder = scratchFolder();
    if (folder.empty() || !plainName(check.dataFile()))
        return 0;
    const std::string sheetPath = folder + (toc ? "/disc.toc" : "/disc.cue");
    const std::string dataPath = folder + "/" + check.dataFile();
    std::ofstream(sheetPath, std::ios::binary) << sheet;
    { std::ofstream create(dataPath, std::ios::binary); }
    if (truncate(dataPath.c_str(), off_t(dataBytes)) == 0) // sparse: silence
        openAndRead(sheetPath);
    std::error_code ec;
    fs::remove(sheetPath, ec);
    fs::remove(dataPath, ec);
    return 0;
}
