#pragma once

#include "LoudnessMeter.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class tvModuleManagerImpl;

// Measures files that are already there and writes their gain tags in place: each file is
// decoded once, to its end, with the input module that reads it; only the tags change.
class ReplayGainScan {
public:
    struct Options {
        bool album = false;      // album tags too
        bool wholeBatch = false; // the files are one album (else by album tags and folder)
        int id3v2Version = 4;
    };
    struct FileResult {
        std::string file;
        bool ok = false; // measured and tagged
        std::string error;
        LoudnessMeter::Result track;
        LoudnessMeter::Result album; // measured once the album's tags were written
    };

    // Scans the files in order; fileMeasured(index) is called after each file's decoding. A
    // cancel that turns true ends the scan soon: the file being measured and those after it
    // keep their tags as they were.
    static std::vector<FileResult> run(tvModuleManagerImpl& manager,
                                       const std::vector<std::string>& files,
                                       const Options& options,
                                       const std::function<void(size_t)>& fileMeasured = {},
                                       const std::atomic<bool>* cancel = nullptr);

    // Each file's album values (files that cannot be measured have none), for normalising a
    // batch by album before it converts. A cancel that turns true ends the measuring soon;
    // the values are of no use then.
    static std::vector<LoudnessMeter::Result>
    albumValues(tvModuleManagerImpl& manager, const std::vector<std::string>& files,
                bool wholeBatch, const std::atomic<bool>* cancel = nullptr);

    // Decodes one file to its end into meter; false with error set when it cannot be opened
    // or decoded, or was cancelled.
    static bool measure(tvModuleManagerImpl& manager, const std::string& file, LoudnessMeter& meter,
                        std::string& error, const std::atomic<bool>* cancel = nullptr);
};
