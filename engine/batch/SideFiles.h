#pragma once

#include <set>
#include <string>
#include <utility>

// Copies the files that belong beside the audio (cover pictures, booklets) from a source
// folder to its output folder, once per pair of folders, never over a file that exists.
class SideFiles {
public:
    // patterns: shell patterns separated by spaces, matched without regard to case.
    explicit SideFiles(std::string patterns) : patterns(std::move(patterns)) {}

    // False with the reason when a matching file could not be copied.
    bool copy(const std::string& sourceFolder, const std::string& outputFolder, std::string& error);

    static constexpr const char* defaultPatterns = "cover.jpg folder.jpg *.png *.pdf";

private:
    bool matches(const std::string& name) const;

    std::string patterns;
    std::set<std::pair<std::string, std::string>> done;
};
