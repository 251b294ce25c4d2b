#pragma once

#include <string>
#include <utility>
#include <vector>

// What vornic-convert was asked to do.
struct CommandLine {
    std::string format;     // as given to --to
    int outputModuleID = 0; // the module that writes format
    std::string outputDir;  // empty: the current folder
    bool noOverwrite = false;
    std::vector<std::pair<unsigned short, int>> settings; // --set, by variable ID
    std::string playlist;
    bool info = false;
    bool modules = false;
    bool quiet = false;
    bool help = false;
    std::vector<std::string> files;
    // Added options: output names, the mirrored tree, existing outputs, side files, trash.
    std::string namePattern;
    bool tree = false;
    std::string treeBase;
    int existing = -1; // an ExistingOutput value; -1: not given
    bool plan = false;
    bool copyFiles = false;
    std::string sideFilePatterns;
    bool trashSource = false;
    int jobs = -1; // files converted at once; -1: not given
    // Measures the files and writes their ReplayGain tags in place; album tags with album.
    bool replayGainScan = false;
    bool album = false;

    // Parses argv; false with error set when the command line is wrong.
    bool parse(int argc, char** argv, std::string& error);
    static const char* usage();
};
