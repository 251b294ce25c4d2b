#pragma once

#include <string>

// The user's desktop trash as the freedesktop.org trash specification lays it out:
// $XDG_DATA_HOME/Trash (else ~/.local/share/Trash) with files/ and info/*.trashinfo, so that
// file managers list what was put there and can restore it.
class TrashCan {
public:
    // The trash folder of the user's home.
    static std::string folder();

    // Moves the file into the trash; false with the reason, and the file where it was, when
    // it cannot. Nothing is ever deleted for good.
    static bool moveToTrash(const std::string& path, std::string& error);

    // A path as the Path= line of a .trashinfo file writes it: URI-escaped, '/' kept.
    static std::string escapedPath(const std::string& path);
};
