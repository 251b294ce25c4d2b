#include "CdTrackStream.h"

#include "bass.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace {

constexpr uint32_t frameBytes = 4; // one 16-bit stereo frame
constexpr size_t sectorBytes = CDIO_CD_FRAMESIZE_RAW;

int64_t floorDivide(int64_t value, int64_t divisor) {
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

} // namespace

// Stands in for the drive's read function while an image is read: the driver is asked only
// for sectors of the data file, the rest is silence, and the first sector it failed on is kept.
struct CdTrackStream::ImageReads {
    using DriverRead = long (*)(cdrom_drive_t*, void*, lsn_t, long);

    ImageReads(cdrom_drive_t* drive, lsn_t end)
        : drive(drive), driverRead(drive->read_audio), end(end) {
        std::lock_guard<std::mutex> guard(mutex());
        live()[drive] = this;
        drive->read_audio = read;
    }
    ~ImageReads() {
        std::lock_guard<std::mutex> guard(mutex());
        live().erase(drive);
        drive->read_audio = driverRead;
    }
    ImageReads(const ImageReads&) = delete;
    ImageReads& operator=(const ImageReads&) = delete;

    // The read function has no room for a context of its own: the drive finds it.
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::map<const cdrom_drive_t*, ImageReads*>& live() {
        static std::map<const cdrom_drive_t*, ImageReads*> instance;
        return instance;
    }

    static long read(cdrom_drive_t* drive, void* buffer, lsn_t begin, long sectors) {
        ImageReads* self = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex());
            const auto found = live().find(drive);
            if (found != live().end())
                self = found->second;
        }
        if (!self || sectors <= 0)
            return -1;
        // Without a buffer (paranoia times a read that way) the driver reads into its own.
        auto* out = static_cast<unsigned char*>(buffer);
        const auto at = [&](lsn_t sector) {
            return out ? out + size_t(sector - begin) * sectorBytes : nullptr;
        };
        if (out)
            std::memset(out, 0, size_t(sectors) * sectorBytes);
        lsn_t next = std::max<lsn_t>(begin, 0);
        const lsn_t end = std::min<lsn_t>(lsn_t(begin + sectors), self->end);
        while (next < end) {
            const long read = self->driverRead(drive, at(next), next, end - next);
            if (read <= 0 || read > end - next) {
                if (out)
                    std::memset(at(next), 0, size_t(end - next) * sectorBytes);
                lsn_t failed = self->failedAt.load();
                while (next < failed && !self->failedAt.compare_exchange_weak(failed, next)) {
                }
                break;
            }
            next += lsn_t(read);
        }
        return sectors;
    }

    cdrom_drive_t* drive;
    DriverRead driverRead;
    lsn_t end; // the first sector past the data file
    std::atomic<lsn_t> failedAt{std::numeric_limits<lsn_t>::max()};
};

