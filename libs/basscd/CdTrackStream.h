#pragma once

#include "CdDisc.h"

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdint>
#include <memory>

// The audio of one track, read sector by sector through paranoia's error correction
// (full mode, but skipping what cannot be read rather than retrying for ever).
//
// A read offset (in frames, either sign) moves the whole track by that many frames on the
// disc, as a drive whose reads land that far off is corrected: frames it then takes from
// before the disc's first or past its last audio sector are silence.
//
// An image's reads are bounded by its data file: paranoia loops for ever on a sector the
// driver cannot read, and libcdio hands out stale bytes for a read that runs past the end of
// the file. Paranoia is given silence for every sector outside the data present or whose read
// failed; the stream ends with an error before the first such sector of the track.
class CdTrackStream {
public:
    // Takes the disc over; null with a BASS error code when the track cannot be read.
    static std::unique_ptr<CdTrackStream> open(std::unique_ptr<CdDisc> disc, int track,
                                               bool isImage, int readOffset, int& error);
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
    lsn_t firstSector = 0;
    int64_t shiftBytes = 0; // the read offset
    // Sectors of the run of audio tracks around the track (silence outside) and the first
    // sector the image's data file does not hold (the stream fails there).
    int64_t audioBegin = 0;
    int64_t audioEnd = 0;
    int64_t readEnd = 0;
    uint64_t delivered = 0;
    const int16_t* sector = nullptr; // the sector being handed out, owned by paranoia
    int64_t heldSector = -1;         // which sector that is
    bool failed = false;
    bool failurePending = false;
    int errorCode = 0;
};
