// libbasscd: drives and disc images, their tracks and CD-TEXT, and decode streams of audio
// tracks registered with libbass.
#include "basscd.h"

#include "AddOnChannel.h"
#include "BassError.h"
#include "CdDisc.h"
#include "CdImageCheck.h"
#include "CdTrackStream.h"
#include "bass_addon.h"

#include <cdio/logging.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Drive {
    std::string location; // device path or image file
    bool isImage = false;
};

// The drive table, the disc of each drive as last opened, and the texts handed out.
struct Drives {
    std::mutex mutex;
    bool listed = false;
    std::vector<Drive> drives;
    std::map<DWORD, std::unique_ptr<CdDisc>> discs;
    std::map<DWORD, std::string> idTexts;
    std::map<std::string, int> readOffsets; // by drive location, so a new listing keeps them
    std::set<std::string> descriptions;     // nodes stay put: the pointers handed out stay valid
    std::set<std::string> refusalsTold;
};

Drives& state() {
    static Drives instance;
    return instance;
}

// libcdio reports every failed open of an empty drive or a missing image on stderr; callers
// learn about failures from the results.
void silentLog(cdio_log_level_t, const char*) {}

void listDrives(Drives& table) {
    table.drives.clear();
    table.discs.clear();
    cdio_log_set_handler(silentLog);
    if (char** devices = cdio_get_devices(DRIVER_DEVICE)) {
        for (char** device = devices; *device; ++device)
            table.drives.push_back({*device, false});
        cdio_free_device_list(devices);
    }
    if (const char* images = std::getenv("VORNIC_CD_IMAGES")) {
        const std::string list = images;
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                table.drives.push_back({list.substr(start, end - start), true});
            start = end + 1;
        }
    }
    table.listed = true;
}

const Drive* findDrive(Drives& table, DWORD drive) {
    if (!table.listed)
        listDrives(table);
    return drive < table.drives.size() ? &table.drives[drive] : nullptr;
}

// An image's line says why it cannot be read, or where its data file ends early.
std::string describe(const Drive& drive) {
    if (drive.isImage) {
        const std::string name = std::filesystem::path(drive.location).filename().string();
        const CdImageCheck check = CdImageCheck::checkFile(drive.location);
        if (!check.ok() && !check.missing())
            return name + " (disc image not readable: " + check.reason() + ")";
        if (check.ok() && check.cutTrack() > 0)
            return name + " (disc image, its data ends in track " +
                   std::to_string(check.cutTrack()) + ")";
        return name + " (disc image)";
    }
    std::string text;
    if (CdIo_t* cdio = cdio_open(drive.location.c_str(), DRIVER_DEVICE)) {
        cdio_hwinfo_t info{};
        if (cdio_get_hwinfo(cdio, &info))
            for (const char* part : {info.psz_vendor, info.psz_model, info.psz_revision}) {
                std::string word = part;
                while (!word.empty() && word.back() == ' ')
                    word.pop_back();
                if (!word.empty())
                    text += (text.empty() ? "" : " ") + word;
            }
        cdio_destroy(cdio);
    }
    return text.empty() ? drive.location : text + " (" + drive.location + ")";
}

// Opens a drive's disc. A refused image counts as a drive without a disc, with the error
// BASS_ERROR_FILEFORM; the reason goes to stderr once per image and reason, since the rip
// dialog asks every two seconds.
std::unique_ptr<CdDisc> openDisc(Drives& table, const Drive& entry) {
    std::string refusal;
    std::unique_ptr<CdDisc> disc = CdDisc::open(entry.location, entry.isImage, &refusal);
    if (disc)
        return succeed(std::move(disc));
    if (refusal.empty())
        return failWith<std::unique_ptr<CdDisc>>(BASS_ERROR_NOCD, nullptr);
    if (table.refusalsTold.insert(entry.location + '\n' + refusal).second)
        std::fprintf(stderr, "libbasscd: %s: %s\n", entry.location.c_str(), refusal.c_str());
    return failWith<std::unique_ptr<CdDisc>>(BASS_ERROR_FILEFORM, nullptr);
}

// The disc of a drive, opened on first use and kept until the next readiness check.
CdDisc* discOf(Drives& table, DWORD drive) {
    const Drive* entry = findDrive(table, drive);
    if (!entry)
        return failWith<CdDisc*>(BASS_ERROR_DEVICE, nullptr);
    std::unique_ptr<CdDisc>& disc = table.discs[drive];
    if (disc)
        return succeed(disc.get());
    disc = openDisc(table, *entry);
    return disc.get();
}

using Channel = AddOnChannel<CdTrackStream>;

const BASS_ADDON_CHANNEL cdFunctions = {
    Channel::read,
    Channel::isActive,
    Channel::length,
    Channel::position,
    [](void*, BASS_CHANNELINFO* info) {
        info->freq = 44100;
        info->chans = 2;
        info->ctype = BASS_CTYPE_STREAM_CD;
        info->origres = 16;
        info->filename = nullptr;
    },
    nullptr,
    nullptr,
    Channel::free,
};

} // namespace

