/*
 * Moves a regular file to the user's trash folder and records where it came from. The info file
 * comes first, because creating it reserves a name; the file itself then moves to the same name.
 * If a later step fails, the info file is removed again, so no entry is left without its file.
 * Helpers that make system calls report through errno, which has to be read before another call
 * changes it.
 */
#include "TrashCan.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string systemError(int error) {
    return std::strerror(error);
}

// The info file is made with O_EXCL: its name is then ours, and the file's name in files/ is
// the same, as the freedesktop.org trash layout asks.
int reserveInfoFile(const fs::path& trash, const std::string& name, std::string& chosen) {
    // The first try keeps the name and later ones add a number from 2: "a.flac", "a.flac.2",
    // "a.flac.3". After 9999 taken names it gives up with EEXIST.
    for (int number = 1; number < 10000; ++number) {
        chosen = number == 1 ? name : name + "." + std::to_string(number);
        const fs::path info = trash / "info" / (chosen + ".trashinfo");
        std::error_code ec;
        // A file can lie in files/ without an info file; its name is passed over, as the later
        // rename would replace it.
        if (fs::exists(fs::symlink_status(trash / "files" / chosen, ec)))
            continue;
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a taken name is worth another try. Other errors, such as a missing permission, go
        // back as -1 with errno set for the caller's message.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Local time without a zone.
std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A write may take only part of the text or be interrupted by a signal, so it goes on from the
// last byte written.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

// Across file systems a move is a copy that is complete before the original goes.
bool moveFile(const fs::path& from, const fs::path& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // EXDEV means that the two paths lie on different file systems, the one case where copying
    // helps.
    if (errno != EXDEV) {
        error = systemError(errno);
        return false;
    }
    std::error_code ec;
    if (!fs::copy_file(from, to, fs::copy_options::none, ec) ||
        fs::file_size(from, ec) != fs::file_size(to, ec)) {
        error = ec ? ec.message() : "the copy in the trash is incomplete";
        // The message is taken before this call, which reuses ec.
        fs::remove(to, ec);
        return false;
    }
    if (!fs::remove(from, ec)) {
        error = ec.message();
        // When the original cannot be deleted the copy goes, so that the file does not stay in
        // both places.
        fs::remove(to, ec);
        return false;
    }
    return true;
}

} // namespace

std::string TrashCan::folder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is ignored, and the default below the home folder is used.
    if (dataHome && dataHome[0] == '/')
        return std::string(dataHome) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share/Trash";
}

std::string TrashCan::escapedPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    // Works on bytes, unsigned so that those above 127 give valid indexes into hex. A space, 0x20,
    // becomes "%20", and a percent sign "%25".
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c))
            escaped += char(c);
        else
            escaped += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return escaped;
}

bool TrashCan::moveToTrash(const std::string& path, std::string& error) {
    std::error_code ec;
    // The recorded path has to be absolute, as it must still name the place when the working
    // folder is another one. Symbolic links are not resolved, and a link as the last component is
    // refused below.
    const fs::path source = fs::absolute(path, ec).lexically_normal();
    if (ec || !fs::is_regular_file(fs::symlink_status(source, ec))) {
        error = "only files go to the trash";
        return false;
    }
    const fs::path trash = folder();
    // A trash made here is the user's alone.
    if (!fs::exists(trash, ec) && fs::create_directories(trash, ec))
        fs::permissions(trash, fs::perms::owner_all, fs::perm_options::replace, ec);
    for (const char* part : {"files", "info"}) {
        fs::create_directories(trash / part, ec);
        if (ec) {
            error = "cannot make the trash folder " + (trash / part).string() + ": " + ec.message();
            return false;
        }
    }

    std::string name;
    const int fd = reserveInfoFile(trash, source.filename().string(), name);
    if (fd < 0) {
        error = "cannot write in the trash: " + systemError(errno);
        return false;
    }
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const std::string text = "[Trash Info]\nPath=" + escapedPath(source.string()) +
                             "\nDeletionDate=" + deletionDate() + "\n";
    const bool written = writeAll(fd, text);
    // Saved before close, which may set errno itself; the message below uses the number of the
    // step that failed.
    const int writeError = errno;
    // Closed on both paths, and before the file moves, so that an error reported late still stops
    // the move.
    if (::close(fd) != 0 || !written) {
        error = "cannot write in the trash: " + systemError(written ? errno : writeError);
        fs::remove(info, ec);
        return false;
    }
    if (!moveFile(source, trash / "files" / name, error)) {
        fs::remove(info, ec);
        return false;
    }
    return true;
}