std::unique_ptr<CdTrackStream> CdTrackStream::open(std::unique_ptr<CdDisc> disc, int track,
                                                   bool isImage, int readOffset, int& error) {
    if (!disc->isAudioTrack(track)) {
        error = BASS_ERROR_NOTAUDIO;
        return nullptr;
    }
    std::unique_ptr<CdTrackStream> stream(new CdTrackStream);
    const uint64_t sectors = disc->sectorCount(track);
    stream->firstSector = disc->firstSector(track);
    stream->totalBytes = sectors * sectorBytes;
    stream->shiftBytes = int64_t(readOffset) * frameBytes;
    int begin = track, last = track;
    while (begin > 0 && disc->isAudioTrack(begin - 1))
        --begin;
    while (last + 1 < disc->trackCount() && disc->isAudioTrack(last + 1))
        ++last;
    stream->audioBegin = disc->firstSector(begin);
    stream->audioEnd = int64_t(disc->firstSector(last)) + disc->sectorCount(last);
    stream->readEnd = stream->audioEnd;
    if (disc->imageSectors() >= 0) {
        stream->readEnd = disc->imageSectors();
        const int64_t present = disc->imageSectors() - stream->firstSector;
        const bool cutShort = present < int64_t(sectors) || !disc->isComplete(track);
        if (present <= 0 && cutShort) {
            error = BASS_ERROR_DATA; // none of the track is in the image
            return nullptr;
        }
    }
    // The sectors paranoia reads: those of the shifted track inside the audio and the data.
    const int64_t startByte =
        int64_t(stream->firstSector) * int64_t(sectorBytes) + stream->shiftBytes;
    const int64_t firstWanted = floorDivide(startByte, int64_t(sectorBytes));
    const int64_t endWanted = floorDivide(
        startByte + int64_t(stream->totalBytes) + int64_t(sectorBytes) - 1, int64_t(sectorBytes));
    const auto readFrom = lsn_t(std::max(firstWanted, stream->audioBegin));
    const auto readTo = lsn_t(
        std::max<int64_t>(readFrom, std::min({endWanted, stream->audioEnd, stream->readEnd})));

    stream->drive = cdio_cddap_identify_cdio(disc->handle(), CDDA_MESSAGE_FORGETIT, nullptr);
    if (!stream->drive) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    cdio_cddap_verbose_set(stream->drive, CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
    if (isImage) // image data is little-endian; guessing it from the samples can go wrong
        stream->drive->bigendianp = 0;
    if (cdio_cddap_open(stream->drive) != 0) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    if (isImage) {
        stream->drive->bigendianp = 0;
        if (!stream->drive->read_audio) {
            error = BASS_ERROR_FILEOPEN;
            return nullptr;
        }
        stream->imageReads = std::make_unique<ImageReads>(
            stream->drive, lsn_t(std::max<int64_t>(disc->imageSectors(), 0)));
        // Paranoia reads ahead to the end of the run of audio tracks and loops for ever on a
        // table of contents that a short data file bends (libcdio's bin/cue driver puts the
        // lead-out at the end of the file, before tracks it cannot hold). In this drive's copy
        // of the table the track covers just the sectors to read, followed at once by the end
        // of what may be read.
        const int next = track + 1;
        TOC_t* toc = stream->drive->disc_toc;
        for (int k = 0; k <= stream->drive->tracks && k < MAXTRK; ++k)
            toc[k].dwStartSector = k < track  ? std::min(toc[k].dwStartSector, readFrom)
                                   : k < next ? readFrom
                                              : readTo;
        stream->drive->audio_last_sector = readTo - 1;
    }
    stream->paranoia = cdio_paranoia_init(stream->drive);
    if (!stream->paranoia) {
        error = BASS_ERROR_MEM;
        return nullptr;
    }
    cdio_paranoia_modeset(stream->paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    cdio_paranoia_seek(stream->paranoia, readFrom, SEEK_SET);
    stream->disc = std::move(disc);
    error = BASS_OK;
    return stream;
}

CdTrackStream::~CdTrackStream() {
    if (paranoia)
        cdio_paranoia_free(paranoia);
    imageReads.reset(); // before the drive it reads goes
    if (drive)
        cdio_cddap_close_no_free_cdio(drive);
}

int CdTrackStream::read(void* buffer, uint32_t length) {
    if (failurePending) {
        failurePending = false;
        failed = true;
        errorCode = BASS_ERROR_DATA;
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t written = 0;
    length -= length % frameBytes;
    while (written < length && delivered < totalBytes) {
        const int64_t discByte =
            int64_t(firstSector) * int64_t(sectorBytes) + shiftBytes + int64_t(delivered);
        const int64_t wanted = floorDivide(discByte, int64_t(sectorBytes));
        const auto inner = uint32_t(discByte - wanted * int64_t(sectorBytes));
        const uint32_t count = uint32_t(
            std::min<uint64_t>({length - written, sectorBytes - inner, totalBytes - delivered}));
        if (wanted < audioBegin || wanted >= audioEnd) {
            std::memset(out + written, 0, count);
        } else {
            if (wanted != heldSector) {
                // What was read so far is handed out; the failure is reported next time.
                if (wanted >= readEnd) {
                    failurePending = true;
                    break;
                }
                sector = cdio_paranoia_read(paranoia, nullptr);
                if (!sector || (imageReads && wanted >= imageReads->failedAt.load())) {
                    failurePending = true;
                    break;
                }
                heldSector = wanted;
            }
            std::memcpy(out + written, reinterpret_cast<const unsigned char*>(sector) + inner,
                        count);
        }
        written += count;
        delivered += count;
    }
    if (written == 0 && failurePending)
        return read(buffer, length);
    errorCode = BASS_OK;
    return int(written);
}
