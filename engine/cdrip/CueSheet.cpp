/*
 * Builds the sheet as one string, the disc's fields first and then a block per track in the order
 * of the list. Empty titles, performers and disc fields leave out their line, while a track's
 * FILE, TRACK and INDEX lines are written regardless. Free text passes through quoted(), whereas
 * the date and disc id go in as they are.
 */
#include "CueSheet.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {

// Cue sheets quote with '"' and have no escape for it.
std::string quoted(std::string text) {
    std::replace(text.begin(), text.end(), '"', '\'');
    // A line break inside a title would end the command early, as the format goes line by line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return "\"" + text + "\"";
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string CueSheet::fileType(const std::string& file) {
    const size_t dot = file.find_last_of('.');
    // Without a dot the extension is empty and the type falls through to WAVE. The comparisons
    // ignore case, so "01.MP3" is MP3.
    const std::string extension = dot == std::string::npos ? "" : file.substr(dot + 1);
    if (strcasecmp(extension.c_str(), "mp3") == 0)
        return "MP3";
    if (strcasecmp(extension.c_str(), "aif") == 0 || strcasecmp(extension.c_str(), "aiff") == 0)
        return "AIFF";
    return "WAVE";
}

std::string CueSheet::text() const {
    std::string sheet;
    if (!genre.empty())
        sheet += "REM GENRE " + quoted(genre) + "\n";
    if (!date.empty())
        sheet += "REM DATE " + date + "\n";
    if (!discId.empty())
        sheet += "REM DISCID " + discId + "\n";
    if (!comment.empty())
        sheet += "REM COMMENT " + quoted(comment) + "\n";
    if (!performer.empty())
        sheet += "PERFORMER " + quoted(performer) + "\n";
    if (!title.empty())
        sheet += "TITLE " + quoted(title) + "\n";
    for (const Track& track : tracks) {
        char number[8];
        std::snprintf(number, sizeof(number), "%02u", track.number);
        sheet += "FILE " + quoted(fileName(track.file)) + " " + fileType(track.file) + "\n";
        sheet += std::string("  TRACK ") + number + " AUDIO\n";
        if (!track.title.empty())
            sheet += "    TITLE " + quoted(track.title) + "\n";
        if (!track.performer.empty())
            sheet += "    PERFORMER " + quoted(track.performer) + "\n";
        // Each track has a file of its own, so its index is at that file's start, not at its place
        // on the disc.
        sheet += "    INDEX 01 00:00:00\n";
    }
    return sheet;
}
