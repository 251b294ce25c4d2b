#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// What a rip proves about one track, summed in one pass over its 16-bit stereo PCM as it is
// read: the AccurateRip v1 and v2 checksums, the CRC32 of the whole audio (compared between
// the test and the copy read) and the peak level.
//
// AccurateRip takes each stereo frame as one little-endian 32-bit word, multiplies it by its
// 1-based position in the track and sums the products: v1 keeps the low 32 bits of each
// product, v2 adds the high 32 bits too. The first track leaves out its first five sectors
// less one frame, the last track its last five sectors, since drives cannot read past the
// disc's edges consistently.
class TrackChecksums {
public:
    // frames: the track's whole length; first/last: whether it is the disc's first or last
    // audio track.
    TrackChecksums(uint64_t frames, bool first, bool last);

    // The next bytes of the track, in any block sizes (a frame may be split between blocks).
    void update(const void* pcm, size_t bytes);

    uint32_t accurateRipV1() const { return sumLow; }
    uint32_t accurateRipV2() const { return sumLow + sumHigh; }
    uint32_t crc32() const { return crc; }
    // The largest sample magnitude, 0 to 32768.
    unsigned peak() const { return unsigned(std::max(highest, -lowest)); }
    uint64_t framesSeen() const { return position; }

    static constexpr uint64_t framesPerSector = 588;
    static constexpr uint64_t edgeFrames = 5 * framesPerSector;

private:
    void addFrame(uint32_t frame);
    void addFrames(const unsigned char* in, size_t frames);

    uint64_t firstCounted; // 1-based positions that enter the AccurateRip sums
    uint64_t lastCounted;
    uint64_t position = 0; // frames seen
    uint32_t sumLow = 0;
    uint32_t sumHigh = 0;
    uint32_t crc = 0;
    int lowest = 0; // sample extremes
    int highest = 0;
    unsigned char partial[4] = {};
    size_t partialBytes = 0;
};
