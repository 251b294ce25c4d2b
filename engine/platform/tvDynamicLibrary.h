#pragma once

#include <string>

// A shared library loaded at run time. Libraries are named as the engine knows them
// ("libsndfile.dll", "nlame.dll"); a name table maps them to this platform's files.
// The program folder is searched first, then the system loader path; when the program folder
// is unknown, only the system loader path. A path is taken only when it is absolute.
// VORNIC_HIDE_LIBRARIES (comma-separated names, either form) makes libraries fail to load,
// so that a missing codec can be tried without uninstalling it.
class tvDynamicLibrary {
public:
    tvDynamicLibrary() = default;
    explicit tvDynamicLibrary(const char* name) { load(name); }
    ~tvDynamicLibrary() { unload(); }
    tvDynamicLibrary(const tvDynamicLibrary&) = delete;
    tvDynamicLibrary& operator=(const tvDynamicLibrary&) = delete;

    bool load(const char* name);
    void unload();
    bool isLoaded() const { return handle != nullptr; }
    // The address of an exported symbol, or null.
    void* symbol(const char* name) const;
    template <typename Fn> Fn resolve(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }
    // Why the last load failed.
    const std::string& errorText() const { return lastError; }

    // The file loaded for a library name; names not in the table are used as they are.
    static std::string platformFileName(const char* name);
    static bool isHidden(const char* name);

private:
    void* handle = nullptr;
    std::string lastError;
};
