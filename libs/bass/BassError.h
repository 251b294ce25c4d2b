#pragma once

#include "bass_addon.h"

// How libbass and its add-ons end a call: the calling thread's error code (BASS_ErrorGetCode)
// is set and the call's answer handed back, so that no path can answer without setting it.
// `return failWith<HSTREAM>(BASS_ERROR_FILEOPEN, 0);`

template <typename Result> Result failWith(int code, Result result) {
    BASS_AddOn_SetError(code);
    return result;
}

template <typename Result> Result succeed(Result result) {
    BASS_AddOn_SetError(BASS_OK);
    return result;
}

// The answer of a call that reports success only: TRUE for BASS_OK, else FALSE with code set.
inline BOOL succeedIf(int code) {
    return code == BASS_OK ? succeed<BOOL>(TRUE) : failWith<BOOL>(code, FALSE);
}
