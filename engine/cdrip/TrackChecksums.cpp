/*
 * Takes a track's PCM in blocks of any size and keeps running checksums and sample extremes.
 * update() feeds the raw bytes to the CRC, completes a frame split between blocks through
 * addFrame() and hands the whole frames that follow to addFrames(). Both share the position, which
 * weighs the sums, so blocks must arrive in track order. Bytes of a frame left incomplete at the
 * end enter the CRC but not the sums or the peak.
 */
#include "TrackChecksums.h"

#include "Crc32.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Loads that compile to one move on little-endian machines.
uint32_t littleEndian32(const unsigned char* bytes) {
    uint32_t value;
    // Copied rather than read through a cast pointer, since a block may begin at an address not
    // aligned for the type.
    std::memcpy(&value, bytes, 4);
    if constexpr (std::endian::native == std::endian::big)
        value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                uint32_t(bytes[3]) << 24;
    return value;
}

int16_t littleEndian16(const unsigned char* bytes) {
    int16_t value;
    std::memcpy(&value, bytes, 2);
    if constexpr (std::endian::native == std::endian::big)
        value = int16_t(uint16_t(bytes[0] | bytes[1] << 8));
    return value;
}

} // namespace

TrackChecksums::TrackChecksums(uint64_t frames, bool first, bool last)
    : firstCounted(first ? edgeFrames : 1),
      lastCounted(last && frames >= edgeFrames ? frames - edgeFrames
                  : last                       ? 0
                                               : frames) {}

void TrackChecksums::addFrame(uint32_t frame) {
    // Raised before use because positions count from 1.
    ++position;
    if (position >= firstCounted && position <= lastCounted) {
        const uint64_t product = uint64_t(frame) * position;
        sumLow += uint32_t(product);
        sumHigh += uint32_t(product >> 32);
    }
    const auto left = int16_t(frame & 0xFFFF);
    const auto right = int16_t(frame >> 16);
    lowest = std::min({lowest, int(left), int(right)});
    highest = std::max({highest, int(left), int(right)});
}

// The hot loop of a rip: three plain passes over the block, each one the compiler can keep
// in registers (and vectorise), instead of one pass doing everything per frame.
void TrackChecksums::addFrames(const unsigned char* in, size_t frames) {
    const uint64_t begin = position + 1;
    const uint64_t from = std::max(begin, firstCounted);
    // With no frames this falls one below begin, so the loop does not run.
    const uint64_t to = std::min(begin + frames - 1, lastCounted); // inclusive
    uint32_t low = 0, high = 0;
    if (from <= to) {
        // After 2900 frames of a first track, begin is 2901 and from is 2940, so 39 frames or 156
        // bytes are skipped.
        const unsigned char* bytes = in + (from - begin) * 4;
        for (uint64_t at = from; at <= to; ++at, bytes += 4) {
            const uint64_t product = uint64_t(littleEndian32(bytes)) * at;
            low += uint32_t(product);
            high += uint32_t(product >> 32);
        }
    }
    sumLow += low;
    sumHigh += high;
    // Eight lanes side by side, which the compiler turns into vector minima and maxima.
    constexpr size_t lanes = 8;
    int16_t minimum[lanes], maximum[lanes];
    // Each lane starts from the extremes so far, so the results below cover earlier blocks too.
    std::fill(minimum, minimum + lanes, int16_t(lowest));
    std::fill(maximum, maximum + lanes, int16_t(highest));
    const size_t samples = frames * 2;
    size_t i = 0;
    for (; i + lanes <= samples; i += lanes) {
        for (size_t k = 0; k < lanes; ++k) {
            const int16_t sample = littleEndian16(in + 2 * (i + k));
            minimum[k] = std::min(minimum[k], sample);
            maximum[k] = std::max(maximum[k], sample);
        }
    }
    // Up to six samples remain, and lane 0 takes them before the lanes are merged.
    for (; i < samples; ++i) {
        const int16_t sample = littleEndian16(in + 2 * i);
        minimum[0] = std::min(minimum[0], sample);
        maximum[0] = std::max(maximum[0], sample);
    }
    lowest = *std::min_element(minimum, minimum + lanes);
    highest = *std::max_element(maximum, maximum + lanes);
    // Moved on last, since the range above was derived from the position before this block.
    position += frames;
}

void TrackChecksums::update(const void* pcm, size_t bytes) {
    const auto* in = static_cast<const unsigned char*>(pcm);
    crc = Crc32::update(crc, in, bytes);
    if (partialBytes > 0) {
        const size_t taken = std::min(bytes, 4 - partialBytes);
        std::memcpy(partial + partialBytes, in, taken);
        partialBytes += taken;
        in += taken;
        bytes -= taken;
        // The block was too small to complete the frame; its bytes stay in partial for the next
        // call.
        if (partialBytes < 4)
            return;
        addFrame(littleEndian32(partial));
        partialBytes = 0;
    }
    addFrames(in, bytes / 4);
    in += bytes / 4 * 4;
    // Any earlier partial frame has been consumed by now, so the 0 to 3 bytes left over can
    // overwrite it.
    partialBytes = bytes % 4;
    std::memcpy(partial, in, partialBytes);
}
