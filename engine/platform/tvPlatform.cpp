#include "tvPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tvPlatform {

namespace {

constexpr const char* ownLink = "/proc/self/exe";
std::mutex executableLinkMutex;
std::string executableLink = ownLink;

} // namespace

std::string programFolderFromLink(const std::string& exeLink) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink(exeLink, ec);
    if (ec || !exe.is_absolute() || !exe.has_parent_path())
        return {};
    return exe.parent_path().string();
}

std::string getExecutablePath() {
    // A running program's own link cannot change; several start-up steps ask for it.
    static const std::string path = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink(ownLink, ec);
        return ec ? std::string() : exe.string();
    }();
    return path;
}

std::string getProgramFolder() {
    std::string link;
    {
        std::lock_guard<std::mutex> guard(executableLinkMutex);
        link = executableLink;
    }
    if (link != ownLink)
        return programFolderFromLink(link);
    const fs::path exe = getExecutablePath();
    return exe.is_absolute() && exe.has_parent_path() ? exe.parent_path().string() : std::string();
}

void setExecutableLink(const std::string& exeLink) {
    std::lock_guard<std::mutex> guard(executableLinkMutex);
    executableLink = exeLink.empty() ? ownLink : exeLink;
}

bool isSameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

bool moveFile(const std::string& from, const std::string& to, int& errorCode) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec)
            fs::remove(from, ec);
    }
    errorCode = ec.value();
    return !ec;
}

std::string errorText(int errorCode) {
    std::string text = std::strerror(errorCode);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

int currentThreadId() {
    return static_cast<int>(syscall(SYS_gettid));
}

void setThreadPriority(int threadId, int level) {
    static constexpr int niceOffsetByLevel[] = {19, 0, -5, -10};
    constexpr int lowestPriority = 19;
    if (level < 0 || level > 3 || threadId <= 0)
        return;
    // The levels count from the process's own nice value (its main thread's), and a worker
    // never rises above it: a batch started under nice stays there, as root too.
    errno = 0;
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        return;
    const int nice = std::clamp(processNice + niceOffsetByLevel[level], processNice,
                                std::max(processNice, lowestPriority));
    // On Linux the nice value of a thread id acts on that thread alone.
    setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice);
}

} // namespace tvPlatform
