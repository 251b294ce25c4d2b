#include "ModuleAvailabilityCache.h"

#include "InputFile.h"
#include "tvDynamicLibrary.h"
#include "tvPlatform.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* firstLine = "vornic module record 1";
constexpr const char* lastLine = "end";
// What the loader reads besides the paths the program names.
constexpr const char* loaderCache = "/etc/ld.so.cache";
constexpr const char* loaderVariables[] = {"VORNIC_HIDE_LIBRARIES", "LD_LIBRARY_PATH",
                                           "LD_PRELOAD"};

// A file's identity and last change; "-" when it does not exist.
std::string fileState(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "-";
    // Checked for every library at every start: one formatted text, no stream.
    char state[96];
    std::snprintf(state, sizeof(state), "%ju %ju %jd %jd.%ld", uintmax_t(info.st_dev),
                  uintmax_t(info.st_ino), intmax_t(info.st_size), intmax_t(info.st_mtim.tv_sec),
                  long(info.st_mtim.tv_nsec));
    return state;
}

std::string fileLine(const std::string& path) {
    return "file\t" + path + "\t" + fileState(path);
}

bool isPlainText(const std::string& text) {
    return text.find_first_of("\t\n") == std::string::npos;
}

// The tab-separated fields of a record line; a count above maxFields means too many.
constexpr size_t maxFields = 4;
size_t splitFields(std::string_view line, std::array<std::string_view, maxFields + 1>& fields) {
    size_t count = 0;
    size_t start = 0;
    for (size_t tab; count < maxFields && (tab = line.find('\t', start)) != line.npos;
         start = tab + 1)
        fields[count++] = line.substr(start, tab - start);
    fields[count++] = line.substr(start);
    return count;
}

int mappedObject(dl_phdr_info* info, size_t, void* data) {
    // The program itself has no name here and the kernel's vDSO no path.
    if (info->dlpi_name && info->dlpi_name[0] == '/')
        static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
    return 0;
}

} // namespace

std::string ModuleAvailabilityCache::defaultPath() {
    const std::string exe = tvPlatform::getExecutablePath();
    if (exe.empty())
        return {};
    const std::string name = "." + fs::path(exe).filename().string() + ".modules";
    // A program that cannot tell its folder finds its libraries anew at every start.
    const std::string folder = tvPlatform::getProgramFolder();
    if (folder.empty())
        return {};
    const bool installed = folder.rfind("/usr/", 0) == 0 || folder.rfind("/opt/", 0) == 0;
    if (!installed && ::access(folder.c_str(), W_OK) == 0)
        return folder + "/" + name;
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        cache = std::string(home) + "/.cache";
    else
        return {};
    return cache + "/vornic-audio-converter/" + name;
}

void ModuleAvailabilityCache::noteStartState() {
    dependencies.clear();
    for (const char* name : loaderVariables) {
        const char* value = std::getenv(name);
        dependencies.push_back(std::string("env\t") + name + "\t" + (value ? value : "-"));
    }
    dependencies.push_back(fileLine(tvPlatform::getExecutablePath()));
    dependencies.push_back(fileLine(loaderCache));
    // The program folder is searched first, for these names. Its own time of change would do,
    // but writing the record changes it.
    const std::string folder = tvPlatform::getProgramFolder();
    dependencies.push_back("program\t" + folder);
    if (!folder.empty())
        for (const std::string& library : tvDynamicLibrary::platformFileNames())
            dependencies.push_back(fileLine(folder + "/" + library));
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
        std::istringstream folders(path);
        for (std::string entry; std::getline(folders, entry, ':');)
            if (!entry.empty())
                dependencies.push_back(fileLine(entry));
    }
}

