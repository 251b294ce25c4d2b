#pragma once

#include "CdDisc.h"

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdint>
#include <memory>

// The audio of one track, read sector by sector through paranoia's error correction
// (full mode, but skipping what cannot be read rather than retrying for ever).
//
// An image's reads are bounded by its data file: paranoia loops for ever on a sector the
// driver cannot read, and libcdio hands out stale bytes for a read that runs past the end of
// the file. Paranoia is given silence for every sector outside the data present or whose read
// failed; the stream ends with an error before the first such sector of the track.
class CdTrackStream {
public:
    // Takes the disc over; null with a BASS error code when the track cannot be read.
    static std::unique_ptr<CdTrackStream> open(std::unique_ptr<CdDisc> disc, int track,
                                               bool isImage, int& error);
    ~CdTrackStream();
    CdTrackStream(const CdTrackStream&) = delete;
    CdTrackStream& operator=(const CdTrackStream&) = delete;

    // Up to length bytes (whole frames) of 16-bit stereo PCM; 0 at the end, -1 when a sector
    // could not be read or is missing from the image (error() says why).
    int read(void* buffer, uint32_t length);
    bool isActive() const { return !failed && delivered < totalBytes; }
    uint64_t length() const { return totalBytes; }
    uint64_t position() const { return delivered; }
    int error() const { return errorCode; }

private:
    CdTrackStream() = default;

    struct ImageReads;

    std::unique_ptr<CdDisc> disc;
    std::unique_ptr<ImageReads> imageReads;
    cdrom_drive_t* drive = nullptr;
    cdrom_paranoia_t* paranoia = nullptr;
    uint64_t totalBytes = 0;
    uint64_t readableBytes = 0; // of the image's data present: the stream fails past them
    bool cutShort = false;      // the image holds less of the track than its sheet says
    lsn_t firstSector = 0;
    uint64_t delivered = 0;
    const int16_t* sector = nullptr; // the sector being handed out, owned by paranoia
    uint32_t sectorUsed = CDIO_CD_FRAMESIZE_RAW;
    bool failed = false;
    bool failurePending = false;
    int errorCode = 0;
};
