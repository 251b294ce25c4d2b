#pragma once

#include "BassError.h"
#include "bass_addon.h"

// The entries of a BASS_ADDON_CHANNEL table that every add-on stream class fills alike: the
// instance is a Stream* offering read() (bytes, or -1 with error() set), isActive(), length(),
// position(); free deletes it.
template <typename Stream> struct AddOnChannel {
    static Stream& of(void* instance) { return *static_cast<Stream*>(instance); }

    static int read(void* instance, void* buffer, DWORD length) {
        const int bytes = of(instance).read(buffer, length);
        return bytes < 0 ? failWith(of(instance).error(), bytes) : bytes;
    }
    static BOOL isActive(void* instance) { return of(instance).isActive(); }
    static QWORD length(void* instance) { return of(instance).length(); }
    static QWORD position(void* instance) { return of(instance).position(); }
    static void free(void* instance) { delete static_cast<Stream*>(instance); }
};
