#pragma once

#include <optional>
#include <string>

// Hides shared libraries from the program's loader while it lives (VORNIC_HIDE_LIBRARIES),
// so that code sees a machine without them; the previous value comes back afterwards.
class HiddenLibraries {
public:
    explicit HiddenLibraries(const char* names);
    ~HiddenLibraries();
    HiddenLibraries(const HiddenLibraries&) = delete;
    HiddenLibraries& operator=(const HiddenLibraries&) = delete;

private:
    std::optional<std::string> saved;
};
