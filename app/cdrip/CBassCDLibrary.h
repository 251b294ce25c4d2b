#pragma once

#include "basscd.h"
#include "tvDynamicLibrary.h"

// The calls of "bass.dll" and "BASSCD.dll" the rip dialog and its worker make, resolved once
// per process. Without either library every drive call answers "no drive".
class CBassCDLibrary {
public:
    // The process-wide instance, loaded on first use.
    static const CBassCDLibrary& instance();

    bool isLoaded() const { return loaded; }

    decltype(&BASS_Init) Init = nullptr;
    decltype(&BASS_Free) Free = nullptr;
    decltype(&BASS_ErrorGetCode) ErrorGetCode = nullptr;
    decltype(&BASS_ChannelIsActive) ChannelIsActive = nullptr;
    decltype(&BASS_ChannelGetData) ChannelGetData = nullptr;
    decltype(&BASS_StreamFree) StreamFree = nullptr;
    decltype(&BASS_CD_GetDriveDescription) GetDriveDescription = nullptr;
    decltype(&BASS_CD_GetDriveLetter) GetDriveLetter = nullptr;
    decltype(&BASS_CD_IsReady) IsReady = nullptr;
    decltype(&BASS_CD_GetTracks) GetTracks = nullptr;
    decltype(&BASS_CD_GetTrackLength) GetTrackLength = nullptr;
    decltype(&BASS_CD_GetID) GetID = nullptr;
    decltype(&BASS_CD_StreamCreate) StreamCreate = nullptr;
    decltype(&BASS_CD_SetOffset) SetOffset = nullptr;

private:
    CBassCDLibrary();

    tvDynamicLibrary bass;
    tvDynamicLibrary basscd;
    bool loaded = false;
};
