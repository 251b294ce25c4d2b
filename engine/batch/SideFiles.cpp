/*
 * Copies the files of one folder whose names match the patterns into another, and remembers the
 * folder pairs it has dealt with.
 */
#include "SideFiles.h"

#include <filesystem>
#include <fnmatch.h>
#include <sstream>

namespace fs = std::filesystem;

bool SideFiles::matches(const std::string& name) const {
    std::istringstream words(patterns);
    std::string pattern;
    // One match is enough; without patterns nothing matches.
    while (words >> pattern)
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

bool SideFiles::copy(const std::string& sourceFolder, const std::string& outputFolder,
                     std::string& error) {
    std::error_code ec;
    // The pair is recorded before any copying, so a later call for it returns true at once,
    // whatever the first one reported. A folder that is its own output has nothing to copy.
    if (!done.emplace(sourceFolder, outputFolder).second ||
        fs::equivalent(sourceFolder, outputFolder, ec))
        return true;
    bool allCopied = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(sourceFolder, ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code fileError;
        if (!entry.is_regular_file(fileError) || !matches(name))
            continue;
        const fs::path target = fs::path(outputFolder) / name;
        // Looks at the link itself, so even a dangling link keeps its name.
        if (fs::exists(fs::symlink_status(target, fileError)))
            continue;
        fs::copy_file(entry.path(), target, fs::copy_options::none, fileError);
        // One failure does not stop the others; error keeps the last one.
        if (fileError) {
            error = name + " was not copied: " + fileError.message();
            allCopied = false;
        }
    }
    if (ec) {
        error = "cannot read the folder " + sourceFolder + ": " + ec.message();
        return false;
    }
    return allCopied;
}
