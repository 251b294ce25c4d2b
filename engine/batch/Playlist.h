#pragma once

#include <string>

// The lines of an M3U playlist of finished outputs, one file name a line.
class Playlist {
public:
    // The line for an output: its path below the playlist's folder when it lies there, so
    // the line still finds it, else its file name.
    static std::string lineFor(const std::string& playlistFolder, const std::string& outputName);

    // Appends one line; false with the system's error number when the line is not written.
    static bool append(const std::string& playlistName, const std::string& line, int& errorNumber);
};
