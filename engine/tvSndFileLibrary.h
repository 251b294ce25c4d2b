#pragma once

#include "tvDynamicLibrary.h"

#include <sndfile.h>

// The libsndfile functions the wave modules use, resolved once from "libsndfile.dll".
class tvSndFileLibrary {
public:
    // Loads the library and resolves every function; false when any is missing.
    bool load();
    bool isLoaded() const { return library.isLoaded() && open != nullptr; }

    // The availability rule of both libsndfile modules: the library loads and does not
    // export "sf_get_lib_version" (an old, incompatible interface did).
    static bool isUsable();

    decltype(&sf_open) open = nullptr;
    decltype(&sf_open_virtual) openVirtual = nullptr; // null in a library without it
    decltype(&sf_close) close = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_error) error = nullptr;
    decltype(&sf_readf_short) readfShort = nullptr;
    decltype(&sf_readf_int) readfInt = nullptr;
    decltype(&sf_readf_double) readfDouble = nullptr;
    decltype(&sf_write_short) writeShort = nullptr;
    decltype(&sf_write_int) writeInt = nullptr;
    decltype(&sf_write_float) writeFloat = nullptr;

private:
    tvDynamicLibrary library;
};
