#include "tvDynamicLibrary.h"

#include "tvPlatform.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <strings.h>

namespace {

// A library once loaded stays mapped until the process ends. Modules probe their libraries
// again and again (availability, version texts, each file), and the FFmpeg-based layers pull
// in over a hundred libraries each time; a library's own state (counted BASS_Init users, the
// AAC layer's codec registration) also stays valid. Leak checkers need the code mapped at exit
// too, to name allocations and to read the thread-local blocks of every library.
constexpr int openFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
// Binding every symbol at load makes a library whose dependencies do not match fail there,
// so that its module counts as unavailable. Once a trusted record shows that the named
// libraries all loaded so and nothing changed since, they bind on first call instead: a run
// then skips resolving the thousand-odd symbols of libsndfile and its codecs it never calls.
constexpr int provenFlags = RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE;
std::atomic<bool> namedLibrariesProven{false};

struct LibraryName {
    const char* described;
    const char* file;
};

constexpr LibraryName libraryNames[] = {
    {"libsndfile.dll", "libsndfile.so.1"},  {"libmad.dll", "libmad.so.0"},
    {"libFLAC.dll", "libFLAC.so.12"},       {"libfaad2.dll", "libfaad.so.2"},
    {"nlame.dll", "libnlame.so"},           {"bass.dll", "libbass.so"},
    {"basswma.dll", "libbasswma.so"},       {"BASSCD.dll", "libbasscd.so"},
    {"MACDll.dll", "libMACDll.so"},         {"libfaac.dll", "libaacenc.so"},
    {"libopusenc.dll", "libopusenc.so.0"},  {"libopusfile.dll", "libopusfile.so.0"},
    {"libopus.dll", "libopus.so.0"},        {"avutil-57.dll", "libavutil.so.57"},
    {"avcodec-59.dll", "libavcodec.so.59"}, {"avformat-59.dll", "libavformat.so.59"},
};

bool hiddenListNames(const char* list, const std::string& described, const std::string& file) {
    std::string entry;
    for (const char* p = list;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!entry.empty() && (strcasecmp(entry.c_str(), described.c_str()) == 0 ||
                                   strcasecmp(entry.c_str(), file.c_str()) == 0))
                return true;
            entry.clear();
            if (*p == '\0')
                return false;
        } else if (*p != ' ') {
            entry += *p;
        }
    }
}

// Where each library loaded so far was found, by the file name asked for.
std::mutex foundPathsMutex;
std::map<std::string, std::string> foundPaths;

std::string foundPath(const std::string& file) {
    std::lock_guard<std::mutex> guard(foundPathsMutex);
    const auto it = foundPaths.find(file);
    return it == foundPaths.end() ? std::string() : it->second;
}

void rememberPath(const std::string& file, const std::string& path) {
    std::lock_guard<std::mutex> guard(foundPathsMutex);
    foundPaths.emplace(file, path);
}

} // namespace

void tvDynamicLibrary::setNamedLibrariesProven(bool proven) {
    namedLibrariesProven = proven;
}

std::string tvDynamicLibrary::platformFileName(const char* name) {
    for (const LibraryName& entry : libraryNames)
        if (strcasecmp(entry.described, name) == 0)
            return entry.file;
    return name;
}

std::vector<std::string> tvDynamicLibrary::platformFileNames() {
    std::vector<std::string> files;
    for (const LibraryName& entry : libraryNames)
        files.push_back(entry.file);
    return files;
}

bool tvDynamicLibrary::isHidden(const char* name) {
    const char* list = std::getenv("VORNIC_HIDE_LIBRARIES");
    if (!list || !*list)
        return false;
    const std::string file = platformFileName(name);
    std::string described = name;
    for (const LibraryName& entry : libraryNames)
        if (file == entry.file)
            described = entry.described;
    return hiddenListNames(list, described, file);
}

bool tvDynamicLibrary::load(const char* name) {
    unload();
    lastError.clear();
    if (!name || !*name) {
        lastError = "no library name";
        return false;
    }
    if (isHidden(name)) {
        lastError = std::string(name) + ": hidden by VORNIC_HIDE_LIBRARIES";
        return false;
    }
    const std::string file = platformFileName(name);
    const bool named =
        file != name || std::any_of(std::begin(libraryNames), std::end(libraryNames),
                                    [&](const LibraryName& entry) { return file == entry.file; });
    const int flags = named && namedLibrariesProven ? provenFlags : openFlags;
    const bool bareName = file.find('/') == std::string::npos;
    // A relative path would be looked up from the current folder, which may hold anything.
    if (!bareName && file[0] != '/') {
        lastError = file + ": a library is loaded by its name or its full path only";
        return false;
    }
    // A library loaded before (they stay mapped) is taken from where it was found: modules
    // load theirs for every file, and searching the folders again costs system calls.
    const std::string found = foundPath(file);
    std::string local;
    if (!found.empty())
        handle = dlopen(found.c_str(), flags);
    if (bareName && !handle) {
        // Without a known program folder, only the system's loader path is searched.
        const std::string folder = tvPlatform::getProgramFolder();
        if (!folder.empty()) {
            local = folder + "/" + file;
            handle = dlopen(local.c_str(), flags);
            if (!handle)
                local.clear();
        }
    }
    if (!handle)
        handle = dlopen(file.c_str(), flags);
    if (!handle) {
        const char* err = dlerror();
        lastError = err ? err : (file + ": cannot be loaded");
        return false;
    }
    fileName = file;
    if (found.empty())
        rememberPath(file, local.empty() ? file : local);
    return true;
}

bool tvDynamicLibrary::load(const char* name, SymbolTable table) {
    if (load(name))
        return bind(table);
    unbind(table);
    return false;
}

bool tvDynamicLibrary::bind(SymbolTable table) {
    if (!handle) {
        unbind(table);
        if (lastError.empty())
            lastError = "no library is loaded";
        return false;
    }
    for (const Symbol& entry : table) {
        void* address = symbol(entry.name);
        if (!address) {
            const std::string file = fileName;
            unbind(table);
            lastError = file + ": no symbol \"" + entry.name + "\"";
            return false;
        }
        entry.set(address);
    }
    return true;
}

void tvDynamicLibrary::bindOptional(SymbolTable table) const {
    for (const Symbol& entry : table)
        entry.set(symbol(entry.name));
}

void tvDynamicLibrary::unbind(SymbolTable table) {
    for (const Symbol& entry : table)
        entry.set(nullptr);
    unload();
}

void tvDynamicLibrary::unload() {
    if (handle)
        dlclose(handle);
    handle = nullptr;
    fileName.clear();
}

void* tvDynamicLibrary::symbol(const char* name) const {
    return handle ? dlsym(handle, name) : nullptr;
}
