/*
 * Changes the process environment for the object's lifetime; a variable that was unset before is
 * removed again, not left empty.
 */
#include "HiddenLibraries.h"

#include <cstdlib>

namespace {
constexpr const char* variable = "VORNIC_HIDE_LIBRARIES";
}

HiddenLibraries::HiddenLibraries(const char* names) {
    if (const char* old = std::getenv(variable))
        saved = old;
    setenv(variable, names, 1);
}

HiddenLibraries::~HiddenLibraries() {
    if (saved)
        setenv(variable, saved->c_str(), 1);
    else
        unsetenv(variable);
}