extern "C" {

BASS_API const char* BASS_CD_GetDriveDescription(DWORD drive) {
    Drives& table = state();
    std::lock_guard<std::mutex> guard(table.mutex);
    // Asking for the first drive starts a new enumeration: drives and images may have come.
    if (drive == 0)
        listDrives(table);
    const Drive* entry = findDrive(table, drive);
    if (!entry)
        return failWith<const char*>(BASS_ERROR_DEVICE, nullptr);
    return succeed(table.descriptions.insert(describe(*entry)).first->c_str());
}

BASS_API DWORD BASS_CD_GetDriveLetter(DWORD drive) {
    Drives& table = state();
    std::lock_guard<std::mutex> guard(table.mutex);
    return findDrive(table, drive) ? succeed(DWORD(-1)) : failWith(BASS_ERROR_DEVICE, DWORD(-1));
}

BASS_API BOOL BASS_CD_IsReady(DWORD drive) {
    Drives& table = state();
    std::lock_guard<std::mutex> guard(table.mutex);
    // A fresh look every time: discs are changed and image files come and go.
    table.discs.erase(drive);
    return discOf(table, drive) ? TRUE : FALSE;
}

BASS_API DWORD BASS_CD_GetTracks(DWORD drive) {
    Drives& table = state();
    std::lock_guard<std::mutex> guard(table.mutex);
    const CdDisc* disc = discOf(table, drive);
    return disc ? DWORD(disc->trackCount()) : DWORD(-1);
}

BASS_API DWORD BASS_CD_GetTrackLength(DWORD drive, DWORD track) {
    Drives& table = state();
    std::lock_guard<std::mutex> guard(table.mutex);
    const CdDisc* disc = discOf(table, drive);
    if (!disc)
        return DWORD(-1);
    if (track >= DWORD(disc->trackCount()))
        return failWith(BASS_ERROR_CDTRACK, DWORD(-1));
    if (!disc->isAudioTrack(int(track)))
        return failWith(BASS_ERROR_NOTAUDIO, DWORD(-1));
    return DWORD(disc->sectorCount(int(track)) * CDIO_CD_FRAMESIZE_RAW);
}

BASS_API const char* BASS_CD_GetID(DWORD drive, DWORD id) {
    Drives& table = state();
    std::lock_guard<std::mutex> guard(table.mutex);
    const CdDisc* disc = discOf(table, drive);
    if (!disc)
        return nullptr;
    std::string text;
    if (id == BASS_CDID_CDDB) {
        text = disc->cddbId();
    } else if (id == BASS_CDID_TEXT) {
        text = disc->cdTextEntries();
    } else if (id == BASS_CDID_TOC) {
        text = disc->tocText();
    } else if (id == BASS_CDID_MUSICBRAINZ) {
        text = disc->musicBrainzId();
    } else {
        return failWith<const char*>(BASS_ERROR_ILLPARAM, nullptr);
    }
    if (text.empty())
        return failWith<const char*>(BASS_ERROR_NOTAVAIL, nullptr);
    std::string& kept = table.idTexts[drive];
    kept = std::move(text);
    return kept.data();
}

BASS_API HSTREAM BASS_CD_StreamCreate(DWORD drive, DWORD track, DWORD flags) {
    Drives& table = state();
    Drive entry;
    int readOffset = 0;
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        const Drive* found = findDrive(table, drive);
        if (!found)
            return failWith<HSTREAM>(BASS_ERROR_DEVICE, 0);
        entry = *found;
        const auto offset = table.readOffsets.find(entry.location);
        readOffset = offset == table.readOffsets.end() ? 0 : offset->second;
    }
    if (!BASS_AddOn_IsInitialized())
        return failWith<HSTREAM>(BASS_ERROR_INIT, 0);
    // The stream reads a disc handle of its own, so that readiness checks can go on.
    std::unique_ptr<CdDisc> disc;
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        disc = openDisc(table, entry);
    }
    if (!disc)
        return 0;
    if (track >= DWORD(disc->trackCount()))
        return failWith<HSTREAM>(BASS_ERROR_CDTRACK, 0);
    int error = BASS_OK;
    std::unique_ptr<CdTrackStream> stream =
        CdTrackStream::open(std::move(disc), int(track), entry.isImage, readOffset, error);
    if (!stream)
        return failWith<HSTREAM>(error, 0);
    const HSTREAM handle = BASS_AddOn_ChannelCreate(&cdFunctions, stream.get(), flags);
    if (handle)
        stream.release();
    return handle;
}

BASS_API BOOL BASS_CD_SetOffset(DWORD drive, int offset) {
    Drives& table = state();
    std::lock_guard<std::mutex> guard(table.mutex);
    const Drive* entry = findDrive(table, drive);
    if (!entry)
        return failWith(BASS_ERROR_DEVICE, FALSE);
    table.readOffsets[entry->location] = offset;
    return succeed(TRUE);
}

BASS_API int BASS_CD_GetOffset(DWORD drive) {
    Drives& table = state();
    std::lock_guard<std::mutex> guard(table.mutex);
    const Drive* entry = findDrive(table, drive);
    if (!entry)
        return failWith(BASS_ERROR_DEVICE, 0);
    const auto offset = table.readOffsets.find(entry->location);
    return succeed(offset == table.readOffsets.end() ? 0 : offset->second);
}

} // extern "C"
