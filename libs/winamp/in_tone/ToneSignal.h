#pragma once

#include <cstdint>

// The 16-bit signal the sample plug-in plays: a sawtooth whose step differs per channel. It
// is exact integer arithmetic, so a test can compute every sample the plug-in wrote.
inline int16_t toneSample(int64_t frame, int channel) {
    return int16_t(uint16_t(uint64_t(frame) * uint64_t(331 * (channel + 1)) + uint64_t(channel)));
}