bool ModuleAvailabilityCache::save(const std::string& path) {
    if (path.empty() || dependencies.empty())
        return false;
    std::set<std::string> mapped;
    dl_iterate_phdr(mappedObject, &mapped);
    // A library installed, replaced or removed changes its folder, so one folder's state
    // stands for the hundred-odd libraries the probe maps from it: checking each of them
    // took a tenth of every start. The record's own folder changes with every record written
    // there and the program folder may be that folder, so libraries there are noted one by one.
    const std::string recordFolder = fs::path(path).parent_path().string();
    const std::string programFolder = tvPlatform::getProgramFolder();
    std::set<std::string> folders;
    const auto note = [&](const std::string& library) {
        const std::string folder = fs::path(library).parent_path().string();
        if (folder == recordFolder || folder == programFolder)
            dependencies.push_back(fileLine(library));
        else
            folders.insert(folder);
    };
    for (const std::string& library : mapped) {
        note(library);
        // A link may lead into another folder, where the library itself would change.
        std::error_code ec;
        const fs::path target = fs::canonical(library, ec);
        if (!ec && target != fs::path(library))
            note(target.string());
    }
    for (const std::string& folder : folders)
        dependencies.push_back(fileLine(folder));
    // Names may repeat (a program-folder library the probe mapped); one check each.
    std::set<std::string> seen;
    std::erase_if(dependencies, [&](const std::string& line) { return !seen.insert(line).second; });

    std::ostringstream text;
    text << firstLine << '\n';
    for (const std::string& line : dependencies) {
        if (line.find('\n') != std::string::npos)
            return false;
        text << line << '\n';
    }
    for (const Module& module : modules) {
        if (!isPlainText(module.version) || !isPlainText(module.filter))
            return false;
        text << (module.input ? "input" : "output") << '\t' << module.index << '\t'
             << module.version;
        if (module.input)
            text << '\t' << module.filter;
        text << '\n';
    }
    text << lastLine << '\n';

    // Written beside its final name and renamed over it, so that a reader never sees half.
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    static std::atomic<unsigned> written{0};
    const std::string temporary =
        path + "." + std::to_string(::getpid()) + "." + std::to_string(written++) + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text.str();
        file.close();
        if (!file) {
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec)
        fs::remove(temporary, ec);
    return !ec;
}

bool ModuleAvailabilityCache::load(const std::string& path) {
    modules.clear();
    dependencies.clear();
    if (path.empty())
        return false;
    // Read at every start: one read, no stream.
    InputFile file;
    if (!file.open(path))
        return false;
    std::string text(size_t(file.size()), '\0');
    if (file.read(0, text.data(), text.size()) != int64_t(text.size()))
        return false;
    size_t next = 0;
    std::string_view line;
    const auto getLine = [&] {
        if (next >= text.size())
            return false;
        const size_t end = std::min(text.find('\n', next), text.size());
        line = std::string_view(text).substr(next, end - next);
        next = end + 1;
        return true;
    };
    if (!getLine() || line != firstLine)
        return false;

    // Every state noted now must be in the record (it was written under other variables, or
    // before a folder or the loader cache came to be, when one is missing).
    ModuleAvailabilityCache now;
    now.noteStartState();
    std::set<std::string> unseen(now.dependencies.begin(), now.dependencies.end());
    bool ended = false;
    std::vector<Module> found;
    std::array<std::string_view, maxFields + 1> fields;
    while (!ended && getLine()) {
        const size_t count = splitFields(line, fields);
        const std::string_view kind = fields[0];
        if (kind == lastLine) {
            ended = true;
        } else if ((kind == "env" && count == 3) || (kind == "program" && count == 2)) {
            unseen.erase(std::string(line));
        } else if (kind == "file" && count == 3) {
            if (fileState(std::string(fields[1])) != fields[2])
                return false;
            unseen.erase(std::string(line));
        } else if ((kind == "input" && count == 4) || (kind == "output" && count == 3)) {
            Module module;
            module.input = kind == "input";
            const std::string number(fields[1]);
            char* end = nullptr;
            module.index = int(std::strtol(number.c_str(), &end, 10));
            if (number.empty() || *end != '\0')
                return false;
            module.version = fields[2];
            if (module.input)
                module.filter = fields[3];
            found.push_back(std::move(module));
        } else {
            return false;
        }
    }
    if (!ended || !unseen.empty())
        return false;
    modules = std::move(found);
    return true;
}
