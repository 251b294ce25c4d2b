#pragma once

#include <cstdint>
#include <vector>

// The bit rates the WMA encoder offers for a format, and the bit rate of a quality level.
class WmaRateTable {
public:
    // The offered bit rates in bit/s, highest first, ended by 0 (only the 0 when the format
    // can't be encoded). Worked out once per format by asking the encoder; the list stays
    // valid for the life of the process.
    static const std::vector<uint32_t>& offeredRates(int sampleRate, int channels);
    // The rate input at sampleRate is encoded at (see BASS_WMA_EncodeGetFreq); 0 for none.
    static int encodedRate(int sampleRate, int channels);
    // The quality levels, highest first, ended by 0.
    static const std::vector<uint32_t>& qualityLevels();
    // The bit rate a quality level (1 to 100) is encoded at; 0 when the format has no rates.
    static uint32_t bitRateForQuality(uint32_t quality, int sampleRate, int channels);
};
