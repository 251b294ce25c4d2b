/*
 * Feeds extracted CD tracks to the encoder through the wave file reader it derives from.
 * initInput() turns the number in the name into trackIndex, has the base class open that track's
 * wave file and then writes the tags from the CD record. resolveRealFilename() and doneInput()
 * look the track up again by the same trackIndex, so they change nothing unless an initInput()
 * found its track before.
 */
#include "tvCDReadoutModule.h"

#include "CCDInfo.h"
#include "Id3v1Genres.h"
#include "tvTrackInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* moduleName = "CD Audio Extraction";

// The genre number of a name of the list, compared case-sensitively; -1 for any other text.
int genreNumber(const std::string& name) {
    for (int number = 0; number < Id3v1Genres::count; ++number)
        if (const char* genre = Id3v1Genres::nameOf(number); genre && name == genre)
            return number;
    return -1;
}

std::string unsignedText(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return text;
}

} // namespace

tvCDReadoutModule::tvCDReadoutModule() : tvSndFileInputModule(moduleCDReadout) {}

const char* tvCDReadoutModule::getModuleName() {
    return moduleName;
}

bool tvCDReadoutModule::isTrackName(const char* filename) {
    return filename && std::strncmp(filename, namePrefix, std::strlen(namePrefix)) == 0;
}

tvInputModule* tvCDReadoutModule::cloneModule() {
    return new tvCDReadoutModule;
}

const char* tvCDReadoutModule::getFilterString() {
    return "";
}

int tvCDReadoutModule::initInput(const char* infilename, tvSettingsManager& mgr,
                                 tvTrackInfo& trackinfo, tvSampleContainer& samples) {
    clearLastError();
    // Forgetting the previous track first leaves resolveRealFilename() and doneInput() without a
    // track if this open fails, as noTrack lies beyond the end of the list.
    trackIndex = noTrack;
    const CCDInfo& cd = getCDInfo();
    if (isTrackName(infilename)) {
        const char* digits = infilename + std::strlen(namePrefix);
        char* end = nullptr;
        errno = 0;
        const unsigned long index = std::strtoul(digits, &end, 10);
        if (end != digits && *end == '\0' && errno == 0 && index < cd.tracks.size())
            trackIndex = size_t(index);
    }
    if (trackIndex == noTrack)
        return fail("No such track of the CD.");

    const CCDInfo::Track& track = cd.tracks[trackIndex];
    const int result =
        tvSndFileInputModule::initInput(track.waveFile.c_str(), mgr, trackinfo, samples);
    // Written after the base class has run, so that the CD record has the last word on these
    // fields.
    trackinfo.setTextInfo(textTitle, track.title);
    trackinfo.setTextInfo(textArtist, cd.variousArtists ? "Various" : cd.artist);
    trackinfo.setTextInfo(textAlbum, cd.album);
    if (cd.year != 0)
        trackinfo.setTextInfo(textYear, unsignedText(cd.year));
    // A track whose number is 0 in the record is tagged "1".
    trackinfo.setTextInfo(textTrack, unsignedText(track.number + 1));
    if (const int genre = cd.genre.empty() ? -1 : genreNumber(cd.genre); genre >= 0)
        trackinfo.setTextInfo(textGenre, unsignedText(unsigned(genre)));
    return result;
}

void tvCDReadoutModule::resolveRealFilename(std::string& filename) {
    const CCDInfo& cd = getCDInfo();
    if (trackIndex < cd.tracks.size())
        filename = cd.tracks[trackIndex].waveFile;
}

void tvCDReadoutModule::doneInput(bool completed) {
    tvSndFileInputModule::doneInput(completed);
    CCDInfo& cd = getCDInfo();
    // An incomplete conversion keeps the file and its name, so the track can be opened again.
    if (!completed || trackIndex >= cd.tracks.size())
        return;
    std::string& waveFile = cd.tracks[trackIndex].waveFile;
    if (!waveFile.empty())
        std::remove(waveFile.c_str());
    waveFile.clear();
}
