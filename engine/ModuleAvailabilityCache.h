#pragma once

#include <string>
#include <vector>

// What the module manager found out about its built-in modules: which ones work here, their
// version texts and the input modules' filter strings. Finding out loads every codec library,
// and the FFmpeg-based ones pull in over a hundred more with their initialisers, so the
// answer is kept in a file and trusted while nothing it depended on has changed: the
// program, the environment variables that steer library loading, the loader's cache, the
// program folder, and the folders of every library the probe mapped (where a library is
// installed, replaced or removed); libraries in the program folder or the record's own folder
// are noted one by one.
class ModuleAvailabilityCache {
public:
    struct Module {
        bool input = false;
        int index = 0; // the factory index
        std::string version;
        std::string filter; // input modules only
    };

    // Where this program keeps its record: beside the program when it runs from a writable
    // folder outside /usr and /opt, else in the user's cache folder; empty when the program
    // folder is unknown.
    static std::string defaultPath();

    // Reads the record at path; true only when it is whole and nothing it depended on has
    // changed since it was written.
    bool load(const std::string& path);
    // Notes the state of the files and variables the answer depends on. Call before probing,
    // so that a change during the probe shows at the next start.
    void noteStartState();
    // Adds every library mapped now (call after probing) and writes the record, replacing the
    // file in one step. False when it could not be written; the record is only a shortcut.
    bool save(const std::string& path);

    std::vector<Module> modules;

private:
    std::vector<std::string> dependencies; // "env NAME=VALUE" and "file PATH STATE" lines
};
