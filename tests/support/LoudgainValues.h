#pragma once

#include <string>
#include <vector>

// What loudgain measures of a file or an album: integrated loudness (LUFS) and true peak.
struct LoudgainValues {
    double loudness = 0;
    double peak = 0;
};

// loudgain's tab-separated report of the files, a line each; with album, the album's line
// comes last. status receives loudgain's exit status: it fails an album of mixed file types
// after printing its values.
std::vector<LoudgainValues> loudgainValuesOf(const std::vector<std::string>& files, bool album,
                                             int* status = nullptr);
