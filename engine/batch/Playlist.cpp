/*
 * Works out the playlist line for a finished output and appends it to the playlist file. The two
 * steps are independent: the caller passes the text from the first to the second, which opens and
 * closes the file on each call.
 */
#include "Playlist.h"

#include <cerrno>
#include <cstdio>

std::string Playlist::lineFor(const std::string& playlistFolder, const std::string& outputName) {
    const size_t slash = outputName.rfind('/');
    // The prefix test is plain text, so the folder must end in '/': "/out/" and "/out/a/b.mp3"
    // give "a/b.mp3".
    const bool below = !playlistFolder.empty() && outputName.rfind(playlistFolder, 0) == 0;
    return below ? outputName.substr(playlistFolder.size())
                 : outputName.substr(slash == std::string::npos ? 0 : slash + 1);
}

bool Playlist::append(const std::string& playlistName, const std::string& line, int& errorNumber) {
    FILE* file = std::fopen(playlistName.c_str(), "a");
    if (!file) {
        errorNumber = errno;
        return false;
    }
    bool written = std::fprintf(file, "%s\n", line.c_str()) >= 0;
    // The number is taken before fclose, which may change errno.
    int error = written ? 0 : errno;
    // Closing flushes the line: a full disk shows here.
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    errorNumber = error ? error : EIO;
    return written;
}
