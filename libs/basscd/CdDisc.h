#pragma once

#include <cdio/cdio.h>

#include <cstdint>
#include <memory>
#include <string>

// One opened disc: a CD drive's disc or a disc image, with its table of contents and
// CD-TEXT. Track indices count from 0 for the disc's first track.
class CdDisc {
public:
    // Opens the disc of a drive (a device path) or an image (.cue, .bin beside its .cue,
    // cdrdao .toc); null when there is no readable disc. An image is checked first
    // (CdImageCheck); when it is refused, refusal (if given) says why.
    static std::unique_ptr<CdDisc> open(const std::string& location, bool isImage,
                                        std::string* refusal = nullptr);
    ~CdDisc();
    CdDisc(const CdDisc&) = delete;
    CdDisc& operator=(const CdDisc&) = delete;

    CdIo_t* handle() const { return cdio; }
    int trackCount() const { return tracks; }
    bool isAudioTrack(int index) const;
    // The track's first sector and its number of sectors; 0 sectors for a bad index.
    lsn_t firstSector(int index) const;
    unsigned sectorCount(int index) const;
    // For an image: whole 2352-byte sectors in its data file, where libcdio reads sector n
    // at byte n * 2352; -1 for a drive.
    int64_t imageSectors() const { return dataSectors; }
    // False for an image's track that its data file cuts short.
    bool isComplete(int index) const { return cutIndex < 0 || index < cutIndex; }
    // The CDDB disc id of the table of contents, "%08x".
    std::string cddbId() const;
    // "<first> <last> <lead-out> <offset>..." with the lead-in's 150 sectors added, data
    // tracks' offsets followed by 'd'.
    std::string tocText() const;
    // The MusicBrainz disc id (libdiscid), empty when it cannot be computed.
    std::string musicBrainzId() const;
    // CD-TEXT as zero-terminated "TITLE<n>=" / "PERFORMER<n>=" entries ending with an empty
    // one; empty when the disc has no CD-TEXT.
    std::string cdTextEntries() const;

    // Texts of a cue sheet's CD-TEXT come back from libcdio encoded to UTF-8 twice (it takes
    // the UTF-8 bytes for Latin-1); such a text is turned back into the original bytes.
    static std::string undoDoubleEncoding(const std::string& text);

private:
    CdDisc() = default;
    track_t trackNumber(int index) const { return track_t(firstTrack + index); }

    CdIo_t* cdio = nullptr;
    int tracks = 0;
    int firstTrack = 1;
    int64_t dataSectors = -1;
    int cutIndex = -1;      // the first track index the image's data file cuts short
    std::string linkFolder; // temporary folder: links to a cue sheet and its data, or a TOC copy
};
