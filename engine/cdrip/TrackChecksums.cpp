#include "TrackChecksums.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

TrackChecksums::TrackChecksums(uint64_t frames, bool first, bool last)
    : firstCounted(first ? edgeFrames : 1),
      lastCounted(last && frames >= edgeFrames ? frames - edgeFrames
                  : last                       ? 0
                                               : frames) {}

void TrackChecksums::addFrame(uint32_t frame) {
    ++position;
    if (position >= firstCounted && position <= lastCounted) {
        const uint64_t product = uint64_t(frame) * position;
        sumLow += uint32_t(product);
        sumHigh += uint32_t(product >> 32);
    }
    const auto left = int16_t(frame & 0xFFFF);
    const auto right = int16_t(frame >> 16);
    peakLevel =
        std::max({peakLevel, unsigned(std::abs(int(left))), unsigned(std::abs(int(right)))});
}

void TrackChecksums::update(const void* pcm, size_t bytes) {
    const auto* in = static_cast<const unsigned char*>(pcm);
    for (size_t done = 0; done < bytes;) {
        const auto chunk = uInt(std::min<size_t>(bytes - done, 1u << 30));
        crc = uint32_t(::crc32(crc, in + done, chunk));
        done += chunk;
    }
    if (partialBytes > 0) {
        const size_t taken = std::min(bytes, 4 - partialBytes);
        std::memcpy(partial + partialBytes, in, taken);
        partialBytes += taken;
        in += taken;
        bytes -= taken;
        if (partialBytes < 4)
            return;
        addFrame(uint32_t(partial[0]) | uint32_t(partial[1]) << 8 | uint32_t(partial[2]) << 16 |
                 uint32_t(partial[3]) << 24);
        partialBytes = 0;
    }
    const size_t frames = bytes / 4;
    for (size_t i = 0; i < frames; ++i, in += 4)
        addFrame(uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 |
                 uint32_t(in[3]) << 24);
    partialBytes = bytes % 4;
    std::memcpy(partial, in, partialBytes);
}
