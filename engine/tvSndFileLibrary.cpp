/*
 * Binds libsndfile's functions to typed pointers at run time, so a missing library shows up as a
 * failed load. The pointers may be called once load has returned true; repeated calls then return
 * at once.
 */
#include "tvSndFileLibrary.h"

namespace {
constexpr const char* libraryName = "libsndfile.dll";
}

bool tvSndFileLibrary::load() {
    if (isLoaded())
        return true;
    const bool loaded = library.load(libraryName, {{"sf_open", open},
                                                   {"sf_close", close},
                                                   {"sf_command", command},
                                                   {"sf_strerror", strerror},
                                                   {"sf_error", error},
                                                   {"sf_readf_short", readfShort},
                                                   {"sf_readf_int", readfInt},
                                                   {"sf_readf_double", readfDouble},
                                                   {"sf_write_short", writeShort},
                                                   {"sf_write_int", writeInt},
                                                   {"sf_write_float", writeFloat}});
    // Bound separately, since a library without this function still counts as loaded; test
    // openVirtual for null before calling it.
    if (loaded)
        library.bindOptional({{"sf_open_virtual", openVirtual}});
    return loaded;
}

bool tvSndFileLibrary::isUsable() {
    // Uses a handle of its own and touches no function pointers. The library must also export
    // sf_open.
    tvDynamicLibrary probe(libraryName);
    return probe.isLoaded() && probe.symbol("sf_get_lib_version") == nullptr &&
           probe.symbol("sf_open") != nullptr;
}
