#include "CdTrackStream.h"

#include "bass.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t frameBytes = 4; // one 16-bit stereo frame

} // namespace

std::unique_ptr<CdTrackStream> CdTrackStream::open(std::unique_ptr<CdDisc> disc, int track,
                                                   bool isImage, int& error) {
    if (!disc->isAudioTrack(track)) {
        error = BASS_ERROR_NOTAUDIO;
        return nullptr;
    }
    std::unique_ptr<CdTrackStream> stream(new CdTrackStream);
    stream->totalBytes = uint64_t(disc->sectorCount(track)) * CDIO_CD_FRAMESIZE_RAW;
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
    if (isImage)
        stream->drive->bigendianp = 0;
    stream->paranoia = cdio_paranoia_init(stream->drive);
    if (!stream->paranoia) {
        error = BASS_ERROR_MEM;
        return nullptr;
    }
    cdio_paranoia_modeset(stream->paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    cdio_paranoia_seek(stream->paranoia, disc->firstSector(track), SEEK_SET);
    stream->disc = std::move(disc);
    error = BASS_OK;
    return stream;
}

CdTrackStream::~CdTrackStream() {
    if (paranoia)
        cdio_paranoia_free(paranoia);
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
        if (sectorUsed == CDIO_CD_FRAMESIZE_RAW) {
            sector = cdio_paranoia_read(paranoia, nullptr);
            if (!sector) {
                // What was read so far is handed out; the failure is reported next time.
                failurePending = true;
                break;
            }
            sectorUsed = 0;
        }
        const uint32_t count = uint32_t(std::min<uint64_t>(
            {length - written, CDIO_CD_FRAMESIZE_RAW - sectorUsed, totalBytes - delivered}));
        std::memcpy(out + written, reinterpret_cast<const unsigned char*>(sector) + sectorUsed,
                    count);
        written += count;
        sectorUsed += count;
        delivered += count;
    }
    if (written == 0 && failurePending)
        return read(buffer, length);
    errorCode = BASS_OK;
    return int(written);
}
