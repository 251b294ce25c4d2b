#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320), as zlib's crc32() computes
// it, but on x86-64 processors with carry-less multiplication folded 64 bytes at a time,
// some five times faster than zlib's tables: it is summed over every byte a rip reads.
class Crc32 {
public:
    // The CRC of the bytes following those that gave crc (0 to begin).
    static uint32_t update(uint32_t crc, const void* data, size_t bytes);
};
